// Lights, fog and clip planes against values worked out from the lighting and fog
// formulas at the world point under each sampled pixel.
#include <cmath>
#include <vector>

#include "GlFixture.h"

namespace gfxtest {
namespace {

// Draws lit, fogged or clipped geometry, reads pixels back and compares them with values computed
// on the CPU. For positional lights the path is: set the light, draw a finely divided plane, take
// the world point under a sampled pixel from WorldAt, work out the light there and turn it into a
// colour with Grey. The lighting fixture starts from a white diffuse material and no ambient
// light, so a pixel shows the light's own strength; tests that need another material replace it.
// The fog and clip tests use the plain fixture and set up the camera themselves.
struct NormalVertex {
    float x, y, z, nx, ny, nz;
};
// Has to describe NormalVertex field for field, position and then normal, because the device reads
// the raw memory by it.
constexpr uint32_t kNormalFvf = kFvfXyz | kFvfNormal;

// Lighting tests share this setup: vertex colours are off so that the material decides, and
// ambient is black so that unlit points come out black.
class LightingTest : public GlFixture {
protected:
    void SetUp() override
    {
        // The base setup has to come first, since the lines after it already use the device.
        GlFixture::SetUp();
        SetCamera();
        device->SetRenderState(RenderState::Lighting, true);
        device->SetRenderState(RenderState::Ambient, 0u);
        device->SetRenderState(RenderState::ColorVertex, false);
        device->SetRenderState(RenderState::LocalViewer, false);
        Material m;
        m.diffuse = {1, 1, 1, 1};
        device->SetMaterial(m);
    }

    // A plane at depth z facing the camera, finely divided so that the lighting computed
    // at its vertices matches the lighting under each pixel.
    void DrawPlane(float z, float half = 12.0f, uint32_t cells = 64)
    {
        std::vector<NormalVertex> v;
        for (uint32_t j = 0; j < cells; ++j)
            for (uint32_t i = 0; i < cells; ++i) {
                float x0 = -half + 2 * half * static_cast<float>(i) / static_cast<float>(cells);
                float x1 = -half + 2 * half * static_cast<float>(i + 1) / static_cast<float>(cells);
                float y0 = -half + 2 * half * static_cast<float>(j) / static_cast<float>(cells);
                float y1 = -half + 2 * half * static_cast<float>(j + 1) / static_cast<float>(cells);
                NormalVertex a{x0, y0, z, 0, 0, -1}, b{x1, y0, z, 0, 0, -1}, c{x0, y1, z, 0, 0, -1},
                    d{x1, y1, z, 0, 0, -1};
                // Both triangles run clockwise as seen from smaller z with x to the right and y
                // up, so culling treats them alike.
                v.insert(v.end(), {a, c, b, b, c, d});
            }
        ASSERT_EQ(device->SetVertexShader(kNormalFvf), kOk);
        ASSERT_EQ(device->DrawPrimitiveUP(PrimitiveType::TriangleList, static_cast<uint32_t>(v.size() / 3), v.data(),
                      sizeof(NormalVertex)),
            kOk);
    }

    // The world point under a pixel on the plane z = depth.
    Vector3 WorldAt(uint32_t x, uint32_t y, float depth)
    {
        Viewport vp;
        device->GetViewport(vp);
        Matrix view, projection;
        device->GetTransform(TransformKind::View, view);
        device->GetTransform(TransformKind::Projection, projection);
        Vector3 a = Vec3Unproject({static_cast<float>(x), static_cast<float>(y), 0.0f}, vp, &projection, &view, nullptr);
        Vector3 b = Vec3Unproject({static_cast<float>(x), static_cast<float>(y), 1.0f}, vp, &projection, &view, nullptr);
        Vector3 out;
        // The plane 0x + 0y + 1z - depth = 0 is z = depth. EXPECT is used because ASSERT cannot
        // stand in a function that returns a value.
        EXPECT_TRUE(PlaneIntersectLine(out, Plane{0, 0, 1, -depth}, a, b));
        return out;
    }

