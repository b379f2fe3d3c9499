#pragma once
// Records of the level file, packed as they lie in memory and on disk (little-endian).
// Records that hold dynamic arrays (lightmaps, octree nodes, AI regions, entries and
// paths) are read field by field by the level reader, never cast.
#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)

struct KRV_VEC3_T {
    float x, y, z;
};

struct KRV_HEADER_T {
    char creationInfo[256];
    uint8_t majorVersion;
    uint8_t minorVersion;
    KRV_VEC3_T min;
    KRV_VEC3_T max;
};

struct KRV_VERTEX_T {
    KRV_VEC3_T p;
    float s, t;
    float s1, t1;
    uint32_t diffuseColor;
};

struct KRV_FACE_T {
    uint16_t startV;
    uint16_t numV;
    uint16_t flags;
    uint16_t linkage;
    uint16_t matId;
    uint16_t lightmapId;
    uint16_t planeId;
    uint8_t lMapX;
    uint8_t lMapY;
    uint16_t gran;
    uint32_t color;
};

struct KRV_SKYBOX_T {
    uint16_t left, right, top, bottom, front, back;
};

struct KRV_PLANE_T {
    float plane[4];
};

struct KRV_PRIMITIVE_IDX_T {
    uint16_t faceIdx;
};

struct KRV_PRIMITIVE_T {
    uint16_t startFaceIdx;
    uint16_t numFaces;
    uint16_t flags;
    uint16_t linkage;
    uint16_t startPlaneIdx;
    uint16_t numPlanes;
    KRV_VEC3_T min;
    KRV_VEC3_T max;
};

struct KRV_MATERIAL_T {
    char path[64];
    char detail[64];
    char bump[64];
    uint16_t flags;
    uint16_t linkage;
};

struct KRV_TELEPORT_T {
    char destination[64];
    int32_t notificationID;
    int32_t scriptID;
    uint8_t flags;
    uint8_t roomNumber;
    uint8_t id;
    uint8_t destID;
    uint16_t linkage;
    uint16_t keyID;
    uint16_t keysAmount;
};

struct KRV_ENVIRONMENT_T {
    uint8_t waterEnabled;
    float waterLevel;
    uint16_t waterMatId;
    uint32_t ambientColor;
};

struct KRV_OBJECT_T {
    char name[260];
    int32_t type;
    uint16_t settingID;
    uint16_t keyID;
    uint16_t keysAmount;
    uint16_t linkage;
};

struct KRV_KEY_T {
    KRV_VEC3_T p;
    float quat[4];
    KRV_VEC3_T scale;
};

struct KRV_DECAL_T {
    uint16_t matID;
    uint8_t flags;
    int32_t width;
    int32_t height;
    float tile_s;
    float tile_t;
    float offset_x;
    float offset_y;
    uint32_t diffuse;
    uint16_t linkage;
    uint16_t keyID;
    uint16_t keysAmount;
};

struct KRV_LIGHT_T {
    float radius;
    float intensity;
    uint32_t diffuse;
    uint8_t diffuseByte;
    uint16_t keyID;
    uint16_t keysAmount;
    uint16_t linkage;
};

struct KRV_LINKAGE_T {
    char name[128];
    char parent[64];
};

struct KRV_GRIND_EDGE_T {
    KRV_VEC3_T A;
    KRV_VEC3_T B;
};

#pragma pack(pop)

static_assert(sizeof(KRV_HEADER_T) == 282);
static_assert(sizeof(KRV_VERTEX_T) == 32);
static_assert(sizeof(KRV_FACE_T) == 22);
static_assert(offsetof(KRV_FACE_T, matId) == 8 && offsetof(KRV_FACE_T, lightmapId) == 10);
static_assert(sizeof(KRV_SKYBOX_T) == 12);
static_assert(sizeof(KRV_PLANE_T) == 16);
static_assert(sizeof(KRV_PRIMITIVE_IDX_T) == 2);
static_assert(sizeof(KRV_PRIMITIVE_T) == 36);
static_assert(sizeof(KRV_MATERIAL_T) == 196);
static_assert(sizeof(KRV_TELEPORT_T) == 82);
static_assert(offsetof(KRV_TELEPORT_T, id) == 74 && offsetof(KRV_TELEPORT_T, destID) == 75);
static_assert(offsetof(KRV_TELEPORT_T, linkage) == 76 && offsetof(KRV_TELEPORT_T, keyID) == 78);
static_assert(sizeof(KRV_ENVIRONMENT_T) == 11);
static_assert(sizeof(KRV_OBJECT_T) == 272);
static_assert(offsetof(KRV_OBJECT_T, type) == 260 && offsetof(KRV_OBJECT_T, keyID) == 266);
static_assert(offsetof(KRV_OBJECT_T, linkage) == 270);
static_assert(sizeof(KRV_KEY_T) == 40);
static_assert(offsetof(KRV_KEY_T, quat) == 12 && offsetof(KRV_KEY_T, scale) == 28);
static_assert(sizeof(KRV_DECAL_T) == 37);
static_assert(offsetof(KRV_DECAL_T, linkage) == 31);
static_assert(sizeof(KRV_LIGHT_T) == 19);
static_assert(sizeof(KRV_LINKAGE_T) == 192);
static_assert(offsetof(KRV_LINKAGE_T, parent) == 128);
static_assert(sizeof(KRV_GRIND_EDGE_T) == 24);

// Records with dynamic arrays: the level reader fills them field by field; the arrays
// belong to the description (made by CStructTypeDesc::AllocateArray). After loading,
// every byte length here is at most the length of its array.
struct KRV_LIGHTMAP_T {
    uint8_t* data = nullptr; // 256 x 256 texels, 3 bytes each (blue, green, red)
    uint32_t size = 0;       // byte length of data
    uint16_t flags = 0;
};

struct KRV_AI_PATH_T {
    float width = 0.0f;
    uint8_t upm = 0;
    uint8_t flags = 0;
    uint16_t initial = 0;
    uint8_t* mdl = nullptr;
    uint32_t mdl_size = 0;
    uint16_t keyID = 0;
    uint16_t keysAmount = 0;
    uint16_t linkage = 0xFFFF;
};

struct KRV_OCTREE_NODE_T {
    KRV_VEC3_T min{};
    KRV_VEC3_T max{};
    uint32_t childID[8] = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}; // 0xFFFF: none
    uint16_t* pindices = nullptr; // brushes drawn in this node
    uint32_t size = 0;            // byte length of pindices
};

struct KRV_AI_REGION_T {
    int32_t m_ID = 0;
    float* verticies = nullptr; // points of four floats: x, y, z and a fourth
    uint32_t verticies_size = 0;
    int32_t* entries = nullptr;
    uint32_t entries_size = 0;
    int32_t* exits = nullptr;
    uint32_t exits_size = 0;
};

struct KRV_AI_ENTRY_T {
    int32_t regionID = 0;
    float boundingPoints[8] = {};
    float edgeDirection[4] = {};
    float edgeNormal[4] = {};
    float width = 0.0f;
    int32_t* passages = nullptr; // pairs of integers
    uint32_t passages_size = 0;
};
