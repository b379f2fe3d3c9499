/*
 * Checks where and how often the wind effect adds force fields, how long the field manager keeps
 * them, and what push a vortex gives. The scene tests place a camera or seed the generator, run
 * the wind for thousands of updates and then inspect the fields in the scene's manager. The wind
 * only adds fields; ageing them is left to the manager's own Update, which the endless-vortex test
 * calls on a separate manager. The remaining tests call the direction test and the vortex force
 * directly, without a scene.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/Random.h"
#include "env/ForceFields.h"
#include "scene/ForceFieldManager.h"
#include "scene/SceneTestSupport.h"

namespace {

constexpr float kHalfPi = 1.57079632679f;

void SendConsoleWord(CSceneObject& object, qimScene& scene, const char* word)
{
    CommandArgs args;
    args.words = {word};
    object.OnCommand(&scene, kMsgConsoleLine, &args);
}

// Runs the wind's updates and answers how many fields it added.
int RunWind(CWindEffect& wind, qimScene& scene, int updates)
{
    // The loop updates the wind but not the manager, so no field runs out meanwhile and the
    // difference in counts is the number added.
    const int before = scene.GetForceFields()->GetCount();
    for (int i = 0; i < updates; ++i)
        wind.Update(&scene);
    return scene.GetForceFields()->GetCount() - before;
}

// The camera at `eye`, looking along +x.
void PlaceCamera(qimScene& scene, const Vec3& eye)
{
    // The pose is built as camera-to-world, but slot 1 takes the view matrix, so its inverse is
    // what gets set.
    Matrix4 cameraToWorld = Matrix4::RotationY(kHalfPi);
    cameraToWorld.SetTranslation(eye);
    Matrix4 view = cameraToWorld;
    ASSERT_TRUE(view.Invert());
    scene.SetMatrix(1, view);
}

} // namespace

TEST_F(SceneTest, WindWithoutGroundDropsFieldsAroundTheCameraHeight)
{
    qimScene& scene = Scene();
    const Vec3 eye(1000.0f, 300.0f, -2000.0f);
    PlaceCamera(scene, eye);
    const Matrix4 cameraToWorld = scene.GetMatrix(2);
    // Row 2 of the camera-to-world matrix is the viewing direction. Its height is dropped because
    // the fields are judged on the ground plane, and the check below confirms that PlaceCamera
    // really looks along +x.
    const Vec3 forward = Vec3(cameraToWorld.m[2][0], 0.0f, cameraToWorld.m[2][2]).Normalized();
    ASSERT_NEAR(forward.x, 1.0f, 1e-5f);

    CWindEffect wind;
    // A fixed seed keeps the counts and ranges below the same on every run.
    SRand15(7);
    const int added = RunWind(wind, scene, 40000);
    ASSERT_GT(added, 100);
    int gusts = 0, vortices = 0;
    CForceFieldManager& fields = *scene.GetForceFields();
    for (int32_t i = 0; i < fields.GetCount(); ++i) {
        const CForceField& field = *fields.GetAt(i);
        const Vec3 centre = field.GetCentre();
        // No level: nothing under the field, so it sits at the camera's height +-100.
        EXPECT_GE(centre.y, eye.y - 100.0f);
        EXPECT_LE(centre.y, eye.y + 100.0f);
        const Vec3 flat(centre.x - eye.x, 0.0f, centre.z - eye.z);
        if (field.GetKind() == CForceField::kPlanarWind) {
            ++gusts;
            // Gusts start on a ring 2500 units out, in any direction; vortices fill a disc and are
            // held to the half in front.
            EXPECT_NEAR(flat.Length(), 2500.0f, 0.5f);
            EXPECT_GE(field.GetLifetime(), 0.99f);
            EXPECT_LE(field.GetLifetime(), 3.91f);
            EXPECT_GE(field.GetRadius(), 150.0f);
            EXPECT_LE(field.GetRadius(), 448.0f);
        } else {
            ASSERT_EQ(field.GetKind(), CForceField::kVortex);
            ++vortices;
            // Within 1600 units, never behind the camera.
            EXPECT_LE(flat.Length(), 1600.5f);
            // With the view along +x this is simply centre.x - 1000; the small negative margin
            // allows for rounding at exactly 90 degrees.
            EXPECT_GE(Dot(flat, forward), -0.01f);
            EXPECT_GE(field.GetLifetime(), 1.99f);
            EXPECT_LE(field.GetLifetime(), 6.91f);
            EXPECT_GE(field.GetRadius(), 150.0f);
            EXPECT_LE(field.GetRadius(), 300.0f);
        }
    }
    // Both kinds must turn up, or one branch of the loop would have checked nothing.
    EXPECT_GT(gusts, 20);
    EXPECT_GT(vortices, 20);
    fields.Clear();
}

TEST_F(SceneTest, TwuStopsNewFieldsAndTheOldOnesStay)
{
    qimScene& scene = Scene();
    CWindEffect wind;
    SRand15(11);
    ASSERT_GT(RunWind(wind, scene, 4000), 0);
    const int32_t kept = scene.GetForceFields()->GetCount();

    // The same word switches the wind off and, sent again below, back on.
    SendConsoleWord(wind, scene, "twu");
    EXPECT_FALSE(wind.IsEnabled());
    // Switched off, it draws nothing, and the call gets by with a null device.
    EXPECT_EQ(wind.Render(nullptr, &scene), 0);
    EXPECT_EQ(RunWind(wind, scene, 4000), 0);
    EXPECT_EQ(scene.GetForceFields()->GetCount(), kept);

    SendConsoleWord(wind, scene, "twu");
    EXPECT_TRUE(wind.IsEnabled());
    EXPECT_GT(RunWind(wind, scene, 4000), 0);

    const std::string log = Dir().Read("log.txt");
    const size_t off = log.find("Wind OFF");
    ASSERT_NE(off, std::string::npos);
    // Searching from the OFF line onwards proves the order; an ON logged earlier would not count.
    EXPECT_NE(log.find("Wind ON", off), std::string::npos);
    scene.GetForceFields()->Clear();
}

TEST(WindEffect, OnlyDirectionsWithinNinetyDegreesOfTheViewAreAhead)
{
    const Vec3 forward(1.0f, 0.0f, 0.0f);
    struct Case {
        Vec3 direction;
        bool ahead;
    };
    // The limit itself counts as ahead, while -0.1 is a cosine of about 95.7 degrees and falls
    // behind. In the last two rows acos would give NaN for the unclamped values.
    const Case cases[] = {
        {Vec3(1.0f, 0.0f, 0.0f), true},
        {Vec3(0.0f, 0.0f, 1.0f), true}, // at 90 degrees
        {Vec3(-0.1f, 0.0f, 0.995f), false},
        {Vec3(-1.0f, 0.0f, 0.0f), false},
        // Cosines pushed past +-1 by rounding: straight behind stays behind.
        {Vec3(-1.0001f, 0.0f, 0.0f), false},
        {Vec3(1.0001f, 0.0f, 0.0f), true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CWindEffect::IsAheadOfCamera(c.direction, forward), c.ahead) << c.direction.x << "," << c.direction.z;
}

TEST_F(SceneTest, AnEndlessVortexOutlivesAMillionTicks)
{
    qimScene& scene = Scene();
    CForceFieldManager manager;
    // The two differ only in lifetime: -1 means no end, 5 is in seconds.
    const CVortexField endless(Vec3(), 10, 1000, 7000, 200, 300, -1.0f, 1);
    const CVortexField timed(Vec3(), 10, 1000, 7000, 200, 300, 5.0f, 1);
    manager.Add(&endless);
    manager.Add(&timed);
    const float dt = scene.GetFrameTime(); // 0.05 s
    // 5 / 0.05 is 100 ticks; stopping at 99 keeps the check clear of rounding in the summed time.
    const int lastAlive = static_cast<int>(5.0f / dt) - 1;
    for (int i = 0; i < lastAlive; ++i)
        manager.Update(&scene, Vec3());
    EXPECT_EQ(manager.GetCount(), 2);
    // Goes on to a million ticks in all, 50,000 seconds, long past the end of the timed field.
    for (int i = lastAlive; i < 1000000; ++i)
        manager.Update(&scene, Vec3());
    ASSERT_EQ(manager.GetCount(), 1);
    EXPECT_EQ(manager.GetAt(0)->GetId(), endless.GetId());
}

TEST(ForceFields, VortexPushScalesWithHeightAndLiftsAlike)
{
    // Funnel from radius 100 at the centre's height to 300 at the top, 1000 high.
    CVortexField whirl(Vec3(0, 50, 0), 100, 300, 1000, 10, 3, 5, 1);
    struct Case {
        float h;         // above the centre
        float push;      // horizontal size of the force, -1 for no force at all
    };
    // The push falls evenly with height: (1000 - h + 100) / 1000 x 10 gives 11 at the foot, 6 at
    // 500 and 1 at the top. Both ends belong to the funnel; just outside them there is no force.
    const Case cases[] = {
        {0.0f, 11.0f},   // (height + 100) / height x strength
        {500.0f, 6.0f},
        {1000.0f, 1.0f}, // 100 / height x strength
        {-1.0f, -1.0f},  // below the funnel
        {1000.5f, -1.0f},
    };
    for (const Case& c : cases) {
        // A fresh accumulator for each case, so that forces do not add up from one to the next.
        ForceAccumulator force;
        // The point stays about 155 units from the axis, outside the funnel's 100 at the foot and
        // inside its 300 at the top, yet the expected push follows the height alone.
        whirl.Apply(nullptr, Vec3(150.0f, 50.0f + c.h, 40.0f), force);
        if (c.push < 0.0f) {
            EXPECT_EQ(force.force.y, 0.0f) << c.h;
            EXPECT_EQ(std::hypot(force.force.x, force.force.z), 0.0f) << c.h;
        } else {
            // The lift is the same 3 at every height within the funnel.
            EXPECT_FLOAT_EQ(force.force.y, 3.0f) << c.h;
            EXPECT_NEAR(std::hypot(force.force.x, force.force.z), c.push, 1e-4f) << c.h;
        }
    }
}
