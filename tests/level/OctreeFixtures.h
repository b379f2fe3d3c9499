#pragma once
// Levels with a render octree for tests: box brushes, an octree given node by node, and a
// recording device (with a chosen maximum vertex index) with a scene and a level.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

#include "core/ScopedWorkDir.h"
#include "level/LevelDescription.h"
#include "level/LevelFileWriter.h"
#include "level/LevelGeometry.h"
#include "LevelFixtures.h"
#include "platform/gfx/RecordingDevice.h"
#include "scene/LoadedLevel.h"
#include "scene/Scene.h"

namespace octree_fixtures {

namespace gfx = platform::gfx;
using level_fixtures::NewArray;
using level_fixtures::NewBlock;

struct BoxSpec {
    KRV_VEC3_T lo;
    KRV_VEC3_T hi;
    uint16_t material = 0;
    uint16_t lightmap = 0xFFFF;
    uint16_t flags = 0;
};

struct NodeSpec {
    KRV_VEC3_T lo;
    KRV_VEC3_T hi;
    std::vector<std::pair<int, uint32_t>> children; // (slot, node index)
    std::vector<uint16_t> brushes;
};

// Box brushes whose faces face out of their boxes: (P2 - P0) x (P1 - P0) points outwards.
// A face's lightmap coordinates run from 0.25 to 0.75 across the box. Each lightmap texel
// (s, t) holds blue s, green t and red 0x80.
inline void MakeBoxes(CLevelDescription& d, const std::vector<BoxSpec>& boxes, uint32_t materials,
                      uint32_t lightmaps)
{
    d.Free();
    const auto count = static_cast<uint32_t>(boxes.size());
    d.vertices = NewArray<KRV_VERTEX_T>(count * 24, d.vertexCount);
    d.faces = NewArray<KRV_FACE_T>(count * 6, d.faceCount);
    d.planes = NewArray<KRV_PLANE_T>(count * 6, d.planeCount);
    d.primitiveFaces = NewArray<KRV_PRIMITIVE_IDX_T>(count * 6, d.primitiveFaceCount);
    d.primitives = NewArray<KRV_PRIMITIVE_T>(count, d.primitiveCount);
    for (uint32_t b = 0; b < count; ++b) {
        // Packed records: copy the corners out rather than point into them.
        const float lo[3] = {boxes[b].lo.x, boxes[b].lo.y, boxes[b].lo.z};
        const float hi[3] = {boxes[b].hi.x, boxes[b].hi.y, boxes[b].hi.z};
        for (uint32_t f = 0; f < 6; ++f) {
            const uint32_t index = b * 6 + f;
            const int axis = static_cast<int>(f / 2), u = (axis + 1) % 3, v = (axis + 2) % 3;
            const bool high = f % 2;
            const float corner[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
            for (int k = 0; k < 4; ++k) {
                KRV_VERTEX_T& vertex = d.vertices[index * 4 + (high ? 3 - k : k)];
                float p[3];
                p[axis] = high ? hi[axis] : lo[axis];
                p[u] = corner[k][0] ? hi[u] : lo[u];
                p[v] = corner[k][1] ? hi[v] : lo[v];
                vertex.p = {p[0], p[1], p[2]};
                vertex.s = corner[k][0];
                vertex.t = corner[k][1];
                vertex.s1 = 0.25f + 0.5f * corner[k][0];
                vertex.t1 = 0.25f + 0.5f * corner[k][1];
                vertex.diffuseColor = 0xFFFFFFFFu;
            }
            KRV_FACE_T& face = d.faces[index];
            face.startV = static_cast<uint16_t>(index * 4);
            face.numV = 4;
            face.linkage = 0xFFFF;
            face.matId = boxes[b].material;
            face.lightmapId = boxes[b].lightmap;
            face.planeId = static_cast<uint16_t>(index);
            KRV_PLANE_T& plane = d.planes[index];
            plane.plane[0] = plane.plane[1] = plane.plane[2] = 0;
            plane.plane[axis] = high ? 1.0f : -1.0f;
            plane.plane[3] = high ? hi[axis] : -lo[axis];
            d.primitiveFaces[index].faceIdx = static_cast<uint16_t>(index);
        }
        d.primitives[b] = KRV_PRIMITIVE_T{static_cast<uint16_t>(b * 6), 6, boxes[b].flags, 0xFFFF,
                                          static_cast<uint16_t>(b * 6), 6, boxes[b].lo, boxes[b].hi};
    }
    d.materials = NewArray<KRV_MATERIAL_T>(materials, d.materialCount);
    for (uint32_t i = 0; i < materials; ++i) {
        level_fixtures::CopyText(d.materials[i].path, 64, "wall.png");
        d.materials[i].linkage = 0xFFFF;
    }
    if (lightmaps) {
        d.lightmaps = NewArray<KRV_LIGHTMAP_T>(lightmaps, d.lightmapCount);
        for (uint32_t i = 0; i < lightmaps; ++i) {
            uint8_t* data = NewBlock<uint8_t>(256 * 256 * 3, d.lightmaps[i].size);
            d.lightmaps[i].data = data;
            for (uint32_t t = 0; t < 256; ++t) {
                for (uint32_t s = 0; s < 256; ++s) {
                    data[t * 768 + s * 3] = static_cast<uint8_t>(s);
                    data[t * 768 + s * 3 + 1] = static_cast<uint8_t>(t);
                    data[t * 768 + s * 3 + 2] = 0x80;
                }
            }
        }
    }
}

// Replaces the description's octree; node 0 is the root.
inline void SetOctree(CLevelDescription& d, const std::vector<NodeSpec>& nodes)
{
    for (uint32_t i = 0; d.octreeNodes && i < d.octreeNodeCount; ++i)
        CStructTypeDesc::FreeArray(d.octreeNodes[i].pindices);
    delete[] d.octreeNodes;
    d.octreeNodes = NewArray<KRV_OCTREE_NODE_T>(static_cast<uint32_t>(nodes.size()), d.octreeNodeCount);
    for (std::size_t n = 0; n < nodes.size(); ++n) {
        KRV_OCTREE_NODE_T& node = d.octreeNodes[n];
        node.min = nodes[n].lo;
        node.max = nodes[n].hi;
        for (const auto& [slot, child] : nodes[n].children)
            node.childID[slot] = child;
        if (!nodes[n].brushes.empty()) {
            node.pindices = NewBlock<uint16_t>(static_cast<uint32_t>(nodes[n].brushes.size() * 2), node.size);
            std::copy(nodes[n].brushes.begin(), nodes[n].brushes.end(), node.pindices);
        }
    }
}

// A recording device whose maximum vertex index is chosen, a scene and a level "box" in a
// fresh working folder; Load writes the description and loads it into the geometry.
class OctreeLevelTest : public ::testing::Test {
protected:
    void MakeDevice(uint32_t maxVertexIndex = 0xFFFF, uint32_t maxPrimitiveCount = 0xFFFF)
    {
        gfx::RecordingProfile profile = gfx::RecordingProfile::Full();
        profile.caps.maxVertexIndex = maxVertexIndex;
        profile.caps.maxPrimitiveCount = maxPrimitiveCount;
        system = gfx::CreateRecordingSystem(profile);
        gfx::PresentParams pp;
        pp.backBufferWidth = 320;
        pp.backBufferHeight = 240;
        pp.backBufferFormat = gfx::Format::X8R8G8B8;
        ASSERT_EQ(system->CreateDevice(0, gfx::DeviceType::Hardware, nullptr, gfx::kCreateHardwareVertexProcessing,
                                       pp, device),
                  gfx::kOk);
        scene = std::make_unique<qimScene>();
        level = std::make_unique<CLoadedLevel>(scene.get(), "", "box");
        geometry = std::make_unique<CLevelData>();
    }

    void Load(CLevelDescription& d)
    {
        ASSERT_TRUE(WriteLevelFile(d, "box.lvl"));
        ASSERT_NE(geometry->Load("box.lvl"), nullptr);
        geometry->InitialUpdate(scene.get(), level.get());
    }

    // The frustum as the box from lo to hi (locked, so the scene's matrices keep it).
    void SetBoxFrustum(const Vec3& lo, const Vec3& hi)
    {
        CFrustum* frustum = scene->GetFrustum();
        frustum->SetPlane(0, {0, 0, 1, -lo.z});
        frustum->SetPlane(1, {0, 0, -1, hi.z});
        frustum->SetPlane(2, {1, 0, 0, -lo.x});
        frustum->SetPlane(3, {-1, 0, 0, hi.x});
        frustum->SetPlane(4, {0, -1, 0, hi.y});
        frustum->SetPlane(5, {0, 1, 0, -lo.y});
        scene->SetFrustumLocked(true);
    }

    ScopedWorkDir dir;
    gfx::Ref<gfx::RecordingSystem> system;
    gfx::Ref<gfx::Device> device;
    std::unique_ptr<qimScene> scene;
    std::unique_ptr<CLoadedLevel> level;
    std::unique_ptr<CLevelData> geometry;
};

} // namespace octree_fixtures
