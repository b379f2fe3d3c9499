// The start of a game and the straight start on a headless scene: the arena made, the
// switch after the start delay, the boards set up in the frame after; listed moves
// played as a peer's, a refused one ending the start with its reason.
#include <gtest/gtest.h>

#include "FigureStandIns.h"
#include "chess/ChessPosition.h"
#include "chess/Search.h"
#include "game/BoardWindowLink.h"
#include "game/ChessBoard.h"
#include "game/ChessFigure.h"
#include "game/Fader.h"
#include "game/GameApplication.h"
#include "game/GameApplicationLink.h"
#include "game/GameStart.h"
#include "game/QuickStart.h"
#include "gui/GUIManager.h"
#include "gui/GUIWindow.h"
#include "scene/LoadedLevel.h"
#include "scene/ObjectRegistry.h"
#include "scene/SceneTestSupport.h"

namespace {

// The status window as the start sees it: what it was told.
class FakeStatusWindow : public GUIWindow, public CBoardWindowLink {
public:
    // The name decides who talks to the window: under the default one the start links its board
    // and sets the clocks, while under "ChessBoard" it is the board that links itself.
    explicit FakeStatusWindow(const char* name = "Game Status") : GUIWindow(0, 0, 50, 50, name) {}
    void LinkBoard(CMyrrowenBoard* board) override { linked = board; }
    CMyrrowenBoard* GetLinkedBoard() const override { return linked; }
    void RefreshMoveList() override { ++refreshed; }
    void SetClocks(float white, float dark) override
    {
        whiteClock = white;
        darkClock = dark;
    }

    CMyrrowenBoard* linked = nullptr;
    int refreshed = 0;
    // Minus one is a time no start sets, so a later reading of 0 proves that SetClocks was called.
    float whiteClock = -1.0f;
    float darkClock = -1.0f;
};

// Each test gets a scene of its own, but the chess position and its engine are globals, so what a
// test expects of them it must first bring about through a start.
class GameStartTest : public SceneTest {
protected:
    void TearDown() override { DropScene(); }

    // What the arena's level script does when the switch runs it.
    CMyrrowenBoard* SwitchAndMakeBoard(const char* level)
    {
        // No device carries out a pending switch in these tests, so the level is activated by
        // hand. The level must exist by then, which PrepareStart sees to.
        EXPECT_TRUE(Scene().ActivateLevel(level));
        CLoadedLevel* current = Scene().GetCurrentLevel();
        WriteStandInFigures(Dir().Path(), &Scene());
        auto* board = new CMyrrowenBoard(Vec3(), 100.0f);
        board->InitialUpdate(&Scene(), current);
        Scene().InsertObject(board, current, true);
        // The inserted board waits among the level's pending objects. Flushing brings it in now,
        // without a scene frame, so that the start's next Update can find it.
        current->FlushPendingObjects(&Scene());
        return board;
    }

    // Frames of the start until the switch is asked for (to that level, when named);
    // false when it never is.
    bool RunUntilSwitch(const std::function<void()>& frame, const char* level = nullptr)
    {
        // The cap turns a start that hangs into a failed test. It has to cover the longest delay
        // waited for here, the one second before a saved game, so a frame must last at least about
        // 0.01 s.
        for (int i = 0; i < 100; ++i) {
            frame();
            const std::string* pending = Scene().GetPendingSwitch();
            // Without a name any pending switch counts. A saved game has the switch to "empty"
            // pending from the outset, so there the name is needed to wait for the arena itself.
            if (pending && (!level || *pending == level))
                return true;
        }
        return false;
    }

    FakeStatusWindow* AddStatusWindow()
    {
        // The window is handed to the scene's GUI manager and not deleted here; tests use the
        // pointer while the scene lives.
        auto* status = new FakeStatusWindow();
        Scene().GetGUIManager()->AddWindow(status);
        return status;
    }

