// The sky dome on the recording device: time of day, colour passes on the thread, the
// lights it aims, planets, the level's light hook and the script function.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "env/DaylightModel.h"
#include "env/SkyDome.h"
#include "SkyTestSupport.h"

namespace {

namespace gfx = platform::gfx;

class SkyDomeTest : public SkyTest {
protected:
    void SetUp() override
    {
        SkyTest::SetUp();
        sky = std::make_unique<tlSkyDome>();
        sky->SetPassDuration(0);
        ASSERT_TRUE(sky->CreateDeviceObjects(device, scene.get()));
        // The pass started by construction is taken by the first update.
        sky->WaitForPass();
        ASSERT_TRUE(sky->Update(scene.get()));
        ASSERT_EQ(sky->GetPassCount(), 1u);
    }
    void TearDown() override
    {
        sky.reset();
        SkyTest::TearDown();
    }

    // Sets the time and takes the finished pass: the sun stands at hours + one step.
    void SetTimeAndPass(float hours)
    {
        sky->SetTime(hours);
        sky->WaitForPass();
        ASSERT_TRUE(sky->Update(scene.get()));
    }

    static Vec3 Direction(const gfx::Light& light)
    {
        return Vec3(light.direction[0], light.direction[1], light.direction[2]);
    }

    std::unique_ptr<tlSkyDome> sky;
};

} // namespace

TEST(SkyDomeTime, SetTimeWrapsIntoADayAndIgnoresWhatIsNotFinite)
{
    tlSkyDome sky;
    struct Row {
        float hours, base;
    };
    const Row rows[] = {{25.0f, 1.0f}, {-1.0f, 23.0f}, {48.0f, 0.0f}, {-24.0f, 0.0f}, {13.5f, 13.5f},
                        {std::numeric_limits<float>::quiet_NaN(), 13.5f},
                        {std::numeric_limits<float>::infinity(), 13.5f}};
    for (const Row& row : rows) {
        sky.SetTime(row.hours);
        EXPECT_FLOAT_EQ(sky.GetBaseTime(), row.base) << row.hours;
    }
    sky.SetTime(1e30f);
    EXPECT_GE(sky.GetBaseTime(), 0.0f);
    EXPECT_LT(sky.GetBaseTime(), 24.0f);
}

TEST_F(SkyDomeTest, DomeIsOneStripOver2176VerticesAndItsColoursArriveWithAPass)
{
    EXPECT_EQ(sky->GetVertexCount(), 2176u);
    sky->SetTime(12.0f);
    sky->WaitForPass();
    ASSERT_EQ(device->BeginScene(), gfx::kOk);
    log().Clear();
    EXPECT_TRUE(sky->Update(scene.get()));
    sky->Render(device, scene.get());
    device->EndScene();
    ASSERT_GE(log().Draws().size(), 1u);
    const gfx::DrawRecord& dome = log().Draws()[0];
    EXPECT_EQ(dome.type, gfx::PrimitiveType::TriangleStrip);
    EXPECT_EQ(dome.primitiveCount, dome.indices.size() - 2);
    EXPECT_EQ(dome.stride, 16u);
    EXPECT_EQ(dome.Render(gfx::RenderState::DepthEnable), 0u);
    // The zenith at noon: an opaque blue sky in the uploaded buffer.
    const uint32_t zenith = dome.VertexUint(0, 12);
    EXPECT_EQ(zenith, sky->GetColors()[0]);
    EXPECT_GT(zenith & 0xFF, (zenith >> 16) & 0xFF) << std::hex << zenith;
}

TEST_F(SkyDomeTest, EachTimeCallAndItsPassAdvanceOneStep)
{
    const float step = sky->GetTimeStep();
    ASSERT_GT(step, 0.0f);
    SetTimeAndPass(9.0f);
    EXPECT_NEAR(sky->GetBaseTime(), 9.0f + step, 1e-4f);
    for (int i = 0; i < 3; ++i)
        SetTimeAndPass(sky->GetTime()); // the script's "time" with "get_time"
    EXPECT_NEAR(sky->GetBaseTime(), 9.0f + 4.0f * step, 1e-4f);
    EXPECT_NEAR(sky->GetTime(), 9.0f + 4.0f * step, 1e-4f);
    EXPECT_EQ(sky->GetPassCount(), 5u);
    // Without a pass the time stands still.
    sky->Update(scene.get());
    EXPECT_NEAR(sky->GetBaseTime(), 9.0f + 4.0f * step, 1e-4f);
    EXPECT_FALSE(sky->IsPassRunning());
}

