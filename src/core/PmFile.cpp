/*
 * Converts a mesh to and from one run of bytes: the header, then vertices, collapse map, normals,
 * triangles, lightmap records, helpers and materials. ReadPm and DecodePm differ only in the read
 * function they hand to ReadMesh, which learns from the header's counts and flags which blocks
 * follow and how long they are. EncodePm goes the other way: it checks the mesh, sets the counts
 * and two of the flags from the vectors, and appends the blocks in the same order. The block order
 * and record layouts are spelled out in both directions, so a change to one needs the same change
 * in the other. WritePmFile puts the encoded bytes on disk.
 */
#include "core/PmFile.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <functional>

#include "core/FileRoutines.h"
#include "core/PackStream.h"

namespace {

// Record sizes in the file, summed field by field because structs in memory may be padded. A
// triangle is 3*2 + 2 + 8*4 + 1 + 3 = 44 bytes, a helper 64 + 12 = 76, a material 68 + 1 + 11 =
// 80. EncodePm does not use these constants; its Put calls must add up to the same sizes.
constexpr std::size_t kVertexBytes = 12;
constexpr std::size_t kCollapseBytes = 2;
constexpr std::size_t kTriangleBytes = 44;
constexpr std::size_t kLightmapBytes = 32;
constexpr std::size_t kHelperBytes = 76;
constexpr std::size_t kMaterialBytes = 80;

// Low byte first whatever the host's byte order, and with no need for alignment: 34 12 gives
// 0x1234.
uint16_t GetU16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

float GetF32(const uint8_t* p)
{
    // The bytes are widened before the shift, since a high byte moved up by 24 would not fit a
    // signed int. 00 00 80 3F gives 0x3F800000, which is 1.0f.
    const uint32_t bits = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                          (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
    return std::bit_cast<float>(bits);
}

void PutU16(std::vector<uint8_t>& out, uint16_t v)
{
    out.push_back(static_cast<uint8_t>(v & 0xFF));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void PutF32(std::vector<uint8_t>& out, float f)
{
    const uint32_t bits = std::bit_cast<uint32_t>(f);
    // Lowest byte first, the reverse of GetF32: 1.0f goes out as 00 00 80 3F.
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(bits >> (8 * i)));
}

void PutBytes(std::vector<uint8_t>& out, const void* p, std::size_t n)
{
    const auto* b = static_cast<const uint8_t*>(p);
    out.insert(out.end(), b, b + n);
}

Vec3 GetVec3(const uint8_t* p)
{
    return Vec3(GetF32(p), GetF32(p + 4), GetF32(p + 8));
}

void PutVec3(std::vector<uint8_t>& out, const Vec3& v)
{
    PutF32(out, v.x);
    PutF32(out, v.y);
    PutF32(out, v.z);
}

// N comes from the array itself, so the search covers the whole name and stops at its end.
template <std::size_t N>
bool Terminated(const char (&name)[N])
{
    return std::memchr(name, 0, N) != nullptr;
}

// The parameters are long, so each placeholder must be %ld; smaller integers are widened by the
// call. Arguments the format does not use are ignored, and text beyond 159 characters is cut.
std::string Format(const char* format, long a, long b = 0, long c = 0)
{
    char text[160];
    std::snprintf(text, sizeof text, format, a, b, c);
    return text;
}

// Reads count records of size bytes into one buffer; false when fewer arrive.
using ReadFn = std::function<std::size_t(void* out, std::size_t size, std::size_t count)>;

bool ReadBlock(const ReadFn& read, std::size_t size, std::size_t count, std::vector<uint8_t>& bytes,
               const char* what, std::string& error)
{
    // The buffer is resized for each block, so one vector serves a whole ReadMesh. A count of zero
    // succeeds without calling read.
    bytes.assign(size * count, 0);
    if (count == 0)
        return true;
    const std::size_t got = read(bytes.data(), size, count);
    if (got != count) {
        error = Format("short read: %ld of %ld ", static_cast<long>(got), static_cast<long>(count)) + what;
        return false;
    }
    return true;
}

// Checks what the engine relies on: corner indices, material indices, terminated names.
bool CheckRecords(const PmMesh& mesh, std::string& error)
{
    const std::size_t vertexCount = mesh.vertices.size();
    const std::size_t materialCount = mesh.materials.size();
    for (std::size_t t = 0; t < mesh.triangles.size(); ++t) {
        const PMTriangle& tri = mesh.triangles[t];
        for (int c = 0; c < 3; ++c) {
            // Indices start at 0, so with 10 vertices 9 is the last valid corner and 10 fails.
            if (tri.corners[c] >= vertexCount) {
                error = Format("triangle %ld uses vertex %ld of %ld", static_cast<long>(t), tri.corners[c],
                               static_cast<long>(vertexCount));
                return false;
            }
        }
        // A mesh without materials can therefore have no triangles: even material 0 fails against
        // a count of 0.
        if (tri.material >= materialCount) {
            error = Format("triangle %ld uses material %ld of %ld", static_cast<long>(t), tri.material,
                           static_cast<long>(materialCount));
            return false;
        }
    }
    for (std::size_t h = 0; h < mesh.helpers.size(); ++h) {
        if (!Terminated(mesh.helpers[h].name)) {
            error = Format("helper %ld has an unterminated name", static_cast<long>(h));
            return false;
        }
    }
    for (std::size_t m = 0; m < mesh.materials.size(); ++m) {
        if (!Terminated(mesh.materials[m].name)) {
            error = Format("material %ld has an unterminated name", static_cast<long>(m));
            return false;
        }
    }
    return true;
}

// The mesh is emptied first and filled block by block, so after a failure it may hold the blocks
// read so far. Use it only when the result is true. Bytes after the materials are not looked at.
bool ReadMesh(const ReadFn& read, PmMesh& mesh, std::string& error)
{
    mesh = PmMesh();
    std::vector<uint8_t> b;
    if (!ReadBlock(read, PMHeader::kSize, 1, b, "header", error))
        return false;
    std::memcpy(mesh.header.bytes, b.data(), PMHeader::kSize);

    const PMHeader& h = mesh.header;
    const std::size_t v = h.VertexCount();
    const std::size_t t = h.TriangleCount();
    const uint8_t flags = h.Flags();

    // With no vertices, none of these three blocks is read, whatever the flags say.
    if (v > 0) {
        if (!ReadBlock(read, kVertexBytes, v, b, "vertices", error))
            return false;
        mesh.vertices.resize(v);
        for (std::size_t i = 0; i < v; ++i)
            mesh.vertices[i] = GetVec3(&b[i * kVertexBytes]);
        // Under this flag the file has no collapse map, and reading one would shift every later
        // block. The entries are stored as they come; CheckCollapseMap is not called while
        // reading.
        if (!(flags & kPmCornerTexCoords)) {
            if (!ReadBlock(read, kCollapseBytes, v, b, "collapse map", error))
                return false;
            mesh.collapseMap.resize(v);
            for (std::size_t i = 0; i < v; ++i)
                mesh.collapseMap[i] = GetU16(&b[i * kCollapseBytes]);
        }
        if (flags & kPmNormals) {
            if (!ReadBlock(read, kVertexBytes, v, b, "normals", error))
                return false;
            mesh.normals.resize(v);
            for (std::size_t i = 0; i < v; ++i)
                mesh.normals[i] = GetVec3(&b[i * kVertexBytes]);
        }
    }
    if (t > 0) {
        if (!ReadBlock(read, kTriangleBytes, t, b, "triangles", error))
            return false;
        mesh.triangles.resize(t);
        for (std::size_t i = 0; i < t; ++i) {
            // Offsets within the record: corners at 0, 2 and 4, reserved0 at 6, eight floats from
            // 8 to 39, material at 40, reserved1 from 41 to 43. The reserved bytes are kept so
            // that encoding can write them back unchanged.
            const uint8_t* p = &b[i * kTriangleBytes];
            PMTriangle& tri = mesh.triangles[i];
            for (int c = 0; c < 3; ++c)
                tri.corners[c] = GetU16(p + 2 * c);
            tri.reserved0 = GetU16(p + 6);
            for (int k = 0; k < 8; ++k)
                tri.tex[k] = GetF32(p + 8 + 4 * k);
            tri.material = p[40];
            std::memcpy(tri.reserved1, p + 41, 3);
        }
        // One record for each triangle, so the block length follows the triangle count and needs
        // none of its own.
        if (flags & kPmLightmap) {
            if (!ReadBlock(read, kLightmapBytes, t, b, "lightmap records", error))
                return false;
            mesh.lightmaps.resize(t);
            for (std::size_t i = 0; i < t; ++i) {
                for (int k = 0; k < 8; ++k)
                    mesh.lightmaps[i].values[k] = GetF32(&b[i * kLightmapBytes + 4 * k]);
            }
        }
    }
    if (const std::size_t n = h.HelperCount(); n > 0) {
        if (!ReadBlock(read, kHelperBytes, n, b, "helpers", error))
            return false;
        mesh.helpers.resize(n);
        for (std::size_t i = 0; i < n; ++i) {
            // Copied at full width, with whatever follows the terminator, so that the same bytes
            // can be written again.
            std::memcpy(mesh.helpers[i].name, &b[i * kHelperBytes], 64);
            mesh.helpers[i].position = GetVec3(&b[i * kHelperBytes + 64]);
        }
    }
    if (const std::size_t n = h.MaterialCount(); n > 0) {
        if (!ReadBlock(read, kMaterialBytes, n, b, "materials", error))
            return false;
        mesh.materials.resize(n);
        for (std::size_t i = 0; i < n; ++i) {
            const uint8_t* p = &b[i * kMaterialBytes];
            std::memcpy(mesh.materials[i].name, p, 68);
            mesh.materials[i].flags = p[68];
            std::memcpy(mesh.materials[i].reserved, p + 69, 11);
        }
    }
    // Comes last because triangles refer to materials, whose count is settled only at the end.
    return CheckRecords(mesh, error);
}

} // namespace

bool PMHelper::operator==(const PMHelper& other) const
{
    // Names are compared over the whole array, so differing bytes behind the terminator make two
    // helpers unequal. Positions compare as floats: 0.0 equals -0.0, and a NaN equals nothing, not
    // even itself.
    return std::memcmp(name, other.name, sizeof name) == 0 && position.x == other.position.x &&
           position.y == other.position.y && position.z == other.position.z;
}

bool PmMesh::operator==(const PmMesh& other) const
{
    auto sameVec3 = [](const std::vector<Vec3>& a, const std::vector<Vec3>& b) {
        if (a.size() != b.size())
            return false;
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (a[i].x != b[i].x || a[i].y != b[i].y || a[i].z != b[i].z)
                return false;
        }
        return true;
    };
    return header == other.header && sameVec3(vertices, other.vertices) && collapseMap == other.collapseMap &&
           sameVec3(normals, other.normals) && triangles == other.triangles && lightmaps == other.lightmaps &&
           helpers == other.helpers && materials == other.materials;
}

