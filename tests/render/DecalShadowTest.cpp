// The texture projector: where points land in its texture and ramp, the texture
// transforms of its pass, no texture, and the receiver that carries the excluded id.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "TemplateRenderSupport.h"
#include "render/DecalShadow.h"
#include "render/DeviceMatrix.h"
#include "render/Texture.h"

using fixtures::Cube;

namespace {

// A projector at the origin looking along +z, 200 units wide, 0 to 1000 deep.
void Aim(CDecalShadow& projector)
{
    // Slot 0 takes the placement and slot 1 the projection. With these two, x or y of 100 reaches
    // the edge of clip space at 1, and z of 500 gives depth 0.5.
    projector.SetMatrix(0, Matrix4::Identity());
    projector.SetMatrix(1, FromDeviceMatrix(gfx::MatrixOrthoLH(200.0f, 200.0f, 0.0f, 1000.0f)));
}

// Multiplies the point as a row vector, with the translation in the fourth row. Nothing is divided
// by w, so reading x and y directly is right only while w stays 1, as it does under an
// orthographic projection.
Vec4 Transform(const Vec3& p, const Matrix4& m)
{
    Vec4 out;
    out.x = p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0];
    out.y = p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1];
    out.z = p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2];
    out.w = p.x * m.m[0][3] + p.y * m.m[1][3] + p.z * m.m[2][3] + m.m[3][3];
    return out;
}

