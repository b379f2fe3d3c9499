#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "core/Maths.h"
#include "scene/SceneObject.h"

class CRoad;

// Index of the attached road that may enter a junction of exactly three roads, and of
// four or more. Nothing moves them yet.
extern int32_t JunctionPhase3;
extern int32_t JunctionPhase4;

// The drawable cross-section of a road. Across end A: 0 first carriageway edge, 1 outer
// edge of the first roadside strip, 3 second carriageway edge, 4 outer edge of the second
// strip. Across end B: 6 second carriageway edge, 7 its strip's outer edge, 9 first
// carriageway edge, 10 its strip's outer edge. 2, 5, 8 and 11 (carriageway centres) are
// not read by the queries.
struct CRoadRenderInfo {
    static constexpr int kVertexCount = 12;
    Vec3 vertices[kVertexCount];
};

// A junction or road end.
class CRoadNode {
public:
    // Whether a mover coming along road may enter this node now.
    bool MayEnter(const CRoad* road) const;

    std::vector<CRoad*> roads; // attached roads, in a fixed order
    Vec3 position;
};

// A straight road between two nodes.
class CRoad {
public:
    static constexpr float kFourLaneWidth = 1500.0f;

    // 4 lanes from kFourLaneWidth on, else 2.
    int32_t GetLaneCount() const;
    // The centre line of lane (taken modulo the lane count) at end A and end B. Without
    // render info it logs and leaves both untouched.
    void GetLanePosition(int32_t lane, Vec3& start, Vec3& end) const;

    std::unique_ptr<CRoadRenderInfo> renderInfo;
    CRoadNode* nodeA = nullptr;
    CRoadNode* nodeB = nullptr;
    float width = 0.0f;
};

struct RoadPlacedObject {
    uint8_t active = 1;
    CSceneObject* object = nullptr;
};

struct RoadSpawnCandidate {
    CRoad* road = nullptr;
    Vec3 position;
    uint8_t side = 0;
    int32_t lane = 0;
};

// XZ-plane crossing of the line through a and b with a circle: 0 when it misses (or a and
// b coincide in XZ), else 2 with both points at a's height.
int32_t IntersectCircleLineXZ(const Vec3& centre, float radius, const Vec3& a, const Vec3& b, Vec3& first,
                              Vec3& second);
// Whether q projects onto the segment a-b; false for a zero-length segment.
bool IsPointWithinSegment(const Vec3& a, const Vec3& b, const Vec3& q);
// The point c of segment a-b closest to p; returns |p - c|^2.
float ClosestPointOnSegment(const Vec3& p, const Vec3& a, const Vec3& b, Vec3& c);

// The street graph on which traffic places cars and pedestrians. Nothing in the game
// builds one; AddNode and AddRoad make one in code.
class CRoadNetwork : public CSceneObject {
public:
    static constexpr float kDefaultStripWidth = 400.0f;

    CRoadNetwork();
    ~CRoadNetwork() override;

    CRoadNetwork* AsRoadNetwork() override { return this; }
    // The nearest hit on the carriageways and roadside strips within the segment.
    bool IntersectRay(PickResult& hit, const Vec3& start, const Vec3& end) override;

    CRoadNode* AddNode(const Vec3& position);
    // A road from a to b (both nodes of this network) with its twelve mesh vertices; it is
    // appended to both nodes' road lists. Null for a foreign or missing node.
    CRoad* AddRoad(CRoadNode* a, CRoadNode* b, float width, float stripWidth = kDefaultStripWidth);
    RoadPlacedObject* AddPlacedObject(CSceneObject* object, bool active);

    int32_t GetRoadCount() const { return static_cast<int32_t>(m_roads.size()); }
    CRoad* GetRoad(int32_t index) const;
    int32_t GetNodeCount() const { return static_cast<int32_t>(m_nodes.size()); }
    CRoadNode* GetNode(int32_t index) const;

    // Distance from point to the nearest road segment, that road (first on a tie) and the
    // closest point on it. No roads: sqrt(FLT_MAX), null, (0, 0, 0).
    float FindNearestRoad(const Vec3& point, Vec3& closest, CRoad*& road) const;
    // Whether an active, renderable placed model lies within radius of point in XZ.
    bool IsObjectWithinRadius(const Vec3& point, float radius) const;
    // A random crossing of the circle (radius, centre) with a lane, or in side mode a
    // roadside strip, ahead of direction. No crossing: a null road and (0, 0, 0).
    Vec3 FindSpawnPoint(float radius, const Vec3& centre, const Vec3& direction, bool sideMode, CRoad*& road,
                        uint8_t& side, int32_t* lane, bool fixedFraction) const;

    // The lane on which traffic may not put a driving car this frame.
    CRoad* reservedRoad = nullptr;
    int32_t reservedLane = -1;

private:
    std::vector<std::unique_ptr<CRoad>> m_roads;
    std::vector<std::unique_ptr<CRoadNode>> m_nodes;
    std::vector<std::unique_ptr<RoadPlacedObject>> m_placed;
};
