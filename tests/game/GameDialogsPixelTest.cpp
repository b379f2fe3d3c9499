#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "chess/ChessPosition.h"
#include "core/ScopedWorkDir.h"
#include "game/EndGameWindow.h"
#include "game/GameStatusWindow.h"
#include "game/MyrrowenPanel.h"
#include "game/PromoteWindow.h"
#include "game/QuitWindow.h"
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

// The status window and the three dialogs on a 640 x 480 OpenGL screen with the
// generated interface art; screenshots go to shots/ of the build.
class GameDialogsPixelTest : public ::testing::Test {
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
        g_chessPosition.NewGame();
    }
    void TearDown() override
    {
        g_chessPosition.NewGame();
        scene.reset();
        platform::ClearQuitRequest();
        system = nullptr;
    }

    // The window alone on the screen for one GUI frame; the back buffer, also written to
    // shots/<name>.tga.
    gfx::Image Shot(GUIElement* window, const char* name)
    {
        scene->GetGUIManager()->AddWindow(window);
        window->Open(scene.get());
        gfx::Device* device = scene->GetDevice();
        scene->GetGUIManager()->Update(scene.get());
        device->Clear(0, nullptr, gfx::kClearTarget, 0xff406040u, 1.0f, 0);
        device->BeginScene();
        device->SetRenderState(gfx::RenderState::DepthEnable, false);
        scene->GetGUIManager()->Render(device, scene.get());
        device->EndScene();
        gfx::Image image;
        EXPECT_EQ(gfx::CaptureBackBuffer(*device, image), gfx::kOk);
        fs::create_directories(TORVANE_SHOT_DIR);
        EXPECT_TRUE(gfx::WriteTga24((fs::path(TORVANE_SHOT_DIR) / (std::string(name) + ".tga")).string(), image));
        window->Close(scene.get());
        return image;
    }
    static const uint8_t* Px(const gfx::Image& i, int x, int y)
    {
        return i.Pixel(static_cast<uint32_t>(x), static_cast<uint32_t>(y));
    }
    static bool Gold(const gfx::Image& i, int x, int y)
    {
        const uint8_t* p = Px(i, x, y); // b, g, r
        return p[2] > 120 && p[2] > p[1] && p[1] > p[0] + 20;
    }
    // Pixels in the rectangle that pass the test.
    template <class Test>
    static int Count(const gfx::Image& i, const GUIRect& r, Test test)
    {
        int n = 0;
        for (int y = r.y; y < r.y + r.h; ++y)
            for (int x = r.x; x < r.x + r.w; ++x)
                n += test(Px(i, x, y)) ? 1 : 0;
        return n;
    }
    static bool White(const uint8_t* p) { return p[0] > 150 && p[1] > 150 && p[2] > 150; }
    // The frame's gold bar along the top edge and down the left side.
    static void ExpectFrame(const gfx::Image& image, const GUIElement* window)
    {
        EXPECT_TRUE(Gold(image, window->X() + window->W() / 2, window->Y() + 4)) << window->GetName();
        EXPECT_TRUE(Gold(image, window->X() + 4, window->Y() + window->H() / 2)) << window->GetName();
    }

    ScopedWorkDir dir;
    gfx::Ref<gfx::System> system;
    std::unique_ptr<qimScene> scene; // goes before the system
};

} // namespace

TEST_F(GameDialogsPixelTest, TheStatusWindowAndTheDialogs)
{
    // The status window after five moves, with both clocks.
    for (const char* text : {"e4", "e5", "Nf3", "Nc6", "Bb5"}) {
        ChessMove move;
        ASSERT_TRUE(g_chessPosition.ParseLegalMove(text, move));
        ASSERT_TRUE(g_chessPosition.PlayMove(move));
    }
    auto* status = new CMyrrowenGameStatus(scene.get());
    status->RebuildMoveList(scene.get());
    status->SetClocks(754.0f, 3725.0f);
    const gfx::Image statusShot = Shot(status, "game-status");
    ExpectFrame(statusShot, status);
    EXPECT_EQ(status->GetDarkClockLabel()->GetText(), " 1:02:05");
    // Clock texts and the blue and red moves of the list.
    const GUIElement* clock = status->GetWhiteClockLabel();
    EXPECT_GT(Count(statusShot, clock->GetRect(), White), 8);
    const GUIElement* row = status->GetMoveList()->Children().front();
    const GUIRect whiteMove{row->X() + 35, row->Y(), 60, 15}, darkMove{row->X() + 96, row->Y(), 60, 15};
    EXPECT_GT(Count(statusShot, whiteMove, [](const uint8_t* p) { return p[0] > p[1] + 50 && p[0] > p[2] + 50; }), 4);
    EXPECT_GT(Count(statusShot, darkMove, [](const uint8_t* p) { return p[2] > p[1] + 50 && p[2] > p[0] + 50; }), 4);

    auto* endGame = new CMyrrowenEndGame(scene.get());
    const gfx::Image endShot = Shot(endGame, "end-game");
    ExpectFrame(endShot, endGame);
    EXPECT_EQ(endGame->X() + endGame->W() / 2, 320);
    EXPECT_GT(Count(endShot, endGame->GetQuestionLabel()->GetRect(), White), 20);
    const GUIElement* yes = endGame->FindByName("Yes");
    ASSERT_NE(yes, nullptr);
    EXPECT_GT(Count(endShot, yes->GetRect(), White), 3);

    auto* quit = new CMyrrowenQuit(scene.get());
    const gfx::Image quitShot = Shot(quit, "quit");
    ExpectFrame(quitShot, quit);
    EXPECT_GT(Count(quitShot, quit->GetQuestionLabel()->GetRect(), White), 20);

    auto* promote = new CMyrrowenPromote(scene.get());
    const gfx::Image promoteShot = Shot(promote, "promote");
    ExpectFrame(promoteShot, promote);
    // Each button shows its figure's icon, not a caption.
    for (const char* name : {"QUEENPROMOTE", "KNIGHTPROMOTE", "ROOKPROMOTE", "BISHOPPROMOTE"}) {
        const GUIElement* button = promote->FindByName(name);
        ASSERT_NE(button, nullptr) << name;
        EXPECT_EQ(button->W(), 32);
        const GUIRect inside{button->X() + 2, button->Y() + 2, 28, 28};
        EXPECT_GT(Count(promoteShot, inside, [](const uint8_t* p) { return p[0] + p[1] + p[2] > 240; }), 20) << name;
    }
}