TEST_F(SkyDomeTest, LightNeverPointsUpAndFollowsTheSun)
{
    const float step = sky->GetTimeStep();
    for (int hour = 0; hour < 24; ++hour) {
        SetTimeAndPass(static_cast<float>(hour));
        const Vec3 L = Direction(sky->GetSunLight());
        EXPECT_LE(L.y, 0.0f) << hour;
        EXPECT_NEAR(L.Length(), 1.0f, 1e-4f) << hour;
        EXPECT_EQ(L.y, Direction(sky->GetMoonLight()).y);
        // The sun's direction from the sun position of the same time, computed apart.
        const auto [azimuth, zenith] = SunPosition(30.0f, 45.0f, 0, 175, static_cast<float>(hour) + step);
        const Vec3 sun = SunDirection(azimuth, zenith);
        EXPECT_NEAR(sky->GetSunDirection().x, sun.x, 1e-5f) << hour;
        EXPECT_NEAR(L.x, -sun.x, 1e-4f) << hour;
        EXPECT_NEAR(L.y, -std::fabs(sun.y), 1e-4f) << hour;
    }
}

TEST_F(SkyDomeTest, MoonlightOnlyFromPlanetsAboveTheHorizon)
{
    SetTimeAndPass(0.0f); // midnight: the sun is well below the horizon
    const gfx::Light night = sky->GetSunLight();
    int above = 0, below = 0;
    for (int angle = 0; angle < 360; angle += 30) {
        sky->ClearPlanets();
        // Orbit speed 0: the planet stays where it was put.
        sky->AddPlanet(scene.get(), "Moon", 1.0f, 0.0f, static_cast<float>(angle), 0.0f, Vec3(0.0f, 0.0f, 3.0f));
        ASSERT_EQ(sky->GetPlanets().size(), 1u);
        ASSERT_TRUE(sky->Update(scene.get()));
        const gfx::Light& lit = sky->GetSunLight();
        const float added = lit.diffuse.b - night.diffuse.b;
        EXPECT_LE(Direction(lit).y, 0.0f) << angle;
        if (added > 0.0f) {
            ++above;
            // Bluish: blue gains 0.35 where red gains 0.2 (unless clamped at 1).
            EXPECT_NEAR(lit.diffuse.r - night.diffuse.r, added * 0.2f / 0.35f, 1e-4f) << angle;
        } else {
            ++below;
            EXPECT_EQ(lit.diffuse.r, night.diffuse.r) << angle;
            EXPECT_NEAR(Direction(lit).x, Direction(night).x, 1e-6f) << angle;
        }
    }
    EXPECT_GT(above, 2);
    EXPECT_GT(below, 2);

    // The sun at its highest, nearly overhead, leaves almost nothing to the planets.
    float highest = 0.0f, smallest = 10.0f;
    for (float t = 0.0f; t < 24.0f; t += 0.05f) {
        const float zenith = SunPosition(30.0f, 45.0f, 0, 175, t).second;
        if (zenith < smallest) {
            smallest = zenith;
            highest = t;
        }
    }
    ASSERT_LT(smallest, 0.2f);
    sky->ClearPlanets();
    SetTimeAndPass(highest - sky->GetTimeStep());
    const gfx::Light noon = sky->GetSunLight();
    sky->AddPlanet(scene.get(), "Moon", 1.0f, 0.0f, 90.0f, 0.0f, Vec3(0.0f, 0.0f, 1.0f));
    sky->AddPlanet(scene.get(), "Moon", 1.0f, 0.0f, 270.0f, 0.0f, Vec3(0.0f, 0.0f, 1.0f));
    sky->Update(scene.get());
    EXPECT_NEAR(sky->GetSunLight().diffuse.b, noon.diffuse.b, 0.01f);
}

