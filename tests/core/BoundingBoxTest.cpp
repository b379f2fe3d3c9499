/*
 * Checks axis-aligned boxes and the defaults and assignment of a pick result against values worked
 * out by hand. Most box tests build a box, apply one operation and compare both corners through a
 * shared helper with a small tolerance. The overlap and ray tests instead run tables of cases
 * against one constant unit box, so their expected values all refer to the range 0 to 1 on each
 * axis.
 */
#include "core/BoundingBox.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

namespace {

// Failures are reported at the lines in here, so what has to tell the calls apart. The tolerance
// is absolute, which suits the small coordinates used in these tests.
void ExpectVec(const Vec3& v, float x, float y, float z, const char* what, float tol = 1e-5f)
{
    EXPECT_NEAR(v.x, x, tol) << what;
    EXPECT_NEAR(v.y, y, tol) << what;
    EXPECT_NEAR(v.z, z, tol) << what;
}

const BoundingBox kUnit(Vec3(0, 0, 0), Vec3(1, 1, 1));

} // namespace

// Set stores the corners as given, and OrderCorners then sorts each axis by itself: x 1, 0 and z
// -1, -2 change places while y 5, 6 stays.
TEST(BoundingBox, OrderCornersAndCornerOrder)
{
    BoundingBox box;
    ExpectVec(box.min, 0, 0, 0, "new min");
    ExpectVec(box.max, 0, 0, 0, "new max");

    box.Set(Vec3(1, 5, -1), Vec3(0, 6, -2));
    ExpectVec(box.min, 1, 5, -1, "Set does not reorder");
    box.OrderCorners();
    ExpectVec(box.min, 0, 5, -2, "ordered min");
    ExpectVec(box.max, 1, 6, -1, "ordered max");

    Vec3 c[8];
    BoundingBox(Vec3(1, 2, 3), Vec3(4, 5, 6)).GetCorners(c);
    // The first four corners go round the min y face and the last four repeat the same x and z at
    // max y, so corner i + 4 lies straight above corner i.
    const float expected[8][3] = {{1, 2, 3}, {4, 2, 3}, {4, 2, 6}, {1, 2, 6},
                                  {1, 5, 3}, {4, 5, 3}, {4, 5, 6}, {1, 5, 6}};
    for (int i = 0; i < 8; ++i)
        ExpectVec(c[i], expected[i][0], expected[i][1], expected[i][2], "corner");
}

// Each bound moves only outwards: x gains -1 and y gains 3, while z stays 0 to 1 because 0.2 to
// 0.8 lies within it.
TEST(BoundingBox, Extend)
{
    BoundingBox box(Vec3(0, 0, 0), Vec3(1, 1, 1));
    box.Extend(BoundingBox(Vec3(-1, 0.5f, 0.2f), Vec3(0.5f, 3, 0.8f)));
    ExpectVec(box.min, -1, 0, 0, "min");
    ExpectVec(box.max, 1, 3, 1, "max");
}

TEST(BoundingBox, SetTransformed)
{
    BoundingBox box;
    // A 45 degree turn takes corner (1, 0, 1) to x = 1.414, z = 0, and (1, 0, 0) and (0, 0, 1) to
    // z = -0.707 and 0.707. The extremes come from different corners, so transforming only min and
    // max would give a wrong box.
    box.SetTransformed(Vec3(0, 0, 0), Vec3(1, 1, 1), Matrix4::RotationY(3.14159265f / 4));
    ExpectVec(box.min, 0, 0, -0.70710678f, "rotated min");
    ExpectVec(box.max, 1.41421356f, 1, 0.70710678f, "rotated max");

    // Corners given the wrong way round still give an ordered box.
    box.SetTransformed(Vec3(1, 1, 1), Vec3(-1, -1, -1), Matrix4::Translation(10, 0, 0));
    ExpectVec(box.min, 9, -1, -1, "translated min");
    ExpectVec(box.max, 11, 1, 1, "translated max");
}

TEST(BoundingBox, OverlapsTouchingButNotAcrossAGap)
{
    struct Case {
        Vec3 offset;
        bool overlaps;
    };
    // Boxes sharing just a face or a single corner overlap. A gap on one axis is enough to part
    // them, as in the last case, where x and y still touch.
    const Case cases[] = {
        {Vec3(1, 0, 0), true},         {Vec3(-1, 0, 0), true},       {Vec3(0, 1, 0), true},
        {Vec3(0, 0, -1), true},        {Vec3(1, 1, 1), true},        {Vec3(0.5f, 0.5f, 0.5f), true},
        {Vec3(1.001f, 0, 0), false},   {Vec3(-1.001f, 0, 0), false}, {Vec3(0, 1.001f, 0), false},
        {Vec3(0, 0, -1.001f), false},  {Vec3(1, 1, 1.001f), false},
    };
    for (const Case& c : cases) {
        const Vec3 lo = c.offset;
        const Vec3 hi = c.offset + Vec3(1, 1, 1);
        EXPECT_EQ(kUnit.Overlaps(lo, hi), c.overlaps) << c.offset.x << "," << c.offset.y << "," << c.offset.z;
        // Overlap has to be symmetric, so each case also runs with the boxes exchanged.
        EXPECT_EQ(BoundingBox(lo, hi).Overlaps(kUnit.min, kUnit.max), c.overlaps) << "swapped";
    }
}

