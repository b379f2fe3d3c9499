#include <gtest/gtest.h>

#include <vector>

#include "GamePixelTestSupport.h"
#include "env/ParticleSystemDesc.h"
#include "game/BoardWindow.h"
#include "game/CapturedWindow.h"
#include "game/ChessBoard.h"
#include "game/ChessFigure.h"
#include "game/MyrrowenGUIFigure.h"
#include "gui/GUIImage.h"
#include "scene/LoadedLevel.h"

namespace {

namespace gfx = platform::gfx;

// The 2D board and the captured list after a few moves of a game; screenshots go to
// shots/ of the build.
class BoardWindowPixelTest : public GamePixelTest {
protected:
    void SetUp() override
    {
        ClearParticleSystemDescCache();
        GamePixelTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(scene->LoadEmptyLevel("arena"));
        ASSERT_TRUE(scene->ActivateLevel("arena"));
        scene->Resume();

        window = new CMyrrowenBoardWindow(scene.get());
        captured = new CMyrrowenCapturedWindow(scene.get());
        scene->GetGUIManager()->AddWindow(captured);
        scene->GetGUIManager()->AddWindow(window);
        LinkBoardAndCapturedWindows(scene.get());
        window->Open(scene.get());
        captured->Open(scene.get());

        CLoadedLevel* level = scene->GetCurrentLevel();
        board = new CMyrrowenBoard(Vec3(), 100.0f);
        board->InitialUpdate(scene.get(), level);
        scene->InsertObject(board, level, true);
        level->FlushPendingObjects(scene.get());
        board->SetGameMode(CMyrrowenBoard::kSinglePlayer);
    }
    void TearDown() override
    {
        scene.reset();
        ClearParticleSystemDescCache();
        GamePixelTest::TearDown();
    }

    // Plays the move in the rules and on the board; a taken figure is taken at once, as
    // its script would after the fight.
    void Play(const char* text)
    {
        const int32_t file = text[2] - 'a', rank = text[3] - '1';
        CMyrrowenFigure* victim = board->FindFigureAt(file, rank);
        ASSERT_TRUE(board->ExecuteMove(nullptr, text, true)) << text;
        if (victim)
            victim->Kill(scene.get());
        board->SetWhiteToMove(!board->IsWhiteToMove());
    }

    gfx::Image Shot(const char* name) { return GamePixelTest::Shot(name, 0xff3c5a46u); }
    static int Brightness(const gfx::Image& i, int x, int y) { return R(i, x, y) + G(i, x, y) + B(i, x, y); }
    // Pixels of the rectangle where one channel clearly leads: blue (white's tint) or red.
    static int Tinted(const gfx::Image& i, const GUIRect& r, bool blue)
    {
        return Count(i, r, [blue](const uint8_t* p) { return blue ? p[0] > p[2] + 50 : p[2] > p[0] + 50; });
    }
    // The screen rectangle of a square as the window shows it.
    GUIRect Square(int file, int rank)
    {
        const GUIRect b = window->GetBoardImage()->GetRect();
        const int c = b.w / 8;
        return {b.x + file * c, b.y + (7 - rank) * c, c, c};
    }

    CMyrrowenBoardWindow* window = nullptr;
    CMyrrowenCapturedWindow* captured = nullptr;
    CMyrrowenBoard* board = nullptr;
};

} // namespace

TEST_F(BoardWindowPixelTest, TheBoardAfterAFewMovesAndTheTakenPawns)
{
    for (const char* move : {"e2e4", "d7d5", "e4d5", "d8d5", "b1c3"})
        Play(move);
    board->RelinkBoardWindow();
    ASSERT_EQ(captured->GetWhiteRow()->Children().size(), 1u);
    ASSERT_EQ(captured->GetDarkRow()->Children().size(), 1u);
    window->Draw(scene->GetDevice(), scene.get(), nullptr); // settles on the screen
    const gfx::Image image = Shot("board-window");

    // Light and dark squares of the empty sixth rank: e6 light, d6 dark.
    const GUIRect light = Square(4, 5), dark = Square(3, 5);
    EXPECT_GT(Brightness(image, light.x + 8, light.y + 8), Brightness(image, dark.x + 8, dark.y + 8) + 90);
    // The dark queen on d5 in red, the white knight on c3 in blue; the empty e2 has neither.
    EXPECT_GT(Tinted(image, Square(3, 4), false), 20);
    EXPECT_GT(Tinted(image, Square(2, 2), true), 20);
    EXPECT_EQ(Tinted(image, Square(4, 1), true) + Tinted(image, Square(4, 1), false), 0);
    // The labels: "a" under the first column, "8" left of the top row.
    int x = 0, y = 0, lit = 0;
    window->FileLabelPosition(0, x, y);
    for (int py = y; py < y + 14; ++py)
        for (int px = x; px < x + 12; ++px)
            lit += Brightness(image, px, py) > 450 ? 1 : 0;
    EXPECT_GT(lit, 3);
    // One taken pawn per row: white's in blue on top, dark's in red below.
    EXPECT_GT(Tinted(image, captured->GetWhiteRow()->Children()[0]->GetRect(), true), 12);
    EXPECT_GT(Tinted(image, captured->GetDarkRow()->Children()[0]->GetRect(), false), 12);
}

TEST_F(BoardWindowPixelTest, TheZoomedBoard)
{
    for (const char* move : {"e2e4", "e7e5", "g1f3"})
        Play(move);
    board->RelinkBoardWindow();
    // The "+" button doubles the board.
    GUIElement* plus = window->GetZoomBox()->Children().front();
    const GUIRect r = plus->GetRect();
    const std::vector<GUIElement*> windows = scene->GetGUIManager()->GetWindows();
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
        if ((*it)->IsVisible() && !(*it)->OnLeftRelease(r.x + 6, r.y + 6))
            break;
    }
    scene->GetGUIManager()->Update(scene.get());
    ASSERT_TRUE(window->IsZoomed());
    const gfx::Image image = Shot("board-window-zoomed");
    EXPECT_EQ(window->X(), 320);
    EXPECT_GT(Tinted(image, Square(5, 2), true), 80); // the knight on f3, 32 pixels wide
    EXPECT_GT(Tinted(image, Square(4, 4), false), 40); // the dark pawn on e5
}