// At night the ground's light points down, but a planet high in the sky is lit by the
// sun below the horizon: the face it turns to the camera is the lit one.
TEST_F(SkyDomeTest, PlanetsAreLitFromWhereTheSunStands)
{
    SetTimeAndPass(0.0f);
    sky->AddPlanet(scene.get(), "Moon", 40.0f, 0.0f, 90.0f, 0.0f, Vec3(0.0f, 0.0f, 1.0f));
    ASSERT_TRUE(sky->Update(scene.get()));
    ASSERT_GT(sky->Render(device, scene.get()), 0);
    gfx::Light light;
    device->GetLight(1, light);
    const Vec3 sun = sky->GetSunDirection();
    ASSERT_LT(sun.y, 0.0f);
    EXPECT_NEAR(Direction(light).y, -sun.y, 1e-5f) << "up from the sun below the horizon";
    EXPECT_NEAR(Direction(light).x, -sun.x, 1e-5f);
    EXPECT_LE(Direction(sky->GetMoonLight()).y, 0.0f) << "the ground's light still points down";
}

TEST_F(SkyDomeTest, PlanetsTakeAnglesInDegreesAndSurviveBrokenValues)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    sky->AddPlanet(scene.get(), "Moon", 2.0f, 450.0f, -90.0f, 0.5f, Vec3(0.0f, 2.0f, 0.0f));
    sky->AddPlanet(scene.get(), "Red", 1.0f, nan, 1e30f, nan, Vec3(0.0f, 0.0f, 0.0f));
    ASSERT_EQ(sky->GetPlanets().size(), 2u);
    const SkyPlanet& moon = sky->GetPlanets()[0];
    EXPECT_EQ(moon.textureName, "Planets\\Moon");
    EXPECT_NEAR(moon.spinSpeed, 3.14159265f / 2.0f, 1e-5f);
    EXPECT_NEAR(moon.orbitAngle, 3.0f * 3.14159265f / 2.0f, 1e-5f);
    EXPECT_FLOAT_EQ(moon.orbitAxis.y, 1.0f);
    const SkyPlanet& red = sky->GetPlanets()[1];
    EXPECT_TRUE(std::isfinite(red.spinSpeed) && std::isfinite(red.orbitAngle) && std::isfinite(red.orbitSpeed));
    EXPECT_FLOAT_EQ(red.orbitAxis.Length(), 1.0f);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(sky->Update(scene.get()));
    for (const SkyPlanet& p : sky->GetPlanets()) {
        EXPECT_GE(p.orbitAngle, 0.0f);
        EXPECT_LT(p.orbitAngle, 2.0f * 3.14159265f);
    }
    const Vec3 L = Direction(sky->GetSunLight());
    EXPECT_TRUE(std::isfinite(L.x) && std::isfinite(L.y) && std::isfinite(L.z));
    // A device reset forgets the planets.
    sky->ReleaseDeviceObjects();
    EXPECT_TRUE(sky->GetPlanets().empty());
}

TEST_F(SkyDomeTest, LevelHookFiltersTheSunLight)
{
    ASSERT_TRUE(scene->LoadEmptyLevel("arena"));
    ASSERT_TRUE(scene->ActivateLevel("arena"));
    // Without the hook the light goes to the device as it is.
    EXPECT_EQ(sky->CallFilterLightHook(scene.get(), device, false), 1);
    gfx::Light given;
    ASSERT_EQ(device->GetLight(0, given), gfx::kOk);
    EXPECT_EQ(given.diffuse.r, sky->GetSunLight().diffuse.r);

    RunLua("function _arena_FilterLight(under, r, g, b) seen = under; return 0.25, 0.5, r + 1 end");
    EXPECT_EQ(sky->CallFilterLightHook(scene.get(), device, true), 1);
    ASSERT_EQ(device->GetLight(0, given), gfx::kOk);
    EXPECT_FLOAT_EQ(given.diffuse.r, 0.25f);
    EXPECT_FLOAT_EQ(given.diffuse.g, 0.5f);
    EXPECT_FLOAT_EQ(given.diffuse.b, sky->GetSunLight().diffuse.r + 1.0f);
    EXPECT_EQ(scene->GetScriptHost()->GetLuaNumber("seen"), 1.0f);
    EXPECT_NE(sky->GetSunLight().diffuse.r, 0.25f); // the dome's own record is unchanged

    // The water's passes: none in the refraction image above water, none in the
    // reflection image under water.
    scene->SetWaterPass(true);
    EXPECT_EQ(sky->CallFilterLightHook(scene.get(), device, false), 0);
    scene->SetWaterPass(false);
    scene->SetReflectionPass(true);
    EXPECT_EQ(sky->CallFilterLightHook(scene.get(), device, true), 0);
    scene->SetReflectionPass(false);
}

