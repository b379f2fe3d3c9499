// Scene matrices, the frustum lock, the lens, LookAt with its script hook and free fly.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/Errors.h"
#include "scene/SceneCamera.h"
#include "FrameTestSupport.h"
#include "SceneTestSupport.h"

namespace {

constexpr float kPi = 3.14159265358979323846f;

// Each of the 16 entries is compared on its own, so a failure names the row and column that is
// off.
void ExpectMatrixNear(const Matrix4& actual, const Matrix4& expected, float tolerance = 1e-5f)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(actual.m[r][c], expected.m[r][c], tolerance) << "row " << r << " column " << c;
}

void ExpectVecNear(const Vec3& actual, const Vec3& expected, float tolerance = 1e-4f)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// The comparison is exact on purpose: a frustum that was left alone has the very same numbers,
// while a tolerance could hide a small recalculation.
bool SamePlanes(const CFrustum& a, const CFrustum& b)
{
    for (int i = 0; i < CFrustum::kPlaneCount; ++i) {
        const auto& p = a.GetPlane(i);
        const auto& q = b.GetPlane(i);
        if (p.a != q.a || p.b != q.b || p.c != q.c || p.d != q.d)
            return false;
    }
    return true;
}

// The left-handed perspective written out from its definition.
Matrix4 ExpectedPerspective(float fovDegrees, float aspect, float zn, float zf)
{
    // For 60 degrees this is 1 / tan(30 degrees) = 1.732; with an aspect of 4/3 the x scale
    // becomes 1.299.
    const float yScale = 1.0f / std::tan(fovDegrees * kPi / 180.0f / 2.0f);
    // Only five entries are written below, so the others rely on a default Matrix4 being all
    // zeros.
    Matrix4 m;
    m.m[0][0] = yScale / aspect;
    m.m[1][1] = yScale;
    // Together with m[3][2] and the division by w this maps zn to depth 0 and zf to depth 1. At z
    // = zf the sum is zf * (zf - zn) / (zf - zn) = zf, and w is zf as well.
    m.m[2][2] = zf / (zf - zn);
    m.m[2][3] = 1.0f;
    m.m[3][2] = -zn * zf / (zf - zn);
    return m;
}

class CameraTest : public SceneTest {};

} // namespace

// SetMatrix takes a slot number: 1 is the view, 2 its inverse and 3 the projection. The lock must
// hold back only what is derived from them, the frustum and the eye, while the matrices themselves
// go on changing.
TEST_F(CameraTest, FrustumLockFreezesFrustumAndEyeButNotTheMatrices)
{
    qimScene& scene = Scene();
    scene.SetFOVAndClipPlanes(60.0f, 5.0f, 1000.0f);
    scene.LookAt(Vec3(0, 0, -50), Vec3(0, 0, 0), 0.0f);
    ExpectVecNear(scene.GetCameraPosition(), Vec3(0, 0, -50));
    // This is a copy; a pointer would follow later changes and the comparisons below would prove
    // nothing.
    const CFrustum before = *scene.GetFrustum();

    scene.SetFrustumLocked(true);
    // A view that shifts the world by -10 in x belongs to an eye at x = +10, which is what the
    // inverse in slot 2 shows.
    const Matrix4 moved = Matrix4::Translation(-10.0f, 0.0f, 0.0f);
    scene.SetMatrix(1, moved);
    ExpectMatrixNear(scene.GetMatrix(1), moved);
    ExpectVecNear(scene.GetMatrix(2).GetTranslation(), Vec3(10, 0, 0)); // the inverse follows
    ExpectVecNear(scene.GetCameraPosition(), Vec3(0, 0, -50));
    EXPECT_TRUE(SamePlanes(*scene.GetFrustum(), before));
    scene.SetMatrix(3, Matrix4::Identity());
    EXPECT_TRUE(SamePlanes(*scene.GetFrustum(), before));

    // Unlocked, the view moves both; the inverse view alone moves neither.
    scene.SetFrustumLocked(false);
    // Slot 3 still holds the identity set under the lock, so the lens has to be set again to get a
    // usable frustum.
    scene.SetFOVAndClipPlanes(60.0f, 5.0f, 1000.0f);
    scene.SetMatrix(1, moved);
    ExpectVecNear(scene.GetCameraPosition(), Vec3(10, 0, 0));
    const CFrustum unlocked = *scene.GetFrustum();
    EXPECT_FALSE(SamePlanes(unlocked, before));
    scene.SetMatrix(2, Matrix4::Translation(99.0f, 0.0f, 0.0f));
    EXPECT_TRUE(SamePlanes(*scene.GetFrustum(), unlocked));
    ExpectVecNear(scene.GetCameraPosition(), Vec3(10, 0, 0));

    scene.SetMatrix(0, moved);
    ExpectMatrixNear(scene.GetMatrix(0), moved);
    // Valid slots are 0 to 3; -1 and 4 are the nearest values outside, and both the setter and the
    // getter must refuse them.
    for (int kind : {-1, 4, 100}) {
        EXPECT_THROW(scene.SetMatrix(kind, moved), qimLib::ErrorInvalidParam);
        EXPECT_THROW(scene.GetMatrix(kind), qimLib::ErrorInvalidParam);
    }
}