    // Read anew at each call: a text kept from an earlier call lacks the lines written since.
    std::string Log() { return Dir().Read("log.txt"); }
    static size_t Count(const std::string& text, const std::string& part)
    {
        size_t n = 0;
        // The search goes on one character after each hit, so overlapping hits count too: "aa" is
        // found twice in "aaa".
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            ++n;
        return n;
    }
};

} // namespace

TEST_F(GameStartTest, MovesAndSidesFromText)
{
    EXPECT_TRUE(IsLongAlgebraicMove("e2e4"));
    EXPECT_TRUE(IsLongAlgebraicMove("a7a8n"));
    // One example for each way to fail: empty, too short, too long, a piece no pawn turns into,
    // capitals, a file past h, a rank below 1, a separator, and short notation.
    for (const char* text : {"", "e2", "e2e", "e2e4e5", "e2e4k", "E2E4", "i2i4", "e0e4", "e2-e4", "Nf3"})
        EXPECT_FALSE(IsLongAlgebraicMove(text)) << text;

    std::vector<std::string> moves;
    std::string error;
    // Blanks, tabs and commas all part the moves, and those at either end yield no empty entries.
    EXPECT_TRUE(SplitMoveList("  f2f3 e7e5,g2g4\td8h4 ", moves, error));
    EXPECT_EQ(moves, (std::vector<std::string>{"f2f3", "e7e5", "g2g4", "d8h4"}));
    // The four moves of the call before are gone: the list is replaced, not added to, and an empty
    // text is a valid list of none.
    EXPECT_TRUE(SplitMoveList("", moves, error));
    EXPECT_TRUE(moves.empty());
    // One bad entry refuses the whole text, and the error quotes that entry so the user can find
    // it.
    EXPECT_FALSE(SplitMoveList("e2e4 e4", moves, error));
    EXPECT_NE(error.find("\"e4\""), std::string::npos) << error;

    // The arguments say whether the computer plays white and dark, in that order. A computer with
    // white against a human with dark has no mode, hence the -1 below.
    EXPECT_EQ(GameModeForSides(false, true), CMyrrowenBoard::kSinglePlayer);
    EXPECT_EQ(GameModeForSides(true, true), CMyrrowenBoard::kAutomatic);
    EXPECT_EQ(GameModeForSides(false, false), CMyrrowenBoard::kTurnByTurn);
    EXPECT_EQ(GameModeForSides(true, false), -1);
}

TEST_F(GameStartTest, TheArenaIsMadeAtOnceAndItsBoardsAreSetUpAfterTheSwitch)
{
    // Paused beforehand, so that the scene found running after the switch is asked for shows that
    // the start resumed it.
    Scene().Pause();
    CGameStart start;
    std::vector<CMyrrowenBoard*> ready;
    // The callback collects the boards instead of setting a flag, so a second call for the same
    // board would show in the count.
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
    // Update takes no time argument; the delay is measured in the scene's frame time, so the test
    // counts frames instead of sleeping.
    ASSERT_TRUE(RunUntilSwitch([&] {
        start.Update(&Scene());
        ++frames;
    }));
    // A lower bound, with the part frame cut off: were a frame 0.03 s long, 0.5 / 0.03 = 16.7
    // would ask for at least 16 frames.
    EXPECT_GE(frames, static_cast<int>(CGameStart::kStartDelay / Scene().GetFrameTime()));
    EXPECT_EQ(*Scene().GetPendingSwitch(), "sands");
    EXPECT_FALSE(Scene().IsPaused());
    // The level counts as started once its switch is asked for, but no board is reported yet: that
    // takes an Update with the arena as the current level.
    EXPECT_TRUE(start.IsLevelStarted());
    EXPECT_TRUE(ready.empty());

    CMyrrowenBoard* board = SwitchAndMakeBoard("sands");
    // Dark is put on the move on purpose, so that white to move afterwards shows that the setup
    // reset the board.
    board->SetWhiteToMove(false);
    start.Update(&Scene());
    ASSERT_EQ(ready.size(), 1u);
    EXPECT_EQ(ready[0], board);
    EXPECT_TRUE(start.IsComplete());
    // The start gives its boards as object handles, not pointers, so the comparison goes through
    // ObjectToHandle.
    EXPECT_EQ(start.GetBoards(), std::vector<uint32_t>{ObjectToHandle(board)});
    EXPECT_EQ(board->GetGameMode(), CMyrrowenBoard::kAutomatic);
    EXPECT_TRUE(board->IsWhiteToMove());
    // The skill ends up in the engine of the global position, not in the board, so it outlasts
    // this start.
    EXPECT_EQ(g_chessPosition.Engine().Settings().skill, 7);
    // Once set up, the start stays done.
    start.Update(&Scene());
    EXPECT_EQ(ready.size(), 1u);
}