TEST_F(SkyDomeTest, ScriptFunction)
{
    RunLua("e = SkyDome('On')\n"
           "a = SkyDome('time', 25)\n"
           "b = SkyDome('planets', 'remove')\n"
           "c = SkyDome('planets', 'ADD', 'Moon', 1, 10, 20, 0.1, 0, 0, 1)\n"
           "d = SkyDome('nonsense')\n"
           "f = SkyDome('disp_off')\n");
    CScriptHost* host = scene->GetScriptHost();
    EXPECT_EQ(host->GetLuaNumber("a"), 1.0f);
    EXPECT_FLOAT_EQ(scene->GetSkyDome()->GetBaseTime(), 1.0f);
    EXPECT_EQ(host->GetLuaNumber("b"), 0.0f);
    EXPECT_EQ(host->GetLuaNumber("c"), 1.0f);
    EXPECT_EQ(scene->GetSkyDome()->GetPlanets().size(), 1u);
    EXPECT_EQ(host->GetLuaNumber("d"), 0.0f);
    EXPECT_EQ(host->GetLuaNumber("e"), 1.0f);
    EXPECT_TRUE(scene->IsSkyDomeEnabled());
    EXPECT_TRUE(scene->GetSkyDome()->IsCreated());
    EXPECT_FALSE(scene->GetSkyDome()->IsRenderable());
    RunLua("g = SkyDome('get_time')");
    EXPECT_FLOAT_EQ(host->GetLuaNumber("g"), scene->GetSkyDome()->GetTime());
}

// The thread is in the middle of a paced pass when the dome goes.
TEST_F(SkyDomeTest, DestroyedWhileItsThreadComputes)
{
    for (int i = 0; i < 3; ++i) {
        auto dome = std::make_unique<tlSkyDome>();
        ASSERT_TRUE(dome->CreateDeviceObjects(device, scene.get()));
        dome->WaitForPass(); // the construction's empty pass
        ASSERT_TRUE(dome->Update(scene.get()));
        dome->SetTime(6.0f + static_cast<float>(i)); // a pass stretched over 2.5 s
        ASSERT_TRUE(dome->IsPassRunning());
        dome->Update(scene.get());
        dome.reset();
    }
}

// A level sets the time right after making the dome, before any frame: the pass begun at
// construction has finished with the old time, and must not stand in for the new one.
TEST_F(SkyTest, ATimeSetBeforeTheFirstFrameGivesThatTimesColours)
{
    std::vector<uint32_t> colours[2];
    for (int run = 0; run < 2; ++run) {
        tlSkyDome sky;
        sky.SetPassDuration(0);
        ASSERT_TRUE(sky.CreateDeviceObjects(device, scene.get()));
        sky.WaitForPass(); // the construction's pass is over
        sky.SetTime(run == 0 ? 12.0f : 18.5f);
        sky.WaitForPass();
        ASSERT_TRUE(sky.Update(scene.get()));
        EXPECT_NEAR(sky.GetBaseTime(), (run == 0 ? 12.0f : 18.5f) + sky.GetTimeStep(), 1e-4f);
        colours[run] = sky.GetColors();
    }
    EXPECT_NE(colours[0], colours[1]); // evening is not noon
}