// One call builds two projections that differ only in their clip planes, and the scene can switch
// slot 3 between them without setting the lens again.
TEST_F(CameraTest, LensBuildsTheLeftHandedPerspectiveAndItsBiasedTwin)
{
    qimScene& scene = Scene();
    // No device: the viewport has no height, so the aspect is 4/3.
    scene.SetFOVAndClipPlanes(60.0f, 5.0f, 20000.0f);
    const float aspect = 1.3333334f;
    ExpectMatrixNear(scene.GetMatrix(3), ExpectedPerspective(60.0f, aspect, 5.0f, 20000.0f));
    ExpectMatrixNear(scene.GetNormalProjection(), scene.GetMatrix(3));
    // Both planes move away by the same amount: 19995 * 5e-6 is about 0.1, so near becomes 5.1 and
    // far 20000.1.
    const float bias = (20000.0f - 5.0f) * 5e-6f;
    ExpectMatrixNear(scene.GetBiasedProjection(), ExpectedPerspective(60.0f, aspect, 5.0f + bias, 20000.0f + bias));

    scene.UseBiasedProjection();
    ExpectMatrixNear(scene.GetMatrix(3), scene.GetBiasedProjection());
    scene.UseNormalProjection();
    ExpectMatrixNear(scene.GetMatrix(3), scene.GetNormalProjection());

    // Script values that would give a projection of NaNs keep the lens.
    struct Case {
        float nearPlane, farPlane;
    };
    // The rows cover a near plane that is zero or negative, planes that are equal or swapped, and
    // NaN on either side. NaN makes every ordering comparison false, so a check written only as
    // near >= far would let it through.
    const Case bad[] = {{0.0f, 100.0f}, {-1.0f, 100.0f}, {10.0f, 10.0f}, {10.0f, 5.0f}, {std::nanf(""), 100.0f},
                        {1.0f, std::nanf("")}};
    scene.SetFOVAndClipPlanes(45.0f, 2.0f, 500.0f);
    const Matrix4 kept = scene.GetMatrix(3);
    for (const Case& c : bad) {
        // The angle of 90 is valid by itself. It must still be dropped, because a call with bad
        // planes is refused as a whole and not applied in part.
        scene.SetFOVAndClipPlanes(90.0f, c.nearPlane, c.farPlane);
        EXPECT_EQ(scene.GetFieldOfView(), 45.0f);
        EXPECT_EQ(scene.GetNearPlane(), 2.0f);
        EXPECT_EQ(scene.GetFarPlane(), 500.0f);
        ExpectMatrixNear(scene.GetMatrix(3), kept, 0.0f);
    }
    EXPECT_NE(Dir().Read("log.txt").find("Invalid clip planes"), std::string::npos);
}

TEST_F(DeviceSceneTest, LensAspectComesFromTheViewport)
{
    // The viewport is filled in by BuildObjects, so the lens is set after it; 640 / 400 gives the
    // aspect 1.6.
    ASSERT_TRUE(MakeDevice(gfx::RecordingProfile::Full(), 640, 400));
    ASSERT_TRUE(BuildObjects());
    ASSERT_EQ(Scene().GetViewport().width, 640u);
    Scene().SetFOVAndClipPlanes(60.0f, 5.0f, 20000.0f);
    ExpectMatrixNear(Scene().GetMatrix(3), ExpectedPerspective(60.0f, 1.6f, 5.0f, 20000.0f));
}

