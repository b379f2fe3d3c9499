// The save, overwrite and load windows drawn on a 640 x 480 OpenGL screen with the
// generated interface art; the screenshots go to shots/ of the build.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "core/ScopedWorkDir.h"
#include "game/LoadGameWindow.h"
#include "game/MyrrowenEditBox.h"
#include "game/MyrrowenPanel.h"
#include "game/OverwriteWindow.h"
#include "game/SaveGameWindow.h"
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

class SaveLoadWindowPixelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::copy(TORVANE_CONTENT_DIR, dir.Path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        fs::create_directories(dir.Path() / "Saved Games");
        for (const char* name : {"Before the storm", "Cave opening", "game.old"})
            std::ofstream(dir.Path() / "Saved Games" / (std::string(name) + ".pgn")) << "[Arena \"cave\"]\n";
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

    gfx::Image Shot(const char* name)
    {
        gfx::Device* device = scene->GetDevice();
        scene->GetGUIManager()->Update(scene.get());
        device->Clear(0, nullptr, gfx::kClearTarget, 0xff405060u, 1.0f, 0);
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
    static bool Bright(const gfx::Image& i, int x, int y)
    {
        const uint8_t* p = i.Pixel(static_cast<uint32_t>(x), static_cast<uint32_t>(y));
        return p[0] > 110 && p[1] > 110 && p[2] > 110;
    }
    static int BrightPixels(const gfx::Image& i, const GUIElement* e)
    {
        int n = 0;
        for (int y = e->Y(); y < e->Y() + e->H(); ++y)
            for (int x = e->X(); x < e->X() + e->W(); ++x)
                n += Bright(i, x, y) ? 1 : 0;
        return n;
    }
    // The body darkens the clear colour behind it.
    static bool Darkened(const gfx::Image& i, int x, int y)
    {
        return i.Pixel(static_cast<uint32_t>(x), static_cast<uint32_t>(y))[1] < 0x50;
    }

    ScopedWorkDir dir;
    gfx::Ref<gfx::System> system;
    std::unique_ptr<qimScene> scene;
};

} // namespace

TEST_F(SaveLoadWindowPixelTest, TheSaveWindowWithTheNewSlotInEditing)
{
    auto* save = new CMyrrowenSaveGame(scene.get());
    scene->GetGUIManager()->AddWindow(save);
    save->RefreshSlots();
    save->Open(scene.get());
    ASSERT_EQ(save->GetSlots().size(), 4u);
    const gfx::Image image = Shot("save-game");
    EXPECT_TRUE(Darkened(image, save->X() + 150, save->Y() + save->H() / 2));
    EXPECT_FALSE(Darkened(image, 10, 10));
    // Each slot shows its name.
    for (CMyrrowenEditBox* slot : save->GetSlots())
        EXPECT_GT(BrightPixels(image, slot), 10) << slot->GetCaption();
    EXPECT_GT(BrightPixels(image, save->FindCommandControl("Save")), 10);
}

TEST_F(SaveLoadWindowPixelTest, TheOverwriteQuestion)
{
    auto* save = new CMyrrowenSaveGame(scene.get());
    scene->GetGUIManager()->AddWindow(save);
    save->RefreshSlots();
    ASSERT_TRUE(save->SaveAs(scene.get(), "Cave opening"));
    auto* overwrite = dynamic_cast<CMyrrowenOverwrite*>(scene->GetGUIManager()->FindWindowByName("Overwrite"));
    ASSERT_NE(overwrite, nullptr);
    const gfx::Image image = Shot("overwrite");
    EXPECT_GT(BrightPixels(image, overwrite->GetQuestionLabel()), 40);
    EXPECT_GT(overwrite->GetQuestionLabel()->H(), 20); // wrapped to two lines
    EXPECT_GT(BrightPixels(image, overwrite->FindCommandControl("Yes")), 5);
}

TEST_F(SaveLoadWindowPixelTest, TheLoadWindowWithAChosenSlot)
{
    auto* load = new CMyrrowenLoadGame(scene.get());
    scene->GetGUIManager()->AddWindow(load);
    load->RefreshSlots();
    load->Open(scene.get());
    ASSERT_EQ(load->GetSlots().size(), 3u);
    load->GetSlots()[1]->SetPressed(true);
    const gfx::Image image = Shot("load-game");
    for (CMyrrowenEditBox* slot : load->GetSlots())
        EXPECT_GT(BrightPixels(image, slot), 10) << slot->GetCaption();
    EXPECT_GT(BrightPixels(image, load->FindCommandControl("Load")), 10);
}