    static uint32_t Grey(float v)
    {
        // Clamping comes first, as a strong light can exceed 1 and would spill into the next
        // channel. For example 0.5 gives 127.5, rounded to 128, so 0x808080.
        uint32_t b = static_cast<uint32_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
        return (b << 16) | (b << 8) | b;
    }
};

TEST_F(LightingTest, PointLightFallsOffWithDistanceAndStopsAtItsRange)
{
    Light light;
    light.type = LightType::Point;
    light.diffuse = {1, 1, 1, 1};
    light.position[2] = 5.0f;
    // Only the linear term is given, so the expected strength below divides by 0.3 * d alone.
    light.attenuation1 = 0.3f;
    light.range = 9.0f;
    device->SetLight(0, light);
    device->LightEnable(0, true);
    Clear(0xFF000000);
    ASSERT_EQ(device->BeginScene(), kOk);
    DrawPlane(10.0f);
    ASSERT_EQ(device->EndScene(), kOk);
    Image image = Capture();
    // Centre, halfway out, and beyond the range.
    for (uint32_t x : {32u, 40u, 48u, 52u, 62u}) {
        Vector3 p = WorldAt(x, 32, 10.0f);
        Vector3 toLight = Vector3{0, 0, 5} - p;
        float d = Vec3Length(toLight);
        // Straight under the light d is 5 and the cosine 1, so 1 / (0.3 * 5) = 0.667, grey 170.
        // The range of 9 is reached sqrt(81 - 25), about 7.48 units, to the side; beyond that the
        // plane is black although the formula alone would still give light.
        float lit = d <= light.range ? std::max(0.0f, -toLight.z / d) / (0.3f * d) : 0.0f;
        SCOPED_TRACE(testing::Message() << "x " << x << " distance " << d);
        EXPECT_TRUE(Near(Rgb(image.Argb(x, 32)), Grey(lit), 3)) << std::hex << image.Argb(x, 32) << " " << Grey(lit);
    }
}

TEST_F(LightingTest, SpotLightIsFullInsideItsConeAndFadesToTheOuterCone)
{
    Light light;
    light.type = LightType::Spot;
    light.diffuse = {1, 1, 1, 1};
    light.direction[2] = 1.0f;
    // Theta and phi are full cone angles, hence the halving before the cosines below: full light
    // up to 20 degrees off the axis, none from 40 degrees on.
    light.theta = 40.0f * 3.14159265f / 180.0f;
    light.phi = 80.0f * 3.14159265f / 180.0f;
    light.falloff = 1.0f;
    // A constant attenuation of 1 takes distance out of the result, leaving the cone and the angle
    // of incidence.
    light.attenuation0 = 1.0f;
    light.range = 100.0f;
    // Slot 2 is used with slots 0 and 1 left alone, so lights need not fill the slots from the
    // start.
    device->SetLight(2, light);
    device->LightEnable(2, true);
    Clear(0xFF000000);
    ASSERT_EQ(device->BeginScene(), kOk);
    DrawPlane(10.0f);
    ASSERT_EQ(device->EndScene(), kOk);
    Image image = Capture();
    float cosTheta = std::cos(light.theta / 2), cosPhi = std::cos(light.phi / 2);
    for (uint32_t x : {32u, 36u, 44u, 50u, 56u, 63u}) {
        Vector3 p = WorldAt(x, 32, 10.0f);
        // The light keeps its default position and the expected value takes that to be the origin,
        // so the direction to p is p itself, normalized.
        Vector3 l = Vec3Normalize(p);
        float rho = l.z; // angle to the spot's axis
        // Rho is a cosine, so larger means nearer the axis. At 30 degrees: (0.866 - 0.766) /
        // (0.940 - 0.766) = 0.576, times the incidence 0.866 gives 0.499, grey 127. A falloff of 1
        // makes the ramp linear, so no power appears here.
        float spot = rho > cosTheta ? 1.0f : rho <= cosPhi ? 0.0f : (rho - cosPhi) / (cosTheta - cosPhi);
        float lit = spot * l.z; // N . L with N = (0, 0, -1), L = -l
        SCOPED_TRACE(testing::Message() << "x " << x << " rho " << rho);
        EXPECT_TRUE(Near(Rgb(image.Argb(x, 32)), Grey(lit), 3)) << std::hex << image.Argb(x, 32) << " " << Grey(lit);
    }
}

TEST_F(LightingTest, SpecularHighlightFacesTheViewerAlongTheViewAxis)
{
    // A light from behind the camera onto a plane facing it: the half vector is the
    // normal, so the highlight is the full specular colour, with or without a local
    // viewer at the centre.
    Light light;
    light.type = LightType::Directional;
    // Without diffuse light, what shows at the centre is the highlight alone.
    light.diffuse = {0, 0, 0, 0};
    light.specular = {1, 1, 1, 1};
    light.direction[2] = 1.0f;
    device->SetLight(0, light);
    device->LightEnable(0, true);
    Material m;
    m.specular = {0.5f, 0.25f, 0.0f, 1};
    // The power does not dim the centre, since 1 to the power of 10 is still 1. The material's 0.5
    // and 0.25 become 128 and 64, hence 0x804000.
    m.power = 10.0f;
    device->SetMaterial(m);
    for (bool local : {false, true})
        for (bool specular : {false, true}) {
            SCOPED_TRACE(testing::Message() << "local " << local << " specular " << specular);
            device->SetRenderState(RenderState::LocalViewer, local);
            device->SetRenderState(RenderState::SpecularEnable, specular);
            Clear(0xFF000000);
            ASSERT_EQ(device->BeginScene(), kOk);
            // Four cells put a vertex exactly at the centre (-12 + 24 * 2 / 4 = 0), so the sampled
            // highlight is computed there and not blended from distant vertices.
            DrawPlane(10.0f, 12.0f, 4);
            ASSERT_EQ(device->EndScene(), kOk);
            EXPECT_TRUE(Near(Rgb(Capture().Argb(32, 32)), specular ? 0x804000u : 0u, 3))
                << std::hex << Capture().Argb(32, 32);
        }
}

TEST_F(LightingTest, AmbientAndEmissiveAddToTheVertexColourSources)
{
    device->SetRenderState(RenderState::Ambient, 0xFF404040u);
    Material m;
    m.ambient = {1.0f, 0.5f, 0.0f, 1};
    m.emissive = {0.0f, 0.0f, 0.25f, 1};
    device->SetMaterial(m);
    Clear(0xFF000000);
    ASSERT_EQ(device->BeginScene(), kOk);
    DrawPlane(10.0f, 12.0f, 2);
    // placeholder
    ASSERT_EQ(device->EndScene(), kOk);
    // 0.25 ambient light times the ambient material, plus emissive.
    EXPECT_TRUE(Near(Rgb(Capture().Argb(32, 32)), 0x402040u, 2)) << std::hex << Capture().Argb(32, 32);
}

// ---------------------------------------------------------------------------------
class FogTest : public GlFixture {};

TEST_F(FogTest, LinearAndExponentialFogAtTwoDistances)
{
    SetCamera();
    device->SetRenderState(RenderState::FogEnable, true);
    device->SetRenderState(RenderState::FogColor, 0xFF0000FFu);
    // Linear fog is clear at 10 and full at 110, a span of 100; the density is read by the
    // exponential modes only.
    device->SetRenderStateF(RenderState::FogStart, 10.0f);
    device->SetRenderStateF(RenderState::FogEnd, 110.0f);
    device->SetRenderStateF(RenderState::FogDensity, 0.02f);
    struct Case {
        const char* name;
        RenderState modeState;
        FogMode mode;
    };
    const Case cases[] = {{"table linear", RenderState::FogTableMode, FogMode::Linear},
        {"vertex linear", RenderState::FogVertexMode, FogMode::Linear},
        {"table exp", RenderState::FogTableMode, FogMode::Exp},
        {"vertex exp2", RenderState::FogVertexMode, FogMode::Exp2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both modes are reset so that the mode of the case before does not stay in force beside
        // the new one.
        device->SetRenderState(RenderState::FogTableMode, FogMode::None);
        device->SetRenderState(RenderState::FogVertexMode, FogMode::None);
        device->SetRenderState(c.modeState, c.mode);
        Clear(0xFF000000);
        ASSERT_EQ(device->BeginScene(), kOk);
        // Red on the left at depth 20, on the right at depth 60.
        const ColorVertex near[4] = {{-30, -30, 20, 0xFFFF0000}, {-30, 30, 20, 0xFFFF0000}, {0, -30, 20, 0xFFFF0000},
            {0, 30, 20, 0xFFFF0000}};
        const ColorVertex far[4] = {{0, -90, 60, 0xFFFF0000}, {0, 90, 60, 0xFFFF0000}, {90, -90, 60, 0xFFFF0000},
            {90, 90, 60, 0xFFFF0000}};
        ASSERT_EQ(device->SetVertexShader(kColorFvf), kOk);
        ASSERT_EQ(device->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, near, sizeof(ColorVertex)), kOk);
        ASSERT_EQ(device->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, far, sizeof(ColorVertex)), kOk);
        ASSERT_EQ(device->EndScene(), kOk);
        Image image = Capture();
        for (float depth : {20.0f, 60.0f}) {
            // f is the share of the red surface that is left, the rest being blue fog. At depth 60
            // linear fog gives 50 / 100 = 0.5, so red 128 and blue 127; exp gives e^-1.2 = 0.301,
            // red 77; exp2 gives e^-1.44 = 0.237, red 60.
            float f = c.mode == FogMode::Linear ? (110.0f - depth) / 100.0f
                      : c.mode == FogMode::Exp  ? std::exp(-0.02f * depth)
                                                : std::exp(-(0.02f * depth) * (0.02f * depth));
            uint32_t r = static_cast<uint32_t>(std::lround(f * 255)), b = 255 - r;
            uint32_t got = image.Argb(depth < 30 ? 16 : 48, 32);
            EXPECT_TRUE(Near(Rgb(got), (r << 16) | b, 3)) << std::hex << got << " at depth " << depth;
        }
    }
}

TEST_F(FogTest, UserClipPlaneCutsInWorldSpace)
{
    SetCamera();
    // A point stays where 1 * x + 0 * y + 0 * z - 2 is not negative. Bit 0 of the enable state
    // below switches on plane 0.
    const float plane[4] = {1, 0, 0, -2}; // keeps x >= 2
    ASSERT_EQ(device->SetClipPlane(0, plane), kOk);
    device->SetRenderState(RenderState::ClipPlaneEnable, 1u);
    // The view looks along +z from a camera moved to x = 2: the cut falls in the middle.
    device->SetTransform(TransformKind::View, MatrixLookAtLH({2, 0, 0}, {2, 0, 1}, {0, 1, 0}));
    Clear(0xFF000000);
    ASSERT_EQ(device->BeginScene(), kOk);
    const ColorVertex quad[4] = {{-20, -20, 10, 0xFF00FF00}, {-20, 20, 10, 0xFF00FF00}, {20, -20, 10, 0xFF00FF00},
        {20, 20, 10, 0xFF00FF00}};
    ASSERT_EQ(device->SetVertexShader(kColorFvf), kOk);
    ASSERT_EQ(device->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, quad, sizeof(ColorVertex)), kOk);
    ASSERT_EQ(device->EndScene(), kOk);
    Image image = Capture();
    // The quad reaches from x = -20 to 20, so black on the left comes from the cut and not from
    // the quad's edge.
    EXPECT_EQ(Rgb(image.Argb(16, 32)), 0u);
    EXPECT_EQ(Rgb(image.Argb(48, 32)), 0x00FF00u);
    Caps caps;
    device->GetDeviceCaps(caps);
    EXPECT_GE(caps.maxUserClipPlanes, 1u);
}

} // namespace
} // namespace gfxtest