// Reads from the stream's current position and leaves the stream open for the caller to close.
bool ReadPm(PackStream* stream, PmMesh& mesh, std::string& error)
{
    if (!stream) {
        error = "no stream";
        return false;
    }
    return ReadMesh([stream](void* out, std::size_t size, std::size_t count) {
        return PackStreamRead(out, size, count, stream);
    }, mesh, error);
}

bool DecodePm(const void* data, std::size_t size, PmMesh& mesh, std::string& error)
{
    // Captured by reference, so it carries on from one block to the next.
    std::size_t offset = 0;
    return ReadMesh([&](void* out, std::size_t elementSize, std::size_t count) {
        const std::size_t left = offset < size ? size - offset : 0;
        // Only whole elements are handed out, as fread does: 30 bytes left with 12-byte elements
        // give 2, and ReadBlock then reports a short read if more were wanted.
        const std::size_t whole = std::min(count, left / elementSize);
        // Keeps memcpy from being called with a null data pointer when size is 0.
        if (whole > 0)
            std::memcpy(out, static_cast<const uint8_t*>(data) + offset, whole * elementSize);
        offset += whole * elementSize;
        return whole;
    }, mesh, error);
}

bool CheckCollapseMap(const std::vector<uint16_t>& map, std::size_t vertexCount, std::string* error)
{
    auto fail = [error](std::string text) {
        if (error)
            *error = std::move(text);
        return false;
    };
    if (map.size() != vertexCount)
        return fail(Format("collapse map has %ld entries for %ld vertices", static_cast<long>(map.size()),
                           static_cast<long>(vertexCount)));
    for (std::size_t v = 0; v < map.size(); ++v) {
        if (map[v] >= vertexCount)
            return fail(Format("collapse map sends vertex %ld to %ld of %ld", static_cast<long>(v), map[v],
                               static_cast<long>(vertexCount)));
        // From kLodMinVertices up, an entry must point to a lower vertex, so following the map
        // from there falls at each step and ends below that limit without a loop. Lower vertices
        // need only stay in range and may map to themselves.
        if (v >= static_cast<std::size_t>(kLodMinVertices) && map[v] >= v)
            return fail(Format("collapse map sends vertex %ld to %ld, not below it", static_cast<long>(v), map[v]));
    }
    return true;
}

