/*
 * Keeps a graph of road nodes and roads, and answers queries on it: nearest road, spawn points,
 * ray hits and placed objects near a point. The network owns its nodes, roads and placed-object
 * records, while nodes and roads refer to each other by plain pointers. Nodes must be added before
 * the roads that join them. AddRoad lays out twelve vertices per road, and the lane, spawn and ray
 * code all rely on that layout.
 */
#include "physics/RoadNetwork.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "core/Log.h"
#include "core/Random.h"
#include "scene/ModelObject.h"

// Index, in a node's road list, of the one road that may enter. The values are shared by all
// junctions: the first for nodes with three roads, the second for those with more.
int32_t JunctionPhase3 = 0;
int32_t JunctionPhase4 = 0;

// Solves the circle equation for the endless line through a and b, so callers must check the
// segment themselves. For radius 5 at the origin and a line from (-10, 0, 3) to (10, 0, 3), t is
// 0.3 and 0.7, giving x of -4 and 4. A tangent returns the same point twice, and both points take
// their height from a.
int32_t IntersectCircleLineXZ(const Vec3& centre, float radius, const Vec3& a, const Vec3& b, Vec3& first,
                              Vec3& second)
{
    const float dx = b.x - a.x;
    const float dz = b.z - a.z;
    const float qa = dx * dx + dz * dz;
    if (!(qa > 0.0f))
        return 0;
    const float ox = a.x - centre.x;
    const float oz = a.z - centre.z;
    const float qb = 2.0f * (dx * ox + dz * oz);
    const float qc = ox * ox + oz * oz - radius * radius;
    const float disc = qb * qb - 4.0f * qa * qc;
    if (disc < 0.0f)
        return 0;
    const float root = std::sqrt(disc);
    const float t1 = (-qb - root) / (2.0f * qa);
    const float t2 = (root - qb) / (2.0f * qa);
    first = Vec3(a.x + dx * t1, a.y, a.z + dz * t1);
    second = Vec3(a.x + dx * t2, a.y, a.z + dz * t2);
    return 2;
}

// Tests only the position along the segment, ends included; how far q lies to the side does not
// matter.
bool IsPointWithinSegment(const Vec3& a, const Vec3& b, const Vec3& q)
{
    const Vec3 ab = b - a;
    const float length = ab.Length();
    if (!(length > 0.0f))
        return false;
    const Vec3 u = ab * (1.0f / length);
    const float s = Dot(u, q) - Dot(u, a);
    return s >= 0.0f && s <= length;
}

// Returns the squared distance. When a and b coincide, d is 0 and c becomes a, so the division is
// never reached.
float ClosestPointOnSegment(const Vec3& p, const Vec3& a, const Vec3& b, Vec3& c)
{
    const Vec3 ab = b - a;
    const float d = Dot(ab, p - a);
    const float squared = Dot(ab, ab);
    if (d <= 0.0f)
        c = a;
    else if (squared <= d)
        c = b;
    else
        c = a + ab * (d / squared);
    const Vec3 offset = p - c;
    return Dot(offset, offset);
}

bool CRoadNode::MayEnter(const CRoad* road) const
{
    const std::size_t count = roads.size();
    if (count < 3)
        return true;
    std::size_t index = 0;
    while (index < count && roads[index] != road)
        ++index;
    const int32_t phase = count == 3 ? JunctionPhase3 : JunctionPhase4;
    // The sign is checked first because the cast would turn a negative phase into a huge index; a
    // negative phase lets no road enter.
    return phase >= 0 && index == static_cast<std::size_t>(phase);
}

int32_t CRoad::GetLaneCount() const
{
    return width >= kFourLaneWidth ? 4 : 2;
}

void CRoad::GetLanePosition(int32_t lane, Vec3& start, Vec3& end) const
{
    if (!renderInfo) {
        LogMessage(GetLogConsole(), "Error! No render info!");
        return;
    }
    const int32_t count = GetLaneCount();
    // Wraps any lane number into range, negative ones too: with 4 lanes, -1 becomes 3 and 5
    // becomes 1.
    const int32_t n = (lane % count + count) % count;
    const Vec3* v = renderInfo->vertices;
    const Vec3 step = (v[3] - v[0]) * (1.0f / static_cast<float>(count));
    // Half a step more reaches the middle of the lane: on a two-lane road 8 wide, the lanes lie 2
    // and 6 from the edge at v[0].
    start = v[0] + step * static_cast<float>(n) + step * 0.5f;
    const Vec3 stepB = (v[6] - v[9]) * (1.0f / static_cast<float>(count));
    end = v[9] + stepB * static_cast<float>(n) + stepB * 0.5f;
}