TEST(BoundingBox, IntersectRayTable)
{
    struct Case {
        const char* name;
        Vec3 origin, direction;
        bool hit;
        Vec3 point;
    };
    // The slanted ray meets y = 1 at t = (3 - 1) / 2 = 1, where x = 0.25 + 0.25 = 0.5. The ray
    // that leaves the slab reaches x = 0 at t = 5, where y is already 3. In the last case the y
    // face is reached first, at t = 0.67, but x is -0.33 there, so the hit is on the x face at t =
    // 1.
    const Case cases[] = {
        {"inside hits at the origin", Vec3(0.5f, 0.2f, 0.7f), Vec3(1, 0, 0), true, Vec3(0.5f, 0.2f, 0.7f)},
        {"inside with no direction", Vec3(0.5f, 0.5f, 0.5f), Vec3(0, 0, 0), true, Vec3(0.5f, 0.5f, 0.5f)},
        {"on the face counts as inside", Vec3(0, 0.5f, 0.5f), Vec3(-1, 0, 0), true, Vec3(0, 0.5f, 0.5f)},
        {"hit on the min x face", Vec3(-5, 0.5f, 0.5f), Vec3(1, 0, 0), true, Vec3(0, 0.5f, 0.5f)},
        {"hit on the max x face", Vec3(5, 0.5f, 0.5f), Vec3(-1, 0, 0), true, Vec3(1, 0.5f, 0.5f)},
        {"unnormalised direction", Vec3(-5, 0.5f, 0.5f), Vec3(3, 0, 0), true, Vec3(0, 0.5f, 0.5f)},
        {"hit on the max y face, slanted", Vec3(0.25f, 3, 0.5f), Vec3(0.25f, -2, 0), true, Vec3(0.5f, 1, 0.5f)},
        {"box behind the ray", Vec3(-5, 0.5f, 0.5f), Vec3(-1, 0, 0), false, Vec3()},
        {"outside the y slab", Vec3(-5, 2, 0.5f), Vec3(1, 0, 0), false, Vec3()},
        {"leaves the slab before the face", Vec3(-5, 0.5f, 0.5f), Vec3(1, 0.5f, 0), false, Vec3()},
        {"zero direction from outside", Vec3(-5, 0.5f, 0.5f), Vec3(0, 0, 0), false, Vec3()},
        {"zero component on the outside axis", Vec3(-5, 0.5f, -3), Vec3(0, 0, 1), false, Vec3()},
        {"equal t keeps the earlier axis", Vec3(-1, -1, 0.5f), Vec3(1, 1, 0), true, Vec3(0, 0, 0.5f)},
        {"through a corner region from two sides", Vec3(-1, 2, 0.5f), Vec3(1, -1.5f, 0), true, Vec3(0, 0.5f, 0.5f)},
    };
    for (const Case& c : cases) {
        // Starting at 99 makes a hit that leaves the point unwritten fail. After a miss the point
        // is not looked at.
        Vec3 hit(99, 99, 99);
        EXPECT_EQ(kUnit.IntersectRay(c.origin, c.direction, hit), c.hit) << c.name;
        if (c.hit)
            ExpectVec(hit, c.point.x, c.point.y, c.point.z, c.name);
    }
}

TEST(PickResult, ConstructionAndCopy)
{
    PickResult p;
    EXPECT_EQ(p.option0, 1);
    EXPECT_EQ(p.option1, 0);
    EXPECT_EQ(p.skipModels, 0);
    EXPECT_EQ(p.wantLightmapColor, 0);
    // FLT_MAX is the largest finite float, so no finite distance exceeds the starting one.
    EXPECT_EQ(p.distance, FLT_MAX);
    ExpectVec(p.point, 0, 0, 0, "point");
    ExpectVec(p.normal, 0, 0, 0, "normal");
    EXPECT_EQ(p.materialIndex, -1);
    EXPECT_EQ(p.triangleIndex, -1);
    EXPECT_EQ(p.lightmapColor, 0u);

    p.distance = 4;
    p.point = Vec3(1, 2, 3);
    p.triangleIndex = 7;
    p.lightmapColor = 0xFF102030u;
    PickResult q;
    // q already exists, so this runs assignment and not the copy constructor.
    q = p;
    EXPECT_EQ(q.distance, 4);
    ExpectVec(q.point, 1, 2, 3, "copied point");
    EXPECT_EQ(q.triangleIndex, 7);
    EXPECT_EQ(q.lightmapColor, 0xFF102030u);
}
