// The weather on the recording device: state blends and light factors, rain sheets, the
// cloud layers' draws and the script function.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/Random.h"
#include "env/Weather.h"
#include "render/DeviceMatrix.h"
#include "scene/LoadedLevel.h"
#include "SkyTestSupport.h"

namespace {

namespace gfx = platform::gfx;

class WeatherTest : public SkyTest {
protected:
    void SetUp() override
    {
        SkyTest::SetUp();
        scene->SetMatrix(1, FromDeviceMatrix(gfx::MatrixLookAtLH({100, 50, -200}, {100, 50, 0}, {0, 1, 0})));
        ASSERT_TRUE(weather.CreateDeviceObjects(device, scene.get()));
    }
    void TearDown() override
    {
        weather.ReleaseDeviceObjects();
        SkyTest::TearDown();
    }

    // Updates for the given seconds of the scene's frame time (0.05 s a frame).
    void Run(float seconds)
    {
        const int frames = static_cast<int>(std::lround(seconds / scene->GetFrameTime()));
        for (int i = 0; i < frames; ++i)
            weather.Update(scene.get());
    }

    CWeather weather;
};

} // namespace

TEST_F(WeatherTest, CloudyOverFourSecondsDimsTheLightAndRefusesChangesMeanwhile)
{
    ASSERT_FLOAT_EQ(scene->GetFrameTime(), 0.05f);
    EXPECT_TRUE(weather.SetState(1, 4.0f));
    EXPECT_EQ(weather.GetBlendProgress(), 0.0f);
    float last = weather.GetLightFactor();
    EXPECT_EQ(last, 1.0f);
    for (int i = 0; i < 40; ++i) { // two seconds
        weather.Update(scene.get());
        EXPECT_LE(weather.GetLightFactor(), last);
        last = weather.GetLightFactor();
    }
    EXPECT_GT(last, 0.95f);
    EXPECT_LT(last, 1.0f);
    EXPECT_FALSE(weather.SetState(3, 1.0f)); // a storm while it blends
    EXPECT_EQ(weather.GetState(), 1);
    Run(2.2f);
    EXPECT_EQ(weather.GetBlendProgress(), 1.0f);
    EXPECT_FLOAT_EQ(weather.GetLightFactor(), 0.95f);
    EXPECT_TRUE(weather.SetState(3, 1.0f)); // accepted once the blend is over
}

TEST_F(WeatherTest, StateChangesThatNeedNoBlend)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Row {
        int32_t state;
        float duration;
        float factor; // right after the call, before any update
    };
    // Fine while fine; duration 0; and what a script may pass: NaN, negative, infinite.
    const Row rows[] = {{0, 5.0f, 1.0f}, {2, 0.0f, 0.8f}, {3, nan, 0.45f},
                        {1, -2.0f, 0.95f}, {0, inf, 1.0f}, {3, -inf, 0.45f}};
    for (const Row& row : rows) {
        EXPECT_TRUE(weather.SetState(row.state, row.duration)) << row.state << " " << row.duration;
        EXPECT_EQ(weather.GetState(), row.state);
        EXPECT_EQ(weather.GetBlendProgress(), 1.0f) << row.duration;
        EXPECT_FLOAT_EQ(weather.GetLightFactor(), row.factor) << row.duration;
        weather.Update(scene.get());
        EXPECT_FLOAT_EQ(weather.GetLightFactor(), row.factor) << row.duration;
    }
}

TEST_F(WeatherTest, SheetWithoutGroundEnds2500BelowTheCamera)
{
    weather.SetMaxRainDrops(1);
    Run(1.5f); // a fall of 5000 takes a second
    ASSERT_EQ(weather.GetRainSheets().size(), 1u);
    const RainSheet& sheet = weather.GetRainSheets()[0];
    EXPECT_FLOAT_EQ(sheet.ground.y, 50.0f - 2500.0f);
    EXPECT_FLOAT_EQ(sheet.start.y, 50.0f + 2500.0f);
    EXPECT_FLOAT_EQ(sheet.corners[2].position.y, -2450.0f);
    EXPECT_FLOAT_EQ(sheet.corners[3].position.y, -2450.0f);
    EXPECT_FLOAT_EQ(sheet.corners[0].position.y, 2550.0f);
    // The sheet faces the camera (looking along +z): its top edge runs along x.
    EXPECT_NEAR(sheet.corners[1].position.z, sheet.corners[0].position.z, 1e-3f);
    EXPECT_NEAR(std::fabs(sheet.corners[1].position.x - sheet.corners[0].position.x), sheet.width, 1e-2f);
    Vec3 splash;
    EXPECT_TRUE(sheet.GetSplashPoint(splash));
    EXPECT_FLOAT_EQ(splash.y, -2450.0f + 1000.0f);
}

TEST_F(WeatherTest, SheetsStartInARingRoundTheCamera)
{
    SRand15(3); // the sheets' places come from the generator
    weather.SetMaxRainDrops(200);
    Run(4.0f);
    ASSERT_GE(weather.GetRainSheets().size(), 60u);
    const Vec3 eye = scene->GetCameraPosition();
    float nearest = 1e9f, farthest = 0.0f;
    for (const RainSheet& sheet : weather.GetRainSheets()) {
        const float dx = sheet.start.x - eye.x, dz = sheet.start.z - eye.z;
        const float d = std::sqrt(dx * dx + dz * dz);
        nearest = std::min(nearest, d);
        farthest = std::max(farthest, d);
    }
    // None close enough to veil the whole screen, and they still reach out to the far edge.
    EXPECT_GE(nearest, CWeather::kNearestSheet - 0.5f);
    EXPECT_LT(nearest, CWeather::kNearestSheet + 100.0f);
    EXPECT_LE(farthest, CWeather::kFarthestSheet + 0.5f);
    EXPECT_GT(farthest, CWeather::kFarthestSheet - 100.0f);
}

