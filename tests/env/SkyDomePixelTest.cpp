// The sky dome and the weather drawn by the OpenGL device at noon, at dusk, at night and
// in a storm with rain; the pictures are kept as shots/sky-*.png in the build folder.
// Needs a display.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>

#include "env/DaylightModel.h"
#include "env/SkyDome.h"
#include "env/Weather.h"
#include "platform/gfx/ImageFile.h"
#include "render/DeviceMatrix.h"
#include "support/GlSceneTest.h"
#include "support/Screenshot.h"

namespace {

namespace fs = std::filesystem;
namespace gfx = platform::gfx;

// Mean colour of a picture region, 0..255 per channel.
struct Mean {
    double r = 0, g = 0, b = 0;
    double Brightness() const { return (r + g + b) / 3.0; }
    // How much bluer than red the region is.
    double Blueness() const { return b - r; }
    // The spread between the strongest and the weakest channel.
    double Saturation() const { return std::max({r, g, b}) - std::min({r, g, b}); }
};

class SkyDomePixelTest : public GlSceneTest {
protected:
    static constexpr uint32_t kSize = 256;

    void SetUp() override
    {
        CopyIntoFolder(TORVANE_CONTENT_DIR);
        ASSERT_NO_FATAL_FAILURE(OpenScene(kSize, kSize));
        ASSERT_TRUE(scene->CreateSceneDeviceObjects());
        // The eye at the origin looking along +z and a little up, towards the afternoon sun.
        scene->SetMatrix(1, FromDeviceMatrix(gfx::MatrixLookAtLH({0, 0, 0}, {0.9f, 0.35f, 0.4f}, {0, 1, 0})));
        scene->SetMatrix(3, FromDeviceMatrix(gfx::MatrixPerspectiveFovLH(1.5707964f, 1.0f, 1.0f, 20000.0f)));
        sky = std::make_unique<tlSkyDome>();
        sky->SetPassDuration(0);
        ASSERT_TRUE(sky->CreateDeviceObjects(device, scene.get()));
        sky->WaitForPass();
        sky->Update(scene.get());
    }

    void TearDown() override
    {
        sky.reset();
        GlSceneTest::TearDown();
    }

    // The time of day (hours) at which the sun stands at the zenith angle, in the afternoon.
    static float AfternoonTime(float zenith)
    {
        float best = 0.0f, bestError = 10.0f, highest = 0.0f, smallest = 10.0f;
        for (float t = 0.0f; t < 24.0f; t += 0.01f) {
            const float z = SunPosition(30.0f, 45.0f, 0, 175, t).second;
            if (z < smallest) {
                smallest = z;
                highest = t;
            }
        }
        for (float t = highest; t < highest + 12.0f; t += 0.01f) {
            const float error = std::fabs(SunPosition(30.0f, 45.0f, 0, 175, t).second - zenith);
            if (error < bestError) {
                bestError = error;
                best = t;
            }
        }
        return best;
    }

    // Draws the sky (and the weather when given) at the time of day.
    gfx::Image Draw(float hours, CWeather* weather = nullptr)
    {
        sky->SetTime(hours - sky->GetTimeStep());
        sky->WaitForPass();
        EXPECT_TRUE(sky->Update(scene.get()));
        EXPECT_EQ(device->BeginScene(), gfx::kOk);
        device->Clear(0, nullptr, gfx::kClearTarget | gfx::kClearDepth, 0x00000000u, 1.0f, 0);
        EXPECT_GT(sky->Render(device, scene.get()), 2000);
        if (weather) {
            EXPECT_GT(weather->Render(device, scene.get()), 2000);
            scene->FlushRenderQueue(device);
            scene->ResetRenderQueue();
        }
        EXPECT_EQ(device->EndScene(), gfx::kOk);
        gfx::Image image;
        EXPECT_EQ(gfx::CaptureBackBuffer(*device, image), gfx::kOk);
        return image;
    }

    // The upper part of the picture: sky only, away from the sun's disc.
    static Mean SkyRegion(const gfx::Image& image)
    {
        Mean m;
        int n = 0;
        for (uint32_t y = 0; y < kSize / 2; ++y)
            for (uint32_t x = 0; x < kSize / 3; ++x) {
                const uint32_t argb = image.Argb(x, y);
                m.r += (argb >> 16) & 0xFF;
                m.g += (argb >> 8) & 0xFF;
                m.b += argb & 0xFF;
                ++n;
            }
        m.r /= n;
        m.g /= n;
        m.b /= n;
        return m;
    }

    // Pixels clearly brighter than the four around them at distance 3: point stars.
    static int PointLights(const gfx::Image& image)
    {
        auto lum = [&image](uint32_t x, uint32_t y) {
            const uint32_t c = image.Argb(x, y);
            return static_cast<int>(((c >> 16) & 0xFF) + ((c >> 8) & 0xFF) + (c & 0xFF));
        };
        int count = 0;
        for (uint32_t y = 3; y < kSize / 2; ++y)
            for (uint32_t x = 3; x < kSize - 3; ++x) {
                const int l = lum(x, y);
                if (l > 90 && l > lum(x - 3, y) + 60 && l > lum(x + 3, y) + 60 && l > lum(x, y - 3) + 60 &&
                    l > lum(x, y + 3) + 60)
                    ++count;
            }
        return count;
    }

    static void Save(const gfx::Image& image, const char* name)
    {
        EXPECT_TRUE(SaveScreenshot(image, fs::path(TORVANE_SHOT_DIR) / name)) << name;
    }

    std::unique_ptr<tlSkyDome> sky;
};

} // namespace

TEST_F(SkyDomePixelTest, NoonDuskNightAndStorm)
{
    const float noonTime = AfternoonTime(0.0f);
    const float duskTime = AfternoonTime(1.53f); // the sun a little above the horizon
    const float nightTime = AfternoonTime(2.6f); // far below it

    const gfx::Image noon = Draw(noonTime);
    Save(noon, "sky-noon.png");
    const gfx::Image dusk = Draw(duskTime);
    Save(dusk, "sky-dusk.png");
    const gfx::Image night = Draw(nightTime);
    Save(night, "sky-night.png");

    CWeather weather;
    ASSERT_TRUE(weather.CreateDeviceObjects(device, scene.get()));
    ASSERT_TRUE(weather.SetState(3, 0.0f));
    weather.SetMaxRainDrops(20);
    for (int i = 0; i < 60; ++i)
        weather.Update(scene.get());
    ASSERT_GT(weather.GetRainSheets().size(), 10u);
    const gfx::Image storm = Draw(noonTime, &weather);
    Save(storm, "sky-storm.png");

    const Mean n = SkyRegion(noon), d = SkyRegion(dusk), t = SkyRegion(night), s = SkyRegion(storm);
    // Brightness: noon, then dusk, then night.
    EXPECT_GT(n.Brightness(), d.Brightness()) << n.Brightness() << " " << d.Brightness();
    EXPECT_GT(d.Brightness(), t.Brightness()) << d.Brightness() << " " << t.Brightness();
    EXPECT_LT(t.Brightness(), 20.0);
    // Hue: the noon sky is blue; the dusk sky has turned towards red.
    EXPECT_GT(n.Blueness(), 20.0);
    EXPECT_LT(d.Blueness(), n.Blueness());
    // The storm's clouds darken the noon sky and take its colour.
    EXPECT_LT(s.Brightness(), n.Brightness());
    EXPECT_LT(s.Saturation(), n.Saturation());
    // Stars show at night only.
    EXPECT_GT(PointLights(night), 20);
    EXPECT_EQ(PointLights(noon), 0);
    weather.ReleaseDeviceObjects();
}
