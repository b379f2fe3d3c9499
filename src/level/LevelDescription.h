#pragma once
#include <cstdint>

#include "level/LevelRecords.h"

class CStructStorage;
class CStructTypeDesc;

// The level file in memory: one array and one count per record type, in file order.
// Filled by Load and freed by Free; a new description is empty. After Load every index
// names a record of the file or is 0xFFFF (runs of vertices, faces, planes and keys lie
// inside their arrays; octree children form a tree), and lightmaps hold whole images.
class CLevelDescription {
public:
    static constexpr int32_t kTypeCount = 21;

    CLevelDescription();
    ~CLevelDescription();
    CLevelDescription(const CLevelDescription&) = delete;
    CLevelDescription& operator=(const CLevelDescription&) = delete;

    // Replaces the content with the file's; false (and empty) for a missing, foreign or
    // damaged file.
    bool Load(const char* path);
    void Free();
    static void RegisterTypes(CStructStorage& storage);
    // The record type of registration index 0 (KRV_HEADER_T) to 20 (KRV_GRIND_EDGE_T).
    static CStructTypeDesc MakeType(int32_t index);

    // Clips a face to the box into outFace and outVertices (room for numV + 6); true when
    // at least a triangle remains.
    bool ClipFaceToBox(int32_t faceIndex, const KRV_VEC3_T& boxMin, const KRV_VEC3_T& boxMax, KRV_FACE_T* outFace,
                       KRV_VERTEX_T* outVertices);
    // Clips every face of a brush to the box: new arrays (delete[]) of the surviving faces
    // and their vertices; false, with no arrays, when nothing of the brush is in the box.
    bool ClipPrimitiveToBox(int32_t primitiveIndex, const KRV_VEC3_T& boxMin, const KRV_VEC3_T& boxMax,
                            KRV_FACE_T*& outFaces, int32_t& outFaceCount, KRV_VERTEX_T*& outVertices,
                            int32_t& outVertexCount);

    KRV_HEADER_T* header = nullptr;
    uint32_t headerCount = 0;
    KRV_VERTEX_T* vertices = nullptr;
    uint32_t vertexCount = 0;
    KRV_FACE_T* faces = nullptr;
    uint32_t faceCount = 0;
    KRV_SKYBOX_T* skyBoxes = nullptr;
    uint32_t skyBoxCount = 0;
    KRV_PLANE_T* planes = nullptr;
    uint32_t planeCount = 0;
    KRV_PRIMITIVE_IDX_T* primitiveFaces = nullptr;
    uint32_t primitiveFaceCount = 0;
    KRV_PRIMITIVE_T* primitives = nullptr;
    uint32_t primitiveCount = 0;
    KRV_MATERIAL_T* materials = nullptr;
    uint32_t materialCount = 0;
    KRV_ENVIRONMENT_T* environment = nullptr;
    uint32_t environmentCount = 0;
    KRV_LIGHTMAP_T* lightmaps = nullptr;
    uint32_t lightmapCount = 0;
    KRV_DECAL_T* decals = nullptr;
    uint32_t decalCount = 0;
    KRV_OBJECT_T* objects = nullptr;
    uint32_t objectCount = 0;
    KRV_KEY_T* keys = nullptr;
    uint32_t keyCount = 0;
    KRV_LIGHT_T* lights = nullptr;
    uint32_t lightCount = 0;
    KRV_OCTREE_NODE_T* octreeNodes = nullptr;
    uint32_t octreeNodeCount = 0;
    KRV_AI_REGION_T* aiRegions = nullptr;
    uint32_t aiRegionCount = 0;
    KRV_AI_ENTRY_T* aiEntries = nullptr;
    uint32_t aiEntryCount = 0;
    KRV_AI_PATH_T* aiPaths = nullptr;
    uint32_t aiPathCount = 0;
    KRV_TELEPORT_T* teleports = nullptr;
    uint32_t teleportCount = 0;
    KRV_LINKAGE_T* linkages = nullptr;
    uint32_t linkageCount = 0;
    KRV_GRIND_EDGE_T* grindEdges = nullptr;
    uint32_t grindEdgeCount = 0;

private:
    void ReadRecords(void* loader);
    void Validate();
    void ValidateOctree();
};

// One step of polygon clipping against a plane (nx, ny, nz, w), keeping the side where
// n . p - w > 0; answers the number of output vertices.
int32_t ClipPolygonToPlane(const KRV_VERTEX_T* vertices, int32_t count, const KRV_PLANE_T& plane,
                           KRV_VERTEX_T* output);