// The script may define LookAt_modifier, which gets eye and target as six numbers and must return
// six numbers. Any other outcome, such as an error, a string, too few values or a non-function,
// leaves the original eye in force.
TEST_F(CameraTest, LookAtGoesThroughTheScriptHook)
{
    qimScene& scene = Scene();
    auto run = [&scene](const std::string& text) {
        scene.GetScriptHost()->RunBuffer(&scene, text.data(), text.size(), "hook");
    };
    const Vec3 eye(0, 0, -10);
    const Vec3 target(0, 0, 0);

    struct Case {
        const char* what;
        const char* script;
        Vec3 expectedEye;
    };
    // The row with too few answers returns a changed ey, so it also shows that a partial answer is
    // not used for the values it does contain.
    const Case cases[] = {
        {"no hook", "LookAt_modifier = nil", eye},
        {"hook lifts the eye",
         "function LookAt_modifier(ex, ey, ez, tx, ty, tz) calls = calls + 1 return ex, ey + 10, ez, tx, ty, tz end",
         Vec3(0, 10, -10)},
        {"failing hook", "function LookAt_modifier() calls = calls + 1 error('broken') end", eye},
        {"a string among the answers",
         "function LookAt_modifier(ex, ey, ez, tx, ty, tz) calls = calls + 1 return ex, 'up', ez, tx, ty, tz end",
         eye},
        {"too few answers", "function LookAt_modifier(ex, ey) calls = calls + 1 return ex, ey + 5 end", eye},
        {"not a function", "LookAt_modifier = 5", eye},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The hooks add to this global. Without it the addition would fail on nil, and a working
        // hook would look like a broken one.
        run("calls = 0");
        run(c.script);
        // Moves the camera away, so that the eye expected below cannot be left over from the row
        // before.
        scene.LookAt(Vec3(1, 2, 3), Vec3(1, 2, 4), 0.0f); // somewhere else first
        scene.LookAt(eye, target, 0.0f);
        ExpectVecNear(scene.GetCameraPosition(), c.expectedEye);
    }

    // Roll turns the view about its own axis after the look-at.
    run("LookAt_modifier = nil");
    scene.LookAt(eye, target, kPi / 2);
    // Roll is multiplied on the right, so it acts in view space, where the eye is the origin. That
    // is why the eye position does not change.
    ExpectMatrixNear(scene.GetMatrix(1), LookAtLH(eye, target) * Matrix4::RotationZ(kPi / 2));
    ExpectVecNear(scene.GetCameraPosition(), eye);

    // With free fly on nothing changes and the hook is not asked.
    run("calls = 0 function LookAt_modifier(ex, ey, ez, tx, ty, tz) calls = calls + 1 "
        "return ex, ey, ez, tx, ty, tz end");
    scene.ToggleFreeFly();
    // Taken after the toggle, since the exact comparison below is about LookAt and not about
    // switching free fly on.
    const Matrix4 view = scene.GetMatrix(1);
    scene.LookAt(Vec3(50, 50, 50), Vec3(0, 0, 0), 0.0f);
    ExpectMatrixNear(scene.GetMatrix(1), view, 0.0f);
    EXPECT_EQ(scene.GetScriptHost()->GetLuaNumber("calls"), 0.0f);
    scene.ToggleFreeFly();
    scene.LookAt(Vec3(50, 50, 50), Vec3(0, 0, 0), 0.0f);
    EXPECT_EQ(scene.GetScriptHost()->GetLuaNumber("calls"), 1.0f);
}

