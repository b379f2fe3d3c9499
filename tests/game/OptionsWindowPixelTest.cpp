#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "core/ScopedWorkDir.h"
#include "game/MyrrowenEditBox.h"
#include "game/MyrrowenSlider.h"
#include "game/OptionsWindow.h"
#include "gui/GUIImage.h"
#include "gui/GUIManager.h"
#include "platform/gfx/Device.h"
#include "platform/gfx/GlSystem.h"
#include "platform/gfx/ImageFile.h"
#include "platform/input/Quit.h"
#include "scene/Scene.h"
#include "script/Console.h"
#include "script/ScriptHost.h"

namespace {

namespace fs = std::filesystem;
namespace gfx = platform::gfx;

// The options window on a 640 x 480 OpenGL screen with the generated interface art; the
// screenshot is kept in shots/ of the build.
class OptionsWindowPixelTest : public ::testing::Test {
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
    static int Count(const gfx::Image& i, const GUIElement* e, bool (*test)(const gfx::Image&, int, int))
    {
        int n = 0;
        for (int y = e->Y(); y < e->Y() + e->H(); ++y)
            for (int x = e->X(); x < e->X() + e->W(); ++x)
                n += test(i, x, y) ? 1 : 0;
        return n;
    }
    static bool White(const gfx::Image& i, int x, int y)
    {
        return Channel(i, x, y, 0) > 150 && Channel(i, x, y, 1) > 150 && Channel(i, x, y, 2) > 150;
    }

    ScopedWorkDir dir;
    gfx::Ref<gfx::System> system;
    std::unique_ptr<qimScene> scene; // goes before the system
};

} // namespace

TEST_F(OptionsWindowPixelTest, TheOptionsWindowWithItsControls)
{
    CScriptHost* lua = scene->GetScriptHost();
    lua->SetLuaNumber("DETAIL", 1.0f);
    lua->SetLuaNumber("SOUNDVOLUME", 0.5f);
    lua->SetLuaNumber("MUSICVOLUME", 0.0f);
    lua->SetLuaNumber("SPECIALFX", 1.0f);
    auto* options = new CMyrrowenOptions(scene.get());
    scene->GetGUIManager()->AddWindow(options);
    options->Open(scene.get());
    EXPECT_EQ(options->X(), 320 - 200);
    EXPECT_EQ(options->Y(), 240 - 125);
    const gfx::Image image = Shot("options", 0xff507050u);

    // The gold bar along the top edge; the body darkens the clear colour behind it.
    EXPECT_TRUE(Gold(image, options->X() + 200, options->Y() + 4));
    EXPECT_EQ(Channel(image, 20, 20, 1), 0x70);
    EXPECT_LT(Channel(image, options->X() + 300, options->Y() + 60, 1), 0x70);
    // The knobs sit where the script numbers put them: detail at the end, sound in the
    // middle, music at the start.
    struct Knob {
        const char* slider;
        int offset;
    };
    for (const Knob& k : {Knob{"DETAIL", 122}, Knob{"SOUNDVOLUME", 61}, Knob{"MUSICVOLUME", 0}}) {
        CMyrrowenSlider* slider = options->FindSlider(k.slider);
        ASSERT_NE(slider, nullptr) << k.slider;
        EXPECT_EQ(slider->Knob()->X() - slider->X(), k.offset) << k.slider;
        EXPECT_TRUE(Gold(image, slider->Knob()->X() + 3, slider->Y() + 8)) << k.slider;
    }
    // Special effects are checked; the labels and the button carry their text.
    EXPECT_GT(Count(image, options->FindCheckBox("SPECIALFX"), Gold), 12);
    EXPECT_GT(Count(image, options->FindByName("Back"), White), 3);
    GUIElement* title = options->Children().front();
    EXPECT_GT(Count(image, title, White), 8);
}
