// Roads, lanes, junctions and the queries traffic and characters make.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>

#include "core/ScopedWorkDir.h"
#include "physics/RoadNetwork.h"
#include "scene/ModelObject.h"

namespace {

// One road along +z from (0, 0, -5000) to (0, 0, endZ); its first edge is at -x.
struct StraightRoad {
    // The last argument of AddRoad is the width of the strip beside each edge. For a road 1000
    // wide the carriageway spans x = -500 to 500 and the strips reach out to -900 and 900.
    explicit StraightRoad(float width, float endZ = 5000.0f)
    {
        a = network.AddNode(Vec3(0.0f, 0.0f, -5000.0f));
        b = network.AddNode(Vec3(0.0f, 0.0f, endZ));
        road = network.AddRoad(a, b, width, 400.0f);
    }
    CRoadNetwork network;
    CRoadNode* a = nullptr;
    CRoadNode* b = nullptr;
    CRoad* road = nullptr;
};

} // namespace

// A width of 1500 or more gives four lanes, less gives two. Lane numbers wrap in both directions:
// 5 becomes 1 with either count, and -1 is the last lane, which a plain remainder would leave
// negative. Lane 0 lies at the -x edge, so lane -1 of the 1500 road is lane 3, centred at -750 +
// 375 x 3.5 = 562.5.
TEST(RoadNetwork, LaneCountAndLaneCentres)
{
    struct Case {
        float width;
        int32_t lane;
        int32_t lanes;
        int32_t expectedLane;
    };
    const Case cases[] = {
        {1500.0f, 1, 4, 1}, {1499.9f, 1, 2, 1}, {1500.0f, 5, 4, 1},
        {1000.0f, 5, 2, 1}, {1000.0f, -1, 2, 1}, {1500.0f, -1, 4, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " lane " + std::to_string(c.lane));
        StraightRoad r(c.width);
        ASSERT_NE(r.road, nullptr);
        EXPECT_EQ(r.road->GetLaneCount(), c.lanes);
        Vec3 start, end;
        r.road->GetLanePosition(c.lane, start, end);
        const float step = c.width / static_cast<float>(c.lanes);
        const float x = -c.width * 0.5f + step * (static_cast<float>(c.expectedLane) + 0.5f);
        EXPECT_NEAR(start.x, x, 1e-2f);
        EXPECT_NEAR(start.z, -5000.0f, 1e-2f);
        EXPECT_NEAR(end.x, x, 1e-2f);
        EXPECT_NEAR(end.z, 5000.0f, 1e-2f);
    }
}

TEST(RoadNetwork, RoadWithoutRenderInfoLogsAndLeavesLanesAlone)
{
    // Made before the failing call so that log.txt is written in this directory, where it is read
    // back.
    ScopedWorkDir dir;
    StraightRoad r(1000.0f);
    r.road->renderInfo.reset();
    Vec3 start(1.0f, 2.0f, 3.0f), end(4.0f, 5.0f, 6.0f);
    r.road->GetLanePosition(0, start, end);
    EXPECT_EQ(start.y, 2.0f);
    EXPECT_EQ(end.y, 5.0f);
    EXPECT_NE(dir.Read("log.txt").find("Error! No render info!"), std::string::npos);

    // Spawning skips it.
    CRoad* road = r.road;
    // The road and side start with values that differ from the expected ones, so the checks prove
    // that a failed search clears both. With render info, this same search finds a lane.
    uint8_t side = 7;
    r.network.FindSpawnPoint(1000.0f, Vec3(), Vec3(0.0f, 0.0f, 1.0f), false, road, side, nullptr, true);
    EXPECT_EQ(road, nullptr);
    EXPECT_EQ(side, 0);
}