// StepFreeFly gets all its input in a struct, so the controls can be tested without a scene, a
// window or real keys. The offset is the translation part of the view and therefore the negative
// of the eye position, which explains the signs: flying forward along +z lowers offset.z.
TEST(FreeFly, StepTable)
{
    struct Case {
        const char* what;
        FreeFlyInput input;
        float pitch, yaw;
        Vec3 offset;
    };
    // Builds an input from the defaults, so that each row names only the fields that matter to it.
    auto in = [](auto set) {
        FreeFlyInput i;
        set(i);
        return i;
    };
    // Mouse counts are divided by 180 with the sign turned: 18 gives a yaw of -0.1 and -9 a pitch
    // of 0.05. Moves are scaled by speed, which is 0 by default, so the first row turns but stays
    // in place. Shift multiplies by ten, 2 becoming 20, and the middle button moves by speed times
    // mouse, 2 * 3 = 6.
    const Case cases[] = {
        {"no FlySpeed: turns without moving", in([](FreeFlyInput& i) {
             i.rightButton = true;
             i.up = true;
             i.left = true;
             i.mouseDX = 18;
             i.mouseDY = -9;
         }),
         0.05f, -0.1f, Vec3(0, 0, 0)},
        {"Backspace holds the turn", in([](FreeFlyInput& i) {
             i.rightButton = true;
             i.backspace = true;
             i.mouseDX = 18;
         }),
         0.0f, 0.0f, Vec3(0, 0, 0)},
        {"no button, no turn", in([](FreeFlyInput& i) { i.mouseDX = 18; }), 0.0f, 0.0f, Vec3(0, 0, 0)},
        {"up moves against the third column", in([](FreeFlyInput& i) {
             i.up = true;
             i.speed = 2.0f;
         }),
         0.0f, 0.0f, Vec3(0, 0, -2)},
        {"up wins over down", in([](FreeFlyInput& i) {
             i.up = true;
             i.down = true;
             i.speed = 2.0f;
         }),
         0.0f, 0.0f, Vec3(0, 0, -2)},
        {"Shift is ten times faster", in([](FreeFlyInput& i) {
             i.down = true;
             i.shift = true;
             i.speed = 2.0f;
         }),
         0.0f, 0.0f, Vec3(0, 0, 20)},
        {"left along the first column, and it wins over right", in([](FreeFlyInput& i) {
             i.left = true;
             i.right = true;
             i.speed = 3.0f;
         }),
         0.0f, 0.0f, Vec3(3, 0, 0)},
        {"right", in([](FreeFlyInput& i) {
             i.right = true;
             i.speed = 3.0f;
         }),
         0.0f, 0.0f, Vec3(-3, 0, 0)},
        {"middle button lifts with the mouse", in([](FreeFlyInput& i) {
             i.middleButton = true;
             i.mouseDY = 3;
             i.speed = 2.0f;
         }),
         0.0f, 0.0f, Vec3(0, -6, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh state for each row keeps turns and moves from adding up across the table.
        FreeFlyState state;
        const Matrix4 view = StepFreeFly(state, c.input);
        EXPECT_NEAR(state.pitch, c.pitch, 1e-6f);
        EXPECT_NEAR(state.yaw, c.yaw, 1e-6f);
        ExpectVecNear(state.offset, c.offset);
        // The translation comes first, so the world is moved to the eye and then turned around it.
        // The other order would swing the eye around the world origin.
        ExpectMatrixNear(view, Matrix4::Translation(state.offset) * FreeFlyRotation(state));
    }

    // Turned a quarter about Y, "up" follows the turned third column.
    FreeFlyState turned;
    // After a quarter turn the third column points along -x, so moving against it adds 1 to
    // offset.x.
    turned.yaw = kPi / 2;
    FreeFlyInput up;
    up.up = true;
    up.speed = 1.0f;
    StepFreeFly(turned, up);
    ExpectVecNear(turned.offset, Vec3(1, 0, 0));
}

// Switching on must take over the current eye; otherwise the first update would make the camera
// jump. ToggleFreeFly returns the new state, hence true here and false at the end.
TEST_F(CameraTest, FreeFlyStartsWhereTheCameraIs)
{
    qimScene& scene = Scene();
    scene.LookAt(Vec3(3, 4, -20), Vec3(3, 4, 0), 0.0f);
    ASSERT_TRUE(scene.ToggleFreeFly());
    // Without keys or FlySpeed the update keeps the camera in place.
    scene.Update(&scene);
    ExpectVecNear(scene.GetCameraPosition(), Vec3(3, 4, -20));
    EXPECT_FALSE(scene.ToggleFreeFly());
}
