#include <chrono>
#include <thread>

#include "BoardTestSupport.h"
#include "game/GameMenu.h"

namespace {

class BoardAiTest : public BoardTest {
protected:
    void TearDown() override
    {
        g_chessPosition.Engine().SetClock(nullptr);
        BoardTest::TearDown();
    }

    // The player's e2e4 in single-player mode, through the presentation.
    void PlayersMove(CMyrrowenBoard& board)
    {
        CMyrrowenFigure* pawn = board.FindFigureAtSquareName("e2");
        ASSERT_NE(pawn, nullptr);
        ASSERT_TRUE(board.GetPresenter()->MoveFigureTo(&Scene(), &board, pawn, 4, 3));
    }

    // Whether some dark figure has been given an order.
    static bool DarkFigureMoving(const CMyrrowenBoard& board)
    {
        for (CMyrrowenFigure* figure : board.GetFigureSet(1).all) {
            if (figure->GetMode() == CMyrrowenFigure::kWalking || figure->GetMode() == CMyrrowenFigure::kAttacking)
                return true;
        }
        return false;
    }

    // A search that only a stop can end.
    static void FreezeEngineClock() { g_chessPosition.Engine().SetClock([] { return int64_t{0}; }); }
};

} // namespace

TEST_F(BoardAiTest, TheComputerAnswersOnceThePlayersFiguresRest)
{
    CMyrrowenBoard* board = MakeBoard(CMyrrowenBoard::kSinglePlayer);
    PlayersMove(*board);
    EXPECT_FALSE(board->IsWhiteToMove());
    EXPECT_TRUE(board->IsAiRequestArmed());
    EXPECT_EQ(GetAiMoveDoneBoard(), board);

    // While the pawn walks, the worker is not woken.
    for (int i = 0; i < 5; ++i)
        board->Update(&Scene());
    EXPECT_TRUE(board->IsAiRequestArmed());
    EXPECT_FALSE(board->IsAiBusy());
    EXPECT_EQ(g_chessPosition.History().Count(), 1u);

    FinishOrders(*board);
    board->Update(&Scene());
    EXPECT_FALSE(board->IsAiRequestArmed());
    EXPECT_TRUE(board->IsAiBusy());
    EXPECT_FALSE(board->AreFiguresIdle());

    // The move is played by the frame that finds it ready, and white has the turn again.
    ASSERT_TRUE(RunFramesUntil(*board, [&] { return DarkFigureMoving(*board); }));
    EXPECT_FALSE(board->IsAiMoveReady());
    EXPECT_TRUE(board->IsWhiteToMove());
    EXPECT_EQ(g_chessPosition.History().Count(), 2u);
    EXPECT_EQ(g_chessPosition.SideToMove(), 0);
}

TEST_F(BoardAiTest, TwoPlayerModesNeverWakeTheWorker)
{
    for (int32_t mode : {CMyrrowenBoard::kTurnByTurn, CMyrrowenBoard::kNetwork}) {
        CMyrrowenBoard* board = MakeBoard(mode);
        board->RequestAiMove(1, nullptr);
        for (int i = 0; i < 5; ++i)
            board->Update(&Scene());
        EXPECT_FALSE(board->IsAiBusy());
        EXPECT_TRUE(board->IsAiRequestArmed());
        Scene().RemoveObject(board, level, 0);
        level->FlushPendingObjects(&Scene());
        level->DeleteRemovedObjects();
    }
}

TEST_F(BoardAiTest, ANewGameDuringTheSearchDropsTheLateMove)
{
    CMyrrowenBoard* board = MakeBoard(CMyrrowenBoard::kSinglePlayer);
    FreezeEngineClock();
    PlayersMove(*board);
    FinishOrders(*board);
    board->Update(&Scene());
    ASSERT_TRUE(board->IsAiBusy());
    // Past the worker's pause, so the search runs (either way the request must go).
    std::this_thread::sleep_for(std::chrono::milliseconds(CMyrrowenBoard::kAiDelayMs + 200));

    board->ResetFigures();
    EXPECT_FALSE(board->IsAiBusy());
    EXPECT_FALSE(board->IsAiMoveReady());
    EXPECT_FALSE(board->IsAiRequestArmed());
    EXPECT_FALSE(g_chessPosition.Engine().IsStopRequested());
    EXPECT_EQ(g_chessPosition.History().Count(), 0u);
    for (int i = 0; i < 10; ++i)
        board->Update(&Scene());
    EXPECT_FALSE(DarkFigureMoving(*board));
    EXPECT_TRUE(board->IsWhiteToMove());
    EXPECT_EQ(g_chessPosition.History().Count(), 0u);

    // A withdrawn request during the pause goes the same way.
    PlayersMove(*board);
    FinishOrders(*board);
    board->Update(&Scene());
    ASSERT_TRUE(board->IsAiBusy());
    board->PlaceFiguresFromPosition(&Scene());
    EXPECT_FALSE(board->IsAiBusy());
    EXPECT_FALSE(board->IsAiMoveReady());
}

TEST_F(BoardAiTest, ABoardDestroyedDuringTheSearchEndsItsWorker)
{
    CMyrrowenBoard* board = MakeBoard(CMyrrowenBoard::kSinglePlayer);
    FreezeEngineClock();
    PlayersMove(*board);
    FinishOrders(*board);
    board->Update(&Scene());
    ASSERT_TRUE(board->IsAiBusy());
    std::this_thread::sleep_for(std::chrono::milliseconds(CMyrrowenBoard::kAiDelayMs + 200));

    RecordingBoardWindow* window = AddWindow("ChessBoard");
    window->LinkBoard(board);
    Scene().RemoveObject(board, level, 0);
    level->FlushPendingObjects(&Scene());
    level->DeleteRemovedObjects(); // joins the worker
    EXPECT_EQ(GetAiMoveDoneBoard(), nullptr);
    EXPECT_EQ(window->linked, nullptr);
    EXPECT_FALSE(g_chessPosition.Engine().IsStopRequested());
    // The completion callback of a board that has gone does nothing.
    OnAiMoveDone(nullptr, 0, 0);
}

// The in-game menu's difficulty moved while the computer thinks: that search keeps its
// skill, and the next one gets the new skill, whether or not the menu is still open.
TEST_F(BoardAiTest, ASkillChosenDuringTheSearchReachesTheNextOneAfterTheMenuCloses)
{
    auto* menu = new CMyrrowenGameMenu(&Scene());
    Scene().GetGUIManager()->AddWindow(menu);
    CMyrrowenBoard* board = MakeBoard(CMyrrowenBoard::kSinglePlayer);
    menu->LinkBoard(board);
    g_chessPosition.SetEngineSkill(4);
    PlayersMove(*board);
    FinishOrders(*board);
    board->Update(&Scene());
    ASSERT_TRUE(board->IsAiBusy());
    menu->Open(&Scene());
    menu->SetDifficulty(1.0f); // skill 0
    menu->Update(&Scene());
    menu->Close(&Scene());
    ASSERT_TRUE(RunFramesUntil(*board, [&] { return !board->IsAiBusy(); }));
    EXPECT_EQ(g_chessPosition.Engine().Settings().skill, 4); // the search kept its own
    menu->Update(&Scene()); // the menu's frame, closed
    EXPECT_EQ(g_chessPosition.Engine().Settings().skill, 0);
}
