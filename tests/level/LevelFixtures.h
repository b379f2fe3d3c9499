/*
 * Fills a CLevelDescription in memory so that tests can write, load and draw a small level.
 * MakeBox empties the description and builds a brush whose tables refer to each other by index,
 * and MakeFullLevel calls it first, then adds the remaining records. The helpers allocate an array
 * or block and store its count or byte size in the matching field together, so the two agree.
 * Either builder can be run again on the same description, because everything starts from
 * MakeBox's Free.
 */
#pragma once
// Level descriptions built in memory for tests: one box brush with its faces, planes and
// octree, and one record of every other type.
#include <cstring>
#include <string>

#include "level/LevelDescription.h"
#include "level/StructTypeDesc.h"

namespace level_fixtures {

// The trailing parentheses value-initialise the elements, so the fields of plain records that a
// builder doesn't set stay zero.
template <class T>
T* NewArray(uint32_t count, uint32_t& countField)
{
    countField = count;
    return new T[count]();
}

// The size is in bytes, not elements: a block of two int32_t needs 8. These inner blocks come from
// CStructTypeDesc's allocator, unlike the record arrays, which come from new[].
template <class T>
T* NewBlock(uint32_t bytes, uint32_t& sizeField)
{
    sizeField = bytes;
    return static_cast<T*>(CStructTypeDesc::AllocateArray(bytes));
}

// Text longer than size - 1 is cut, and the last byte stays zero, so the field is terminated. The
// size must be at least 1, since size - 1 would wrap at 0.
inline void CopyText(char* field, std::size_t size, const char* text)
{
    std::memset(field, 0, size);
    std::strncpy(field, text, size - 1);
}

// A box brush from lo to hi: six faces facing outwards, four vertices each, material 0,
// lightmap 0 (when the description has one). lightmapBytes 0 makes no lightmap; without
// octree the level is drawn flat.
inline void MakeBox(CLevelDescription& d, KRV_VEC3_T lo, KRV_VEC3_T hi, uint32_t lightmapBytes = 256 * 256 * 3,
                    bool octree = true)
{
    // Must come before the assignments below, which overwrite the pointers without looking at what
    // they held.
    d.Free();
    d.header = NewArray<KRV_HEADER_T>(1, d.headerCount);
    CopyText(d.header[0].creationInfo, sizeof d.header[0].creationInfo, "test box");
    d.header[0].min = lo;
    d.header[0].max = hi;
    d.vertices = NewArray<KRV_VERTEX_T>(24, d.vertexCount);
    d.faces = NewArray<KRV_FACE_T>(6, d.faceCount);
    d.planes = NewArray<KRV_PLANE_T>(6, d.planeCount);
    d.primitiveFaces = NewArray<KRV_PRIMITIVE_IDX_T>(6, d.primitiveFaceCount);
    // Faces: -x, +x, -y, +y, -z, +z.
    for (int f = 0; f < 6; ++f) {
        const int axis = f / 2;
        const bool high = f % 2;
        const int u = (axis + 1) % 3, v = (axis + 2) % 3;
        float corner[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        for (int k = 0; k < 4; ++k) {
            // The axes u, v and axis form a right-handed set, so the corner order winds
            // counter-clockwise around +axis. Low faces store it backwards (3 - k) to turn the
            // winding outwards along -axis.
            KRV_VERTEX_T& vertex = d.vertices[f * 4 + (high ? k : 3 - k)];
            float p[3];
            const float* los = &lo.x;
            const float* his = &hi.x;
            p[axis] = high ? his[axis] : los[axis];
            p[u] = corner[k][0] ? his[u] : los[u];
            p[v] = corner[k][1] ? his[v] : los[v];
            vertex.p = {p[0], p[1], p[2]};
            vertex.s = corner[k][0];
            vertex.t = corner[k][1];
            vertex.s1 = 0.25f + 0.5f * corner[k][0];
            vertex.t1 = 0.25f + 0.5f * corner[k][1];
            // Opaque, with the corner number in the low bits. On low faces this differs from the
            // slot: face 0, corner 0 has number 0 but is stored in vertex 3.
            vertex.diffuseColor = 0xFF000000u | static_cast<uint32_t>(f * 4 + k);
        }
        KRV_FACE_T& face = d.faces[f];
        face.startV = static_cast<uint16_t>(f * 4);
        face.numV = 4;
        face.linkage = 0xFFFF;
        face.matId = 0;
        face.lightmapId = lightmapBytes ? 0 : 0xFFFF;
        face.planeId = static_cast<uint16_t>(f);
        KRV_PLANE_T& plane = d.planes[f];
        plane.plane[0] = plane.plane[1] = plane.plane[2] = 0;
        plane.plane[axis] = high ? 1.0f : -1.0f;
        // Keeps normal · point = plane[3] on the face. With lo.x = -100, face 0 has normal (-1, 0,
        // 0) and distance 100, and -1 * -100 = 100.
        plane.plane[3] = high ? (&hi.x)[axis] : -(&lo.x)[axis];
        d.primitiveFaces[f].faceIdx = static_cast<uint16_t>(f);
    }
    d.primitives = NewArray<KRV_PRIMITIVE_T>(1, d.primitiveCount);
    d.primitives[0] = KRV_PRIMITIVE_T{0, 6, 0, 0xFFFF, 0, 6, lo, hi};
    d.materials = NewArray<KRV_MATERIAL_T>(1, d.materialCount);
    CopyText(d.materials[0].path, 64, "wall.png");
    d.materials[0].linkage = 0xFFFF;
    if (lightmapBytes) {
        d.lightmaps = NewArray<KRV_LIGHTMAP_T>(1, d.lightmapCount);
        d.lightmaps[0].data = NewBlock<uint8_t>(lightmapBytes, d.lightmaps[0].size);
        // A row of 256 three-byte texels is 768 bytes, and 768 * 7 is a multiple of 256, so i * 7
        // alone would repeat in each row. Adding i / 768 tells the rows apart: byte 0 is 0, byte
        // 768 is 1.
        for (uint32_t i = 0; i < lightmapBytes; ++i)
            d.lightmaps[0].data[i] = static_cast<uint8_t>(i * 7 + i / 768);
    }
    if (!octree)
        return;
    d.octreeNodes = NewArray<KRV_OCTREE_NODE_T>(2, d.octreeNodeCount);
    d.octreeNodes[0].min = lo;
    d.octreeNodes[0].max = hi;
    // Node 1 is the leaf. The other child slots stay 0, which is the root's own index and so can't
    // name a child.
    d.octreeNodes[0].childID[3] = 1;
    d.octreeNodes[1].min = lo;
    d.octreeNodes[1].max = hi;
    d.octreeNodes[1].pindices = NewBlock<uint16_t>(2, d.octreeNodes[1].size);
    d.octreeNodes[1].pindices[0] = 0;
}

// One record of every other type on top of a box.
inline void MakeFullLevel(CLevelDescription& d, uint32_t lightmapBytes = 256 * 256 * 3)
{
    MakeBox(d, {-100, 0, -100}, {100, 200, 100}, lightmapBytes);
    d.skyBoxes = NewArray<KRV_SKYBOX_T>(1, d.skyBoxCount);
    d.skyBoxes[0] = KRV_SKYBOX_T{0, 0, 0xFFFF, 0, 0, 0};
    d.environment = NewArray<KRV_ENVIRONMENT_T>(1, d.environmentCount);
    d.environment[0] = KRV_ENVIRONMENT_T{1, 12.5f, 0, 0xFF336699};
    // The records below index into these three keys: the object uses key 1, the teleport key 2 and
    // the path keys 0 and 1. Fewer keys would leave those references out of range.
    d.keys = NewArray<KRV_KEY_T>(3, d.keyCount);
    for (uint32_t i = 0; i < 3; ++i)
        d.keys[i] = KRV_KEY_T{{10.0f * i, 1, 2}, {0, 0, 0, 1}, {1, 1, 1}};
    d.linkages = NewArray<KRV_LINKAGE_T>(2, d.linkageCount);
    CopyText(d.linkages[0].name, 128, "chair");
    CopyText(d.linkages[0].parent, 64, "room");
    CopyText(d.linkages[1].name, 128, "gate");
    d.objects = NewArray<KRV_OBJECT_T>(1, d.objectCount);
    CopyText(d.objects[0].name, 260, "models\\chair");
    d.objects[0].settingID = 0xFFFF;
    d.objects[0].keyID = 1;
    d.objects[0].keysAmount = 1;
    d.objects[0].linkage = 0;
    d.teleports = NewArray<KRV_TELEPORT_T>(1, d.teleportCount);
    CopyText(d.teleports[0].destination, 64, "other");
    d.teleports[0].notificationID = d.teleports[0].scriptID = -1;
    d.teleports[0].id = 3;
    d.teleports[0].destID = 4;
    d.teleports[0].linkage = 1;
    d.teleports[0].keyID = 2;
    d.teleports[0].keysAmount = 1;
    d.decals = NewArray<KRV_DECAL_T>(1, d.decalCount);
    d.decals[0] = KRV_DECAL_T{0, 0, 32, 16, 1.0f, 2.0f, 0.0f, 0.5f, 0xFFFFFFFF, 0xFFFF, 0, 1};
    d.lights = NewArray<KRV_LIGHT_T>(1, d.lightCount);
    d.lights[0] = KRV_LIGHT_T{250.0f, 0.5f, 0xFF102030, 7, 0, 1, 0xFFFF};
    d.grindEdges = NewArray<KRV_GRIND_EDGE_T>(1, d.grindEdgeCount);
    d.grindEdges[0] = KRV_GRIND_EDGE_T{{0, 0, 0}, {1, 2, 3}};
    d.aiRegions = NewArray<KRV_AI_REGION_T>(1, d.aiRegionCount);
    KRV_AI_REGION_T& region = d.aiRegions[0];
    region.m_ID = 77;
    // Two groups of four floats, 32 bytes, exactly the size of points.
    region.verticies = NewBlock<float>(2 * 16, region.verticies_size);
    const float points[8] = {-1500, 0, 0, 9, 2500, 0, 10, 9};
    std::memcpy(region.verticies, points, sizeof points);
    region.entries = NewBlock<int32_t>(4, region.entries_size);
    region.entries[0] = 0;
    region.exits = nullptr;
    d.aiEntries = NewArray<KRV_AI_ENTRY_T>(1, d.aiEntryCount);
    d.aiEntries[0].regionID = 0;
    d.aiEntries[0].width = 3.0f;
    d.aiEntries[0].passages = NewBlock<int32_t>(8, d.aiEntries[0].passages_size);
    d.aiEntries[0].passages[0] = 1;
    d.aiEntries[0].passages[1] = 2;
    d.aiPaths = NewArray<KRV_AI_PATH_T>(1, d.aiPathCount);
    d.aiPaths[0].width = 2.0f;
    // Three bytes without a terminator, so the length has to come from mdl_size.
    d.aiPaths[0].mdl = NewBlock<uint8_t>(3, d.aiPaths[0].mdl_size);
    std::memcpy(d.aiPaths[0].mdl, "abc", 3);
    d.aiPaths[0].keyID = 0;
    d.aiPaths[0].keysAmount = 2;
    d.aiPaths[0].linkage = 1;
}

} // namespace level_fixtures
