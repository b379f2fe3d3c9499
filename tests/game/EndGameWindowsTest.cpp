/*
 * Puts answers to three question windows and reads back what changed in the scene, the rules and
 * the quit request. The end-game and quit windows are answered by clicking a button after layout,
 * while the promotion window gets its command event directly. A promoting pawn's move is held in
 * that window with the scene paused until a piece is chosen; the choice then enters the move in
 * g_chessPosition and, in a network game, sends its text to the peer. Both g_chessPosition and the
 * quit request are global, so they do not belong to any one fixture.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BoardTestSupport.h"
#include "game/EndGameWindow.h"
#include "game/GameWindowTestSupport.h"
#include "game/MyrrowenEditBox.h"
#include "game/PromoteWindow.h"
#include "game/QuitWindow.h"
#include "gui/GUILabel.h"
#include "platform/input/Quit.h"

namespace {

class QuestionWindowsTest : public GameWindowTest {
protected:
    // Hands the new window over to the GUI manager, which owns it from then on, so no test deletes
    // the pointer it gets back.
    template <class T>
    T* Make()
    {
        auto* window = new T(&Scene());
        Scene().GetGUIManager()->AddWindow(window);
        return window;
    }
    // Opens the window and lays it out as drawing does, then clicks the button.
    void Answer(CMyrrowenWindow* window, const char* caption)
    {
        window->Open(&Scene());
        window->ArrangeChildren();
        // The window places its rows first and each row then places its own children, so a button
        // inside a row has its final rectangle before it is clicked.
        for (GUIElement* child : window->Children()) {
            if (auto* row = dynamic_cast<GUIWindow*>(child))
                row->ArrangeChildren();
        }
        GUIElement* button = window->FindByName(caption);
        // A failed ASSERT leaves only this helper, not the test that called it; the checks after
        // the call still run.
        ASSERT_NE(button, nullptr) << caption;
        Click(button);
    }
};

} // namespace

TEST_F(QuestionWindowsTest, TheEndGameWindowTakesItsWidthFromTheQuestionAndStaysCentred)
{
    CMyrrowenEndGame* endGame = Make<CMyrrowenEndGame>();
    // "Quit to Main Menu ?" has 19 characters.
    EXPECT_EQ(endGame->GetQuestionLabel()->W(), 13 * 21);
    // The label is 13 pixels for each character plus two spare ones, 13 * (19 + 2) = 273, and the
    // window adds 50, which gives 323.
    EXPECT_EQ(endGame->W(), 13 * 21 + 50);
    EXPECT_EQ(endGame->X(), 320 - (13 * 21 + 50) / 2);
    EXPECT_EQ(endGame->Y(), 240 - 62);
    EXPECT_EQ(endGame->H(), 125);

    WriteText("Language/Test.txt", "Quit to Main Menu ?=Wirklich zum Hauptmenue zurueckkehren ?\n");
    ASSERT_TRUE(LoadLocalization("Language/Test.txt"));
    // The width is worked out during construction, so this second window has to be built after the
    // translation is loaded. It lives on the stack and is not given to the GUI manager, which
    // would otherwise own it too.
    CMyrrowenEndGame wide(&Scene());
    // The translated question has 39 characters: 13 * 41 + 50 = 583, so the left edge lies at 320
    // - 291 = 29.
    const int32_t width = 13 * (39 + 2) + 50;
    EXPECT_EQ(wide.W(), width);
    EXPECT_EQ(wide.X(), 320 - width / 2);
    EXPECT_EQ(wide.GetQuestionLabel()->GetText(), "Wirklich zum Hauptmenue zurueckkehren ?");

    CMyrrowenQuit* quit = Make<CMyrrowenQuit>();
    EXPECT_EQ(quit->GetRect().x, 320 - 150);
    EXPECT_EQ(quit->GetRect().w, 300);
    EXPECT_EQ(quit->GetQuestionLabel()->W(), 275);
}

TEST_F(QuestionWindowsTest, EndGameNoGoesBackToTheGameMenuStillPaused)
{
    GUIWindow* gameMenu = AddPlainWindow("GameMenu");
    CMyrrowenEndGame* endGame = Make<CMyrrowenEndGame>();
    Scene().Pause();
    Answer(endGame, "No");
    EXPECT_FALSE(endGame->IsVisible());
    EXPECT_TRUE(gameMenu->IsVisible());
    EXPECT_TRUE(Scene().IsPaused());

    // Without the application there is no game to leave: the window closes and says so.
    gameMenu->Close(&Scene());
    // Throws away what was logged so far, so that the count below covers only the answer "Yes".
    NewLog();
    Answer(endGame, "Yes");
    EXPECT_FALSE(endGame->IsVisible());
    // The menu was closed just before, so this shows that "Yes" does not open it again as "No"
    // does.
    EXPECT_FALSE(gameMenu->IsVisible());
    EXPECT_EQ(Count(NewLog(), "\n"), 1u);
}

TEST_F(QuestionWindowsTest, QuitYesExitsAndNoReturnsToTheMainMenu)
{
    GUIWindow* mainMenu = AddPlainWindow("MainMenu");
    CMyrrowenQuit* quit = Make<CMyrrowenQuit>();
    // A request left over from elsewhere in the process would make the check after "No" fail; the
    // call at the end keeps this test's own request from reaching later ones.
    platform::ClearQuitRequest();
    Answer(quit, "No");
    EXPECT_FALSE(quit->IsVisible());
    EXPECT_TRUE(mainMenu->IsVisible());
    EXPECT_FALSE(platform::QuitRequested());

    Answer(quit, "Yes");
    EXPECT_FALSE(quit->IsVisible());
    EXPECT_TRUE(platform::QuitRequested());
    EXPECT_EQ(platform::QuitExitCode(), 0);
    platform::ClearQuitRequest();
}

namespace {

class PromoteWindowTest : public BoardTest {
protected:
    void SetUp() override
    {
        BoardTest::SetUp();
        promote = new CMyrrowenPromote(&Scene());
        Scene().GetGUIManager()->AddWindow(promote);
    }

    // A white pawn on e7 moved by the player to e8, as the board window does: the move
    // waits in the window and the side flag passes to dark.
    CMyrrowenFigure* PawnToLastRank(CMyrrowenBoard* board)
    {
        // Only the two kings and the pawn are on the board and e8 is empty, so the pawn's step
        // forward is a plain promotion without a capture.
        EXPECT_TRUE(g_chessPosition.SetPositionFromFen("k7/4P3/8/8/8/8/8/4K3 w - - 0 1"));
        board->PlaceFiguresFromPosition(&Scene());
        board->SetWhiteToMove(true);
        CMyrrowenFigure* pawn = board->FindFigureAtSquareName("e7");
        EXPECT_NE(pawn, nullptr);
        // File and rank count from zero, so (4, 7) is e8. The call returns true although the move
        // is only waiting for its piece. The checks here are EXPECT because ASSERT cannot be used
        // in a function that returns a value.
        EXPECT_TRUE(board->MoveFigure(pawn, 4, 7, true));
        board->SetWhiteToMove(false);
        return pawn;
    }
    // Goes past the mouse and the window's visibility, so a button's command can also be tried on
    // a window that is already closed.
    void Choose(const char* button)
    {
        GUIEvent event;
        event.sender = promote->FindByName(button);
        event.code = 1;
        ASSERT_NE(event.sender, nullptr) << button;
        promote->OnCommand(&Scene(), event);
    }

    CMyrrowenPromote* promote = nullptr;
    std::vector<std::string> sent;
};

} // namespace

TEST_F(PromoteWindowTest, TheChosenPieceCompletesTheMoveAndANetworkGameSendsIt)
{
    struct Case {
        const char* button;
        int piece;
        // The move with the piece's letter added, n for the knight because k means the king. A
        // network game sends it with "#" in front, as in "#e7e8n".
        const char* text;
        int32_t mode;
    };
    const Case cases[] = {
        {"QUEENPROMOTE", chess::kQueen, "e7e8q", CMyrrowenBoard::kTurnByTurn},
        {"KNIGHTPROMOTE", chess::kKnight, "e7e8n", CMyrrowenBoard::kNetwork},
        {"ROOKPROMOTE", chess::kRook, "e7e8r", CMyrrowenBoard::kSinglePlayer},
        {"BISHOPPROMOTE", chess::kBishop, "e7e8b", CMyrrowenBoard::kNetwork},
        {"KNIGHTPROMOTE", chess::kKnight, "e7e8n", CMyrrowenBoard::kTurnByTurn},
    };
    CMyrrowenBoard* board = MakeBoard();
    // The peer stays linked through all the cases, so an empty list in the other modes shows that
    // the game mode decides whether a move is sent.
    board->SetNetworkPeer(true, [this](const std::string& line) { sent.push_back(line); });
    for (const Case& c : cases) {
        sent.clear();
        board->SetGameMode(c.mode);
        CMyrrowenFigure* pawn = PawnToLastRank(board);
        ASSERT_TRUE(promote->HasPendingMove()) << c.button;
        EXPECT_EQ(promote->GetMoveText(), "e7e8");
        EXPECT_TRUE(promote->IsVisible());
        EXPECT_TRUE(Scene().IsPaused());
        // The flag bits outside the promotion mask, kept to check below that choosing a piece
        // changes none of them.
        const uint8_t upper = promote->GetMove().flags & ~chess::kFlagPromotionMask;

        Choose(c.button);
        EXPECT_FALSE(promote->IsVisible()) << c.button;
        EXPECT_FALSE(Scene().IsPaused()) << c.button;
        EXPECT_FALSE(promote->HasPendingMove());
        // Each pass sets up the position again and so starts with an empty history; the completed
        // promotion is its one entry.
        ASSERT_EQ(g_chessPosition.History().Count(), 1u) << c.button;
        const ChessMove& played = g_chessPosition.History()[0].move;
        EXPECT_EQ(played.Promotion(), c.piece) << c.button;
        EXPECT_EQ(played.flags & ~chess::kFlagPromotionMask, upper) << c.button;
        EXPECT_EQ(g_chessPosition.GetPieceType(4, 7), c.piece) << c.button;
        EXPECT_EQ(pawn->GetSquareName(), "e8");
        if (c.mode == CMyrrowenBoard::kNetwork)
            EXPECT_EQ(sent, std::vector<std::string>{std::string("#") + c.text}) << c.button;
        else
            EXPECT_TRUE(sent.empty()) << c.button;
        FinishOrders(*board);
    }
}

// The game is left while the piece is asked (the board goes with its level, or the game
// is left for the menu): the question goes, and no button can act on the board after.
TEST_F(PromoteWindowTest, LeavingTheGameDropsTheQuestion)
{
    for (const bool boardDeleted : {true, false}) {
        SCOPED_TRACE(boardDeleted ? "board deleted" : "game left");
        CMyrrowenBoard* board = MakeBoard();
        PawnToLastRank(board);
        ASSERT_TRUE(promote->HasPendingMove());
        ASSERT_TRUE(Scene().IsPaused());
        if (boardDeleted) {
            // The order matters: the removal is queued, the flush takes the board out of the
            // level, and only then are removed objects deleted.
            level->QueueRemoval(board, true);
            level->FlushPendingObjects(&Scene());
            level->DeleteRemovedObjects();
        } else {
            promote->LinkBoard(nullptr); // what the return to the main menu does
        }
        EXPECT_FALSE(promote->HasPendingMove());
        EXPECT_FALSE(promote->IsVisible());
        EXPECT_FALSE(Scene().IsPaused());
        // In the first pass the board pointer is already dangling, so a window that still held it
        // would touch freed memory here.
        for (const char* button : {"QUEENPROMOTE", "KNIGHTPROMOTE", "ROOKPROMOTE", "BISHOPPROMOTE"})
            Choose(button);
        EXPECT_EQ(g_chessPosition.History().Count(), 0u);
        // In the second pass the board is still in the level and has to go before the test ends.
        if (!boardDeleted) {
            level->QueueRemoval(board, true);
            level->FlushPendingObjects(&Scene());
            level->DeleteRemovedObjects();
        }
    }
}

TEST_F(PromoteWindowTest, AMoveTextWithoutRoomForTheLetterIsRefused)
{
    CMyrrowenBoard* board = MakeBoard();
    ChessMove move;
    // A four-character move such as "e7e8" grows to five with its piece letter; this text already
    // has six. The refusal must leave neither a waiting move nor any text behind.
    EXPECT_FALSE(promote->SetPendingMove(board, nullptr, "e7e8qq", &move));
    EXPECT_FALSE(promote->HasPendingMove());
    EXPECT_EQ(promote->GetMoveText(), "");
    EXPECT_TRUE(promote->SetPendingMove(board, nullptr, "e7e8", &move));
    EXPECT_TRUE(promote->HasPendingMove());

    // Refused through the board's call: the question goes away and the rules' piece is
    // taken.
    Scene().Pause();
    // Opened and paused by hand, so that the checks below see the refusal close the window and
    // resume the scene rather than find them that way.
    promote->Open(&Scene());
    // The "e7e8" accepted above is still waiting at this point. The refusal has to drop it as
    // well, or the click at the end would find a move to play.
    EXPECT_FALSE(promote->BeginPromotion(board, nullptr, "e7e8e7e8", move));
    EXPECT_FALSE(promote->IsVisible());
    EXPECT_FALSE(Scene().IsPaused());

    // A click with nothing waiting only closes the window.
    promote->Open(&Scene());
    Choose("QUEENPROMOTE");
    EXPECT_FALSE(promote->IsVisible());
    EXPECT_EQ(g_chessPosition.History().Count(), 0u);
}
