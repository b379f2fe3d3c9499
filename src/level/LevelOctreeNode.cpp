/*
 * Per-node work on the clipped faces of the render octree: drawing a batch, testing faces against
 * a ray and fitting a sphere round the vertices. Faces are read as fans over the node's own vertex
 * list, while drawing adds firstVertex to reach the same vertices in the level's vertex buffer.
 * The ray test narrows the PickResult it is given, so one result passed from node to node ends
 * with the nearest hit. Children are not visited here; the caller walks the tree and binds the
 * vertex buffer before drawing.
 */
#include "level/LevelOctreeNode.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include "core/BoundingBox.h"
#include "env/GridMesh.h"
#include "level/LevelDescription.h"

namespace gfx = platform::gfx;

namespace {

constexpr float kSamePosition = 0.01f;
constexpr uint32_t kNoLightmapColor = 0xFFFFFFFFu;
constexpr uint64_t kLightmapPitch = 256 * 3;

Vec3 Position(const KRV_VERTEX_T& v)
{
    return Vec3(v.p.x, v.p.y, v.p.z);
}

// A lightmap coordinate as a texel column or row: scaled by 255, clamped, truncated.
uint32_t Texel(float coordinate)
{
    const float scaled = coordinate * 255.0f;
    // Written as a negation so that NaN also gives 0 and never reaches the integer cast.
    if (!(scaled > 0.0f))
        return 0;
    // 0.5 scales to 127.5 and gives texel 127; 1.0 and above give 255, the last column or row.
    return scaled >= 255.0f ? 255u : static_cast<uint32_t>(scaled);
}

// The face's lightmap texel at (s1, t1) as opaque ARGB; all bits set without a lightmap
// or when the texel lies beyond the lightmap's data.
uint32_t LightmapColor(const CLevelDescription* d, const KRV_FACE_T& face, float s1, float t1)
{
    if (!d || !d->lightmaps || face.lightmapId == 0xFFFF || face.lightmapId >= d->lightmapCount)
        return kNoLightmapColor;
    const KRV_LIGHTMAP_T& lightmap = d->lightmaps[face.lightmapId];
    // A row takes 768 bytes: s1 = 0.5 and t1 = 1.0 give 255 * 768 + 127 * 3 = 196221.
    const uint64_t at = Texel(t1) * kLightmapPitch + Texel(s1) * 3u;
    if (!lightmap.data || at + 3 > lightmap.size)
        return kNoLightmapColor;
    const uint8_t* texel = lightmap.data + at; // blue, green, red
    return 0xFF000000u | static_cast<uint32_t>(texel[2]) << 16 | static_cast<uint32_t>(texel[1]) << 8 | texel[0];
}

} // namespace

int32_t CLevelOctreeNode::DrawBatch(gfx::Device* device, const CLevelBatch& batch) const
{
    if (!device || !batch.indexBuffer)
        return -1;
    // With firstVertex 1000 and baseVertex 200, index 5 fetches vertex 1205. The vertex count
    // includes both ends: indices 4 to 9 span 6 vertices.
    if (gfx::Failed(device->SetIndices(batch.indexBuffer.Get(), firstVertex + batch.baseVertex)) ||
        gfx::Failed(device->DrawIndexedPrimitive(gfx::PrimitiveType::TriangleList, batch.minIndex,
                                                 batch.maxIndex - batch.minIndex + 1, batch.startIndex,
                                                 batch.triangleCount)))
        return -1;
    return static_cast<int32_t>(batch.triangleCount);
}

