// A whole game as a new player plays it: the real program in a window that does not sit
// at the screen's origin, driven only by pointer moves and clicks through the message
// pump. From the main menu (after a click on its empty background) to a new game, moves
// made by clicking figures and squares in the 3D view at the default camera, the
// computer's answers, mate, the end sequence and back to a main menu that still answers.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "ClickThroughSupport.h"
#include "MainFrame.h"
#include "chess/ChessPosition.h"
#include "chess/Fen.h"
#include "chess/Notation.h"
#include "chess/Search.h"
#include "game/BoardPresenter.h"
#include "game/ChessBoard.h"
#include "game/ChessFigure.h"
#include "game/DragTool.h"
#include "game/Fader.h"
#include "game/GameApplication.h"
#include "game/GameApplicationLink.h"
#include "game/GameStatusWindow.h"
#include "gui/GUIElement.h"
#include "platform/gfx/GfxMaths.h"
#include "platform/window/Window.h"
#include "render/DeviceMatrix.h"
#include "scene/LoadedLevel.h"
#include "scene/Scene.h"

namespace gfx = platform::gfx;

namespace {

struct ScreenPoint {
    int32_t x = 0, y = 0;
};

// The game booted in a window of the size given, with its helpers for the 3D view.
class RoadGameTest : public ::testing::Test {
protected:
    void Boot(int32_t width, int32_t height)
    {
        // The default camera stays where a game starts it: no slow turn while idle.
        std::ofstream(game.Folder().Path() / "Config.ini", std::ios::app)
            << "\n[OPTIONS]\nAutomaticCamera=false\n[Display]\nScreenWidth=" << width << "\nScreenHeight=" << height
            << "\n";
        ASSERT_TRUE(game.Boot()) << game.Failure() << "\n" << game.Log();
        // Where a window manager would put it: not at the screen's origin (when it fits).
        const int32_t x = width < 1024 ? 97 : 0, y = height < 768 ? 61 : 0;
        platform::window::MoveWindow(game.MainFrame().GetWindow(), x, y, width, height);
        game.Frames(5);
    }
    // From the main menu into a new game against the computer, at rest.
    void StartNewGame()
    {
        ASSERT_TRUE(game.FramesUntil([&] { return game.IsShown("MainMenu"); })) << game.Log();
        ASSERT_TRUE(game.Click("MainMenu", "NEW GAME")) << game.Failure();
        ASSERT_TRUE(game.FramesUntil([&] { return game.IsShown("NewGame"); }, 20)) << game.Log();
        ASSERT_TRUE(game.Click("NewGame", "OK")) << game.Failure();
        ASSERT_TRUE(game.FramesUntil([&] { return GameRuns(); }, 2000)) << game.Log();
        game.Frames(2);
    }

    CMyrrowenApplication* Application() { return GetGameApplication(&game.Scene()); }

    bool GameRuns()
    {
        CMyrrowenApplication* app = Application();
        CLoadedLevel* level = game.Scene().GetCurrentLevel();
        return app && level && app->GetCurrentBoard() && app->GetCurrentBoard()->AreFiguresBuilt() &&
               app->GetFader()->GetAlpha() == 0.0f;
    }

    bool BoardAtRest(CMyrrowenBoard* board)
    {
        return board->AreFiguresIdle() && !board->IsAiBusy() && !board->IsAiMoveReady();
    }

    // A world point on the screen the GUI sees, with the scene's camera of the last frame.
    ScreenPoint Project(const Vec3& point)
    {
        qimScene& scene = game.Scene();
        const gfx::Matrix projection = ToDeviceMatrix(scene.GetMatrix(3));
        const gfx::Matrix view = ToDeviceMatrix(scene.GetMatrix(1));
        const gfx::Matrix world = gfx::MatrixIdentity();
        const gfx::Vector3 s =
            gfx::Vec3Project({point.x, point.y, point.z}, scene.GetViewport(), &projection, &view, &world);
        return {static_cast<int32_t>(std::lround(s.x)), static_cast<int32_t>(std::lround(s.y))};
    }

