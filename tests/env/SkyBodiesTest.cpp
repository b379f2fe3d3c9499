// The sun billboard, the star dome and the planet mesh on the recording device.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "core/Random.h"
#include "core/ScopedWorkDir.h"
#include "env/Planet.h"
#include "env/StarDome.h"
#include "env/Sun.h"
#include "platform/gfx/RecordingDevice.h"
#include "render/DeviceMatrix.h"
#include "render/VertexTypes.h"
#include "scene/Scene.h"
#include "support/RecordingScene.h"

namespace {

namespace gfx = platform::gfx;

// The sun reads its direction and colour through this interface, so a test sets the public fields
// to choose both. Directions should have unit length, because the expected positions are plain
// multiples of them.
class FixedSky : public tlSunSource {
public:
    Vec3 GetSunDirection() const override { return direction; }
    Vec4 GetDaylightColor() const override { return color; }
    Vec3 direction = Vec3(0.0f, 1.0f, 0.0f);
    Vec4 color = Vec4(0.5f, 0.25f, 0.1f, 0.3f);
};

// Opens a scene on a device that records draws instead of showing them, and keeps one frame open
// for the whole test body. Tests render an object and then read vertices, states and transforms
// back from the log.
class SkyBodiesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        scene = std::make_unique<qimScene>();
        ASSERT_NO_FATAL_FAILURE(OpenRecordingScene(*scene, system));
        device = scene->GetDevice();
        ASSERT_TRUE(scene->CreateSceneDeviceObjects()); // the streaming buffers
        ASSERT_EQ(device->BeginScene(), gfx::kOk);
        // Drops whatever the setup recorded, so that Draws()[0] is the test's own first draw.
        log().Clear();
    }
    void TearDown() override
    {
        // Closes the frame SetUp began while the scene, from which the device pointer was taken,
        // still exists.
        device->EndScene();
        scene.reset();
    }

    gfx::RecordingLog& log() { return system->Log(); }

    // Declared before the scene, so the working folder is destroyed after it.
    ScopedWorkDir dir;
    std::unique_ptr<qimScene> scene;
    gfx::Ref<gfx::RecordingSystem> system;
    gfx::Device* device = nullptr;
};

} // namespace

TEST_F(SkyBodiesTest, StarsLieOnTheUpperHalfOfTheDomeAndAddWhereTheSkyIsDark)
{
    tlStarDome stars;
    // The seed has to be set before the dome draws its random numbers, and it must match the seed
    // of the replay generator below.
    SRand15(1);
    ASSERT_TRUE(stars.CreateDeviceObjects(device, scene.get()));
    EXPECT_EQ(stars.Render(device, scene.get()), 0);
    ASSERT_EQ(log().Draws().size(), 1u);
    const gfx::DrawRecord& draw = log().Draws()[0];
    EXPECT_EQ(draw.type, gfx::PrimitiveType::PointList);
    EXPECT_EQ(draw.primitiveCount, 3000u);
    // Sixteen bytes are three position floats at 0, 4 and 8 and a packed colour at 12.
    ASSERT_EQ(draw.stride, 16u);
    // The star's colour is scaled by one minus the alpha already in the frame, then added: full
    // strength over alpha 0, nothing over alpha 1.
    EXPECT_EQ(draw.Render(gfx::RenderState::SrcBlend), gfx::StateValue(gfx::BlendFactor::InvDestAlpha));
    EXPECT_EQ(draw.Render(gfx::RenderState::DestBlend), gfx::StateValue(gfx::BlendFactor::One));
    EXPECT_EQ(draw.Render(gfx::RenderState::DepthEnable), 0u);

    // The same generator sequence gives the colours: a tint draw, then a brightness draw.
    core::Rand15Generator replay(1);
    // Each star uses exactly two numbers. If its position took one as well, the replay would slip
    // and the colours of later stars would no longer match.
    for (uint32_t i = 0; i < 3000; ++i) {
        const Vec3 p(draw.VertexFloat(i, 0), draw.VertexFloat(i, 4), draw.VertexFloat(i, 8));
        ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z)) << i;
        EXPECT_NEAR(std::sqrt(Dot(p, p)), 400.0f, 0.01f) << i;
        EXPECT_GE(p.y, 0.0f) << i;
        // The two draws go into named variables because C++ does not fix the order in which
        // function arguments are evaluated.
        const int tint = replay.Next();
        const int brightness = replay.Next();
        EXPECT_EQ(draw.VertexUint(i, 12), tlStarDome::StarColor(tint, brightness)) << i;
    }
    // The first star (a = 0) sits on the horizon.
    EXPECT_EQ(draw.VertexFloat(0, 4), 0.0f);
}

