// Actor registry: the frame lists, the view cone and free places.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "physics/ActorRegistry.h"
#include "render/TemplateTestSupport.h"
#include "scene/ModelObject.h"

// Checks the actor registry in three parts: the sphere-against-cone test alone, the passing of
// actors into the front list from frame to frame, and the cone and free-place queries over
// registered actors. The fixture builds three actors from one cube model and a fresh registry for
// each test. The registry is handed plain pointers to those actors, and an actor added with true
// reaches the front list only through Update, while false puts it there at once.
TEST(ActorRegistry, SphereInCone)
{
    const float pi = 3.14159265f;
    ViewCone cone;
    cone.apex = Vec3(0, 0, 0);
    cone.axis = Vec3(0, 0, 1);
    cone.halfAngle = pi / 6; // 30 degrees
    cone.range = 100;
    struct Case {
        const char* what;
        Vec3 centre;
        float radius;
        bool inside;
    } cases[] = {
        {"on the axis at half the range", {0, 0, 50}, 1, true},
        {"at the apex, small", {0, 0, 0}, 0.5f, true},
        {"at the apex, large", {0, 0, 0}, 500, true},
        {"beyond the range", {0, 0, 102}, 1, false},
        {"reaching back into the range", {0, 0, 100.5f}, 1, true},
        {"behind the apex", {0, 0, -10}, 1, false},
        {"behind but holding the apex", {0, 0, -1}, 2, true},
        {"outside the half angle", {40, 0, 50}, 1, false},
        {"outside but reaching in", {30, 0, 50}, 5, true},
    };
    // The sphere's edge decides, not its centre: at 30 degrees, {40, 0, 50} lies about 9.6 outside
    // the cone's side, too far for radius 1, while {30, 0, 50} lies about 1 outside, so radius 5
    // reaches in.
    for (const Case& c : cases)
        EXPECT_EQ(CActorRegistry::SphereInCone(cone, c.centre, c.radius), c.inside) << c.what;
}

class ActorRegistryTest : public TemplateTest {
protected:
    void SetUp() override
    {
        TemplateTest::SetUp();
        WritePm("cube", fixtures::Cube()); // bounding radius sqrt(3)
        cube = Load("cube");
        // A fatal failure here makes gtest skip the test body, so the tests may use cube without a
        // null check.
        ASSERT_TRUE(cube);
        for (int i = 0; i < 3; ++i) {
            actors[i].SetTemplate(cube);
            // Puts the actors at z = 10, 20 and 30, the positions that the query tests count on.
            actors[i].SetLocalMatrix(Matrix4::Translation(0, 0, 10.0f * static_cast<float>(i + 1)));
        }
    }
    CPMTemplate* cube = nullptr;
    CModelObject actors[3];
    // Declared after the actors so that it is destroyed before them and its pointers never outlive
    // their targets.
    CActorRegistry registry;
};

TEST_F(ActorRegistryTest, ActorsAreSeenTheNextFrameOnly)
{
    registry.InitialUpdate(scene.get(), level);
    registry.Add(&actors[0], true);
    EXPECT_TRUE(registry.Front().empty());
    registry.Update(scene.get()); // frame N + 1
    ASSERT_EQ(registry.Front().size(), 1u);
    EXPECT_EQ(registry.Front()[0], &actors[0]);
    registry.Add(&actors[1], true);
    registry.Update(scene.get()); // frame N + 2: only the actor that added itself again
    ASSERT_EQ(registry.Front().size(), 1u);
    EXPECT_EQ(registry.Front()[0], &actors[1]);
    // Takes effect at once, without waiting for an Update.
    registry.Remove(&actors[1]);
    EXPECT_TRUE(registry.Front().empty());
    registry.Add(&actors[2], false); // straight into the front list
    EXPECT_EQ(registry.Front().size(), 1u);
    EXPECT_TRUE(registry.CreateDeviceObjects(device.Get(), scene.get()));
    // Creating the device objects also empties the front list, which still held actors[2].
    EXPECT_TRUE(registry.Front().empty());
}

TEST_F(ActorRegistryTest, ConeQueriesAndFreePlaces)
{
    for (CModelObject& actor : actors)
        registry.Add(&actor, false);
    std::vector<CModelObject*> seen;
    // Looking down +z from the first actor: the other two, never itself.
    EXPECT_TRUE(registry.QueryCone(&actors[0], Vec3(0, 0, 10), Vec3(0, 0, 1), 0.5f, 100, seen));
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], &actors[1]);
    EXPECT_EQ(seen[1], &actors[2]);
    // The list is not emptied first; a short range finds the nearer one only.
    EXPECT_TRUE(registry.QueryCone(&actors[0], Vec3(0, 0, 10), Vec3(0, 0, 1), 0.5f, 12, seen));
    // actors[1], 10 away, is appended a second time, as duplicates are not filtered; actors[2], 20
    // away, stays out of range even with its radius of about 1.73.
    EXPECT_EQ(seen.size(), 3u);
    seen.clear();
    // Only the caller touches this cone, so nothing is found and the result is false.
    EXPECT_FALSE(registry.QueryCone(&actors[0], Vec3(0, 0, 10), Vec3(0, 0, -1), 0.5f, 100, seen));

    const float r = cube->GetRadius();
    struct Case {
        const char* what;
        const CModelObject* self;
        Vec3 point;
        float radius;
        bool free;
    } cases[] = {
        {"on an actor", nullptr, {0, 0, 20}, 1, false},
        {"on the caller itself", &actors[1], {0, 0, 20}, 1, true},
        {"above an actor (height ignored)", nullptr, {0, 500, 20}, 1, false},
        {"between actors", nullptr, {0, 0, 15}, 1, true},
        {"a radius as large as the actors'", nullptr, {0, 0, 20}, r, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(registry.IsPlaceFree(c.self, c.point, c.radius), c.free) << c.what;
}