TEST(DecalShadowMathsTest, PointsInFrontTakeTheTextureAndPointsBehindTheRampsClearHalf)
{
    CDecalShadow projector;
    Aim(projector);
    struct Case {
        const char* what;
        Vec3 point;
        float u, v;
        bool lit; // ramp u above 0.5
    } cases[] = {
        {"on the axis", {0, 0, 500}, 0.5f, 0.5f, true},
        {"right and up", {50, 50, 100}, 0.75f, 0.25f, true},
        {"left edge, near", {-100, 0, 10}, 0.0f, 0.5f, true},
        {"behind", {0, 0, -100}, 0.5f, 0.5f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clip space runs from -1 to 1 with y up, the texture from 0 to 1 with v down. The point
        // (50, 50, 100) is at 0.5, 0.5 in clip space, so u = 0.5 + 0.25 = 0.75 and v = 0.5 - 0.25
        // = 0.25.
        const Vec4 uv = Transform(c.point, projector.GetViewProjection() * CDecalShadow::ClipToTexture());
        EXPECT_NEAR(uv.x, c.u, 1e-5f);
        EXPECT_NEAR(uv.y, c.v, 1e-5f);
        const Vec4 ramp = Transform(c.point, projector.GetViewProjection() * CDecalShadow::ClipToRamp());
        EXPECT_EQ(ramp.x > 0.5f, c.lit) << ramp.x;
        EXPECT_NEAR(ramp.y, 0.5f, 1e-6f);
    }
}

TEST(DecalShadowMathsTest, MovingThePlacementMovesTheFrustumAtOnce)
{
    CDecalShadow projector;
    Aim(projector);
    EXPECT_NE(projector.GetFrustum().TestSphere(Vec3(0, 0, 500), 1.0f), kFrustumOutside);
    // The volume now spans z from 2000 to 3000, so the sphere at 500 falls outside. No other call
    // comes between, so SetMatrix itself has to bring the frustum up to date.
    projector.SetMatrix(0, Matrix4::Translation(0, 0, 2000));
    EXPECT_EQ(projector.GetFrustum().TestSphere(Vec3(0, 0, 500), 1.0f), kFrustumOutside);
    // An index past the two matrices is refused with 0.
    EXPECT_EQ(projector.SetMatrix(2, Matrix4::Identity()), 0);
}

class DecalShadowTest : public TemplateRenderTest {
protected:
    void SetUp() override
    {
        TemplateRenderTest::SetUp();
        cube = LoadDynamic("cube", Cube());
        ASSERT_TRUE(cube);
        gfx::Ref<gfx::Texture> made;
        ASSERT_EQ(device->CreateTexture(16, 16, 1, 0, gfx::Format::A8R8G8B8, gfx::Pool::Default, made), gfx::kOk);
        texture.reset(qimTexture::WrapD3DTexture(made.Get()));
        Aim(projector);
    }

    // Two receivers in front of the projector, drawn in this frame, with shadow ids 0 and 1.
    void AddReceivers()
    {
        for (int32_t id = 0; id < 2; ++id) {
            objects.push_back(Place(cube, Vec3(static_cast<float>(id) * 3.0f, 0, 10)));
            objects.back()->SetShadowId(id);
            objects.back()->Render(device.Get(), scene.get());
        }
    }

    CPMTemplate* cube = nullptr;
    // Lent to the projector as a plain pointer. Members are destroyed in reverse order, so
    // declaring it first keeps it alive until the projector is gone.
    std::unique_ptr<qimTexture> texture;
    CDecalShadow projector;
    std::vector<std::unique_ptr<CModelObject>> objects;
};

TEST_F(DecalShadowTest, WithoutATextureThePassDrawsNothing)
{
    AddReceivers();
    // Drops what drawing the receivers logged, so that only draws of the projection pass are
    // counted.
    log().Clear();
    // A missing texture gives -1, which is distinct from a pass that ran and drew 0 triangles.
    EXPECT_EQ(projector.RenderProjection(device.Get(), scene.get()), -1);
    EXPECT_TRUE(log().Draws().empty());
}

TEST_F(DecalShadowTest, TheExcludedShadowIdIsNotDrawn)
{
    projector.SetTexture(texture.get());
    AddReceivers();
    ASSERT_EQ(scene->GetShadowCasterCount(), 2);
    // The receivers carry ids 0 and 1, so -1 and 5 exclude neither and both cubes are drawn: 2 x
    // 12 = 24 triangles. Excluding 0 or 1 leaves one cube and 12. The pass can be repeated on the
    // same receivers with another id.
    struct Case {
        int32_t excluded;
        size_t draws;
    } cases[] = {{-1, 2}, {1, 1}, {0, 1}, {5, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.excluded);
        projector.SetExcludedShadowId(c.excluded);
        log().Clear();
        EXPECT_EQ(projector.RenderProjection(device.Get(), scene.get()), static_cast<int32_t>(12 * c.draws));
        EXPECT_EQ(log().Draws().size(), c.draws);
    }
}

TEST_F(DecalShadowTest, ThePassProjectsFromCameraSpaceThroughTheProjector)
{
    projector.SetTexture(texture.get());
    AddReceivers();
    scene->SetMatrix(1, Matrix4::Translation(0, 0, 5)); // the camera 5 units back
    log().Clear();
    projector.RenderProjection(device.Get(), scene.get());
    ASSERT_FALSE(log().Draws().empty());
    const gfx::DrawRecord& draw = log().Draws().front();
    EXPECT_EQ(draw.Stage(0, gfx::TextureStageState::TexCoordIndex), gfx::kTexCoordCameraSpacePosition);
    // The low bits name the coordinate set and the high bits the generation mode, hence the 1 for
    // stage 1.
    EXPECT_EQ(draw.Stage(1, gfx::TextureStageState::TexCoordIndex), gfx::kTexCoordCameraSpacePosition | 1u);
    EXPECT_EQ(draw.Stage(0, gfx::TextureStageState::TextureTransformFlags),
              gfx::StateValue(gfx::TextureTransformFlags::Count2));
    EXPECT_EQ(draw.textures[0], NameOf(texture->GetD3DTexture()));
    // A camera-space point on the projector's axis, 500 ahead of it, lands in the middle.
    const Matrix4 toTexture = FromDeviceMatrix(draw.transforms[static_cast<uint32_t>(gfx::TextureTransform(0))]);
    // The view adds 5 to z, so 505 in camera space is 500 in the world. The stage's transform must
    // undo the view before it applies the projector, or the point would be taken at the wrong
    // depth and, with a turned camera, at the wrong place.
    const Vec4 uv = Transform(Vec3(0, 0, 505), toTexture);
    EXPECT_NEAR(uv.x, 0.5f, 1e-4f);
    EXPECT_NEAR(uv.y, 0.5f, 1e-4f);
}

// The receivers are clipped to the projection's four sides (planes 1 to 4, beside the
// water's plane 0 when it is on), and the planes are off again afterwards.
TEST_F(DecalShadowTest, ReceiversAreClippedToTheProjectionsSides)
{
    projector.SetTexture(texture.get());
    AddReceivers();
    // Stands for the water's plane being on before the pass. The pass must add its own bits to
    // this one while drawing and put back exactly this value.
    device->SetRenderState(gfx::RenderState::ClipPlaneEnable, 1u);
    log().Clear();
    projector.RenderProjection(device.Get(), scene.get());
    ASSERT_FALSE(log().Draws().empty());
    for (const gfx::DrawRecord& draw : log().Draws())
        EXPECT_EQ(draw.Render(gfx::RenderState::ClipPlaneEnable), 1u | CDecalShadow::kSideClipPlanes);
    uint32_t after = 0;
    device->GetRenderState(gfx::RenderState::ClipPlaneEnable, after);
    EXPECT_EQ(after, 1u);

    struct Case {
        Vec3 point;
        bool inside;
    } cases[] = {{{0, 0, 500}, true}, {{99, -99, 10}, true}, {{101, 0, 10}, false},
                 {{-101, 0, 10}, false}, {{0, 150, 900}, false}, {{0, -150, 900}, false}};
    for (const Case& c : cases) {
        // A point is kept when the plane equation is not negative for all four planes. The half
        // width is 100, so x = 99 stays and x = 101 goes. The plane equations can still be read
        // after the pass has switched them off.
        bool inside = true;
        for (uint32_t plane = 1; plane <= 4; ++plane) {
            float p[4] = {};
            device->GetClipPlane(plane, p);
            inside = inside && p[0] * c.point.x + p[1] * c.point.y + p[2] * c.point.z + p[3] >= 0.0f;
        }
        EXPECT_EQ(inside, c.inside) << c.point.x << " " << c.point.y << " " << c.point.z;
    }
}

} // namespace