    // A point of the 3D view where a click lands on the square (a player clicks where the
    // square, or the figure on it, can be seen): tried over the figure's body and the
    // square's parts, nearest first.
    bool PointOnSquare(CMyrrowenBoard* board, int32_t file, int32_t rank, ScreenPoint& out)
    {
        const Vec3 centre = board->SquareToWorld(file, rank);
        std::vector<Vec3> tries;
        if (board->FindFigureAt(file, rank)) {
            for (float height : {35.0f, 20.0f, 55.0f})
                tries.push_back(centre + Vec3(0.0f, height, 0.0f));
        }
        for (float dz : {0.0f, 30.0f, -30.0f, 40.0f})
            for (float dx : {0.0f, -30.0f, 30.0f})
                tries.push_back(centre + Vec3(dx, 0.0f, dz));
        // The figures idle: a point counts when it picks the square over a few frames,
        // not only in this one (a spear swinging in front may cover it in the next).
        auto picks = [&](const ScreenPoint& s) {
            int32_t f = -1, r = -1;
            return PickBoardSquare(&game.Scene(), s.x, s.y, f, r, board) && f == file && r == rank;
        };
        for (const Vec3& point : tries) {
            const ScreenPoint s = Project(point);
            if (!picks(s))
                continue;
            bool steady = true;
            for (int frame = 0; frame < 4 && steady; ++frame) {
                game.Frames(1);
                steady = picks(s);
            }
            if (steady) {
                out = s;
                return true;
            }
        }
        return false;
    }

    // No game window covers a square (its four corners) or a figure (the top of its
    // head) at the camera of the last frame; every point is on the screen too.
    void ExpectBoardClearOfWindows(CMyrrowenBoard* board, const std::string& view)
    {
        std::vector<const GUIElement*> windows;
        for (const char* name : {"ChessBoard", "Captured", "Game Status"}) {
            if (game.IsShown(name))
                windows.push_back(game.Window(name));
        }
        ASSERT_EQ(windows.size(), 3u);
        const gfx::Viewport& screen = game.Scene().GetViewport();
        auto expectClear = [&](const Vec3& point, const std::string& what) {
            const ScreenPoint s = Project(point);
            EXPECT_TRUE(s.x >= 0 && s.y >= 0 && s.x < static_cast<int32_t>(screen.width) &&
                        s.y < static_cast<int32_t>(screen.height))
                << view << ": " << what << " off the screen at " << s.x << "," << s.y;
            for (const GUIElement* window : windows) {
                const GUIRect r = window->GetRect();
                EXPECT_FALSE(s.x >= r.x && s.x < r.x + r.w && s.y >= r.y && s.y < r.y + r.h)
                    << view << ": " << what << " at " << s.x << "," << s.y << " under " << window->GetName();
            }
        };
        const float half = board->GetSquareSize() * 0.5f;
        for (int32_t file = 0; file < 8; ++file) {
            for (int32_t rank = 0; rank < 8; ++rank) {
                const Vec3 centre = board->SquareToWorld(file, rank);
                for (const float dx : {-half, half})
                    for (const float dz : {-half, half})
                        expectClear(centre + Vec3(dx, 0.0f, dz),
                                    "square " + std::to_string(file) + "," + std::to_string(rank));
            }
        }
        for (int32_t side = 0; side < 2; ++side) {
            for (CMyrrowenFigure* figure : board->GetFigureSet(side).all) {
                Vec3 top;
                if (figure->IsRenderable() && figure->FindHelper("Head", top, false))
                    expectClear(top, "the top of " + figure->GetName());
            }
        }
    }

    ClickThroughGame game;
};

class WholeRoadPixelTest : public RoadGameTest {
protected:
    void SetUp() override { Boot(800, 600); }
};

// The default camera of a new game, from white's side and turned half round to dark's,
// in the window sizes the options offer.
class CameraClearPixelTest : public RoadGameTest, public ::testing::WithParamInterface<std::pair<int32_t, int32_t>> {
protected:
    void SetUp() override { Boot(GetParam().first, GetParam().second); }
};

} // namespace

