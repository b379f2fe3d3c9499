#include <gtest/gtest.h>

#include "GamePixelTestSupport.h"
#include "chess/ChessPosition.h"
#include "game/EndGameWindow.h"
#include "game/GameStatusWindow.h"
#include "game/MyrrowenPanel.h"
#include "game/PromoteWindow.h"
#include "game/QuitWindow.h"
#include "gui/GUILabel.h"

namespace {

namespace gfx = platform::gfx;

// The status window and the three dialogs; screenshots go to shots/ of the build.
class GameDialogsPixelTest : public GamePixelTest {
protected:
    void SetUp() override
    {
        GamePixelTest::SetUp();
        g_chessPosition.NewGame();
    }
    void TearDown() override
    {
        g_chessPosition.NewGame();
        GamePixelTest::TearDown();
    }

    // The window alone on the screen for one GUI frame; the back buffer, also written to
    // shots/<name>.tga.
    gfx::Image Shot(GUIElement* window, const char* name)
    {
        scene->GetGUIManager()->AddWindow(window);
        window->Open(scene.get());
        gfx::Image image = GamePixelTest::Shot(name, 0xff406040u);
        window->Close(scene.get());
        return image;
    }
    // The frame's gold bar along the top edge and down the left side.
    static void ExpectFrame(const gfx::Image& image, const GUIElement* window)
    {
        EXPECT_TRUE(Gold(image, window->X() + window->W() / 2, window->Y() + 4)) << window->GetName();
        EXPECT_TRUE(Gold(image, window->X() + 4, window->Y() + window->H() / 2)) << window->GetName();
    }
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
    EXPECT_GT(Count(statusShot, clock->GetRect(), IsWhite), 8);
    const GUIElement* row = status->GetMoveList()->Children().front();
    const GUIRect whiteMove{row->X() + 35, row->Y(), 60, 15}, darkMove{row->X() + 96, row->Y(), 60, 15};
    // Light blue and light red, readable on the list's dark backing.
    EXPECT_GT(Count(statusShot, whiteMove, [](const uint8_t* p) { return p[0] > p[1] + 25 && p[0] > p[2] + 40; }), 4);
    EXPECT_GT(Count(statusShot, darkMove, [](const uint8_t* p) { return p[2] > p[1] + 40 && p[2] > p[0] + 40; }), 4);

    auto* endGame = new CMyrrowenEndGame(scene.get());
    const gfx::Image endShot = Shot(endGame, "end-game");
    ExpectFrame(endShot, endGame);
    EXPECT_EQ(endGame->X() + endGame->W() / 2, 320);
    EXPECT_GT(Count(endShot, endGame->GetQuestionLabel()->GetRect(), IsWhite), 20);
    const GUIElement* yes = endGame->FindByName("Yes");
    ASSERT_NE(yes, nullptr);
    EXPECT_GT(Count(endShot, yes->GetRect(), IsWhite), 3);

    auto* quit = new CMyrrowenQuit(scene.get());
    const gfx::Image quitShot = Shot(quit, "quit");
    ExpectFrame(quitShot, quit);
    EXPECT_GT(Count(quitShot, quit->GetQuestionLabel()->GetRect(), IsWhite), 20);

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
