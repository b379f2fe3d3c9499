/*
 * Checks how submitted lights reach the device: RenderLights skips those outside the frustum or
 * too far from the given point, fades the rest with distance and packs them into device indices
 * from 1 upwards, leaving index 0 alone. The submitted list is emptied by that call, so lights
 * have to be submitted again for each frame. Light records are separate: they are numbered while
 * an allocation window is open, FinishAllocation closes it, and ReleaseDeviceObjects opens it
 * again from 0.
 */
#include "render/LightManager.h"

#include <cmath>

#include "render/Frustum.h"
#include "render/RenderTestSupport.h"

namespace {

class LightManagerTest : public SceneDeviceTest {
protected:
    void SetUp() override
    {
        // This override replaces the base version, so the base fixture is prepared only if it is
        // called here.
        SceneDeviceTest::SetUp();
        // Everything ahead of the camera at the origin, up to 20000 units away.
        frustum.SetPlane(CFrustum::kNear, {0, 0, 1, 0});
        // The planes lie far beyond the 4000 units at which lights fade out, so the distance cases
        // are not decided by the frustum.
        frustum.SetPlane(CFrustum::kFar, {0, 0, -1, 20000});
        frustum.SetPlane(CFrustum::kLeft, {1, 0, 0, 20000});
        frustum.SetPlane(CFrustum::kRight, {-1, 0, 0, 20000});
        frustum.SetPlane(CFrustum::kTop, {0, -1, 0, 20000});
        frustum.SetPlane(CFrustum::kBottom, {0, 1, 0, 20000});
    }

    static gfx::Light PointLight(float z, float range = 10.0f)
    {
        gfx::Light light;
        light.type = gfx::LightType::Point;
        // The light sits straight ahead on the z axis, so its distance from the origin is simply
        // z.
        light.position[2] = z;
        light.range = range;
        // Unequal channels and alphas below 1 make it visible which values the fade scales.
        light.diffuse = {1.0f, 0.8f, 0.6f, 0.5f};
        light.ambient = {1.0f, 1.0f, 1.0f, 0.25f};
        light.specular = {0.0f, 0.0f, 0.0f, 0.0f};
        light.attenuation0 = 1.0f;
        return light;
    }

    // Reads back what the device holds at the index, which also shows which light went into which
    // slot.
    gfx::Light DeviceLight(uint32_t index)
    {
        gfx::Light light;
        device->GetLight(index, light);
        return light;
    }

    std::vector<std::string> EnableCalls() { return log().CallTexts("LightEnable"); }