TEST_F(WeatherTest, RainZeroLetsLiveSheetsFinish)
{
    weather.SetMaxRainDrops(3);
    Run(0.15f);
    ASSERT_EQ(weather.GetRainSheets().size(), 3u);
    Run(0.5f);
    EXPECT_EQ(weather.GetRainSheets().size(), 3u); // no more than the largest number
    weather.SetMaxRainDrops(0);
    Run(1.0f);
    EXPECT_EQ(weather.GetRainSheets().size(), 3u); // they live 3 to 6 seconds
    for (const RainSheet& sheet : weather.GetRainSheets()) {
        EXPECT_GE(sheet.life, 3.0f - 1.7f);
        EXPECT_LE(sheet.life, 6.0f);
    }
    Run(7.0f);
    EXPECT_TRUE(weather.GetRainSheets().empty());
}

TEST_F(WeatherTest, LayersDrawOneStripOfIndexCountLessTwoPrimitives)
{
    ASSERT_EQ(device->BeginScene(), gfx::kOk);
    log().Clear();
    EXPECT_EQ(weather.Render(device, scene.get()), 0); // fine: no layer
    EXPECT_TRUE(log().Draws().empty());

    weather.SetState(2, 0.0f);
    const int32_t drawn = weather.Render(device, scene.get());
    ASSERT_EQ(log().Draws().size(), 1u);
    const gfx::DrawRecord& draw = log().Draws()[0];
    EXPECT_EQ(draw.type, gfx::PrimitiveType::TriangleStrip);
    EXPECT_EQ(draw.primitiveCount, draw.indices.size() - 2);
    EXPECT_EQ(drawn, static_cast<int32_t>(draw.primitiveCount));
    EXPECT_EQ(draw.stride, 20u);
    EXPECT_EQ(draw.Render(gfx::RenderState::TextureFactor), 0xFFFFFFFFu);
    EXPECT_EQ(draw.Render(gfx::RenderState::DepthEnable), 0u);

    // A blend draws both layers, cross-faded by the texture factor.
    weather.SetState(3, 4.0f);
    Run(2.0f);
    log().Clear();
    EXPECT_EQ(weather.Render(device, scene.get()), 2 * drawn);
    ASSERT_EQ(log().Draws().size(), 2u);
    const uint32_t fading = log().Draws()[0].Render(gfx::RenderState::TextureFactor) >> 24;
    const uint32_t rising = log().Draws()[1].Render(gfx::RenderState::TextureFactor) >> 24;
    EXPECT_NEAR(static_cast<int>(fading), 127, 4);
    EXPECT_EQ(fading + rising, 254u);
    device->EndScene();

    // Highlight pass: nothing; before the device objects: -1.
    scene->SetSkyOnlyPass(true);
    EXPECT_EQ(weather.Render(device, scene.get()), 0);
    scene->SetSkyOnlyPass(false);
    weather.ReleaseDeviceObjects();
    EXPECT_EQ(weather.Render(device, scene.get()), -1);
    EXPECT_FALSE(weather.Update(scene.get()));
}

TEST_F(WeatherTest, FailedBufferLeavesNothingBehind)
{
    weather.ReleaseDeviceObjects();
    const std::size_t live = log().LiveResourceCount();
    for (uint32_t failing : {1u, 2u}) { // the vertex buffer, the index buffer
        log().FailCreation(failing);
        EXPECT_FALSE(weather.CreateDeviceObjects(device, scene.get())) << failing;
        EXPECT_EQ(log().LiveResourceCount(), live) << failing;
        EXPECT_FALSE(weather.IsCreated());
        EXPECT_EQ(weather.Render(device, scene.get()), -1);
    }
}

TEST_F(WeatherTest, ScriptFunction)
{
    RunLua("none = Weather('storm', 5)");
    EXPECT_EQ(scene->GetScriptHost()->GetLuaNumber("none"), 0.0f); // no level: no weather
    ASSERT_TRUE(scene->LoadEmptyLevel("arena"));
    ASSERT_TRUE(scene->ActivateLevel("arena"));
    ASSERT_NE(scene->GetWeather(), nullptr);
    RunLua("on = Weather('ON')\n"
           "first = Weather('storm', 5)\n"
           "second = Weather('Storm', 5)\n"
           "Weather('rain', 12.9)\n");
    CScriptHost* host = scene->GetScriptHost();
    EXPECT_EQ(host->GetLuaNumber("on"), 0.0f);
    EXPECT_TRUE(scene->IsWeatherEnabled());
    EXPECT_TRUE(scene->GetWeather()->IsCreated()); // switched on after the device objects
    EXPECT_EQ(host->GetLuaNumber("first"), 1.0f);
    EXPECT_EQ(host->GetLuaNumber("second"), 0.0f);
    EXPECT_EQ(scene->GetWeather()->GetMaxRainDrops(), 12);
}