TEST(StarDome, TintAndBrightnessTable)
{
    struct Row {
        int tint, brightness;
        uint32_t color;
    };
    // Brightness 0 leaves the tint as it is, and 32767, the largest 15-bit draw, cuts it to a
    // quarter rounded down: 0xFF (255) becomes 0x3F (63) and 0xBF (191) becomes 0x2F (47).
    const Row rows[] = {
        {0, 0, 0xFFBFBF},     // reddish
        {100, 0, 0xFFBFBF},   // the draw is taken mod 100
        {2, 0, 0xBFBFFF},     // bluish
        {6, 0, 0xFFFFFF},     // white
        {7, 32767, 0x3F3F3F}, // the dimmest: a quarter
        {0, 32767, 0x3F2F2F},
    };
    for (const Row& r : rows)
        EXPECT_EQ(tlStarDome::StarColor(r.tint, r.brightness), r.color) << r.tint << " " << r.brightness;
    // Most stars are neither black nor all equal.
    EXPECT_GT(tlStarDome::StarColor(50, 16000) & 0xFF, 0x60u);
}

TEST_F(SkyBodiesTest, PlanetSphereIsOneStripOf572Triangles)
{
    tlPlanet planet;
    ASSERT_TRUE(planet.Create(device));
    EXPECT_EQ(planet.GetVertexCount(), 272u);
    EXPECT_EQ(planet.GetPrimitiveCount(), 572u);
    EXPECT_EQ(planet.Draw(device), 572);
    ASSERT_EQ(log().Draws().size(), 1u);
    const gfx::DrawRecord& draw = log().Draws()[0];
    EXPECT_EQ(draw.type, gfx::PrimitiveType::TriangleStrip);
    // A strip makes one triangle for each index after the first two, so 574 indices give 572.
    EXPECT_EQ(draw.indices.size(), 574u);
    EXPECT_EQ(draw.stride, 32u);
    // Vertex 16 * 8 + 4 (the equator, a quarter turn): radius 20 along +x, normal +x, v 0.5.
    const uint32_t k = 16 * 8 + 4;
    // Rows hold 16 vertices and 272 / 16 = 17 rows, so row 8 is the middle one and column 4 of 16
    // a quarter turn. In the 32-byte vertex, x is at 0, the normal's x at 12 and v at 28.
    EXPECT_NEAR(draw.VertexFloat(k, 0), 20.0f, 1e-4f);
    EXPECT_NEAR(draw.VertexFloat(k, 12), 1.0f, 1e-6f);
    EXPECT_FLOAT_EQ(draw.VertexFloat(k, 28), 0.5f);

    // A failed index buffer leaves nothing behind.
    planet.Release();
    // Counted after Release, so the baseline holds none of the planet's buffers.
    const std::size_t live = log().LiveResourceCount();
    log().FailCreation(2);
    EXPECT_FALSE(planet.Create(device));
    // The vertex buffer had already been created when the second creation failed, so an equal
    // count proves that Create gave it back.
    EXPECT_EQ(log().LiveResourceCount(), live);
    EXPECT_EQ(planet.Draw(device), 0);
}