TEST_F(WholeRoadPixelTest, AGameToMateWithTheMouseInThe3DView)
{
    game.SetTimeScale(8.0f);
    ASSERT_TRUE(game.FramesUntil([&] { return game.IsShown("MainMenu"); })) << game.Log();

    // A click on the menu's empty background, and the menu still answers.
    ASSERT_TRUE(game.ClickAt(30, 570)) << game.Failure();
    StartNewGame();
    if (HasFatalFailure())
        return;
    CMyrrowenBoard* board = Application()->GetCurrentBoard();
    ASSERT_EQ(board->GetGameMode(), CMyrrowenBoard::kSinglePlayer);
    ExpectBoardClearOfWindows(board, "800x600 from white's side");
    ASSERT_TRUE(game.Shot("road-01-default-camera")) << game.Failure();

    // The computer: weak, quick and repeatable. White's moves come from a stronger search.
    chess::CChessEngine& computer = g_chessPosition.Engine();
    computer.SetSkill(9);
    computer.Settings().maxIterations = 1;
    computer.Settings().timeLimitMs = 200;
    computer.SetNoiseSeed(14);
    chess::CChessEngine white;
    white.Initialize();
    white.SetSkill(0);
    white.Settings().maxIterations = 3;

    GUIElement* statusWindow = game.Window("Game Status");
    auto* status = dynamic_cast<CMyrrowenGameStatus*>(statusWindow);
    ASSERT_NE(status, nullptr);
    bool captured = false;
    for (int turn = 0; turn < 80 && !board->IsGameOver(); ++turn) {
        ASSERT_TRUE(game.FramesUntil([&] { return (BoardAtRest(board) && board->IsWhiteToMove()) || board->IsGameOver(); },
                                     3000))
            << game.Log();
        // The announcement tests for the end once the figures rest.
        game.Frames(2);
        if (board->IsGameOver())
            break;
        chess::CBoardPosition position;
        ASSERT_TRUE(chess::ReadFen(g_chessPosition.GetFen().c_str(), position));
        ChessMove move;
        ASSERT_TRUE(white.Search(position, move));
        CMyrrowenBoard::Square from, to;
        CMyrrowenBoard::MoveToFileRank(move, from, to);
        captured = captured || board->FindFigureAt(to.file, to.rank) != nullptr;
        const std::size_t before = g_chessPosition.History().Count();

        // The figure, then its target: both clicked in the 3D view.
        ScreenPoint at;
        ASSERT_TRUE(PointOnSquare(board, from.file, from.rank, at)) << "turn " << turn;
        ASSERT_TRUE(game.ClickAt(at.x, at.y)) << game.Failure();
        ASSERT_TRUE(board->GetPresenter()->IsHighlighted(to.file, to.rank))
            << "turn " << turn << ": clicking the figure on " << from.file << "," << from.rank
            << " did not select it\n"
            << game.Log();
        ASSERT_TRUE(PointOnSquare(board, to.file, to.rank, at)) << "turn " << turn;
        ASSERT_TRUE(game.ClickAt(at.x, at.y)) << game.Failure();
        if (game.IsShown("PromoteWindow")) {
            ASSERT_TRUE(game.Click("PromoteWindow", "QUEENPROMOTE")) << game.Failure();
        }
        ASSERT_EQ(g_chessPosition.History().Count(), before + 1) << "turn " << turn << "\n" << game.Log();
        // A click on the sky between moves changes nothing and leaves the view answering.
        ASSERT_TRUE(game.ClickAt(400, 12)) << game.Failure();
        if (turn == 2) {
            game.Frames(2);
            ASSERT_TRUE(game.Shot("road-02-third-move")) << game.Failure();
        }
    }
    ASSERT_TRUE(board->IsGameOver()) << game.Log();
    EXPECT_TRUE(captured);
    EXPECT_EQ(g_chessPosition.GetGameEndReason(), GameEndReason::kCheckmate);
    const std::string log = game.Log();
    EXPECT_NE(log.find("Game over: White wins! (checkmate)"), std::string::npos) << log;
    EXPECT_NE(log.find("spy: tornado_Start 1"), std::string::npos) << log;
    game.Frames(2);
    ASSERT_TRUE(game.Shot("road-03-mate")) << game.Failure();

    // After the end: no move is taken, the clocks stand, the end sequence runs once.
    const std::size_t moves = g_chessPosition.History().Count();
    const float whiteClock = status->GetWhiteTime(), darkClock = status->GetDarkTime();
    const CMyrrowenFigure* pawn = nullptr;
    for (CMyrrowenFigure* figure : board->GetFigureSet(0).all) {
        if (figure->GetKind() == CMyrrowenFigure::kPawn && figure->IsRenderable() && !figure->GetSquareName().empty())
            pawn = figure;
    }
    if (pawn) {
        ScreenPoint at;
        if (PointOnSquare(board, pawn->GetFile(), pawn->GetRank(), at)) {
            ASSERT_TRUE(game.ClickAt(at.x, at.y)) << game.Failure();
            EXPECT_TRUE(board->GetPresenter()->GetHighlights().empty());
        }
    }
    game.Frames(30);
    EXPECT_EQ(g_chessPosition.History().Count(), moves);
    EXPECT_EQ(status->GetWhiteTime(), whiteClock);
    EXPECT_EQ(status->GetDarkTime(), darkClock);

    // The countdown fades the arena out, then the main menu comes back.
    CMyrrowenFader* fader = Application()->GetFader();
    float darkest = 0.0f;
    ASSERT_TRUE(game.FramesUntil(
        [&] {
            if (game.Scene().GetCurrentLevel())
                darkest = std::max(darkest, fader->GetAlpha());
            return game.IsShown("MainMenu");
        },
        3000))
        << game.Log();
    EXPECT_GT(darkest, 0.9f);
    EXPECT_EQ(CountOf(game.Log(), "spy: tornado_Start"), 1u);
    ASSERT_TRUE(game.FramesUntil([&] { return fader->GetAlpha() == 0.0f; }, 400));
    ASSERT_TRUE(game.Shot("road-04-main-menu")) << game.Failure();

    // The main menu still answers clicks.
    ASSERT_TRUE(game.Click("MainMenu", "OPTIONS")) << game.Failure();
    ASSERT_TRUE(game.FramesUntil([&] { return game.IsShown("CMyrrowenOptions"); }, 20)) << game.Log();
    ASSERT_TRUE(game.Click("CMyrrowenOptions", "Back")) << game.Failure();
    ASSERT_TRUE(game.FramesUntil([&] { return game.IsShown("MainMenu"); }, 20)) << game.Log();
}

