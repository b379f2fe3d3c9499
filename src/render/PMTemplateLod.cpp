// Mesh templates: level of detail by the collapse map.
#include <algorithm>
#include <cmath>

#include "render/PMTemplate.h"
#include "scene/ModelObject.h"

// Thins out a batch's triangles as the object moves away. Distance becomes a clamped factor, the
// factor a vertex limit, and each corner is walked down the collapse map until it falls below that
// limit. The lists belong to the object, and one is kept while it is not empty, the factor has
// barely moved and the countdown is not zero.
float CPMTemplate::ComputeLodFactor(float distance, float threshold) const
{
    const float f = distance > 0.0f ? kLodDistanceScale * m_radius / distance : 1.0f;
    return std::clamp(f * threshold, kLodMinFactor, kLodMaxFactor);
}

int32_t CPMTemplate::ComputeLodVertexLimit(float factor) const
{
    const uint16_t divisor = m_mesh.header.LodDivisor();
    // A bad divisor gives no level of detail: every vertex is kept.
    if (divisor == 0)
        return std::max(static_cast<int32_t>(m_mesh.header.VertexCount()), kLodMinVertices);
    // The fraction is dropped: 1000 vertices at factor 0.5 and divisor 2 give a limit of 250.
    const auto limit = static_cast<int32_t>(static_cast<float>(m_mesh.header.VertexCount()) * factor / divisor);
    return std::max(limit, kLodMinVertices);
}

void CPMTemplate::BuildLodTriangles(float factor, CModelObject* object, int32_t batchIndex, int32_t vertexLimit,
                                    int32_t& runningIndex) const
{
    if (!object || batchIndex < 0 || batchIndex >= GetBatchCount())
        return;
    std::vector<std::vector<LodEntry>>& lists = object->GetLodLists();
    if (batchIndex >= static_cast<int32_t>(lists.size()))
        return;
    std::vector<LodEntry>& list = lists[static_cast<size_t>(batchIndex)];
    if (std::fabs(factor - object->GetLastLodFactor()) < kLodRebuildDelta && object->GetFrameCountdown() != 0 &&
        !list.empty())
        return;

    list.clear();
    std::vector<LodCorners>& shared = object->GetLodCorners();
    // Corners shared from the old list no longer match, so DrawSharedCorners must make them again.
    if (static_cast<size_t>(batchIndex) < shared.size())
        shared[static_cast<size_t>(batchIndex)].current = false;
    const std::vector<uint16_t>& map = m_mesh.collapseMap;
    // The map was checked at load: above the floor every entry names a lower vertex.
    const int32_t limit = std::max(vertexLimit, kLodMinVertices);
    for (const PMTriangle* triangle : m_batches[static_cast<size_t>(batchIndex)].triangles) {
        uint16_t corner[3];
        for (int c = 0; c < 3; ++c) {
            uint16_t v = triangle->corners[c];
            if (!map.empty()) {
                // With a limit of 100, a corner might go from 250 to 120 to 60 and stop there.
                while (v >= limit)
                    v = map[v];
            }
            corner[c] = v;
        }
        if (corner[0] != corner[1] && corner[1] != corner[2] && corner[0] != corner[2]) {
            // Capacity grows in steps of 16: a full list of 16 gets room for 32.
            if (list.size() == list.capacity())
                list.reserve((list.size() + 16) / 16 * 16);
            // Corners are stored in reverse, which flips the winding.
            list.push_back({corner[2], corner[1], corner[0], static_cast<uint16_t>(runningIndex)});
        }
        // Dropped triangles count too, so an entry's index still names its source triangle.
        ++runningIndex;
    }
}
