// The octree level: its render octree built from the level file's octree nodes, and the
// console switch that hides the geometry. Collision lives in OctreeLevelCollision.cpp.
#include <cstdio>
#include <memory>

#include "core/Log.h"
#include "core/SettingParsers.h"
#include "level/LevelDescription.h"
#include "level/LevelGeometry.h"
#include "platform/gfx/VertexFormat.h"
#include "scene/Scene.h"

namespace {

// A node's faces index its vertices with 16 bits.
constexpr std::size_t kMaxNodeVertices = 0x10000;

// The comparisons are inclusive, so boxes that merely touch overlap: a brush ending at x = 64
// counts for a node starting at x = 64 as well as for its neighbour on the other side.
bool BoxesOverlap(const KRV_VEC3_T& aMin, const KRV_VEC3_T& aMax, const KRV_VEC3_T& bMin, const KRV_VEC3_T& bMax)
{
    return aMin.x <= bMax.x && aMax.x >= bMin.x && aMin.y <= bMax.y && aMax.y >= bMin.y && aMin.z <= bMax.z &&
           aMax.z >= bMin.z;
}

} // namespace

COctreeLevel::COctreeLevel() = default;
COctreeLevel::~COctreeLevel() = default;

CLevelDescription* COctreeLevel::Load(const char* path)
{
    CLevelDescription* description = qimLevel::Load(path);
    if (description) {
        // The render octree comes first because BuildCollisionTree copies records, child links and
        // brush lists out of m_nodes. Both read m_description, not the pointer returned here.
        BuildOctree();
        BuildCollisionTree();
    }
    return description;
}

void COctreeLevel::BuildOctree()
{
    // Clearing before the early return leaves an empty tree for a level without octree nodes,
    // instead of the nodes of an earlier load.
    m_nodes.clear();
    CLevelDescription& d = *m_description;
    if (d.octreeNodeCount == 0 || !d.octreeNodes)
        return;
    // The vector gets its final size before any link is made: children and parent are plain
    // pointers into it, and a later reallocation would leave them dangling.
    m_nodes.resize(d.octreeNodeCount);
    for (uint32_t i = 0; i < d.octreeNodeCount; ++i) {
        CLevelOctreeNode& node = m_nodes[i];
        node.record = &d.octreeNodes[i];
        node.index = static_cast<int32_t>(i);
        node.description = &d;
        // Child indices name nodes of the file and form a tree (checked by the loader).
        for (int c = 0; c < 8; ++c) {
            const uint32_t child = node.record->childID[c];
            if (child == 0xFFFF || child >= d.octreeNodeCount)
                continue;
            node.children[c] = &m_nodes[child];
            m_nodes[child].parent = &node;
        }
    }

    for (CLevelOctreeNode& node : m_nodes) {
        const KRV_OCTREE_NODE_T& record = *node.record;
        bool leaf = true;
        for (CLevelOctreeNode* child : node.children)
            leaf = leaf && !child;
        if (leaf) {
            // Only leaves list brushes for collision. A brush spanning several leaves is listed in
            // each of them, which is why the collision walk marks the brushes it has seen.
            for (uint32_t b = 0; b < d.primitiveCount; ++b) {
                if (BoxesOverlap(record.min, record.max, d.primitives[b].min, d.primitives[b].max))
                    node.brushes.push_back(b);
            }
        }

        // The node's drawable brushes, clipped to its box.
        const uint32_t entries = record.pindices ? record.size / 2 : 0;
        // The size counts bytes and the indices take two each, so a size of 10 gives 5 entries.
        for (uint32_t k = 0; k < entries; ++k) {
            const uint16_t brush = record.pindices[k];
            // Bit 0 of the flags keeps a brush from being drawn. It stays in the leaf lists made
            // above, so it still collides.
            if (brush >= d.primitiveCount || (d.primitives[brush].flags & 1))
                continue;
            KRV_FACE_T* faces = nullptr;
            KRV_VERTEX_T* vertices = nullptr;
            int32_t faceCount = 0;
            int32_t vertexCount = 0;
            if (!d.ClipPrimitiveToBox(brush, record.min, record.max, faces, faceCount, vertices, vertexCount))
                continue;
            // The arrays belong to this loop from here on; the owners free them on the skip below
            // as well as at the end of the pass.
            std::unique_ptr<KRV_FACE_T[]> ownedFaces(faces);
            std::unique_ptr<KRV_VERTEX_T[]> ownedVertices(vertices);
            const std::size_t base = node.vertices.size();
            // A brush is left out whole, not cut: at base 65530, 10 more vertices would make
            // 65540, above 65536. The loop goes on, since a smaller brush may still fit.
            if (base + static_cast<std::size_t>(vertexCount) > kMaxNodeVertices) {
                LogMessage(GetLogConsole(), "Level file: octree node %u holds more than %u vertices: brush %u left out",
                           static_cast<uint32_t>(node.index), static_cast<uint32_t>(kMaxNodeVertices), brush);
                continue;
            }
            node.vertices.insert(node.vertices.end(), vertices, vertices + vertexCount);
            for (int32_t f = 0; f < faceCount; ++f) {
                // The clipped faces number their vertices from 0 within the brush. With 24
                // vertices already in the node, a startV of 4 becomes 28.
                KRV_FACE_T face = faces[f];
                face.startV = static_cast<uint16_t>(face.startV + base);
                node.faces.push_back(face);
            }
        }
        node.vertices.shrink_to_fit();
        node.faces.shrink_to_fit();
        node.ComputeBoundingSphere();
    }
}

int32_t COctreeLevel::Render(gfx::Device* device, qimScene* scene)
{
    if (!device || !scene)
        return 0;
    scene->SetMatrix(0, Matrix4::Identity());
    device->SetTexture(0, nullptr);
    device->SetTexture(1, nullptr);
    scene->SetTransforms(device);
    // The property is parsed on each call, so a toggle from the console shows at the next Render.
    // When it is non-zero the base class's drawing is skipped.
    if (ParseInt(GetProperty("tgs"), 0) != 0) {
        device->SetVertexShader(gfx::kFvfXyz | gfx::kFvfDiffuse);
        return 1;
    }
    return qimLevel::Render(device, scene);
}

void COctreeLevel::OnCommand(qimScene* scene, int32_t code, void* data)
{
    const CommandArgs* args = ConsoleCommand(code, data);
    if (!args)
        return;
    CConsoleLines* console = scene ? static_cast<CConsoleLines*>(scene->GetConsole()) : nullptr;
    if (args->words[0] == "tgs") {
        // The property is the switch's sole state: unset counts as 0, so the first toggle stores
        // 1.
        const bool wasOn = ParseInt(GetProperty("tgs"), 0) != 0;
        char value[16];
        std::snprintf(value, sizeof value, "%d", wasOn ? 0 : 1);
        SetProperty("tgs", value);
        LogMessage(console, "%s", wasOn ? "Subdivision display OFF" : "Subdivision display ON");
    } else if (args->words[0] == "help") {
        LogMessage(console, "tgs - toggle subdivision display mode");
    }
}
