#pragma once
// The ".pm" mesh-template file: its records, a reader that refuses damaged files and a
// writer for our own content. Little-endian, read front to back; every count comes from
// the 296-byte header.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/Maths.h"

struct PackStream;

// Header flag bits.
enum PmFlag : uint8_t {
    kPmCornerTexCoords = 0x1, // (u, v) per triangle corner and no collapse map; clear: planes
    kPmNormals = 0x2,
    kPmLightmap = 0x4,
};

// Material flag bit: glass (transparent, two-sided, breakable).
constexpr uint8_t kPmGlassMaterial = 0x8;

// A vertex limit never goes below this many vertices, so a collapse map must lead every
// vertex at or above it to a lower one.
constexpr int32_t kLodMinVertices = 30;

// The header as stored; the fields the engine reads are taken from its bytes.
struct PMHeader {
    static constexpr std::size_t kSize = 296;
    static constexpr std::size_t kFlags = 260;
    static constexpr std::size_t kVertexCount = 262;
    static constexpr std::size_t kTriangleCount = 264;
    static constexpr std::size_t kMaterialCount = 266;
    static constexpr std::size_t kLodDivisor = 268;
    static constexpr std::size_t kHelperCount = 270;

    uint8_t bytes[kSize] = {};

    uint8_t Flags() const { return bytes[kFlags]; }
    uint16_t VertexCount() const { return U16(kVertexCount); }
    uint16_t TriangleCount() const { return U16(kTriangleCount); }
    uint8_t MaterialCount() const { return bytes[kMaterialCount]; }
    uint16_t LodDivisor() const { return U16(kLodDivisor); }
    uint8_t HelperCount() const { return bytes[kHelperCount]; }

    void SetFlags(uint8_t flags) { bytes[kFlags] = flags; }
    void SetVertexCount(uint16_t n) { SetU16(kVertexCount, n); }
    void SetTriangleCount(uint16_t n) { SetU16(kTriangleCount, n); }
    void SetMaterialCount(uint8_t n) { bytes[kMaterialCount] = n; }
    void SetLodDivisor(uint16_t n) { SetU16(kLodDivisor, n); }
    void SetHelperCount(uint8_t n) { bytes[kHelperCount] = n; }

    bool operator==(const PMHeader&) const = default;

private:
    uint16_t U16(std::size_t at) const { return static_cast<uint16_t>(bytes[at] | (bytes[at + 1] << 8)); }
    void SetU16(std::size_t at, uint16_t n)
    {
        bytes[at] = static_cast<uint8_t>(n & 0xFF);
        bytes[at + 1] = static_cast<uint8_t>(n >> 8);
    }
};

// A triangle, 44 bytes in the file. tex holds, with kPmCornerTexCoords, u and v of
// corners 0, 1, 2 in tex[0..5] (tex[6..7] unused); otherwise a u plane (a, b, c, d) in
// tex[0..3] and a v plane in tex[4..7], applied to the corner's vertex position. Stored
// v has the opposite sign of the device's.
struct PMTriangle {
    uint16_t corners[3] = {};
    uint16_t reserved0 = 0;
    float tex[8] = {};
    uint8_t material = 0;
    uint8_t reserved1[3] = {};

    bool operator==(const PMTriangle&) const = default;
};
static_assert(sizeof(PMTriangle) == 44, "PMTriangle is the 44-byte triangle record");

// Lightmap coordinates of one triangle, 32 bytes, in the triangle's form: per corner
// (u, v) at [0, 1], [2, 3], [4, 5]; or a u plane in [0..3] and a v plane in [4..7].
struct PMLightmapRecord {
    float values[8] = {};

    bool operator==(const PMLightmapRecord&) const = default;
};
static_assert(sizeof(PMLightmapRecord) == 32, "PMLightmapRecord is 32 bytes");

// A named point in template space, 76 bytes.
struct PMHelper {
    char name[64] = {};
    Vec3 position;

    bool operator==(const PMHelper& other) const;
};
static_assert(sizeof(PMHelper) == 76, "PMHelper is the 76-byte helper record");

// A material, 80 bytes: its name is also its base texture's name.
struct PMMaterial {
    char name[68] = {};
    uint8_t flags = 0;
    uint8_t reserved[11] = {};

    bool IsGlass() const { return (flags & kPmGlassMaterial) != 0; }
    bool operator==(const PMMaterial&) const = default;
};
static_assert(sizeof(PMMaterial) == 80, "PMMaterial is the 80-byte material record");

// A whole file: the header and the arrays that its counts and flags call for.
struct PmMesh {
    PMHeader header;
    std::vector<Vec3> vertices;
    std::vector<uint16_t> collapseMap; // empty with kPmCornerTexCoords
    std::vector<Vec3> normals;         // empty without kPmNormals
    std::vector<PMTriangle> triangles;
    std::vector<PMLightmapRecord> lightmaps; // empty without kPmLightmap
    std::vector<PMHelper> helpers;
    std::vector<PMMaterial> materials;

    bool operator==(const PmMesh& other) const;
};

// Reads a file front to back. False, with the reason in error, when a block is cut
// short, a triangle names a vertex at or above the vertex count or a material at or
// above the material count, or a helper or material name has no terminator. The
// collapse map is kept as stored: CheckCollapseMap tells whether it can be used.
bool ReadPm(PackStream* stream, PmMesh& mesh, std::string& error);
// The same over bytes in memory.
bool DecodePm(const void* data, std::size_t size, PmMesh& mesh, std::string& error);

// A usable collapse map has one entry per vertex, each naming a vertex, and leads every
// vertex at or above kLodMinVertices to a lower one, so collapsing always ends.
bool CheckCollapseMap(const std::vector<uint16_t>& map, std::size_t vertexCount, std::string* error);

// The bytes of a file. The header's counts and its normals and lightmap bits come from
// the arrays; its other bytes (the texture-coordinate form, the divisor) are written as
// given. False, with the reason, for what the reader would refuse, for a collapse map
// that does not fit the texture-coordinate form or CheckCollapseMap, and for normals or
// lightmap records that do not match the vertex or triangle count.
bool EncodePm(const PmMesh& mesh, std::vector<uint8_t>& out, std::string& error);
bool WritePmFile(const char* path, const PmMesh& mesh, std::string& error);

// Copies text into a fixed name field; false when it does not fit with its terminator.
template <std::size_t N>
bool SetRecordName(char (&field)[N], const std::string& text)
{
    if (text.size() >= N)
        return false;
    for (std::size_t i = 0; i < N; ++i)
        field[i] = i < text.size() ? text[i] : '\0';
    return true;
}