// With one or two roads at a node, anyone may enter, even a road that is not attached. From three
// roads on, only the road whose phase it is may enter, and with no time passed that is the first
// one attached.
TEST(RoadNetwork, JunctionsLetOnlyThePhaseRoadIn)
{
    struct Case {
        int roads;    // roads attached to the centre node
        int asked;    // index of the road asking; -1 a road not attached there
        bool expected;
    };
    const Case cases[] = {
        {2, 0, true}, {2, 1, true}, {2, -1, true},  {3, 0, true},  {3, 1, false},
        {3, 2, false}, {3, -1, false}, {4, 0, true}, {4, 3, false}, {5, 4, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.roads) + " roads, road " + std::to_string(c.asked));
        CRoadNetwork network;
        CRoadNode* centre = network.AddNode(Vec3());
        for (int i = 0; i < c.roads; ++i) {
            // Steps of 1.2 radians reach 4.8 for the fifth road, less than a full turn, so no two
            // roads run the same way.
            const float angle = static_cast<float>(i) * 1.2f;
            network.AddRoad(centre, network.AddNode(Vec3(std::cos(angle) * 1000.0f, 0.0f, std::sin(angle) * 1000.0f)),
                            1000.0f);
        }
        CRoad* elsewhere = network.AddRoad(network.AddNode(Vec3(5000.0f, 0.0f, 0.0f)),
                                           network.AddNode(Vec3(6000.0f, 0.0f, 0.0f)), 1000.0f);
        // Guards the indexing below: the roads must be attached to the centre, one for each call.
        ASSERT_EQ(centre->roads.size(), static_cast<std::size_t>(c.roads));
        const CRoad* asking = c.asked < 0 ? elsewhere : centre->roads[static_cast<std::size_t>(c.asked)];
        EXPECT_EQ(centre->MayEnter(asking), c.expected);
    }
}

