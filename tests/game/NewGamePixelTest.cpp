// The new-game window drawn on the OpenGL device with the generated interface art; the
// screenshot goes to shots/new-game.tga of the build.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "core/ScopedWorkDir.h"
#include "game/MyrrowenList.h"
#include "game/MyrrowenSlider.h"
#include "game/NewGameWindow.h"
#include "gui/GUIImage.h"
#include "gui/GUILabel.h"
#include "gui/GUIManager.h"
#include "platform/gfx/Device.h"
#include "platform/gfx/GlSystem.h"
#include "platform/gfx/ImageFile.h"
#include "platform/input/Quit.h"
#include "scene/Scene.h"
#include "script/Console.h"

namespace {

namespace fs = std::filesystem;
namespace gfx = platform::gfx;

class NewGamePixelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::copy(TORVANE_CONTENT_DIR, dir.Path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        system = gfx::CreateGlSystem();
        ASSERT_TRUE(system) << "the OpenGL tests need a display (run them under Xvfb)";
        scene = std::make_unique<qimScene>();
        gfx::PresentParams pp;
        pp.backBufferWidth = 640;
        pp.backBufferHeight = 480;
        pp.backBufferFormat = gfx::Format::A8R8G8B8;
        scene->GetScriptHost()->SetLuaNumber("_VL", 1.0f);
        ASSERT_TRUE(scene->CreateDevice(system.Get(), pp, 0, gfx::kCreateHardwareVertexProcessing));
        ASSERT_TRUE(scene->CreateDeviceObjects(scene->GetDevice(), scene.get()));
        ASSERT_TRUE(scene->GetConsole()->BuildFontTexture(scene->GetDevice(), nullptr, 256, 256));
    }
    void TearDown() override
    {
        scene.reset();
        platform::ClearQuitRequest();
        system = nullptr;
    }

    gfx::Image Shot(const char* name, uint32_t clear)
    {
        gfx::Device* device = scene->GetDevice();
        scene->GetGUIManager()->Update(scene.get());
        device->Clear(0, nullptr, gfx::kClearTarget, clear, 1.0f, 0);
        device->BeginScene();
        device->SetRenderState(gfx::RenderState::DepthEnable, false);
        scene->GetGUIManager()->Render(device, scene.get());
        device->EndScene();
        gfx::Image image;
        EXPECT_EQ(gfx::CaptureBackBuffer(*device, image), gfx::kOk);
        fs::create_directories(TORVANE_SHOT_DIR);
        EXPECT_TRUE(gfx::WriteTga24((fs::path(TORVANE_SHOT_DIR) / (std::string(name) + ".tga")).string(), image));
        return image;
    }
    static int Channel(const gfx::Image& i, int x, int y, int c)
    {
        return i.Pixel(static_cast<uint32_t>(x), static_cast<uint32_t>(y))[c];
    }
    static bool Gold(const gfx::Image& i, int x, int y)
    {
        const int r = Channel(i, x, y, 2), g = Channel(i, x, y, 1), b = Channel(i, x, y, 0);
        return r > 120 && r > g && g > b + 20;
    }
    // Bright, nearly grey pixels (white text) inside an element.
    static int WhitePixels(const gfx::Image& i, const GUIElement* e)
    {
        int n = 0;
        for (int y = e->Y(); y < e->Y() + e->H(); ++y)
            for (int x = e->X(); x < e->X() + e->W(); ++x)
                n += (Channel(i, x, y, 2) > 150 && Channel(i, x, y, 1) > 150 && Channel(i, x, y, 0) > 150) ? 1 : 0;
        return n;
    }

    ScopedWorkDir dir;
    gfx::Ref<gfx::System> system;
    std::unique_ptr<qimScene> scene; // goes before the system
};

} // namespace

TEST_F(NewGamePixelTest, TheWindowWithItsSelectorsSliderAndButtons)
{
    auto* window = new CMyrrowenNewGame(scene.get());
    scene->GetGUIManager()->AddWindow(window);
    window->Open(scene.get());
    const gfx::Image image = Shot("new-game", 0xff405060u);
    const int x = window->X(), y = window->Y();
    EXPECT_EQ(x, 170);
    EXPECT_EQ(y, 155);

    // The frame's gold bar along the top and down both sides; the clear colour outside.
    EXPECT_TRUE(Gold(image, x + 150, y + 4));
    EXPECT_TRUE(Gold(image, x + 4, y + 85));
    EXPECT_TRUE(Gold(image, x + 295, y + 85));
    EXPECT_EQ(Channel(image, 20, 20, 1), 0x50);

    // The selected arena and mode and the buttons' captions are white text.
    CMyrrowenList* arenas = window->GetArenaSelector();
    EXPECT_GT(WhitePixels(image, arenas->GetItem(0)), 8);
    EXPECT_GT(WhitePixels(image, window->GetModeSelector()->GetItem(0)), 8);
    EXPECT_GT(WhitePixels(image, window->FindCommandControl("OK")), 3);
    EXPECT_GT(WhitePixels(image, window->FindCommandControl("Cancel")), 3);
    // Everything stays inside the window.
    for (const GUIElement* e : {static_cast<GUIElement*>(arenas), window->FindCommandControl("Cancel")}) {
        EXPECT_GE(e->X(), x);
        EXPECT_LE(e->X() + e->W(), x + 300);
        EXPECT_LE(e->Y() + e->H(), y + 170);
    }
    // The difficulty knob sits mid-track.
    CMyrrowenSlider* slider = window->GetDifficultySlider();
    EXPECT_EQ(slider->Knob()->X() - slider->X(), 61);
    EXPECT_TRUE(Gold(image, slider->Knob()->X() + 3, slider->Y() + 8));
}