    CFrustum frustum;
    CLightManager lights;
};

// A limit of 8 covers indices 0 to 7, and index 0 is not used, so seven of the ten lights get a
// slot. The first submitted goes to index 1, and the last three are dropped.
TEST_F(LightManagerTest, LightsBeyondTheDevicesEightAreDropped)
{
    for (int i = 0; i < 10; ++i)
        lights.SubmitLight(PointLight(100.0f + 100.0f * static_cast<float>(i)));
    EXPECT_EQ(lights.RenderLights(device.Get(), frustum, Vec3(), 8), 0);
    EXPECT_EQ(log().CountCalls("SetLight"), 7u);
    for (uint32_t index = 1; index <= 7; ++index)
        EXPECT_FLOAT_EQ(DeviceLight(index).position[2], 100.0f * static_cast<float>(index)) << index;
    EXPECT_EQ(EnableCalls(), (std::vector<std::string>{"LightEnable(1, true)", "LightEnable(2, true)",
                                                       "LightEnable(3, true)", "LightEnable(4, true)",
                                                       "LightEnable(5, true)", "LightEnable(6, true)",
                                                       "LightEnable(7, true)"}));
    // The dropped lights are gone as well; they do not wait for the next frame.
    EXPECT_EQ(lights.GetSubmittedCount(), 0u);
}

TEST_F(LightManagerTest, SelectionByFrustumAndDistance)
{
    lights.SubmitLight(PointLight(-500.0f)); // behind the camera: outside
    lights.SubmitLight(PointLight(2000.0f)); // half strength
    lights.SubmitLight(PointLight(3999.0f)); // nearly black
    lights.SubmitLight(PointLight(4000.0f)); // already too far
    lights.SubmitLight(PointLight(4001.0f));
    lights.RenderLights(device.Get(), frustum, Vec3(), 8);

    // The expected strengths fit 1 - distance / 4000: 0.5 at 2000, 0.00025 at 3999 and 0 at 4000,
    // where the light is no longer sent.
    ASSERT_EQ(log().CountCalls("SetLight"), 2u);
    const gfx::Light half = DeviceLight(1);
    EXPECT_FLOAT_EQ(half.position[2], 2000.0f);
    EXPECT_NEAR(half.diffuse.r, 0.5f, 1e-6f);
    EXPECT_NEAR(half.diffuse.g, 0.4f, 1e-6f);
    EXPECT_NEAR(half.ambient.b, 0.5f, 1e-6f);
    EXPECT_EQ(half.diffuse.a, 0.5f); // alpha is not faded
    EXPECT_EQ(half.ambient.a, 0.25f);
    EXPECT_EQ(half.attenuation0, 1.0f);
    // Rejected lights leave no gap: the third one submitted takes index 2.
    const gfx::Light dim = DeviceLight(2);
    EXPECT_FLOAT_EQ(dim.position[2], 3999.0f);
    EXPECT_LT(dim.diffuse.r, 0.001f);
    EXPECT_GT(dim.diffuse.r, 0.0f);
    // Indices 3 to 7 are switched off so no light of the previous frame survives.
    EXPECT_EQ(EnableCalls(), (std::vector<std::string>{"LightEnable(1, true)", "LightEnable(2, true)",
                                                       "LightEnable(3, false)", "LightEnable(4, false)",
                                                       "LightEnable(5, false)", "LightEnable(6, false)",
                                                       "LightEnable(7, false)"}));
}

TEST_F(LightManagerTest, AFrameWithoutLightsSwitchesEveryIndexButZeroOff)
{
    device->LightEnable(0, true);
    // Clearing the log hides the test's own call for index 0, so any call by RenderLights for that
    // index would stand out.
    log().Clear();
    lights.RenderLights(device.Get(), frustum, Vec3(), 8);
    EXPECT_EQ(EnableCalls(), (std::vector<std::string>{"LightEnable(1, false)", "LightEnable(2, false)",
                                                       "LightEnable(3, false)", "LightEnable(4, false)",
                                                       "LightEnable(5, false)", "LightEnable(6, false)",
                                                       "LightEnable(7, false)"}));
}

TEST_F(LightManagerTest, LightsAreForgottenAfterEachFrame)
{
    lights.SubmitLight(PointLight(100.0f));
    lights.RenderLights(device.Get(), frustum, Vec3(), 8);
    // Index 1 is still enabled on the device from the first frame, so the empty second frame must
    // switch it off.
    log().Clear();
    lights.RenderLights(device.Get(), frustum, Vec3(), 8);
    EXPECT_EQ(log().CountCalls("SetLight"), 0u);
    EXPECT_TRUE(log().HasCall("LightEnable(1, false)"));
}

TEST_F(LightManagerTest, AllocationWindowAndReport)
{
    struct Case {
        int records;
        const char* report;
    } cases[] = {
        {0, "There is no lights were allocated by objects\n"},
        {1, "There is [1] light were allocated by objects\n"},
        {3, "There are [3] lights were allocated by objects\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.records);
        // One manager serves all the cases, so each round has to reopen the window before
        // numbering can start at 0.
        EXPECT_TRUE(lights.ReleaseDeviceObjects());
        for (int i = 0; i < c.records; ++i)
            EXPECT_EQ(lights.AllocLightRecord(), i);
        // Reading the log here discards earlier text, so the next read returns only what
        // FinishAllocation wrote.
        NewLog();
        lights.FinishAllocation(scene.get());
        EXPECT_EQ(NewLog(), std::string("Light manager successfully initialized\n") + c.report);
        // Once the window is closed, a request gets -1 and no number.
        EXPECT_EQ(lights.AllocLightRecord(), -1);
        EXPECT_EQ(lights.GetAllocationState(), -1);
    }
    // Records stay through a release; numbering starts again.
    EXPECT_TRUE(lights.ReleaseDeviceObjects());
    // The rounds asked for 0, 1 and 3 records, four in total; a size of 3 shows that existing
    // records are reused when numbering restarts.
    EXPECT_EQ(lights.GetLightRecords().size(), 3u);
    EXPECT_EQ(lights.GetLightRecords()[2].lightId, 2);
    EXPECT_EQ(lights.AllocLightRecord(), 0);
}

TEST_F(LightManagerTest, DeviceObjectsNeedACurrentLevel)
{
    EXPECT_FALSE(lights.CreateDeviceObjects(device.Get(), scene.get()));
    // The refused call leaves the allocation state at 0, so creation can be tried again once a
    // level is active.
    EXPECT_EQ(lights.GetAllocationState(), 0);
    scene->LoadEmptyLevel("lit");
    scene->ActivateLevel("lit");
    EXPECT_TRUE(lights.CreateDeviceObjects(device.Get(), scene.get()));
}

TEST_F(LightManagerTest, EntityLightsOff)
{
    EXPECT_TRUE(lights.DisableEntityLights(device.Get()));
    EXPECT_EQ(RenderState(gfx::RenderState::Lighting), 0u);
    // The range differs from the one RenderLights uses: it starts at 3 and includes 8, while
    // indices 1 and 2 keep their setting.
    EXPECT_EQ(EnableCalls(), (std::vector<std::string>{"LightEnable(3, false)", "LightEnable(4, false)",
                                                       "LightEnable(5, false)", "LightEnable(6, false)",
                                                       "LightEnable(7, false)", "LightEnable(8, false)"}));
}

} // namespace