TEST_P(CameraClearPixelTest, NoWindowCoversTheBoardFromEitherSide)
{
    const auto [width, height] = GetParam();
    StartNewGame();
    if (HasFatalFailure())
        return;
    CMyrrowenBoard* board = Application()->GetCurrentBoard();
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    ExpectBoardClearOfWindows(board, size + " from white's side");
    ASSERT_TRUE(game.Shot("camera-" + size + "-white")) << game.Failure();
    // Half round: the drag tool's yaw, as a player's drag turns it.
    CMyrrowenDragTool* drag = Application()->GetDragTool();
    ASSERT_NE(drag, nullptr);
    drag->SetPosition(drag->X() + static_cast<int32_t>(std::lround(3.14159265 / 0.0025)), drag->Y());
    game.Frames(80);
    ExpectBoardClearOfWindows(board, size + " from dark's side");
    ASSERT_TRUE(game.Shot("camera-" + size + "-dark")) << game.Failure();
}

INSTANTIATE_TEST_SUITE_P(Sizes, CameraClearPixelTest,
                         ::testing::Values(std::make_pair(640, 480), std::make_pair(800, 600),
                                           std::make_pair(1024, 768)),
                         [](const ::testing::TestParamInfo<std::pair<int32_t, int32_t>>& info) {
                             return std::to_string(info.param.first) + "x" + std::to_string(info.param.second);
                         });
