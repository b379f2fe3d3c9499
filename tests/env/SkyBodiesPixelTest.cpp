// The sun, the star dome and a planet drawn on black by the OpenGL device; the picture is
// kept as shots/sky-bodies.png in the build folder. Needs a display.
#include <gtest/gtest.h>

#include <filesystem>

#include "env/Planet.h"
#include "env/StarDome.h"
#include "env/Sun.h"
#include "platform/gfx/ImageFile.h"
#include "render/DeviceMatrix.h"
#include "render/Texture.h"
#include "support/GlSceneTest.h"
#include "support/Screenshot.h"

namespace {

namespace fs = std::filesystem;
namespace gfx = platform::gfx;

class FixedSky : public tlSunSource {
public:
    Vec3 GetSunDirection() const override { return Vec3(0.35f, 0.3f, 1.0f).Normalized(); }
    Vec4 GetDaylightColor() const override { return Vec4(0.5f, 0.42f, 0.3f, 0.5f); }
};

class SkyBodiesPixelTest : public GlSceneTest {
protected:
    static constexpr uint32_t kSize = 256;

    void SetUp() override
    {
        CopyIntoFolder(TORVANE_CONTENT_DIR);
        ASSERT_NO_FATAL_FAILURE(OpenScene(kSize, kSize));
        ASSERT_TRUE(scene->CreateSceneDeviceObjects()); // the streaming buffers
        // Eye at the origin looking along +z, 90 degrees.
        scene->SetMatrix(1, FromDeviceMatrix(gfx::MatrixLookAtLH({0, 0, 0}, {0, 0, 1}, {0, 1, 0})));
        scene->SetMatrix(3, FromDeviceMatrix(gfx::MatrixPerspectiveFovLH(1.5707964f, 1.0f, 1.0f, 5000.0f)));
    }

    // Stars, a planet and the sun over a clear of the given alpha.
    gfx::Image Draw(uint32_t clearColor)
    {
        tlStarDome stars;
        FixedSky sky;
        tlSun sun(&sky);
        tlPlanet planet;
        EXPECT_TRUE(stars.CreateDeviceObjects(device, scene.get()));
        EXPECT_TRUE(sun.CreateDeviceObjects(device, scene.get()));
        EXPECT_NE(sun.GetTexture(), nullptr) << "Textures/Sun from the generated content";
        EXPECT_TRUE(planet.Create(device));
        EXPECT_TRUE(scene->LoadTexture(".\\Textures\\", "Planets\\Moon", 1));

        EXPECT_EQ(device->BeginScene(), gfx::kOk);
        device->Clear(0, nullptr, gfx::kClearTarget | gfx::kClearDepth, clearColor, 1.0f, 0);
        device->SetRenderState(gfx::RenderState::Lighting, false);
        stars.Render(device, scene.get());

        // The planet up and to the left, textured, unlit.
        scene->SetMatrix(0, Matrix4::Translation(-60.0f, 40.0f, 150.0f));
        scene->SetTransforms(device);
        if (qimTexture* moon = scene->FindTexture("Planets\\Moon"))
            moon->SetOnStage(device, 0);
        device->SetTextureStageState(0, gfx::TextureStageState::ColorOp, gfx::TextureOp::SelectArg1);
        device->SetTextureStageState(0, gfx::TextureStageState::ColorArg1, gfx::TextureArg::Texture);
        device->SetTextureStageState(0, gfx::TextureStageState::AlphaOp, gfx::TextureOp::SelectArg1);
        device->SetTextureStageState(0, gfx::TextureStageState::AlphaArg1, gfx::TextureArg::Texture);
        device->SetTextureStageState(1, gfx::TextureStageState::ColorOp, gfx::TextureOp::Disable);
        EXPECT_EQ(planet.Draw(device), 572);

        sun.Render(device, scene.get());
        EXPECT_EQ(device->EndScene(), gfx::kOk);
        gfx::Image image;
        EXPECT_EQ(gfx::CaptureBackBuffer(*device, image), gfx::kOk);
        return image;
    }

    // Pixels in the rectangle brighter than a little above black.
    static int Lit(const gfx::Image& image, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1)
    {
        int count = 0;
        for (uint32_t y = y0; y < y1; ++y)
            for (uint32_t x = x0; x < x1; ++x)
                if ((image.Argb(x, y) & 0xFFFFFF) != 0 && (image.Argb(x, y) & 0xF0F0F0) != 0)
                    ++count;
        return count;
    }
};

} // namespace

TEST_F(SkyBodiesPixelTest, SunStarsAndPlanetOnBlack)
{
    const gfx::Image image = Draw(0x00000000u);
    EXPECT_TRUE(SaveScreenshot(image, fs::path(TORVANE_SHOT_DIR) / "sky-bodies.png"));

    // The sun's centre: direction (0.35, 0.3, 1) projects to about (173, 90); warm white.
    const uint32_t sun = image.Argb(173, 90);
    EXPECT_GT((sun >> 16) & 0xFF, 200u) << std::hex << sun;
    EXPECT_GE((sun >> 16) & 0xFF, (sun >> 8) & 0xFF) << std::hex << sun;
    EXPECT_GT((sun >> 8) & 0xFF, sun & 0xFF) << std::hex << sun;
    // The planet's disc around (77, 94): grey moon surface.
    const uint32_t moon = image.Argb(77, 94);
    EXPECT_GT(moon & 0xFF, 0x40u) << std::hex << moon;
    // Stars above the horizon only.
    EXPECT_GT(Lit(image, 180, 0, kSize, 120), 20);
    EXPECT_EQ(Lit(image, 0, 132, kSize, kSize), 0);
}

// Where the frame's alpha is full (a bright sky) the stars add nothing.
TEST_F(SkyBodiesPixelTest, StarsHideBehindAnOpaqueSky)
{
    const gfx::Image image = Draw(0xFF000000u);
    EXPECT_EQ(Lit(image, 180, 0, kSize, 60), 0);
    EXPECT_EQ(Lit(image, 0, 0, 40, 120), 0);
}

// The generated terminator is an uncompressed DDS the texture loader takes.
TEST_F(SkyBodiesPixelTest, TerminatorTextureLoads)
{
    qimTexture term(".\\textures\\planets\\", "term", 1);
    ASSERT_FALSE(term.IsEmpty());
    ASSERT_TRUE(term.Restore(device));
    EXPECT_EQ(term.GetWidth(), 64u);
    EXPECT_EQ(term.GetLevelDesc().format, gfx::Format::A8R8G8B8);
}
