/*
 * Tests decals and the polygon clipping beneath them. The decals are given a null device, so
 * results are read from the render queue, the triangle list and the clipper's return values. A
 * decal takes a description record and a placement, and is then queued as a plain quad or built
 * from candidate triangles that are clipped to its box. Built triangles last only until the box
 * moves, so placement has to come before building.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "TemplateTestSupport.h"
#include "scene/ModelObject.h"
#include "core/ScopedWorkDir.h"
#include "level/LevelRecords.h"
#include "render/ClipPolygon.h"
#include "render/Decal.h"
#include "render/Material.h"
#include "scene/LoadedLevel.h"
#include "scene/Scene.h"

namespace {

// The defaults leave width and height at 0, and a decal of no width builds nothing, so both are
// set after the record is initialised.
KRV_DECAL_T Description(int32_t width, int32_t height)
{
    KRV_DECAL_T desc;
    CDecal::InitDecalRecord(desc);
    desc.width = width;
    desc.height = height;
    return desc;
}

// Straight down through the ground.
const Vec3 kDown(0.0f, -10.0f, 0.0f);

class DecalTest : public ::testing::Test {
protected:
    void SetUp() override { scene = std::make_unique<qimScene>(); } // identity view: depth is z

    // Entries a decal of that size at that depth queues.
    int Queued(int32_t width, float depth, bool sizeCull = true)
    {
        const KRV_DECAL_T desc = Description(width, width);
        CDecal decal(&desc, "");
        decal.SetSizeCull(sizeCull);
        decal.SetTransform(Vec3(0.0f, 0.0f, depth), Vec3(1.0f, 1.0f, 1.0f), Quaternion());
        // Emptied first, so that the count belongs to this decal alone.
        scene->ResetRenderQueue();
        EXPECT_EQ(decal.Render(nullptr, scene.get()), 0);
        return scene->GetRenderQueue()->GetEntryCount();
    }

    ScopedWorkDir dir;
    std::unique_ptr<qimScene> scene;
};

} // namespace

TEST_F(DecalTest, SmallDistantAndHiddenQuadsAreCulled)
{
    // The limit for width over depth lies between 3 / 100 and 5 / 100. A quad that passes queues
    // two entries. Being behind the camera rules a quad out however wide it is.
    const struct {
        int32_t width;
        float depth;
        bool sizeCull;
        int entries;
    } cases[] = {
        {3, 100.0f, true, 0},  // 0.03 of its depth
        {5, 100.0f, true, 2},  // 0.05
        {3, 0.5f, true, 2},    // nearer than 1: always
        {50, -10.0f, true, 0}, // behind the camera
        {3, 100.0f, false, 2}, // no size cull: drawn at any distance
    };
    for (const auto& c : cases)
        EXPECT_EQ(Queued(c.width, c.depth, c.sizeCull), c.entries) << c.width << " at " << c.depth;
}

TEST_F(DecalTest, MaterialFoundByNameInTheCurrentLevel)
{
    ASSERT_TRUE(scene->LoadEmptyLevel("decals"));
    ASSERT_TRUE(scene->ActivateLevel("decals"));
    CLoadedLevel* level = scene->GetCurrentLevel();
    auto* first = new CMaterial();
    auto* second = new CMaterial();
    ASSERT_TRUE(scene->AddLevelMaterial(first, level, "one"));
    ASSERT_TRUE(scene->AddLevelMaterial(second, level, "two"));
    const KRV_DECAL_T desc = Description(10, 10);
    CDecal named(&desc, "two");
    // The constructor only takes the name. The index is looked up by CreateDeviceObjects, in the
    // order the materials were added ("one" is 0, "two" is 1), and ReleaseDeviceObjects forgets it
    // again.
    EXPECT_EQ(named.GetMaterialIndex(), CDecal::kNoMaterial);
    named.CreateDeviceObjects(nullptr, scene.get());
    EXPECT_EQ(named.GetMaterialIndex(), 1);
    named.ReleaseDeviceObjects();
    EXPECT_EQ(named.GetMaterialIndex(), CDecal::kNoMaterial);
    CDecal unknown(&desc, "three");
    unknown.CreateDeviceObjects(nullptr, scene.get());
    // A name the level does not have leaves the decal without a material.
    EXPECT_EQ(unknown.GetMaterialIndex(), CDecal::kNoMaterial);
}

TEST(DecalRecord, DefaultRecord)
{
    KRV_DECAL_T record;
    // Filled with a non-zero pattern, so that a field the initialiser skips cannot pass as 0 by
    // luck.
    std::memset(&record, 0x5A, sizeof record);
    CDecal::InitDecalRecord(record);
    // The record is packed: its fields are read by value.
    auto Copy = [](auto field) { return field; };
    // EXPECT_EQ binds its arguments by reference, which a packed field does not allow, so each one
    // goes through Copy.
    EXPECT_EQ(Copy(record.matID), 0xFFFF);
    EXPECT_EQ(Copy(record.flags), 0);
    EXPECT_EQ(Copy(record.width), 0);
    EXPECT_EQ(Copy(record.height), 0);
    EXPECT_EQ(Copy(record.tile_s), 1.0f);
    EXPECT_EQ(Copy(record.tile_t), 1.0f);
    EXPECT_EQ(Copy(record.offset_x), 0.0f);
    EXPECT_EQ(Copy(record.offset_y), 0.0f);
    EXPECT_EQ(Copy(record.diffuse), 0xFFFFFFFFu);
    EXPECT_EQ(Copy(record.linkage), 0xFFFF);
    EXPECT_EQ(Copy(record.keyID), 0);
    EXPECT_EQ(Copy(record.keysAmount), 0);
}

TEST(DecalClip, ClipTable)
{
    const platform::gfx::Plane up{0.0f, 1.0f, 0.0f, 0.0f}; // keeps y >= 0
    // A corner 0.0009 from the plane counts as lying on it. Such corners are not cut when another
    // is above, and do not save the polygon when another is below. Cutting one corner off a
    // triangle leaves 4 corners, cutting two leaves 3.
    const struct {
        const char* what;
        float y[3];
        int count; // -1: removed, 0: the polygon itself
    } cases[] = {
        {"above", {1.0f, 2.0f, 3.0f}, 0},
        {"within the tolerance below", {-0.0009f, 1.0f, -0.0005f}, 0},
        {"all below", {-1.0f, -2.0f, -0.5f}, -1},
        {"within the tolerance above, one below", {0.0009f, 0.0005f, -1.0f}, -1},
        {"one corner below", {1.0f, 1.0f, -1.0f}, 4},
        {"two corners below", {1.0f, -1.0f, -1.0f}, 3},
    };
    for (const auto& c : cases) {
        // The polygon stores pointers to these corners and not copies, so they have to outlive it.
        Vec3 corners[3] = {Vec3(0.0f, c.y[0], 0.0f), Vec3(1.0f, c.y[1], 0.0f), Vec3(0.0f, c.y[2], 1.0f)};
        ClipPolygon polygon(3);
        for (Vec3& corner : corners)
            polygon.Add(&corner);
        const ClipPolygon* out = ClipPolygonToPlane(up, polygon);
        if (c.count < 0) {
            EXPECT_EQ(out, nullptr) << c.what;
        } else if (c.count == 0) {
            // An uncut polygon comes back as the very same object, so comparing pointers tells
            // whether anything was clipped.
            EXPECT_EQ(out, &polygon) << c.what;
        } else {
            ASSERT_NE(out, nullptr) << c.what;
            EXPECT_NE(out, &polygon) << c.what;
            ASSERT_EQ(out->count, c.count) << c.what;
            for (int32_t i = 0; i < out->count; ++i)
                EXPECT_GE(out->vertices[i]->y, 0.0f) << c.what;
        }
    }
}

TEST(DecalClip, PolygonCopyGrowsAndPoolIsBounded)
{
    Vec3 v[4];
    ClipPolygon big(4);
    for (Vec3& p : v)
        big.Add(&p);
    // A full polygon refuses the vertex and does not grow; only assignment enlarges one.
    EXPECT_FALSE(big.Add(&v[0]));
    ClipPolygon small(2);
    // Capacity goes from 2 to 4. The vertex pointers are copied, so both polygons share the same
    // vertices.
    small = big;
    EXPECT_EQ(small.count, 4);
    EXPECT_EQ(small.capacity, 4);
    EXPECT_EQ(small.vertices[3], &v[3]);

    CClipVertexPool pool(2);
    EXPECT_NE(pool.Add(Vec3()), nullptr);
    EXPECT_NE(pool.Add(Vec3()), nullptr);
    // The pool has a fixed size and answers null when it is used up, so callers have to check.
    // Reset hands the slots out again, which ends the use of pointers taken before it.
    EXPECT_EQ(pool.Add(Vec3()), nullptr);
    pool.Reset();
    EXPECT_NE(pool.Add(Vec3()), nullptr);
}

// A 2 x 2 decal at the origin over the ground y = 0.
class DecalBuildTest : public ::testing::Test {
protected:
    void Build(const std::vector<Vec3>& candidates, bool expected = true)
    {
        decal.SetMatrix(Matrix4::Identity());
        EXPECT_EQ(decal.BuildFromTriangles(kDown, candidates), expected);
    }

    // The decal reads this record when it builds: tests change it after construction and expect
    // the next build to follow. It is declared before the decal so that it exists first and
    // outlives it.
    KRV_DECAL_T desc = Description(2, 2);
    CDecal decal{&desc, ""};
};

TEST_F(DecalBuildTest, CornersMapToTheRectangle)
{
    const struct {
        // A coordinate is (position + offset) x tile, with position running from 0 to 1 across the
        // rectangle. With tile 2 and offset 0.5 the left edge gets 0.5 x 2 = 1 and the right edge
        // 1.5 x 2 = 3.
        float tile, offset;
        float c0u, c3u;
    } cases[] = {
        {1.0f, 0.0f, 0.0f, 1.0f},
        {2.0f, 0.5f, 1.0f, 3.0f},
    };
    for (const auto& c : cases) {
        desc.tile_s = desc.tile_t = c.tile;
        desc.offset_x = desc.offset_y = c.offset;
        // c0, c3 and c2 of the rectangle, lying on the ground.
        Build({Vec3(-1.0f, 0.0f, -1.0f), Vec3(1.0f, 0.0f, -1.0f), Vec3(1.0f, 0.0f, 1.0f)});
        // The triangle touches the sides without crossing them, so it stays whole and its corners
        // keep their order.
        ASSERT_EQ(decal.GetTriangleCount(), 1);
        const DecalTriangle& t = decal.GetTriangles()[0];
        EXPECT_FLOAT_EQ(t.uv[0][0], c.c0u);
        EXPECT_FLOAT_EQ(t.uv[0][1], c.offset * c.tile);
        EXPECT_FLOAT_EQ(t.uv[1][0], c.c3u);
        EXPECT_FLOAT_EQ(t.uv[1][1], c.offset * c.tile);
        EXPECT_EQ(t.normals[2].y, 1.0f);
    }
}

TEST_F(DecalBuildTest, APentagonFansIntoThreeTriangles)
{
    // Two corners stick out over the left and right sides; the rest lies inside.
    Build({Vec3(0.0f, -1.0f, -0.5f), Vec3(1.5f, -1.0f, 0.5f), Vec3(-1.5f, -1.0f, 0.5f)});
    // The cut at x = 1 turns three corners into four and the one at x = -1 makes five. A fan over
    // five corners has 5 - 2 = 3 triangles.
    ASSERT_EQ(decal.GetTriangleCount(), 3);
    const auto& triangles = decal.GetTriangles();
    for (const DecalTriangle& t : triangles) {
        EXPECT_EQ(t.positions[0].x, triangles[0].positions[0].x); // fanned from the first vertex
        EXPECT_EQ(t.positions[0].z, triangles[0].positions[0].z);
        for (const Vec3& p : t.positions)
            EXPECT_LE(std::fabs(p.x), 1.0f + kClipTolerance);
    }
}

TEST_F(DecalBuildTest, BuildingStopsAt256Triangles)
{
    std::vector<Vec3> candidates;
    // The lowest triangle lies at y = -0.299, well within the depth of 10, so all 300 would fit
    // and only the limit can stop the build.
    for (int i = 0; i < 300; ++i) {
        const float y = -0.001f * static_cast<float>(i);
        candidates.insert(candidates.end(), {Vec3(-0.5f, y, -0.5f), Vec3(0.5f, y, -0.5f), Vec3(0.0f, y, 0.5f)});
    }
    // Reaching the limit still counts as a successful build.
    Build(candidates);
    EXPECT_EQ(decal.GetTriangleCount(), CDecal::kMaxTriangles);
}

TEST_F(DecalBuildTest, NothingInsideOrNoSizeBuildsNothing)
{
    Build({Vec3(5.0f, 0.0f, 5.0f), Vec3(6.0f, 0.0f, 5.0f), Vec3(5.0f, 0.0f, 6.0f)}, false); // beside the box
    Build({Vec3(-0.5f, 1.0f, -0.5f), Vec3(0.5f, 1.0f, -0.5f), Vec3(0.0f, 1.0f, 0.5f)}, false); // above it
    Build({}, false);
    desc.width = 0; // would divide by zero
    // The same triangle builds with a width of 2, so the refusal here comes from the width alone.
    Build({Vec3(-1.0f, 0.0f, -1.0f), Vec3(1.0f, 0.0f, -1.0f), Vec3(1.0f, 0.0f, 1.0f)}, false);
    EXPECT_EQ(decal.GetTriangleCount(), 0);
}

TEST_F(DecalBuildTest, BuiltTrianglesAreQueuedUntilTheBoxMoves)
{
    qimScene scene;
    Build({Vec3(-1.0f, 0.0f, -1.0f), Vec3(1.0f, 0.0f, -1.0f), Vec3(1.0f, 0.0f, 1.0f)});
    scene.ResetRenderQueue();
    decal.Render(nullptr, &scene);
    // One entry for the one built triangle, in place of the two a plain quad queues.
    EXPECT_EQ(scene.GetRenderQueue()->GetEntryCount(), 1);
    decal.SetMatrix(Matrix4::Translation(0.0f, 0.0f, 50.0f));
    // Moving the box drops the triangles at once, since they were clipped to the old place; a new
    // build is needed.
    EXPECT_EQ(decal.GetTriangleCount(), 0);
}

// The level's static models give the candidates.
class DecalLevelTest : public TemplateTest {};

TEST_F(DecalLevelTest, BuildsFromTheStaticModelsOfTheLevel)
{
    ASSERT_TRUE(scene->ActivateLevel("arena"));
    WritePm("cube", fixtures::Cube());
    auto* cube = new CModelObject();
    cube->SetTemplate(Load("cube"));
    scene->InsertObject(cube, level, true);
    level->FlushPendingObjects(scene.get());
    // Candidates come from the level's static objects, so the cube is listed there as well as
    // inserted.
    level->AddStaticObject(cube);
    KRV_DECAL_T desc = Description(4, 4);
    auto decal = CDecal::CDecalNamed(&desc, level, "");
    ASSERT_NE(decal, nullptr);
    EXPECT_TRUE(decal->IsSizeCull());
    decal->SetMatrix(Matrix4::Translation(0.0f, 1.0f, 0.0f)); // on the cube's top
    EXPECT_TRUE(decal->BuildGeometry(kDown, scene.get()));
    // Six faces of two triangles each. The sides and the bottom count too, so a face is not left
    // out for pointing away from the decal.
    EXPECT_EQ(decal->GetTriangleCount(), 12); // the whole cube lies in the prism
    decal->SetMatrix(Matrix4::Translation(100.0f, 1.0f, 0.0f));
    EXPECT_FALSE(decal->BuildGeometry(kDown, scene.get()));
    // Without a record there is no decal to make, and the result is null.
    EXPECT_EQ(CDecal::CDecalNamed(nullptr, level, "x"), nullptr);
}