// Along +z the lanes at x = -250 and 250 are met at z = 968, a dot of 0.97; with radius 400 it is
// 312 / 400 = 0.78, too little. Both strips give 0.785, enough for the first but not the second.
// Turned to (0.6, 0, 0.8), the first falls to 0.26 and the second rises to nearly 1.
TEST(RoadNetwork, SpawnPointsAheadOfTheDirection)
{
    // Width 1000: lanes at x = -250 and 250; strips at fixed fraction 0.3: x = -620 (first)
    // and 620 (second). A circle of radius 1000 about the origin meets a line x = X ahead
    // at the dot (X dx + sqrt(1000^2 - X^2) dz) / 1000.
    struct Case {
        const char* name;
        bool sideMode;
        float radius;
        Vec3 direction;
        // With 500 the road stops before the crossings ahead at z = 968 and 785. Those behind are
        // still on the road, but point the wrong way.
        float endZ;
        bool found;
        uint8_t side;
        float x; // side mode: the strip's x
    };
    const Case cases[] = {
        {"lane ahead, dot 0.97", false, 1000.0f, Vec3(0.0f, 0.0f, 1.0f), 5000.0f, true, 0, 0.0f},
        {"lane at dot 0.78 is not ahead enough", false, 400.0f, Vec3(0.0f, 0.0f, 1.0f), 5000.0f, false, 0, 0.0f},
        {"lane behind", false, 1000.0f, Vec3(1.0f, 0.0f, 0.0f), 5000.0f, false, 0, 0.0f},
        {"first strip passes above 0.4, second needs 0.8", true, 1000.0f, Vec3(0.0f, 0.0f, 1.0f), 5000.0f, true, 0,
         -620.0f},
        {"second strip above 0.8", true, 1000.0f, Vec3(0.6f, 0.0f, 0.8f), 5000.0f, true, 1, 620.0f},
        {"crossing past the segment's end", false, 1000.0f, Vec3(0.0f, 0.0f, 1.0f), 500.0f, false, 0, 0.0f},
        {"strip crossing past the segment's end", true, 1000.0f, Vec3(0.0f, 0.0f, 1.0f), 500.0f, false, 0, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StraightRoad r(1000.0f, c.endZ);
        CRoad* road = nullptr;
        // Side and lane start with values no case expects, so an output left unwritten shows up.
        uint8_t side = 9;
        int32_t lane = -5;
        const Vec3 p = r.network.FindSpawnPoint(c.radius, Vec3(), c.direction, c.sideMode, road, side, &lane, true);
        // A failed search must give a null road, side 0 and a zero point, and callers can tell
        // failure by the road.
        if (!c.found) {
            EXPECT_EQ(road, nullptr);
            EXPECT_EQ(side, 0);
            EXPECT_EQ(p.x, 0.0f);
            EXPECT_EQ(p.z, 0.0f);
            continue;
        }
        EXPECT_EQ(road, r.road);
        EXPECT_EQ(side, c.side);
        float x = c.x;
        // Both lanes meet the circle at the same dot, so either may be chosen; the expected x
        // comes from the lane that was returned.
        if (!c.sideMode) {
            Vec3 start, end;
            r.road->GetLanePosition(lane, start, end);
            x = start.x;
        } else {
            EXPECT_EQ(lane, 0);
        }
        EXPECT_NEAR(p.x, x, 1e-2f);
        // The point lies on the circle round the given centre, not merely inside it.
        EXPECT_NEAR(std::sqrt(p.x * p.x + p.z * p.z), c.radius, 1e-1f);
        EXPECT_GT(p.z * c.direction.z + p.x * c.direction.x, 0.0f);
    }
}

// Distance is measured to the line between the nodes, not to the road's edge: the origin side
// point lies within the width of both roads and is still 100 from each. Past the end, (130, 1040)
// is 30 and 40 away from the node at (100, 1000), hence 50.
TEST(RoadNetwork, NearestRoadPrefersTheFirstOnATie)
{
    CRoadNetwork empty;
    Vec3 closest(1.0f, 1.0f, 1.0f);
    CRoad stale;
    CRoad* road = &stale;
    // An empty network returns the root of FLT_MAX, not infinity or a negative number, and resets
    // both outputs, so a caller should test the road.
    EXPECT_EQ(empty.FindNearestRoad(Vec3(), closest, road), std::sqrt(FLT_MAX));
    EXPECT_EQ(road, nullptr);
    EXPECT_EQ(closest.x, 0.0f);

    CRoadNetwork network;
    CRoad* left = network.AddRoad(network.AddNode(Vec3(-100.0f, 0.0f, 0.0f)),
                                  network.AddNode(Vec3(-100.0f, 0.0f, 1000.0f)), 1000.0f);
    CRoad* right = network.AddRoad(network.AddNode(Vec3(100.0f, 0.0f, 0.0f)),
                                   network.AddNode(Vec3(100.0f, 0.0f, 1000.0f)), 1000.0f);
    EXPECT_FLOAT_EQ(network.FindNearestRoad(Vec3(0.0f, 0.0f, 500.0f), closest, road), 100.0f);
    EXPECT_EQ(road, left);
    EXPECT_FLOAT_EQ(closest.x, -100.0f);
    EXPECT_FLOAT_EQ(closest.z, 500.0f);

    // Past an end the end node is nearest.
    EXPECT_FLOAT_EQ(network.FindNearestRoad(Vec3(130.0f, 0.0f, 1040.0f), closest, road), 50.0f);
    EXPECT_EQ(road, right);
    EXPECT_FLOAT_EQ(closest.z, 1000.0f);
}

TEST(RoadNetwork, DegenerateSegmentsMiss)
{
    const Vec3 a(10.0f, 0.0f, 10.0f);
    Vec3 first, second;
    // The two points differ in height alone, so seen from above the line has no length and no
    // direction to solve for.
    EXPECT_EQ(IntersectCircleLineXZ(Vec3(), 100.0f, a, Vec3(10.0f, 50.0f, 10.0f), first, second), 0);
    EXPECT_FALSE(IsPointWithinSegment(a, a, a));
    Vec3 c;
    // This helper returns the squared distance, 10 x 10 + 10 x 10 = 200, unlike FindNearestRoad,
    // which returns the distance itself.
    EXPECT_FLOAT_EQ(ClosestPointOnSegment(Vec3(), a, a, c), 200.0f);

    // A road whose ends share a node: no spawn point, no nonsense.
    CRoadNetwork network;
    CRoadNode* node = network.AddNode(a);
    // A road from a node to itself is accepted, so the searches have to cope with its zero length.
    ASSERT_NE(network.AddRoad(node, node, 1000.0f), nullptr);
    CRoad* road = nullptr;
    uint8_t side = 0;
    for (bool sideMode : {false, true}) {
        const Vec3 p =
            network.FindSpawnPoint(100.0f, Vec3(), Vec3(0.0f, 0.0f, 1.0f), sideMode, road, side, nullptr, true);
        EXPECT_EQ(road, nullptr);
        EXPECT_EQ(p.x, 0.0f);
    }
}

// (30, 40) is 50 from the centre, whatever the height. (60, 80) is exactly 100 away and does not
// count, as the limit is strict. The last two objects stand at the centre, so only their flags can
// exclude them.
TEST(RoadNetwork, PlacedObjectsWithinRadius)
{
    struct Case {
        const char* name;
        bool active;
        bool renderable;
        Vec3 position;
        bool expected;
    };
    const Case cases[] = {
        {"inside", true, true, Vec3(30.0f, 0.0f, 40.0f), true},
        {"height ignored", true, true, Vec3(30.0f, 900.0f, 40.0f), true},
        {"on the rim", true, true, Vec3(60.0f, 0.0f, 80.0f), false},
        {"inactive entry", false, true, Vec3(), false},
        {"not renderable", true, false, Vec3(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CRoadNetwork network;
        // An active entry without an object comes first, and the search must pass over it to reach
        // the real one.
        network.AddPlacedObject(nullptr, true);
        CModelObject object;
        object.SetPositionRotation(c.position, Vec3(1.0f, 1.0f, 1.0f), Quaternion());
        object.SetRenderable(c.renderable);
        network.AddPlacedObject(&object, c.active);
        EXPECT_EQ(network.IsObjectWithinRadius(Vec3(), 100.0f), c.expected);
    }
}

// The surfaces lie at y = 0 and can be hit from both sides, with the normal turned towards the
// start of the ray. A ray counts only between its two ends, so one that stops at y = 10 misses.
TEST(RoadNetwork, RaysHitTheRoadSurfaces)
{
    struct Case {
        const char* name;
        Vec3 start;
        Vec3 end;
        bool hit;
    };
    const Case cases[] = {
        {"carriageway", Vec3(100.0f, 1000.0f, 0.0f), Vec3(100.0f, -1000.0f, 0.0f), true},
        {"first strip", Vec3(-800.0f, 1000.0f, 300.0f), Vec3(-800.0f, -1000.0f, 300.0f), true},
        {"second strip from below", Vec3(800.0f, -1000.0f, 0.0f), Vec3(800.0f, 1000.0f, 0.0f), true},
        {"beside the road", Vec3(1000.0f, 1000.0f, 0.0f), Vec3(1000.0f, -1000.0f, 0.0f), false},
        {"segment ends above", Vec3(0.0f, 1000.0f, 0.0f), Vec3(0.0f, 10.0f, 0.0f), false},
    };
    StraightRoad r(1000.0f);
    // Called through the base type, so the network's own overrides must be reached.
    CSceneObject* object = &r.network;
    EXPECT_EQ(object->AsRoadNetwork(), &r.network);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PickResult hit;
        ASSERT_EQ(object->IntersectRay(hit, c.start, c.end), c.hit);
        if (!c.hit)
            continue;
        EXPECT_NEAR(hit.point.x, c.start.x, 1e-2f);
        EXPECT_NEAR(hit.point.y, 0.0f, 1e-2f);
        EXPECT_NEAR(hit.point.z, c.start.z, 1e-2f);
        EXPECT_NEAR(hit.normal.y, c.start.y > 0.0f ? 1.0f : -1.0f, 1e-4f);
    }
}

TEST(RoadNetwork, RoadsJoinOnlyItsOwnNodes)
{
    CRoadNetwork network, other;
    CRoadNode* a = network.AddNode(Vec3());
    CRoadNode* foreign = other.AddNode(Vec3(0.0f, 0.0f, 100.0f));
    EXPECT_EQ(network.AddRoad(a, foreign, 1000.0f), nullptr);
    EXPECT_EQ(network.AddRoad(a, nullptr, 1000.0f), nullptr);
    // A refused road leaves nothing behind: it is neither counted nor attached to the valid node,
    // so both ends must be checked before anything is changed.
    EXPECT_EQ(network.GetRoadCount(), 0);
    EXPECT_TRUE(a->roads.empty());
}