bool EncodePm(const PmMesh& mesh, std::vector<uint8_t>& out, std::string& error)
{
    // Nothing is appended until the last check has passed, so after a failure out is empty.
    out.clear();
    const std::size_t v = mesh.vertices.size();
    const std::size_t t = mesh.triangles.size();
    // The header keeps 16-bit vertex and triangle counts and 8-bit material and helper counts.
    // Without this test the casts below would wrap, and 65536 vertices would be stored as 0.
    if (v > 0xFFFF || t > 0xFFFF || mesh.materials.size() > 0xFF || mesh.helpers.size() > 0xFF) {
        error = "too many vertices, triangles, materials or helpers for the header";
        return false;
    }
    // This flag is taken from the header, unlike the normals and lightmap flags, which are set
    // from the vectors below.
    const bool corner = (mesh.header.Flags() & kPmCornerTexCoords) != 0;
    if (corner && !mesh.collapseMap.empty()) {
        error = "per-corner texture coordinates leave no room for a collapse map";
        return false;
    }
    if (!corner && v > 0 && !CheckCollapseMap(mesh.collapseMap, v, &error))
        return false;
    if (!mesh.normals.empty() && mesh.normals.size() != v) {
        error = "normals do not match the vertices";
        return false;
    }
    if (!mesh.lightmaps.empty() && mesh.lightmaps.size() != t) {
        error = "lightmap records do not match the triangles";
        return false;
    }
    // The same check ends ReadMesh, so a mesh that would be refused on reading is not written.
    if (!CheckRecords(mesh, error))
        return false;

    PMHeader header = mesh.header;
    // Stale bits are cleared before the vectors decide: a mesh whose normals were removed loses
    // the flag, and other bits pass through. The work is on a copy, so the caller's header keeps
    // its old values.
    uint8_t flags = header.Flags() & static_cast<uint8_t>(~(kPmNormals | kPmLightmap));
    if (!mesh.normals.empty())
        flags |= kPmNormals;
    if (!mesh.lightmaps.empty())
        flags |= kPmLightmap;
    header.SetFlags(flags);
    header.SetVertexCount(static_cast<uint16_t>(v));
    header.SetTriangleCount(static_cast<uint16_t>(t));
    header.SetMaterialCount(static_cast<uint8_t>(mesh.materials.size()));
    header.SetHelperCount(static_cast<uint8_t>(mesh.helpers.size()));

    PutBytes(out, header.bytes, PMHeader::kSize);
    for (const Vec3& p : mesh.vertices)
        PutVec3(out, p);
    // Must agree with the condition in ReadMesh, or the reader would take these bytes for the next
    // block.
    if (!corner && v > 0) {
        for (uint16_t e : mesh.collapseMap)
            PutU16(out, e);
    }
    for (const Vec3& n : mesh.normals)
        PutVec3(out, n);
    for (const PMTriangle& tri : mesh.triangles) {
        for (uint16_t c : tri.corners)
            PutU16(out, c);
        PutU16(out, tri.reserved0);
        for (float f : tri.tex)
            PutF32(out, f);
        out.push_back(tri.material);
        PutBytes(out, tri.reserved1, 3);
    }
    for (const PMLightmapRecord& record : mesh.lightmaps) {
        for (float f : record.values)
            PutF32(out, f);
    }
    for (const PMHelper& helper : mesh.helpers) {
        // The full 64 bytes go out, not just the text, because the position has to start at offset
        // 64.
        PutBytes(out, helper.name, 64);
        PutVec3(out, helper.position);
    }
    for (const PMMaterial& material : mesh.materials) {
        PutBytes(out, material.name, 68);
        out.push_back(material.flags);
        PutBytes(out, material.reserved, 11);
    }
    return true;
}

bool WritePmFile(const char* path, const PmMesh& mesh, std::string& error)
{
    // The mesh is encoded in memory first, so one that EncodePm refuses leaves the file at path
    // untouched.
    std::vector<uint8_t> bytes;
    if (!EncodePm(mesh, bytes, error))
        return false;
    return WriteWholeFile(path, bytes, error);
}