bool CLevelOctreeNode::IntersectFaces(PickResult& hit, const Vec3& start, const Vec3& direction) const
{
    bool found = false;
    for (const KRV_FACE_T& face : faces) {
        if (face.numV < 3 || static_cast<std::size_t>(face.startV) + face.numV > vertices.size())
            continue;
        const KRV_VERTEX_T* v = &vertices[face.startV];
        const Vec3 p0 = Position(v[0]);
        // A face of n vertices is a fan of n - 2 triangles about v[0]; five vertices give k = 1, 2
        // and 3.
        for (uint32_t k = 1; k + 1 < face.numV; ++k) {
            // The triangle (P0, P(k+1), P(k)), hit from its front only.
            float t = 0.0f, bu = 0.0f, bw = 0.0f; // bu weighs P(k+1), bw P(k)
            if (!IntersectRayTriangleCulled(start, direction, p0, Position(v[k + 1]), Position(v[k]), t, bu, bw))
                continue;
            if (!(t >= 0.0f))
                continue; // behind the start
            const Vec3 point = start + direction * t;
            const Vec3 along = point - start;
            const float distance = Dot(along, along);
            // Both sides are squared lengths. An equal distance passes, so of two hits equally far
            // away the later one tested wins.
            if (distance > hit.distance)
                continue;
            hit.distance = distance;
            hit.normal = Cross(Position(v[k + 1]) - p0, Position(v[k]) - p0).Normalized();
            hit.point = point;
            // The upper half stays as the caller left it: 0x00050003 with matId 7 becomes
            // 0x00050007.
            hit.materialIndex =
                static_cast<int32_t>((static_cast<uint32_t>(hit.materialIndex) & 0xFFFF0000u) | face.matId);
            if (hit.wantLightmapColor) {
                const float b0 = 1.0f - bu - bw;
                const float s1 = b0 * v[0].s1 + bu * v[k + 1].s1 + bw * v[k].s1;
                const float t1 = b0 * v[0].t1 + bu * v[k + 1].t1 + bw * v[k].t1;
                hit.lightmapColor = LightmapColor(description, face, s1, t1);
            }
            found = true;
        }
    }
    return found;
}

void CLevelOctreeNode::ComputeBoundingSphere()
{
    sphereCentre = Vec3();
    sphereRadius = 0.0f;
    const std::size_t count = vertices.size();
    // Past this point counted ends at 1 or more, since vertex 0 has no earlier vertex to repeat,
    // so the division is defined.
    if (count == 0)
        return;
    // A vertex counts unless an earlier one lies within 0.01 of it on every axis; the
    // candidates are found through the vertices sorted by x.
    auto key = [this](std::size_t i) {
        // NaN would break the strict ordering that std::stable_sort requires, so it sorts as
        // infinity.
        const float x = vertices[i].p.x;
        return std::isnan(x) ? std::numeric_limits<float>::infinity() : x;
    };
    std::vector<std::size_t> order(count);
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&key](std::size_t a, std::size_t b) { return key(a) < key(b); });
    std::vector<std::size_t> rank(count);
    for (std::size_t r = 0; r < count; ++r)
        rank[order[r]] = r;
    auto near = [this](std::size_t a, std::size_t b) {
        const KRV_VEC3_T& p = vertices[a].p;
        const KRV_VEC3_T& q = vertices[b].p;
        return std::fabs(p.x - q.x) <= kSamePosition && std::fabs(p.y - q.y) <= kSamePosition &&
               std::fabs(p.z - q.z) <= kSamePosition;
    };
    Vec3 sum;
    uint32_t counted = 0;
    // Earlier vertices count as matches even if they were repeats themselves: x = 0, 0.008 and
    // 0.016, otherwise equal, chain together and only the first enters the mean.
    for (std::size_t i = 0; i < count; ++i) {
        bool repeated = false;
        const float x = key(i);
        for (std::size_t r = rank[i]; r-- > 0 && !repeated && key(order[r]) >= x - kSamePosition;)
            repeated = order[r] < i && near(order[r], i);
        for (std::size_t r = rank[i] + 1; r < count && !repeated && key(order[r]) <= x + kSamePosition; ++r)
            repeated = order[r] < i && near(order[r], i);
        if (!repeated) {
            sum += Position(vertices[i]);
            ++counted;
        }
    }
    sphereCentre = sum * (1.0f / static_cast<float>(counted));
    // Repeated vertices are left out of the mean but still widen the radius.
    for (const KRV_VERTEX_T& v : vertices)
        sphereRadius = std::max(sphereRadius, (Position(v) - sphereCentre).Length());
}