CRoadNetwork::CRoadNetwork() = default;

CRoadNetwork::~CRoadNetwork() = default;

CRoadNode* CRoadNetwork::AddNode(const Vec3& position)
{
    // Each node has its own allocation, so pointers handed out stay valid when the vector grows.
    m_nodes.push_back(std::make_unique<CRoadNode>());
    m_nodes.back()->position = position;
    return m_nodes.back().get();
}

CRoad* CRoadNetwork::AddRoad(CRoadNode* a, CRoadNode* b, float width, float stripWidth)
{
    auto owns = [this](const CRoadNode* node) {
        for (const auto& own : m_nodes) {
            if (own.get() == node)
                return true;
        }
        return false;
    };
    if (!a || !b || !owns(a) || !owns(b))
        return nullptr;

    auto road = std::make_unique<CRoad>();
    road->nodeA = a;
    road->nodeB = b;
    road->width = width;

    // Across the road, from the first edge towards the second; a road without length
    // across XZ gets the x axis.
    Vec3 across(b->position.z - a->position.z, 0.0f, a->position.x - b->position.x);
    if (Vec3NormalizeGetLength(across) <= 0.0f)
        across = Vec3(1.0f, 0.0f, 0.0f);
    const Vec3 half = across * (width * 0.5f);
    const Vec3 strip = across * stripWidth;

    road->renderInfo = std::make_unique<CRoadRenderInfo>();
    // Vertices 0 to 5 lie at node a and 6 to 11 at node b. The first edge is 0 and 9, the second 3
    // and 6; the outer strip edges are 1 and 10, and 4 and 7. With width 8 and strip 2, vertices
    // 1, 0, 3 and 4 lie at -6, -4, 4 and 6 across.
    Vec3* v = road->renderInfo->vertices;
    v[0] = a->position - half;
    v[1] = v[0] - strip;
    v[2] = a->position;
    v[3] = a->position + half;
    v[4] = v[3] + strip;
    v[5] = a->position;
    v[6] = b->position + half;
    v[7] = v[6] + strip;
    v[8] = b->position;
    v[9] = b->position - half;
    v[10] = v[9] - strip;
    v[11] = b->position;

    CRoad* added = road.get();
    m_roads.push_back(std::move(road));
    a->roads.push_back(added);
    // A road from a node to itself is listed there only once.
    if (b != a)
        b->roads.push_back(added);
    return added;
}

RoadPlacedObject* CRoadNetwork::AddPlacedObject(CSceneObject* object, bool active)
{
    m_placed.push_back(std::make_unique<RoadPlacedObject>());
    m_placed.back()->object = object;
    m_placed.back()->active = active ? 1 : 0;
    return m_placed.back().get();
}

CRoad* CRoadNetwork::GetRoad(int32_t index) const
{
    return index >= 0 && index < GetRoadCount() ? m_roads[static_cast<std::size_t>(index)].get() : nullptr;
}

CRoadNode* CRoadNetwork::GetNode(int32_t index) const
{
    return index >= 0 && index < GetNodeCount() ? m_nodes[static_cast<std::size_t>(index)].get() : nullptr;
}

// Measures to the line between the nodes, ignoring width. Without roads, road is null and the
// result is the root of FLT_MAX, so callers should test road.
float CRoadNetwork::FindNearestRoad(const Vec3& point, Vec3& closest, CRoad*& road) const
{
    float best = FLT_MAX;
    road = nullptr;
    closest = Vec3();
    for (const auto& candidate : m_roads) {
        Vec3 c;
        const float squared = ClosestPointOnSegment(point, candidate->nodeA->position, candidate->nodeB->position, c);
        if (squared < best) {
            best = squared;
            road = candidate.get();
            closest = c;
        }
    }
    return std::sqrt(best);
}

bool CRoadNetwork::IsObjectWithinRadius(const Vec3& point, float radius) const
{
    for (const auto& entry : m_placed) {
        if (!entry->active || !entry->object || !entry->object->IsRenderable())
            continue;
        // Only models have a place in the world.
        CModelObject* model = entry->object->AsModelObject();
        if (!model)
            continue;
        const Vec3 d = point - model->GetWorldMatrix().GetTranslation();
        if (d.x * d.x + d.z * d.z < radius * radius)
            return true;
    }
    return false;
}