TEST_F(SkyBodiesTest, SunIsAnAdditiveSquareFacingTheEye)
{
    FixedSky sky;
    sky.direction = Vec3(0.0f, 0.6f, 0.8f);
    tlSun sun(&sky);
    ASSERT_TRUE(sun.CreateDeviceObjects(device, scene.get()));
    scene->SetMatrix(1, Matrix4::Translation(Vec3(-10.0f, -20.0f, -30.0f))); // eye at (10, 20, 30)
    EXPECT_EQ(sun.Render(device, scene.get()), 0);
    ASSERT_EQ(log().Draws().size(), 1u);
    const gfx::DrawRecord& draw = log().Draws()[0];
    EXPECT_EQ(draw.type, gfx::PrimitiveType::TriangleStrip);
    EXPECT_EQ(draw.primitiveCount, 2u);
    EXPECT_EQ(draw.Render(gfx::RenderState::SrcBlend), gfx::StateValue(gfx::BlendFactor::SrcAlpha));
    EXPECT_EQ(draw.Render(gfx::RenderState::DestBlend), gfx::StateValue(gfx::BlendFactor::One));
    EXPECT_EQ(draw.Render(gfx::RenderState::DepthEnable), 0u);
    // World: the eye's translation.
    EXPECT_FLOAT_EQ(draw.transforms[static_cast<uint32_t>(gfx::TransformKind::World)].m[3][2], 30.0f);

    // Colour: twice the daylight, clamped, luminance in alpha.
    const uint32_t expected = 153u << 24 | 255u << 16 | 127u << 8 | 51u;
    Vec3 centre;
    const float uv[4][2] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};
    for (uint32_t i = 0; i < 4; ++i) {
        // PackColor doubles each component, clamps it and drops the fraction: 0.5 gives 255, 0.25
        // gives 127 and 0.1 gives 51. Alpha comes from the fourth component, where 0.3 gives 153.
        EXPECT_EQ(draw.VertexUint(i, 12), expected);
        EXPECT_EQ(draw.VertexFloat(i, 16), uv[i][0]);
        EXPECT_EQ(draw.VertexFloat(i, 20), uv[i][1]);
        centre = centre + Vec3(draw.VertexFloat(i, 0), draw.VertexFloat(i, 4), draw.VertexFloat(i, 8)) * 0.25f;
    }
    // Centred 500 along the sun direction, in the plane facing it.
    EXPECT_NEAR(centre.y, 300.0f, 1e-3f);
    // Vertices are relative to the eye, which the world matrix adds, so the eye's position does
    // not show here: 500 * 0.6 = 300 up and 500 * 0.8 = 400 out.
    EXPECT_NEAR(centre.z, 400.0f, 1e-3f);
    for (uint32_t i = 0; i < 4; ++i) {
        const Vec3 corner(draw.VertexFloat(i, 0), draw.VertexFloat(i, 4), draw.VertexFloat(i, 8));
        // An offset at right angles to the sun direction has a zero dot product with it, so all
        // four corners lie in the facing plane.
        EXPECT_NEAR(Dot(corner - centre, sky.direction), 0.0f, 1e-3f);
    }
    // NaN and negative input become 0, 2 is clamped to 255, and 0.25 doubles to 127 in alpha.
    EXPECT_EQ(tlSun::PackColor(Vec4(std::nanf(""), -1.0f, 2.0f, 0.25f)), 127u << 24 | 0u << 16 | 0u << 8 | 255u);
}

TEST_F(SkyBodiesTest, HighlightPassDrawsAColumnOfTenSunsUnlessItIsOutOfView)
{
    FixedSky sky;
    sky.direction = Vec3(0.0f, 0.6f, 0.8f);
    tlSun sun(&sky);
    // The column's spacing equals this half width, so the ten suns overlap, with offsets from -250
    // to 200.
    sun.SetSize(50.0f);
    sun.CreateDeviceObjects(device, scene.get());
    scene->SetFOVAndClipPlanes(70.0f, 1.0f, 20000.0f);
    scene->SetSkyOnlyPass(true);
    scene->LookAt(Vec3(), Vec3(0.0f, 600.0f, 800.0f), 0.0f);
    sun.Render(device, scene.get());
    EXPECT_TRUE(sun.DrewHighlightColumn());
    ASSERT_EQ(log().Draws().size(), 10u);
    for (int i = 0; i < 10; ++i) {
        const gfx::DrawRecord& draw = log().Draws()[static_cast<std::size_t>(i)];
        EXPECT_FLOAT_EQ(draw.transforms[static_cast<uint32_t>(gfx::TransformKind::World)].m[3][1],
                        static_cast<float>(i - 5) * 50.0f);
    }
    EXPECT_EQ(sun.GetHalfWidth(scene.get()), 50.0f); // no water: not under it

    // Looking away or to the side; then down, the view's top edge (35 degrees up) just
    // over the lowest sun's lower edge (10 up at 400 out) and then just under it.
    struct Case {
        Vec3 target;
        bool drawn;
    };
    // The lowest sun's centre is 300 - 250 = 50 up, and its tilted square reaches 50 * 0.8 = 40
    // lower, about 1.4 degrees above the horizon. Looking at (0, -240, 400) is 31 degrees down,
    // which puts the view's top edge at +4 and the sun in view; (0, -300, 400) is 36.9 down, which
    // puts the edge at -1.9 and misses it.
    const Case cases[] = {{Vec3(0.0f, -600.0f, -800.0f), false},
                          {Vec3(1000.0f, 300.0f, 0.0f), false},
                          {Vec3(0.0f, -240.0f, 400.0f), true},
                          {Vec3(0.0f, -300.0f, 400.0f), false}};
    for (const Case& c : cases) {
        // Cleared for each case so that the count covers one render. The drawn flag must also
        // follow the latest render, as the cases turn it on and off again.
        log().Clear();
        scene->LookAt(Vec3(), c.target, 0.0f);
        sun.Render(device, scene.get());
        EXPECT_EQ(sun.DrewHighlightColumn(), c.drawn) << c.target.x << " " << c.target.y << " " << c.target.z;
        EXPECT_EQ(log().Draws().size(), c.drawn ? 10u : 0u);
    }
    scene->SetSkyOnlyPass(false);
}
