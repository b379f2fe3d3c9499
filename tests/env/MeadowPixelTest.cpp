// The generated meadow with its flowers, drawn by the scene on the OpenGL device:
// the plants stand out from the grass and sway between two frames. The frames are kept
// as shots/meadow-*.png in the build folder for a look. Needs a display.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/gfx/ImageFile.h"
#include "support/GlSceneTest.h"
#include "support/Screenshot.h"

namespace {

namespace fs = std::filesystem;
namespace gfx = platform::gfx;

class MeadowPixelTest : public GlSceneTest {
protected:
    static constexpr uint32_t kSize = 256;

    void SetUp() override
    {
        CopyIntoFolder(TORVANE_CONTENT_DIR);
        ASSERT_NO_FATAL_FAILURE(OpenScene(kSize, kSize));
        scene->SetProperty("DrawFlowers", "on");
        ASSERT_TRUE(scene->StartLevelLoading(".\\", "meadow.lvl"));
        ASSERT_TRUE(scene->WaitForLevel("meadow.lvl"));
        ASSERT_TRUE(scene->ActivateLevel("meadow.lvl"));
        ASSERT_TRUE(scene->CreateSceneDeviceObjects());
        scene->SetFog(false, 0.0f, 10000.0f, 0.0f, 0.0f, 0.0f, 0.0f);
        scene->SetFOVAndClipPlanes(70.0f, 1.0f, 10000.0f);
        scene->LookAt(Vec3(0.0f, 70.0f, -160.0f), Vec3(0.0f, 0.0f, 0.0f), 0.0f);
    }

    gfx::Image Frame()
    {
        // The scene's own draw: level, objects, then the flowers.
        EXPECT_EQ(device->BeginScene(), gfx::kOk);
        device->Clear(0, nullptr, gfx::kClearTarget | gfx::kClearDepth, 0xFF000000u, 1.0f, 0);
        scene->Render(device, scene.get());
        EXPECT_EQ(device->EndScene(), gfx::kOk);
        gfx::Image image;
        EXPECT_EQ(gfx::CaptureBackBuffer(*device, image), gfx::kOk);
        return image;
    }

    // Dark pixels below the horizon: without a sun the plants are drawn in deep shades
    // over the lit grass.
    static int PlantPixels(const gfx::Image& image)
    {
        int count = 0;
        for (uint32_t y = image.height / 2; y < image.height; ++y) {
            for (uint32_t x = 0; x < image.width; ++x) {
                const uint32_t argb = image.Argb(x, y);
                if (((argb >> 16) & 0xFF) + ((argb >> 8) & 0xFF) + (argb & 0xFF) < 80)
                    ++count;
            }
        }
        return count;
    }

    static int Differing(const gfx::Image& a, const gfx::Image& b)
    {
        int count = 0;
        for (uint32_t y = 0; y < a.height; ++y) {
            for (uint32_t x = 0; x < a.width; ++x)
                count += a.Argb(x, y) != b.Argb(x, y);
        }
        return count;
    }
};

TEST_F(MeadowPixelTest, FlowersStandOnTheGrassAndSway)
{
    scene->Update(scene.get());
    const gfx::Image first = Frame();
    SaveScreenshot(first, fs::path(TORVANE_SHOT_DIR) / "meadow-1.png");
    for (int i = 0; i < 40; ++i) {
        scene->Update(scene.get());
        Frame();
    }
    const gfx::Image later = Frame();
    SaveScreenshot(later, fs::path(TORVANE_SHOT_DIR) / "meadow-2.png");

    EXPECT_GT(PlantPixels(first), 500) << "blades and daisies on the meadow";
    const int moved = Differing(first, later);
    EXPECT_GT(moved, 100) << "the clusters tilt between the frames";
    EXPECT_LT(moved, static_cast<int>(kSize * kSize / 2)) << "only the plants move";
}

} // namespace
