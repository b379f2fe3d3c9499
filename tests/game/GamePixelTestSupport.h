#pragma once
// The game's windows on a 640 x 480 OpenGL screen, in a fresh folder holding the generated
// interface art; each test keeps its screenshots as shots/<name>.tga of the build.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "gui/GUIElement.h"
#include "gui/GUIManager.h"
#include "platform/gfx/Device.h"
#include "platform/gfx/ImageFile.h"
#include "platform/input/Quit.h"
#include "scene/Scene.h"
#include "script/Console.h"
#include "support/GlSceneTest.h"
#include "support/Screenshot.h"

class GamePixelTest : public GlSceneTest {
protected:
    using Image = platform::gfx::Image;

    void SetUp() override
    {
        CopyIntoFolder(TORVANE_CONTENT_DIR);
        ASSERT_NO_FATAL_FAILURE(OpenScene(640, 480, platform::gfx::kPresentIntervalDefault));
        ASSERT_TRUE(scene->CreateDeviceObjects(device, scene.get()));
        ASSERT_TRUE(scene->GetConsole()->BuildFontTexture(device, nullptr, 256, 256));
    }
    void TearDown() override
    {
        GlSceneTest::TearDown();
        platform::ClearQuitRequest();
    }

    // One GUI frame over a clear colour; the back buffer, also written to shots/<name>.tga.
    Image Shot(const char* name, uint32_t clear)
    {
        namespace gfx = platform::gfx;
        scene->GetGUIManager()->Update(scene.get());
        device->Clear(0, nullptr, gfx::kClearTarget, clear, 1.0f, 0);
        device->BeginScene();
        device->SetRenderState(gfx::RenderState::DepthEnable, false);
        scene->GetGUIManager()->Render(device, scene.get());
        device->EndScene();
        Image image;
        EXPECT_EQ(gfx::CaptureBackBuffer(*device, image), gfx::kOk);
        EXPECT_TRUE(SaveScreenshot(image, std::filesystem::path(TORVANE_SHOT_DIR) / (std::string(name) + ".tga")));
        return image;
    }

public:
    // Pixels are bytes b, g, r, a.
    static const uint8_t* Px(const Image& i, int x, int y)
    {
        return i.Pixel(static_cast<uint32_t>(x), static_cast<uint32_t>(y));
    }
    static int R(const Image& i, int x, int y) { return Px(i, x, y)[2]; }
    static int G(const Image& i, int x, int y) { return Px(i, x, y)[1]; }
    static int B(const Image& i, int x, int y) { return Px(i, x, y)[0]; }
    // The frames' and marks' gold, and white text: bright, nearly grey.
    static bool IsGold(const uint8_t* p) { return p[2] > 120 && p[2] > p[1] && p[1] > p[0] + 20; }
    static bool IsWhite(const uint8_t* p) { return p[0] > 150 && p[1] > 150 && p[2] > 150; }
    static bool Gold(const Image& i, int x, int y) { return IsGold(Px(i, x, y)); }
    // Pixels of the rectangle whose bytes pass the test.
    template <class Test>
    static int Count(const Image& i, const GUIRect& r, Test test)
    {
        int n = 0;
        for (int y = r.y; y < r.y + r.h; ++y)
            for (int x = r.x; x < r.x + r.w; ++x)
                n += test(Px(i, x, y)) ? 1 : 0;
        return n;
    }
    template <class Test>
    static int Count(const Image& i, const GUIElement* e, Test test)
    {
        return Count(i, e->GetRect(), test);
    }
};
