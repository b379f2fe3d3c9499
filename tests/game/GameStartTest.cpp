// The start of a game and the straight start on a headless scene: the arena made, the
// switch after the start delay, the boards set up in the frame after; listed moves
// played as a peer's, a refused one ending the start with its reason.
#include <gtest/gtest.h>

#include "chess/ChessPosition.h"
#include "chess/Search.h"
#include "game/ChessBoard.h"
#include "game/ChessFigure.h"
#include "game/GameStart.h"
#include "game/QuickStart.h"
#include "scene/LoadedLevel.h"
#include "scene/ObjectRegistry.h"
#include "scene/SceneTestSupport.h"

namespace {

class GameStartTest : public SceneTest {
protected:
    void TearDown() override { DropScene(); }

    // What the arena's level script does when the switch runs it.
    CMyrrowenBoard* SwitchAndMakeBoard(const char* level)
    {
        EXPECT_TRUE(Scene().ActivateLevel(level));
        CLoadedLevel* current = Scene().GetCurrentLevel();
        auto* board = new CMyrrowenBoard(Vec3(), 100.0f);
        board->InitialUpdate(&Scene(), current);
        Scene().InsertObject(board, current, true);
        current->FlushPendingObjects(&Scene());
        return board;
    }

    // Frames of the start until the switch is asked for; false when it never is.
    bool RunUntilSwitch(const std::function<void()>& frame)
    {
        for (int i = 0; i < 100; ++i) {
            frame();
            if (Scene().GetPendingSwitch())
                return true;
        }
        return false;
    }

    std::string Log() { return Dir().Read("log.txt"); }
};

} // namespace

TEST_F(GameStartTest, MovesAndSidesFromText)
{
    EXPECT_TRUE(IsLongAlgebraicMove("e2e4"));
    EXPECT_TRUE(IsLongAlgebraicMove("a7a8n"));
    for (const char* text : {"", "e2", "e2e", "e2e4e5", "e2e4k", "E2E4", "i2i4", "e0e4", "e2-e4", "Nf3"})
        EXPECT_FALSE(IsLongAlgebraicMove(text)) << text;

    std::vector<std::string> moves;
    std::string error;
    EXPECT_TRUE(SplitMoveList("  f2f3 e7e5,g2g4\td8h4 ", moves, error));
    EXPECT_EQ(moves, (std::vector<std::string>{"f2f3", "e7e5", "g2g4", "d8h4"}));
    EXPECT_TRUE(SplitMoveList("", moves, error));
    EXPECT_TRUE(moves.empty());
    EXPECT_FALSE(SplitMoveList("e2e4 e4", moves, error));
    EXPECT_NE(error.find("\"e4\""), std::string::npos) << error;

    EXPECT_EQ(GameModeForSides(false, true), CMyrrowenBoard::kSinglePlayer);
    EXPECT_EQ(GameModeForSides(true, true), CMyrrowenBoard::kAutomatic);
    EXPECT_EQ(GameModeForSides(false, false), CMyrrowenBoard::kTurnByTurn);
    EXPECT_EQ(GameModeForSides(true, false), -1);
}

TEST_F(GameStartTest, TheArenaIsMadeAtOnceAndItsBoardsAreSetUpAfterTheSwitch)
{
    Scene().Pause();
    CGameStart start;
    std::vector<CMyrrowenBoard*> ready;
    start.SetBoardReady([&](qimScene*, CMyrrowenBoard* board) { ready.push_back(board); });
    CGameStart::Request request;
    request.level = "sands";
    request.mode = CMyrrowenBoard::kAutomatic;
    request.skill = 7;
    ASSERT_TRUE(start.PrepareStart(&Scene(), request));
    EXPECT_EQ(Scene().GetLevelState("sands"), 1);
    EXPECT_TRUE(start.IsPending());
    // One start at a time.
    EXPECT_FALSE(start.PrepareStart(&Scene(), request));

    // The switch waits out the start delay (0.5 s of frame time).
    int frames = 0;
    ASSERT_TRUE(RunUntilSwitch([&] {
        start.Update(&Scene());
        ++frames;
    }));
    EXPECT_GE(frames, static_cast<int>(CGameStart::kStartDelay / Scene().GetFrameTime()));
    EXPECT_EQ(*Scene().GetPendingSwitch(), "sands");
    EXPECT_FALSE(Scene().IsPaused());
    EXPECT_TRUE(start.IsLevelStarted());
    EXPECT_TRUE(ready.empty());

    CMyrrowenBoard* board = SwitchAndMakeBoard("sands");
    board->SetWhiteToMove(false);
    start.Update(&Scene());
    ASSERT_EQ(ready.size(), 1u);
    EXPECT_EQ(ready[0], board);
    EXPECT_TRUE(start.IsComplete());
    EXPECT_EQ(start.GetBoards(), std::vector<uint32_t>{ObjectToHandle(board)});
    EXPECT_EQ(board->GetGameMode(), CMyrrowenBoard::kAutomatic);
    EXPECT_TRUE(board->IsWhiteToMove());
    EXPECT_EQ(g_chessPosition.Engine().Settings().skill, 7);
    // Once set up, the start stays done.
    start.Update(&Scene());
    EXPECT_EQ(ready.size(), 1u);
}

