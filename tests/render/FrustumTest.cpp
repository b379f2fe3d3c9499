/*
 * Checks how spheres and boxes are classified against six planes, how those planes and the eight
 * corners come out of a camera matrix, and how the debug lines are drawn. A point is on the inner
 * side of a plane when a*x + b*y + c*z + d is positive, and a shape that just touches a plane
 * counts as intersecting. The drawing cases use a recording device: state snapshots around the
 * call show what is restored, while the draw records show what was in force during the draw.
 */
#include "render/Frustum.h"

#include <cmath>

#include "render/DeviceMatrix.h"
#include "render/RenderTestSupport.h"

namespace {

// A box-shaped frustum: 0 <= z <= 100, |x| <= 50, |y| <= 50.
CFrustum BoxFrustum()
{
    CFrustum frustum;
    // The normals have unit length and point inwards, so a plane's value is a true distance that
    // can be compared with a radius. The far plane gives 100 - z: 50 in the middle, 0 on the plane
    // and negative beyond it.
    frustum.SetPlane(CFrustum::kNear, {0, 0, 1, 0});
    frustum.SetPlane(CFrustum::kFar, {0, 0, -1, 100});
    frustum.SetPlane(CFrustum::kLeft, {1, 0, 0, 50});
    frustum.SetPlane(CFrustum::kRight, {-1, 0, 0, 50});
    frustum.SetPlane(CFrustum::kTop, {0, -1, 0, 50});
    frustum.SetPlane(CFrustum::kBottom, {0, 1, 0, 50});
    return frustum;
}

TEST(Frustum, SphereBoundaries)
{
    const CFrustum frustum = BoxFrustum();
    // With radius 10, a centre at z = 110.5 is -10.5 from far and outside, while z = 110 gives
    // exactly -10 and still intersects. The sphere at x = -500 lies 450 beyond left, yet crossing
    // near makes the answer Intersect; moved to z = 50, where it crosses nothing, it is outside.
    // Intersect therefore does not prove that the shape reaches the interior.
    struct Case {
        const char* what;
        Vec3 centre;
        float radius;
        int32_t expected;
    } cases[] = {
        {"well inside", {0, 0, 50}, 10, kFrustumInside},
        {"beyond far by more than r", {0, 0, 110.5f}, 10, kFrustumOutside},
        {"distance to far equals r", {0, 0, 110}, 10, kFrustumIntersect},
        {"distance to near equals r", {0, 0, 10}, 10, kFrustumIntersect},
        {"across near, far outside left", {-500, 0, 5}, 10, kFrustumIntersect},
        {"outside left only", {-500, 0, 50}, 10, kFrustumOutside},
        {"touching bottom from inside", {0, -45, 50}, 5, kFrustumIntersect},
        {"zero radius on a plane", {50, 0, 50}, 0, kFrustumIntersect},
    };
    for (const Case& c : cases) {
        // Both entry points must agree, whether the centre comes as a vector or as three numbers.
        EXPECT_EQ(frustum.TestSphere(c.centre, c.radius), c.expected) << c.what;
        EXPECT_EQ(frustum.TestSphereAt(c.centre.x, c.centre.y, c.centre.z, c.radius), c.expected) << c.what;
    }
}

TEST(Frustum, BoxBoundaries)
{
    const CFrustum frustum = BoxFrustum();
    // For each plane the corner furthest along the normal decides outside, and the opposite corner
    // decides inside. Either one lying exactly on near gives Intersect. The enclosing box has no
    // corner within the frustum, but its furthest corner is in front of every plane, so it is not
    // rejected.
    struct Case {
        const char* what;
        Vec3 minimum, maximum;
        int32_t expected;
    } cases[] = {
        {"inside", {-10, -10, 10}, {10, 10, 20}, kFrustumInside},
        {"negative corner exactly on near", {-10, -10, 0}, {10, 10, 20}, kFrustumIntersect},
        {"positive corner exactly on near", {-10, -10, -20}, {10, 10, 0}, kFrustumIntersect},
        {"wholly behind near", {-10, -10, -20}, {10, 10, -1}, kFrustumOutside},
        {"across left", {-60, -10, 10}, {-40, 10, 20}, kFrustumIntersect},
        {"beyond right", {60, -10, 10}, {70, 10, 20}, kFrustumOutside},
        {"enclosing everything", {-1000, -1000, -1000}, {1000, 1000, 1000}, kFrustumIntersect},
    };
    for (const Case& c : cases)
        EXPECT_EQ(frustum.TestBox(c.minimum, c.maximum), c.expected) << c.what;
}

// Where the near plane c2 + c3 of a 0..1 depth projection with near 1 and far 100 lies.
constexpr float kNearView = 1.0f * 100.0f / (2.0f * 100.0f - 1.0f);

// The eye sits at z = -10 and looks along +z, so world z is view depth minus 10: the far plane
// lies at 90 and the near plane at about -9.4975.
class CameraFrustum : public ::testing::Test {
protected:
    // Eye at (0, 0, -10) looking at the origin, 90 degrees, square, near 1, far 100.
    void SetUp() override
    {
        const gfx::Matrix view = gfx::MatrixLookAtLH({0, 0, -10}, {0, 0, 0}, {0, 1, 0});
        const gfx::Matrix projection = gfx::MatrixPerspectiveFovLH(3.14159265f / 2, 1.0f, 1.0f, 100.0f);
        // Points are row vectors here, so the view has to be the left factor; the extracted planes
        // are then in world space.
        frustum.SetFromMatrix(FromDeviceMatrix(view * projection));
    }
    CFrustum frustum;
};

TEST_F(CameraFrustum, PlanesAreNormalised)
{
    for (int32_t i = 0; i < CFrustum::kPlaneCount; ++i) {
        const gfx::Plane& p = frustum.GetPlane(i);
        // Without unit normals the plane values would be scaled distances, and comparing them with
        // a radius would give wrong classes.
        EXPECT_NEAR(std::sqrt(p.a * p.a + p.b * p.b + p.c * p.c), 1.0f, 1e-5f) << i;
    }
    // The near plane (c2 + c3) faces along the view at n f / (2f - n) ahead of the eye,
    // a little nearer than the projection's own near plane.
    EXPECT_NEAR(frustum.GetPlane(CFrustum::kNear).c, 1.0f, 1e-5f);
    // With q = f / (f - n) = 100 / 99, projected depth is q * (v - 1) and w is v. Their sum is
    // zero at v = q / (q + 1) = 100 / 199, about 0.5025, which is where this plane lies.
    EXPECT_NEAR(frustum.GetPlane(CFrustum::kNear).d, 10.0f - kNearView, 1e-4f);
    EXPECT_NEAR(frustum.GetPlane(CFrustum::kFar).d, 90.0f, 1e-3f);
}

TEST_F(CameraFrustum, ClassifiesKnownPoints)
{
    // At world z = 0 the depth is 10, and 90 degrees makes the half width 10 as well, so x = 10 is
    // on the right edge. At z = 89 the far plane is 1 away: radius 0.5 stays inside, radius 2
    // crosses. The eye is about 0.5 behind near, more than its radius of 0.1.
    struct Case {
        const char* what;
        Vec3 point;
        float radius;
        int32_t expected;
    } cases[] = {
        {"target", {0, 0, 0}, 0.1f, kFrustumInside},
        {"off centre", {5, 5, 0}, 0.1f, kFrustumInside},
        {"the eye itself", {0, 0, -10}, 0.1f, kFrustumOutside},
        {"behind the eye", {0, 0, -20}, 1.0f, kFrustumOutside},
        {"past the far plane", {0, 0, 95}, 1.0f, kFrustumOutside},
        {"just inside far", {0, 0, 89}, 0.5f, kFrustumInside},
        {"across far", {0, 0, 89}, 2.0f, kFrustumIntersect},
        {"left of the view", {-20, 0, 0}, 1.0f, kFrustumOutside},
        {"above the view", {0, 20, 0}, 1.0f, kFrustumOutside},
        {"on the right edge", {10, 0, 0}, 0.5f, kFrustumIntersect},
    };
    for (const Case& c : cases)
        EXPECT_EQ(frustum.TestSphere(c.point, c.radius), c.expected) << c.what;
    EXPECT_EQ(frustum.TestBox({-1, -1, -1}, {1, 1, 1}), kFrustumInside);
    EXPECT_EQ(frustum.TestBox({-1, -1, -12}, {1, 1, 1}), kFrustumIntersect);
    // At z = 1 the half width is only 11, so a box starting at x = 30 is wholly past the right
    // plane.
    EXPECT_EQ(frustum.TestBox({30, -1, -1}, {40, 1, 1}), kFrustumOutside);
}

TEST_F(CameraFrustum, CornersLieOnTheNearAndFarRectangles)
{
    Vec3 corners[8];
    ASSERT_TRUE(frustum.GetCorners(corners));
    // Near rectangle kNearView ahead of the eye (half size the same at 90 degrees), far
    // plane at z = 90 (half size 100); pairs per edge: left-top, left-bottom, right-top,
    // right-bottom.
    const float n = kNearView, z = kNearView - 10.0f;
    const Vec3 expected[8] = {{-n, n, z}, {-100, 100, 90}, {-n, -n, z}, {-100, -100, 90},
                              {n, n, z},  {100, 100, 90},  {n, -n, z},  {100, -100, 90}};
    for (int i = 0; i < 8; ++i) {
        // Rounding error grows with the size of the coordinates, so the far corners get a wider
        // tolerance.
        const float tolerance = std::fabs(expected[i].z) > 50 ? 0.05f : 1e-3f;
        EXPECT_NEAR(corners[i].x, expected[i].x, tolerance) << i;
        EXPECT_NEAR(corners[i].y, expected[i].y, tolerance) << i;
        EXPECT_NEAR(corners[i].z, expected[i].z, tolerance) << i;
    }
}

TEST(Frustum, ParallelPlanesGiveNoLine)
{
    // The sevens show that a failed intersection leaves the point untouched. The two normals
    // differ in length but not in direction, so parallelism must not depend on scale.
    Vec3 direction(7, 7, 7), point(7, 7, 7);
    EXPECT_FALSE(PlanePlaneIntersection({0, 0, 1, 0}, {0, 0, 2, -5}, direction, point));
    EXPECT_EQ(point.x, 7.0f);
    EXPECT_TRUE(PlanePlaneIntersection({1, 0, 0, -2}, {0, 1, 0, -3}, direction, point));
    // The line may run either way along z, so only the size of the component is checked.
    EXPECT_NEAR(std::fabs(direction.z), 1.0f, 1e-6f);
    EXPECT_NEAR(point.x, 2.0f, 1e-6f);
    EXPECT_NEAR(point.y, 3.0f, 1e-6f);

    // A frustum whose left and top planes are parallel has no left-top edge: those two
    // corners come out as the origin instead of values from an unset line.
    CFrustum degenerate = BoxFrustum();
    // This normal equals the one of the left plane, so the two planes share no line.
    degenerate.SetPlane(CFrustum::kTop, {1, 0, 0, 10});
    Vec3 corners[8];
    for (Vec3& c : corners)
        c = Vec3(99, 99, 99);
    // A missing edge makes the result false, but edges that do exist are still filled in, as
    // corners 6 and 7 show.
    EXPECT_FALSE(degenerate.GetCorners(corners));
    EXPECT_EQ(corners[0].x, 0.0f);
    EXPECT_EQ(corners[1].z, 0.0f);
    EXPECT_NEAR(corners[6].z, 0.0f, 1e-4f); // right-bottom still cut by near
    EXPECT_NEAR(corners[7].z, 100.0f, 1e-3f);
}

TEST(Frustum, LineMeetsPlane)
{
    Vec3 out;
    // The crossing at z = 5 lies beyond the second point at z = 1, so the two points define an
    // endless line and not a segment.
    LinePlaneIntersection(out, {0, 0, 1, -5}, Vec3(1, 2, 0), Vec3(1, 2, 1));
    EXPECT_NEAR(out.z, 5.0f, 1e-5f);
    EXPECT_NEAR(out.x, 1.0f, 1e-6f);
    // Parallel to the plane: the first point.
    LinePlaneIntersection(out, {0, 0, 1, -5}, Vec3(1, 2, 0), Vec3(3, 2, 0));
    EXPECT_EQ(out.x, 1.0f);
    EXPECT_EQ(out.z, 0.0f);
}

// ---------------------------------------------------------------------------------
// Debug lines.

class DebugLineTest : public RecordingDeviceTest {
protected:
    // The defaulted comparison covers each field, so a new field joins the check as soon as Take
    // fills it.
    struct Snapshot {
        std::vector<uint32_t> render;
        std::vector<uint32_t> stages;
        std::vector<std::string> textures;
        std::vector<std::vector<float>> transforms;
        uint32_t shader = 0;
        bool operator==(const Snapshot&) const = default;
    };
    Snapshot Take()
    {
        Snapshot s;
        for (uint32_t i = 0; i < gfx::kRenderStateCount; ++i)
            s.render.push_back(RenderState(static_cast<gfx::RenderState>(i)));
        for (uint32_t stage = 0; stage < gfx::kMaxTextureStages; ++stage) {
            for (uint32_t i = 0; i < gfx::kStageStateCount; ++i)
                s.stages.push_back(StageState(stage, static_cast<gfx::TextureStageState>(i)));
            gfx::Ref<gfx::BaseTexture> texture;
            device->GetTexture(stage, texture);
            // Storing the name and not the reference keeps the snapshot from changing the
            // texture's reference count, which the test compares too.
            s.textures.push_back(texture ? NameOf(static_cast<gfx::Resource*>(texture.Get())) : "");
        }
        for (uint32_t i = 0; i < gfx::kTransformCount; ++i) {
            gfx::Matrix m;
            device->GetTransform(static_cast<gfx::TransformKind>(i), m);
            s.transforms.emplace_back(m.Data(), m.Data() + 16);
        }
        device->GetVertexShader(s.shader);
        return s;
    }
};

TEST_F(DebugLineTest, LeavesEveryStateAsItWas)
{
    // The states are given distinctive values first, so that a line drawer which merely reset to
    // defaults would be noticed.
    gfx::Ref<gfx::Texture> texture;
    ASSERT_EQ(device->CreateTexture(8, 8, 1, 0, gfx::Format::A8R8G8B8, gfx::Pool::Managed, texture), gfx::kOk);
    device->SetTexture(0, texture.Get());
    device->SetTransform(gfx::TransformKind::World, gfx::MatrixTranslation(1, 2, 3));
    device->SetRenderState(gfx::RenderState::TextureFactor, 0x12345678u);
    device->SetVertexShader(gfx::kFvfXyz | gfx::kFvfNormal);
    device->SetTextureStageState(0, gfx::TextureStageState::ColorOp, gfx::TextureOp::Modulate);
    device->SetTextureStageState(0, gfx::TextureStageState::AlphaArg2, gfx::TextureArg::Diffuse);
    device->SetTextureStageState(1, gfx::TextureStageState::ColorOp, gfx::TextureOp::Add);
    device->SetTextureStageState(1, gfx::TextureStageState::AlphaOp, gfx::TextureOp::Modulate);
    // Reading the bound texture back adds a reference, and a missing release would show up here as
    // a higher count.
    const uint32_t refsBefore = texture->RefCount();
    const Snapshot before = Take();
    log().Clear();

    DrawDebugLine(device.Get(), Vec3(1, 2, 3), Vec3(4, 5, 6), 0xff00ff00u);

    EXPECT_TRUE(Take() == before);
    EXPECT_EQ(texture->RefCount(), refsBefore);
    ASSERT_EQ(log().Draws().size(), 1u);
    const gfx::DrawRecord& draw = log().Draws()[0];
    EXPECT_EQ(draw.type, gfx::PrimitiveType::LineList);
    EXPECT_EQ(draw.primitiveCount, 1u);
    EXPECT_EQ(draw.stride, 12u);
    EXPECT_EQ(draw.vertexShader, gfx::kFvfXyz);
    // The vertices hold a position only, 12 bytes each, so the colour has to come from the texture
    // factor through stage 0.
    EXPECT_EQ(draw.Render(gfx::RenderState::TextureFactor), 0xff00ff00u);
    EXPECT_EQ(draw.Stage(0, gfx::TextureStageState::ColorOp), gfx::StateValue(gfx::TextureOp::SelectArg1));
    EXPECT_EQ(draw.Stage(0, gfx::TextureStageState::ColorArg1), gfx::StateValue(gfx::TextureArg::Factor));
    EXPECT_EQ(draw.Stage(0, gfx::TextureStageState::AlphaArg2), gfx::StateValue(gfx::TextureArg::Factor));
    // Stage 1 was set to Add above; left active, it would change the line's colour.
    EXPECT_EQ(draw.Stage(1, gfx::TextureStageState::ColorOp), gfx::StateValue(gfx::TextureOp::Disable));
    EXPECT_EQ(draw.textures[0], "");
    EXPECT_TRUE(gfx::MatrixIsIdentity(draw.transforms[0]));
    // Byte 8 of the second vertex is its z.
    EXPECT_EQ(draw.VertexFloat(1, 8), 6.0f);
}

TEST_F(DebugLineTest, FrustumWireframeIsTwelveGreenLines)
{
    const gfx::Matrix projection = gfx::MatrixPerspectiveFovLH(3.14159265f / 2, 1.0f, 1.0f, 100.0f);
    // No view matrix is multiplied in, so the frustum starts at the origin, and the translation
    // alone places it in the world.
    DrawFrustumWireframe(device.Get(), FromDeviceMatrix(projection), Matrix4::Translation(0, 0, 10));
    // Four edges run from near to far, and four more outline each of the two rectangles.
    ASSERT_EQ(log().Draws().size(), 12u);
    for (const gfx::DrawRecord& draw : log().Draws())
        EXPECT_EQ(draw.Render(gfx::RenderState::TextureFactor), 0xff00ff00u);
    // The first line runs along the left-top edge from the near corner, moved by +10 in z.
    const gfx::DrawRecord& edge = log().Draws()[0];
    EXPECT_NEAR(edge.VertexFloat(0, 0), -kNearView, 1e-3f);
    EXPECT_NEAR(edge.VertexFloat(0, 4), kNearView, 1e-3f);
    EXPECT_NEAR(edge.VertexFloat(0, 8), 10.0f + kNearView, 1e-3f);
    // The far end is at depth 100, and the shift by 10 makes it 110.
    EXPECT_NEAR(edge.VertexFloat(1, 8), 110.0f, 0.05f);
}

} // namespace
