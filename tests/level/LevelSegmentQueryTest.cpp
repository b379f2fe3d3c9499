// Segment queries over the render octree's faces: the nearest front face between the
// segment's ends, its material and lightmap texel.
#include <gtest/gtest.h>

#include "OctreeFixtures.h"
#include "core/BoundingBox.h"

using namespace octree_fixtures;

namespace {

// A room x, y, z in [0, 100] between two wall brushes and over a floor brush, all faces
// facing out of their brushes. The walls carry lightmap 0, the floor none. The root's two
// children split the room at x = 50.
void MakeRoom(CLevelDescription& d)
{
    MakeBoxes(d,
              {
                  {{-10, 0, 0}, {0, 100, 100}, 0, 0},       // wall 0, material 0
                  {{100, 0, 0}, {110, 100, 100}, 1, 0},     // wall 1, material 1
                  {{0, -10, 0}, {100, 0, 100}, 2, 0xFFFF},  // floor, material 2, no lightmap
              },
              3, 1);
    SetOctree(d, {
                     {{-11, -11, -1}, {111, 101, 101}, {{0, 1}, {1, 2}}, {}},
                     {{-11, -11, -1}, {50, 101, 101}, {}, {0, 2}},
                     {{50, -11, -1}, {111, 101, 101}, {}, {1, 2}},
                 });
}

class SegmentQueryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CLevelDescription d;
        MakeRoom(d);
        ASSERT_TRUE(WriteLevelFile(d, "room.lvl"));
        ASSERT_NE(geometry.Load("room.lvl"), nullptr);
    }

    ScopedWorkDir dir;
    CLevelData geometry;
};

} // namespace

TEST_F(SegmentQueryTest, NearestFaceAheadWithItsMaterialAndLightmapTexel)
{
    struct Case {
        const char* what;
        Vec3 start, end;
        bool wantColor;
        float best; // hit.distance before the query
        bool hit;
        Vec3 point, normal;
        uint16_t material;
        uint32_t color;
    } cases[] = {
        // Wall 1's lightmap coordinates at (100, 20, 60): s1 0.35, t1 0.55, texel (89, 140).
        {"face ahead", {50, 20, 60}, {150, 20, 60}, true, FLT_MAX, true, {100, 20, 60}, {-1, 0, 0}, 1, 0xFF808C59u},
        {"colour not asked", {50, 20, 60}, {150, 20, 60}, false, FLT_MAX, true, {100, 20, 60}, {-1, 0, 0}, 1, 0u},
        {"segment ends before the face", {50, 20, 60}, {90, 20, 60}, true, FLT_MAX, false, {}, {}, 0, 0u},
        {"a nearer hit is already held", {50, 20, 60}, {150, 20, 60}, true, 100.0f, false, {}, {}, 0, 0u},
        // Wall 1's outer face lies 15 behind the start, within the segment's length.
        {"face behind the start", {95, 20, 60}, {50, 20, 60}, true, FLT_MAX, false, {}, {}, 0, 0u},
        // Wall 0 at (0, 72, 34): s1 0.61, t1 0.42, texel (155, 107).
        {"face ahead, not the nearer one behind", {95, 72, 34}, {-20, 72, 34}, true, FLT_MAX, true, {0, 72, 34},
         {1, 0, 0}, 0, 0xFF806B9Bu},
        {"face without lightmap", {30, 50, 40}, {30, -50, 40}, true, FLT_MAX, true, {30, 0, 40}, {0, 1, 0}, 2,
         0xFFFFFFFFu},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PickResult hit;
        hit.wantLightmapColor = c.wantColor;
        hit.distance = c.best;
        ASSERT_EQ(geometry.IntersectRay(hit, c.start, c.end), c.hit);
        if (!c.hit) {
            EXPECT_EQ(hit.materialIndex, -1);
            continue;
        }
        EXPECT_NEAR(hit.point.x, c.point.x, 1e-3f);
        EXPECT_NEAR(hit.point.y, c.point.y, 1e-3f);
        EXPECT_NEAR(hit.point.z, c.point.z, 1e-3f);
        const Vec3 along = c.point - c.start;
        EXPECT_NEAR(hit.distance, Dot(along, along), 0.1f);
        EXPECT_NEAR(hit.normal.x, c.normal.x, 1e-5f);
        EXPECT_NEAR(hit.normal.y, c.normal.y, 1e-5f);
        EXPECT_NEAR(hit.normal.z, c.normal.z, 1e-5f);
        EXPECT_EQ(hit.materialIndex & 0xFFFF, c.material);
        EXPECT_EQ(hit.lightmapColor, c.color) << std::hex << hit.lightmapColor;
    }
}

TEST_F(SegmentQueryTest, ALightmapTooShortForTheTexelGivesNoColour)
{
    geometry.GetLevelDescription()->lightmaps[0].size = 1000;
    PickResult hit;
    hit.wantLightmapColor = 1;
    ASSERT_TRUE(geometry.IntersectRay(hit, {50, 20, 60}, {150, 20, 60}));
    EXPECT_EQ(hit.lightmapColor, 0xFFFFFFFFu);
}

TEST(SegmentQuery, AFlatLevelFindsNothing)
{
    ScopedWorkDir dir;
    CLevelDescription d;
    level_fixtures::MakeBox(d, {0, 0, 0}, {10, 10, 10}, 0, false);
    ASSERT_TRUE(WriteLevelFile(d, "box.lvl"));
    CLevelData geometry;
    ASSERT_NE(geometry.Load("box.lvl"), nullptr);
    PickResult hit;
    EXPECT_FALSE(geometry.IntersectRay(hit, {5, 5, 5}, {50, 5, 5}));
}