TEST_F(GameStartTest, ListedMovesGoThePeersWayUntilOneIsRefused)
{
    CQuickStart* quick = InstallQuickStart(&Scene());
    ASSERT_NE(quick, nullptr);
    EXPECT_EQ(InstallQuickStart(&Scene()), quick);
    QuickStartOptions options;
    options.whiteComputer = false;
    options.darkComputer = false;
    options.moves = {"e2e4", "e7e5", "g1f3", "e1e3", "d2d4"};
    std::string error;
    ASSERT_TRUE(quick->Begin(&Scene(), options, error)) << error;
    EXPECT_EQ(quick->GetState(), CQuickStart::State::Starting);
    ASSERT_TRUE(RunUntilSwitch([&] { quick->Update(&Scene()); }));
    CMyrrowenBoard* board = SwitchAndMakeBoard("sands");
    g_chessPosition.Engine().Settings().timeLimitMs = 50;

    // The figures' scripts are stood in for: an order ends in the frame after it came.
    bool ordersSeen = false;
    for (int frame = 0; frame < 400 && quick->GetState() != CQuickStart::State::Failed; ++frame) {
        quick->Update(&Scene());
        board->Update(&Scene());
        bool moving = false;
        for (int32_t side = 0; side < 2; ++side)
            for (CMyrrowenFigure* figure : board->GetFigureSet(side).all)
                moving = moving || figure->GetMode() != CMyrrowenFigure::kIdle;
        if (moving && ordersSeen) {
            for (int32_t side = 0; side < 2; ++side) {
                for (CMyrrowenFigure* figure : board->GetFigureSet(side).all) {
                    if (figure->GetMode() == CMyrrowenFigure::kKilled)
                        figure->SetRenderable(false);
                    else
                        figure->SetMode(CMyrrowenFigure::kIdle);
                }
            }
            moving = false;
        }
        ordersSeen = moving;
    }
    ASSERT_EQ(quick->GetState(), CQuickStart::State::Failed) << Log();
    EXPECT_NE(quick->GetFailure().find("listed move 4 (e1e3) refused"), std::string::npos) << quick->GetFailure();
    EXPECT_EQ(quick->GetMovesLogged(), 3);
    EXPECT_EQ(quick->GetMovesAnimated(), 3);
    // Three moves made, each flipping the side: dark to move, as the rules say.
    EXPECT_FALSE(board->IsWhiteToMove());
    EXPECT_EQ(g_chessPosition.SideToMove(), 1);
    EXPECT_EQ(board->GetGameMode(), CMyrrowenBoard::kTurnByTurn);
    const std::string log = Log();
    for (const char* line : {"Move 1: e2e4 (e4)", "Move 2: e7e5 (e5)", "Move 3: g1f3 (Nf3)",
                             "Move 3: figures at rest after", "Quick start: listed move 4 (e1e3) refused"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    EXPECT_EQ(log.find("d2d4"), std::string::npos);
}

TEST_F(GameStartTest, AnArenaWithoutABoardEndsTheStart)
{
    CQuickStart* quick = InstallQuickStart(&Scene());
    std::string error;
    ASSERT_TRUE(quick->Begin(&Scene(), QuickStartOptions{}, error)) << error;
    ASSERT_TRUE(RunUntilSwitch([&] { quick->Update(&Scene()); }));
    ASSERT_TRUE(Scene().ActivateLevel("sands"));
    quick->Update(&Scene());
    EXPECT_EQ(quick->GetState(), CQuickStart::State::Failed);
    EXPECT_NE(quick->GetFailure().find("has no chess board"), std::string::npos);
    EXPECT_NE(Log().find("No chess board in level [sands]"), std::string::npos);

    // Options that make no game start nothing.
    QuickStartOptions options;
    options.whiteComputer = true;
    options.darkComputer = false;
    EXPECT_FALSE(quick->Begin(&Scene(), options, error));
    EXPECT_NE(error.find("no game mode"), std::string::npos);
}

TEST_F(GameStartTest, TheConsoleStartsAGameWithStartGame)
{
    CQuickStart* quick = InstallQuickStart(&Scene());
    lua_State* L = Scene().GetScriptHost()->GetState();
    ASSERT_NE(L, nullptr);
    Scene().GetConsole()->ConsoleExecute("ok = StartGame(\"sands\", \"computer\", \"human\")", false, &Scene());
    EXPECT_EQ(Scene().GetScriptHost()->GetLuaNumber("ok"), 0.0f);
    EXPECT_NE(Log().find("StartGame: the computer plays dark, or both sides"), std::string::npos) << Log();
    EXPECT_EQ(quick->GetState(), CQuickStart::State::Idle);

    Scene().GetConsole()->ConsoleExecute("ok = StartGame(\"sands\", \"computer\", \"computer\", 9, \"e2e4 e7e5\")", false,
                                         &Scene());
    EXPECT_EQ(Scene().GetScriptHost()->GetLuaNumber("ok"), 1.0f);
    EXPECT_EQ(quick->GetState(), CQuickStart::State::Starting);
    EXPECT_TRUE(quick->GetOptions().whiteComputer);
    EXPECT_TRUE(quick->GetOptions().darkComputer);
    EXPECT_EQ(quick->GetOptions().skill, 9);
    EXPECT_EQ(quick->GetOptions().moves, (std::vector<std::string>{"e2e4", "e7e5"}));
    // From the console a failure stops the start but never ends the program.
    EXPECT_FALSE(quick->GetOptions().exitOnFailure);
    EXPECT_FALSE(quick->GetOptions().exitAtEnd);
}