TEST_F(GameStartTest, ListedMovesGoThePeersWayUntilOneIsRefused)
{
    CQuickStart* quick = InstallQuickStart(&Scene());
    ASSERT_NE(quick, nullptr);
    // A second install on the same scene returns the object already there, so callers need not
    // check whether one exists.
    EXPECT_EQ(InstallQuickStart(&Scene()), quick);
    QuickStartOptions options;
    // Neither side is the computer's, which gives the turn-by-turn mode checked at the end: no
    // engine move comes between the listed ones.
    options.whiteComputer = false;
    options.darkComputer = false;
    // After three moves dark is to move, while e1e3 would take white's king two squares, so the
    // fourth is refused. d2d4 stands behind it to show that nothing after a refused move is
    // played.
    options.moves = {"e2e4", "e7e5", "g1f3", "e1e3", "d2d4"};
    std::string error;
    ASSERT_TRUE(quick->Begin(&Scene(), options, error)) << error;
    EXPECT_EQ(quick->GetState(), CQuickStart::State::Starting);
    ASSERT_TRUE(RunUntilSwitch([&] { quick->Update(&Scene()); }));
    CMyrrowenBoard* board = SwitchAndMakeBoard("sands");
    // A short limit, so that a search by the engine would not hold up the frames below.
    g_chessPosition.Engine().Settings().timeLimitMs = 50;

    // The figures' scripts are stood in for: an order ends in the frame after it came.
    bool ordersSeen = false;
    // The loop ends early on the expected failure. If that does not come within 400 frames, the
    // state check after the loop fails and prints the log.
    for (int frame = 0; frame < 400 && quick->GetState() != CQuickStart::State::Failed; ++frame) {
        // The quick start goes first in each frame, so the board handles a move it hands over in
        // that same frame.
        quick->Update(&Scene());
        board->Update(&Scene());
        bool moving = false;
        for (int32_t side = 0; side < 2; ++side)
            for (CMyrrowenFigure* figure : board->GetFigureSet(side).all)
                moving = moving || figure->GetMode() != CMyrrowenFigure::kIdle;
        // Orders are ended in the second frame in which they are seen. In the first, ordersSeen is
        // still false and is merely set, so the board gets one full Update with the figures busy
        // before they rest.
        if (moving && ordersSeen) {
            for (int32_t side = 0; side < 2; ++side) {
                for (CMyrrowenFigure* figure : board->GetFigureSet(side).all) {
                    if (figure->GetMode() == CMyrrowenFigure::kKilled)
                        figure->SetRenderable(false);
                    else
                        figure->SetMode(CMyrrowenFigure::kIdle);
                }
            }
            // Cleared along with the orders, so that the next move's orders are again left
            // standing for one frame.
            moving = false;
        }
        ordersSeen = moving;
    }
    ASSERT_EQ(quick->GetState(), CQuickStart::State::Failed) << Log();
    // The failure numbers moves from 1, so index 3 of the list is reported as move 4.
    EXPECT_NE(quick->GetFailure().find("listed move 4 (e1e3) refused"), std::string::npos) << quick->GetFailure();
    // Both counts stop at three: each accepted move was logged and its figures came to rest before
    // the refusal ended the start.
    EXPECT_EQ(quick->GetMovesLogged(), 3);
    EXPECT_EQ(quick->GetMovesAnimated(), 3);
    // Three moves made, each flipping the side: dark to move, as the rules say.
    EXPECT_FALSE(board->IsWhiteToMove());
    EXPECT_EQ(g_chessPosition.SideToMove(), 1);
    EXPECT_EQ(board->GetGameMode(), CMyrrowenBoard::kTurnByTurn);
    const std::string log = Log();
    // Each entry pairs the long notation of the list with the short one made from the position.
    // The line about figures at rest is cut before the time it took, which may vary.
    for (const char* line : {"Move 1: e2e4 (e4)", "Move 2: e7e5 (e5)", "Move 3: g1f3 (Nf3)",
                             "Move 3: figures at rest after", "Quick start: listed move 4 (e1e3) refused"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    EXPECT_EQ(log.find("d2d4"), std::string::npos);
}

TEST_F(GameStartTest, AnArenaWithoutABoardEndsTheStart)
{
    CQuickStart* quick = InstallQuickStart(&Scene());
    std::string error;
    // Default options are enough to begin: they name an arena and a pair of sides that has a mode.
    ASSERT_TRUE(quick->Begin(&Scene(), QuickStartOptions{}, error)) << error;
    ASSERT_TRUE(RunUntilSwitch([&] { quick->Update(&Scene()); }));
    // The level is activated without the helper, so no board is in it when the start looks for one
    // in the next Update.
    ASSERT_TRUE(Scene().ActivateLevel("sands"));
    quick->Update(&Scene());
    EXPECT_EQ(quick->GetState(), CQuickStart::State::Failed);
    EXPECT_NE(quick->GetFailure().find("has no chess board"), std::string::npos);
    EXPECT_NE(Log().find("No chess board in level [sands]"), std::string::npos);

    // Options that make no game start nothing.
    QuickStartOptions options;
    options.whiteComputer = true;
    options.darkComputer = false;
    // The earlier start has failed and does not block a new one; the error text shows that it is
    // the choice of sides that is refused.
    EXPECT_FALSE(quick->Begin(&Scene(), options, error));
    EXPECT_NE(error.find("no game mode"), std::string::npos);
}

TEST_F(GameStartTest, TheConsoleStartsAGameWithStartGame)
{
    CQuickStart* quick = InstallQuickStart(&Scene());
    lua_State* L = Scene().GetScriptHost()->GetState();
    ASSERT_NE(L, nullptr);
    // The result goes into a Lua global, as the console call returns nothing to the test: 0 stands
    // for refused, 1 for begun. The sides are given white first.
    Scene().GetConsole()->ConsoleExecute("ok = StartGame(\"sands\", \"computer\", \"human\")", false, &Scene());
    EXPECT_EQ(Scene().GetScriptHost()->GetLuaNumber("ok"), 0.0f);
    EXPECT_NE(Log().find("StartGame: the computer plays dark, or both sides"), std::string::npos) << Log();
    // The refused call left the state idle, so the second call below starts from the same point as
    // the first.
    EXPECT_EQ(quick->GetState(), CQuickStart::State::Idle);

    // The optional arguments after the sides are the skill and a move list in one string, split as
    // in the first test.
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

TEST_F(GameStartTest, TheSameArenaTwiceReusesItsLevelAndStartsAfresh)
{
    CGameStart start;
    CGameStart::Request request;
    request.level = "sands";
    FakeStatusWindow* status = AddStatusWindow();
    ASSERT_TRUE(start.PrepareStart(&Scene(), request));
    // Kept to compare with after the second start: the same pointer means that the level was
    // reused.
    CLoadedLevel* level = Scene().FindLevel("sands");
    ASSERT_TRUE(RunUntilSwitch([&] { start.Update(&Scene()); }));
    CMyrrowenBoard* board = SwitchAndMakeBoard("sands");
    start.Update(&Scene());
    ASSERT_TRUE(start.IsComplete());
    EXPECT_EQ(status->linked, board);
    EXPECT_EQ(status->whiteClock, 0.0f);
    EXPECT_EQ(status->darkClock, 0.0f);

    // A move is played so that there is something to undo: one entry in the history, e2 empty and
    // a figure on e4.
    ASSERT_TRUE(board->ExecuteMove(board->FindFigureAtSquareName("e2"), "e2e4", true));
    ASSERT_EQ(g_chessPosition.History().Count(), 1u);
    // 42 is a marker; the zeros at the end can come only from the second start.
    status->whiteClock = status->darkClock = 42.0f;
    // Back to the menu: no level is current; the arena stays loaded.
    Scene().ActivateLevel("empty");
    ASSERT_EQ(Scene().GetCurrentLevel(), nullptr);

    ASSERT_TRUE(start.PrepareStart(&Scene(), request));
    EXPECT_EQ(Scene().FindLevel("sands"), level);
    // Counted over the whole log, so it covers both starts: the arena was loaded once.
    EXPECT_EQ(Count(Log(), "Loading empty level [sands]"), 1u);
    // The first switch is still on record (no device here to carry it out).
    for (int i = 0; i < 100 && !start.IsLevelStarted(); ++i)
        start.Update(&Scene());
    ASSERT_TRUE(start.IsLevelStarted());
    // No second board is made: the one from the first game is still in the level, and the start
    // must find and reset it.
    ASSERT_TRUE(Scene().ActivateLevel("sands"));
    start.Update(&Scene());
    EXPECT_EQ(start.GetBoards(), std::vector<uint32_t>{ObjectToHandle(board)});
    EXPECT_EQ(g_chessPosition.History().Count(), 0u);
    EXPECT_NE(board->FindFigureAtSquareName("e2"), nullptr);
    EXPECT_EQ(board->FindFigureAtSquareName("e4"), nullptr);
    EXPECT_TRUE(board->IsWhiteToMove());
    EXPECT_EQ(status->whiteClock, 0.0f);
    EXPECT_EQ(status->darkClock, 0.0f);
}

TEST_F(GameStartTest, AGameStartedAfterLeavingAPausedOneUpdatesItsBoard)
{
    CGameStart start;
    CGameStart::Request request;
    request.level = "sands";
    ASSERT_TRUE(start.PrepareStart(&Scene(), request));
    ASSERT_TRUE(RunUntilSwitch([&] { start.Update(&Scene()); }));
    CMyrrowenBoard* board = SwitchAndMakeBoard("sands");
    start.Update(&Scene());
    ASSERT_TRUE(start.IsComplete());
    // The board links the 2D board window to itself whenever it is updated.
    auto* window = new FakeStatusWindow("ChessBoard");
    Scene().GetGUIManager()->AddWindow(window);
    // A whole scene frame rather than the start's Update, as it is the scene that updates the
    // board.
    Scene().Update(&Scene());
    ASSERT_EQ(window->linked, board);

    // The game menu pauses the game (a frame passes), then the game is left for the main menu.
    Scene().Pause();
    // The frame runs while the scene is paused, so the pause has taken effect on the level before
    // it is left.
    Scene().Update(&Scene());
    Scene().ActivateLevel("empty");
    ASSERT_EQ(Scene().GetCurrentLevel(), nullptr);

    // A new game in the same arena: it runs again once the switch is made.
    ASSERT_TRUE(start.PrepareStart(&Scene(), request));
    for (int i = 0; i < 100 && !start.IsLevelStarted(); ++i)
        start.Update(&Scene());
    ASSERT_TRUE(start.IsLevelStarted());
    EXPECT_FALSE(Scene().IsPaused());
    ASSERT_TRUE(Scene().ActivateLevel("sands"));
    start.Update(&Scene());
    // The link is cleared after the start's last Update, so only the board's own update in the
    // following frame can restore it.
    window->linked = nullptr;
    Scene().Update(&Scene());
    EXPECT_EQ(window->linked, board);
}

TEST_F(GameStartTest, ASavedGameIsReplayedAndTheComputerAnswersADarkMoveAtOnce)
{
    // Three half-moves end with white's knight on f3, so dark is to move, which in a single-player
    // game is the computer.
    WriteFile("dark.pgn", "[Event \"Saved\"]\n[Arena \"sands\"]\n\n1. e4 e5 2. Nf3 *\n");
    struct Case {
        const char* path;
        uint32_t plies;
        bool whiteToMove, computerAsked;
        float whiteClock, darkClock;
    };
    // The cases run in this order on one scene, board and window. The second thus starts from
    // three played moves and an armed request, and must end with neither.
    const Case cases[] = {{"dark.pgn", 3, false, true, 12.5f, 7.25f},
                          // Unreadable: logged, and nothing starts: no clock is set
                          // and the computer is not asked.
                          {"missing.pgn", 0, true, false, 12.5f, 7.25f}};
    FakeStatusWindow* status = AddStatusWindow();
    CMyrrowenBoard* board = nullptr;
    for (const Case& c : cases) {
        // The start is new in each pass; what carries over is the scene, the board and the global
        // position.
        CGameStart start;
        CGameStart::Request request;
        request.level = "sands";
        request.mode = CMyrrowenBoard::kSinglePlayer;
        request.pgnPath = c.path;
        request.difficulty = 0.25f;
        request.whiteTime = 12.5f;
        request.darkTime = 7.25f;
        ASSERT_TRUE(start.PrepareStart(&Scene(), request)) << c.path;
        // The running game is left at once; the arena waits a second.
        ASSERT_NE(Scene().GetPendingSwitch(), nullptr);
        EXPECT_EQ(*Scene().GetPendingSwitch(), "empty");
        EXPECT_EQ(start.GetStartDelay(), CGameStart::kLoadDelay);
        int frames = 0;
        // The switch to "empty" is pending already, so the wait names the arena.
        ASSERT_TRUE(RunUntilSwitch(
            [&] {
                start.Update(&Scene());
                ++frames;
            },
            "sands"));
        EXPECT_GE(frames, static_cast<int>(CGameStart::kLoadDelay / Scene().GetFrameTime()));
        // The board is made in the first pass; in the second the arena is still loaded with it,
        // and activating the level is enough.
        if (!board)
            board = SwitchAndMakeBoard("sands");
        else
            ASSERT_TRUE(Scene().ActivateLevel("sands"));
        start.Update(&Scene());
        // A start counts as complete even when its file could not be read, so completion alone
        // does not tell that moves were replayed.
        ASSERT_TRUE(start.IsComplete());

        EXPECT_EQ(g_chessPosition.History().Count(), c.plies) << c.path;
        EXPECT_EQ(board->IsAiRequestArmed(), c.computerAsked) << c.path;
        if (c.plies == 0) {
            // The values are those the first case left on the window.
            EXPECT_EQ(status->whiteClock, c.whiteClock) << c.path;
            continue;
        }
        EXPECT_EQ(board->IsWhiteToMove(), c.whiteToMove) << c.path;
        EXPECT_EQ(board->GetGameMode(), CMyrrowenBoard::kSinglePlayer);
        EXPECT_EQ(g_chessPosition.Engine().Settings().skill, 6); // trunc(9 - 9 * 0.25)
        EXPECT_EQ(status->linked, board);
        EXPECT_EQ(status->whiteClock, c.whiteClock) << c.path;
        EXPECT_EQ(status->darkClock, c.darkClock) << c.path;
        if (c.computerAsked) {
            EXPECT_EQ(GetAiMoveDoneBoard(), board);
        }
        // The figures stand where the replayed game left them.
        EXPECT_EQ(board->FindFigureAtSquareName("f3") != nullptr, c.plies == 3) << c.path;
        EXPECT_EQ(board->FindFigureAtSquareName("g1") != nullptr, c.plies == 0) << c.path;
    }
    const std::string log = Log();
    // Twice, since the line is also written for the file that cannot be read.
    EXPECT_EQ(Count(log, "Starting loaded game"), 2u);
    EXPECT_EQ(Count(log, "Failed to read missing.pgn"), 1u) << log;
    EXPECT_EQ(Count(log, "Failed to read"), 1u);
    // This global outlives the test while the board goes with the scene in TearDown, so it is
    // cleared before it can dangle.
    SetAiMoveDoneBoard(nullptr);
}

TEST_F(GameStartTest, ALevelThatNeverBecomesReadyBringsBackTheMainMenu)
{
    // The application as the scene's level controller, with its windows and fader.
    qimScene::SetGameApplicationFactory(
        [](qimScene* scene) -> CLevelController* { return new CMyrrowenApplication(scene, "no-settings.ini"); });
    Scene().InitializeContent();
    // The factory is static and has done its work in InitializeContent; left in place, it would
    // give the scenes of later tests an application too.
    qimScene::SetGameApplicationFactory(nullptr);
    CMyrrowenApplication* application = GetGameApplication(&Scene());
    ASSERT_NE(application, nullptr);
    GUIManager* gui = Scene().GetGUIManager();
    ASSERT_NE(gui->FindWindowByName("MainMenu"), nullptr);
    // Closed first, so that a visible menu at the end is the work of the start giving up.
    gui->FindWindowByName("MainMenu")->Close(&Scene());

    CGameStart start;
    CGameStart::Request request;
    request.level = "sands";
    ASSERT_TRUE(start.PrepareStart(&Scene(), request));
    EXPECT_TRUE(gui->FindWindowByName("LoadingBanner")->IsVisible());
    // The arena goes before it ever reports itself loaded.
    ASSERT_TRUE(Scene().ReleaseLevel("sands"));

    const int limit = static_cast<int>(CGameStart::kLevelWaitLimit / Scene().GetFrameTime());
    // Stops five frames short of the limit and then allows ten more, so that rounding in the
    // summed frame times cannot decide the test. With frames of 0.05 s and 30 s to wait, that is
    // 595 frames still pending and an end by frame 605.
    for (int i = 0; i < limit - 5; ++i)
        start.Update(&Scene());
    EXPECT_TRUE(start.IsPending());
    EXPECT_FALSE(start.HasGivenUp());
    for (int i = 0; i < 10 && !start.HasGivenUp(); ++i)
        start.Update(&Scene());
    ASSERT_TRUE(start.HasGivenUp());
    EXPECT_FALSE(start.IsPending());
    EXPECT_FALSE(start.IsLevelStarted());
    // The text is cut right after the whole seconds, leaving open how the fraction is written.
    EXPECT_NE(Log().find("Level [sands] was not ready after 30"), std::string::npos) << Log();
    EXPECT_TRUE(gui->FindWindowByName("MainMenu")->IsVisible());
    EXPECT_TRUE(gui->FindWindowByName("LOGO")->IsVisible());
    EXPECT_FALSE(gui->FindWindowByName("LoadingBanner")->IsVisible());
    ASSERT_NE(Scene().GetPendingSwitch(), nullptr);
    EXPECT_EQ(*Scene().GetPendingSwitch(), "empty");
    EXPECT_TRUE(application->GetFader()->IsFadingIn());
    // A new start can follow.
    ASSERT_TRUE(Scene().LoadEmptyLevel("sands"));
    EXPECT_TRUE(start.PrepareStart(&Scene(), request));
}