// Collects the points where a circle round centre crosses the roads ahead, then picks one at
// random. Direction should have length one, since the thresholds are cosines: 0.8 is about 37
// degrees and 0.4 about 66. With no candidate, road is null and lane is left untouched.
Vec3 CRoadNetwork::FindSpawnPoint(float radius, const Vec3& centre, const Vec3& direction, bool sideMode,
                                  CRoad*& road, uint8_t& side, int32_t* lane, bool fixedFraction) const
{
    // The circle is flat but dist includes height, so this bounds the height difference: with
    // radius 300 the reach is 400, which allows just under 265.
    const float reach = radius + 100.0f;
    std::vector<RoadSpawnCandidate> candidates;

    auto addCrossings = [&](CRoad* on, const Vec3& a, const Vec3& b, float threshold, uint8_t sideFlag,
                            int32_t laneIndex) {
        Vec3 points[2];
        if (IntersectCircleLineXZ(centre, radius, a, b, points[0], points[1]) != 2)
            return;
        for (const Vec3& q : points) {
            const Vec3 v = q - centre;
            const float dist = v.Length();
            if (!(dist > 0.0f))
                continue;
            if (Dot(v * (1.0f / dist), direction) > threshold && reach > dist && IsPointWithinSegment(a, b, q))
                candidates.push_back({on, q, sideFlag, laneIndex});
        }
    };
    auto fraction = [fixedFraction] {
        return fixedFraction ? 0.3f : static_cast<float>(Rand15() % 255) / 255.0f;
    };

    for (const auto& owned : m_roads) {
        CRoad* candidate = owned.get();
        if (!candidate->renderInfo)
            continue;
        const Vec3* v = candidate->renderInfo->vertices;
        if (sideMode) {
            // The same fraction is used at both ends, which keeps the line parallel to the road's
            // edge.
            float t = fraction();
            addCrossings(candidate, v[0] + (v[1] - v[0]) * t, v[9] + (v[10] - v[9]) * t, 0.4f, 0, 0);
            t = fraction();
            addCrossings(candidate, v[6] + (v[7] - v[6]) * t, v[3] + (v[4] - v[3]) * t, 0.8f, 1, 0);
        } else {
            const int32_t laneIndex = Rand15() % candidate->GetLaneCount();
            Vec3 a, b;
            candidate->GetLanePosition(laneIndex, a, b);
            addCrossings(candidate, a, b, 0.8f, 0, laneIndex);
        }
    }

    if (candidates.empty()) {
        road = nullptr;
        side = 0;
        return Vec3();
    }
    const RoadSpawnCandidate& chosen =
        candidates[static_cast<uint32_t>(Rand15()) % static_cast<uint32_t>(candidates.size())];
    road = chosen.road;
    side = chosen.side;
    if (lane)
        *lane = chosen.lane;
    return chosen.position;
}

// On entry hit.distance is a squared limit, so passing one hit through several calls keeps the
// nearest. It is left unchanged when nothing is hit.
bool CRoadNetwork::IntersectRay(PickResult& hit, const Vec3& start, const Vec3& end)
{
    Vec3 direction = end - start;
    const float length = direction.Length();
    if (!(length > 0.0f))
        return false;
    direction = direction * (1.0f / length);
    float best = std::min(length * length, hit.distance);
    bool any = false;

    // The carriageway and the two roadside strips, each a quad of two triangles.
    static constexpr int kQuads[3][4] = {{0, 3, 6, 9}, {0, 1, 10, 9}, {3, 4, 7, 6}};
    for (const auto& road : m_roads) {
        if (!road->renderInfo)
            continue;
        const Vec3* v = road->renderInfo->vertices;
        for (const auto& quad : kQuads) {
            // Splits the quad into a fan from its first corner: 0, 3, 6 and then 0, 6, 9 for the
            // carriageway.
            for (int k = 1; k <= 2; ++k) {
                const Vec3& p0 = v[quad[0]];
                const Vec3& p1 = v[quad[k]];
                const Vec3& p2 = v[quad[k + 1]];
                float t = 0.0f, bu = 0.0f, bv = 0.0f;
                if (!IntersectRayTriangle(start, direction, p0, p1, p2, t, bu, bv) || t < 0.0f)
                    continue;
                if (t * t > best)
                    continue;
                best = t * t;
                Vec3 normal = Cross(p1 - p0, p2 - p0).Normalized();
                // The quads do not share one winding, so the normal is turned to face the ray's
                // start.
                if (Dot(normal, direction) > 0.0f)
                    normal = -normal;
                hit.point = start + direction * t;
                hit.normal = normal;
                hit.distance = best;
                any = true;
            }
        }
    }
    return any;
}
