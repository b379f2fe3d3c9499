// Games in the desert arena driven frame by frame through the program's main frame: a
// fixed list of moves with en passant, captures, a promotion and castling, and the
// computer against itself. Every move must set its figures going and bring them back
// to rest, every captured figure must die, the log must hold every move, and the shots
// (kept as arena-shots/*.png in the build folder) must show the board and the figures.
// The frame clock stands still between frames: each frame is 0.04 s, run eight times as
// fast, whatever the display takes.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ArenaTestSupport.h"
#include "MainFrame.h"
#include "chess/ChessPosition.h"
#include "game/ChessBoard.h"
#include "game/ChessFigure.h"
#include "game/Fader.h"
#include "game/GameApplication.h"
#include "game/GameApplicationLink.h"
#include "game/QuickStart.h"
#include "platform/gfx/ImageFile.h"
#include "render/PMTemplate.h"
#include "scene/LoadedLevel.h"
#include "scene/ModelObject.h"
#include "support/Screenshot.h"


namespace fs = std::filesystem;
namespace gfx = platform::gfx;

namespace {

struct FigureWatch {
    bool alive = true;
    int32_t modeWhenGone = -1;
};

class ArenaGamePixelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A back buffer that keeps its frame after the present, so the test can read it:
        // the motion-blur path, each frame replacing the last (MBALPHA 1). No bump maps:
        // their pass draws the figures white until an arena sets up its sun light.
        std::ofstream(m_folder.Path() / "Config.ini", std::ios::app)
            << "\n[Effects]\nMotionBlur=true\nBumpMapping=false\n";
        qimScene::SetGameApplicationFactory(
            [](qimScene* scene) -> CLevelController* { return CreateGameApplication(scene); });
        m_frame = std::make_unique<CMainFrame>(nullptr);
        m_frame->SetFrameTimer(SteppingTimer());
        ASSERT_TRUE(m_frame->CreateMainWindow()) << m_frame->FailureReason();
        Scene().SetProperty("TimeScale", "8");
        Scene().GetScriptHost()->SetLuaNumber("MBALPHA", 1.0f);
    }
    void TearDown() override { m_frame.reset(); }

    qimScene& Scene() { return m_frame->GetScene(); }

    // Every counter reading is 20 ms after the last: a frame measures 40 ms.
    FrameTimer SteppingTimer()
    {
        FrameTimer timer;
        timer.counter = [this](int64_t* out) {
            m_now += 20000;
            *out = m_now;
            return true;
        };
        timer.frequency = [](int64_t* out) {
            *out = 1000000;
            return true;
        };
        timer.sleep = [](uint32_t) {};
        return timer;
    }

    CQuickStart* Start(const QuickStartOptions& options)
    {
        CQuickStart* quick = InstallQuickStart(&Scene());
        std::string error;
        EXPECT_TRUE(quick->Begin(&Scene(), options, error)) << error;
        return quick;
    }

    bool FiguresMoving(CMyrrowenBoard* board)
    {
        for (int32_t side = 0; side < 2; ++side)
            for (CMyrrowenFigure* figure : board->GetFigureSet(side).all)
                if (figure->IsRenderable() && figure->GetMode() != CMyrrowenFigure::kIdle)
                    return true;
        return false;
    }

    // One frame, then what the figures do: the moves seen to start and end, the
    // figures that left the board.
    void Observe(CQuickStart* quick)
    {
        CMyrrowenBoard* board = quick->GetBoard();
        if (!board)
            return;
        const bool moving = FiguresMoving(board);
        if (m_moving && !moving)
            ++m_cycles;
        m_moving = moving;
        for (int32_t side = 0; side < 2; ++side) {
            for (CMyrrowenFigure* figure : board->GetFigureSet(side).all) {
                FigureWatch& watch = m_figures[figure->GetName()];
                if (watch.alive && !figure->IsRenderable()) {
                    watch.alive = false;
                    watch.modeWhenGone = figure->GetMode();
                    ++m_deaths;
                }
            }
        }
    }

    // Frames until the quick start is done; false after 3000 frames or 150 s.
    template <class EachFrame>
    bool Play(CQuickStart* quick, EachFrame each)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(150);
        for (int frame = 0; frame < 3000; ++frame) {
            m_frame->FrameTick();
            Observe(quick);
            each();
            if (quick->GetState() == CQuickStart::State::Finished || quick->GetState() == CQuickStart::State::Failed)
                return true;
            if (std::chrono::steady_clock::now() > deadline)
                return false;
        }
        return false;
    }

    gfx::Image Shot()
    {
        gfx::Image image;
        EXPECT_FALSE(gfx::Failed(gfx::CaptureBackBuffer(*Scene().GetDevice(), image)));
        return image;
    }

    static void Save(const gfx::Image& image, const std::string& name)
    {
        const fs::path path = fs::path(TORVANE_SHOT_DIR) / (name + ".png");
        EXPECT_TRUE(SaveScreenshot(image, path)) << path;
    }

    // The frame drawn again with some of the level's model objects hidden.
    gfx::Image ShotWithout(const std::function<bool(CModelObject*)>& hide)
    {
        std::vector<CSceneObject*> hidden;
        CLoadedLevel* level = Scene().GetCurrentLevel();
        for (int32_t i = 0; level && i < level->GetObjectCount(); ++i) {
            CSceneObject* object = level->GetObject(i);
            CModelObject* model = object ? object->AsModelObject() : nullptr;
            if (model && model->IsRenderable() && hide(model)) {
                model->SetRenderable(false);
                hidden.push_back(object);
            }
        }
        Scene().RenderFrame();
        gfx::Image image = Shot();
        for (CSceneObject* object : hidden)
            object->SetRenderable(true);
        return image;
    }

    struct Difference {
        int32_t pixels = 0;
        int32_t left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
    };
    static Difference Compare(const gfx::Image& a, const gfx::Image& b)
    {
        Difference d;
        for (uint32_t y = 0; y < a.height; ++y) {
            for (uint32_t x = 0; x < a.width; ++x) {
                const uint8_t* p = a.Pixel(x, y);
                const uint8_t* q = b.Pixel(x, y);
                const int change = std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]);
                if (change < 40)
                    continue;
                ++d.pixels;
                d.left = std::min(d.left, static_cast<int32_t>(x));
                d.right = std::max(d.right, static_cast<int32_t>(x));
                d.top = std::min(d.top, static_cast<int32_t>(y));
                d.bottom = std::max(d.bottom, static_cast<int32_t>(y));
            }
        }
        return d;
    }

    // The shot shows the board (its picture differs widely without the board's mesh) and
    // the figures on it (without them a good part of the board's area changes).
    void ExpectBoardAndFigures(const gfx::Image& shot, const std::string& name)
    {
        Save(shot, name);
        const auto isBoard = [](CModelObject* model) {
            return model->GetTemplate() && model->GetTemplate()->GetName().find("chessboard") != std::string::npos;
        };
        const auto isFigure = [](CModelObject* model) { return dynamic_cast<CMyrrowenFigure*>(model) != nullptr; };
        const gfx::Image noFigures = ShotWithout(isFigure);
        const gfx::Image noBoard = ShotWithout([&](CModelObject* m) { return isBoard(m) || isFigure(m); });
        Save(noFigures, name + "-without-figures");
        const Difference board = Compare(noFigures, noBoard);
        const Difference figures = Compare(shot, noFigures);
        const int32_t area = static_cast<int32_t>(shot.width * shot.height);
        // The board fills a good part of the view from the default camera.
        EXPECT_GT(board.pixels, area / 10) << name;
        // The figures cover some of it, and only where the board is.
        EXPECT_GT(figures.pixels, area / 100) << name;
        EXPECT_GE(figures.left, board.left - 40) << name;
        EXPECT_LE(figures.right, board.right + 40) << name;
        EXPECT_GE(figures.bottom, board.top) << name;
        EXPECT_LE(figures.bottom, board.bottom + 40) << name;
    }

    std::string Log() const { return m_folder.Read("log.txt"); }
    int32_t Captures() const
    {
        int32_t captures = 0;
        const auto& history = g_chessPosition.History();
        for (uint32_t i = 0; i < history.Count(); ++i)
            captures += history[i].captured != 0 ? 1 : 0;
        return captures;
    }

    ArenaFolder m_folder; // the working folder, before the scene reads it
    std::unique_ptr<CMainFrame> m_frame;
    int64_t m_now = 0;
    bool m_moving = false;
    int32_t m_cycles = 0;
    int32_t m_deaths = 0;
    std::map<std::string, FigureWatch> m_figures;
};

} // namespace

TEST_F(ArenaGamePixelTest, SpecialMovesAnimateAndTheShotsShowTheBoard)
{
    // En passant (e5d6), captures (d6c7, c7d8q, e8d8), a promotion (c7d8q) and castling
    // (e1g1), played between two players.
    QuickStartOptions options;
    options.darkComputer = false;
    options.exitAtEnd = true;
    std::string error;
    ASSERT_TRUE(SplitMoveList("e2e4 g8f6 e4e5 d7d5 e5d6 e7e6 d6c7 b8c6 c7d8q e8d8 g1f3 f8e7 f1e2 a7a6 e1g1",
                              options.moves, error));
    ASSERT_EQ(options.moves.size(), 15u);
    CQuickStart* quick = Start(options);

    bool startShot = false, captureShot = false;
    ASSERT_TRUE(Play(quick, [&] {
        CMyrrowenApplication* application = GetGameApplication(&Scene());
        if (!startShot && quick->GetBoard() && application->GetFader()->GetAlpha() == 0.0f) {
            startShot = true;
            ExpectBoardAndFigures(Shot(), "arena-start");
        }
        if (!captureShot && m_deaths > 0 && !m_moving) {
            captureShot = true;
            ExpectBoardAndFigures(Shot(), "arena-after-capture");
        }
    })) << Log();
    ASSERT_EQ(quick->GetState(), CQuickStart::State::Finished) << quick->GetFailure() << Log();
    ExpectBoardAndFigures(Shot(), "arena-end");
    EXPECT_TRUE(startShot);
    EXPECT_TRUE(captureShot);

    // Every move set figures going and brought them to rest.
    EXPECT_EQ(quick->GetMovesLogged(), 15);
    EXPECT_EQ(quick->GetMovesAnimated(), 15);
    EXPECT_EQ(m_cycles, 15);
    // The captured figures died: the d5 pawn (en passant), the c7 pawn, the dark queen and
    // the promoted pawn, each ending killed.
    EXPECT_EQ(Captures(), 4);
    EXPECT_EQ(m_deaths, 4);
    for (const char* name : {"pawn_b3", "pawn_b2", "queen_b", "pawn_w4"}) {
        EXPECT_FALSE(m_figures[name].alive) << name;
        EXPECT_EQ(m_figures[name].modeWhenGone, CMyrrowenFigure::kKilled) << name;
    }
    CMyrrowenBoard* board = quick->GetBoard();
    ASSERT_NE(board, nullptr);
    // The promoted pawn took its piece before it fell; the rook castled beside the king.
    EXPECT_EQ(board->GetFigureSet(0).pawns[4]->GetProperty("promoted"), "queen");
    ASSERT_NE(board->FindFigureAt(5, 0), nullptr);
    EXPECT_EQ(board->FindFigureAt(5, 0)->GetName(), "rook_w1");
    ASSERT_NE(board->FindFigureAt(6, 0), nullptr);
    EXPECT_EQ(board->FindFigureAt(6, 0)->GetName(), "king_w");

    const std::string log = Log();
    for (int move = 1; move <= 15; ++move) {
        EXPECT_NE(log.find("Move " + std::to_string(move) + ": "), std::string::npos) << move;
        EXPECT_NE(log.find("Move " + std::to_string(move) + ": figures at rest"), std::string::npos) << move;
    }
    EXPECT_NE(log.find("Move 9: c7d8q (cxd8=Q"), std::string::npos) << log;
    EXPECT_NE(log.find("Move 15: e1g1 (O-O)"), std::string::npos) << log;
    EXPECT_EQ(log.find("figures stand for"), std::string::npos) << log;
    EXPECT_EQ(log.find("Invalid move"), std::string::npos) << log;
}

TEST_F(ArenaGamePixelTest, TheComputerPlaysBothSidesTenMovesEach)
{
    QuickStartOptions options;
    options.whiteComputer = true;
    options.darkComputer = true;
    options.skill = 9;
    options.maxMoves = 20;
    options.exitAtEnd = true;
    CQuickStart* quick = Start(options);
    ASSERT_TRUE(Play(quick, [] {})) << Log();
    ASSERT_EQ(quick->GetState(), CQuickStart::State::Finished) << quick->GetFailure() << Log();
    const std::string log = Log();
    // Twenty moves, unless a game that short ended on its own.
    const bool ended = log.find("Game over after") != std::string::npos;
    if (!ended) {
        EXPECT_EQ(quick->GetMovesLogged(), 20) << log;
    }
    EXPECT_EQ(quick->GetMovesAnimated(), quick->GetMovesLogged()) << log;
    EXPECT_GE(m_cycles, quick->GetMovesLogged());
    EXPECT_EQ(m_deaths, Captures()) << log;
    for (const auto& [name, watch] : m_figures) {
        if (!watch.alive) {
            EXPECT_EQ(watch.modeWhenGone, CMyrrowenFigure::kKilled) << name;
        }
    }
    for (int move = 1; move <= quick->GetMovesLogged(); ++move)
        EXPECT_NE(log.find("Move " + std::to_string(move) + ": figures at rest"), std::string::npos) << move;
    EXPECT_EQ(log.find("figures stand for"), std::string::npos) << log;
    ExpectBoardAndFigures(Shot(), "arena-computer-game");
}

TEST_F(ArenaGamePixelTest, TheMateStartsTheEndAndTheTornadoSweepsIn)
{
    QuickStartOptions options;
    std::string error;
    ASSERT_TRUE(SplitMoveList("f2f3 e7e5 g2g4 d8h4", options.moves, error));
    CQuickStart* quick = Start(options);
    ASSERT_TRUE(Play(quick, [] {})) << Log();
    ASSERT_EQ(quick->GetState(), CQuickStart::State::Finished) << quick->GetFailure() << Log();
    CMyrrowenApplication* application = GetGameApplication(&Scene());
    // The board started the end: the countdown back to the menu, and the arena's
    // tornado for dark's win.
    EXPECT_GT(application->GetGameOverCountdown(), 20.0f);
    CScriptHost* lua = Scene().GetScriptHost();
    EXPECT_EQ(lua->GetLuaNumber("spy_tornado_calls"), 1.0f);
    EXPECT_EQ(lua->GetLuaNumber("spy_tornado_winner"), 0.0f);
    CSceneObject* tornado = nullptr;
    CLoadedLevel* level = Scene().GetCurrentLevel();
    for (int32_t i = 0; level && i < level->GetObjectCount(); ++i) {
        if (level->GetObject(i) && level->GetObject(i)->GetClassId() == kClassTornado)
            tornado = level->GetObject(i);
    }
    ASSERT_NE(tornado, nullptr);
    EXPECT_TRUE(tornado->IsRenderable());

    // Ten seconds on the funnel stands near the board, and the frame shows it.
    for (int frame = 0; frame < 32; ++frame)
        m_frame->FrameTick();
    const gfx::Image shot = Shot();
    Save(shot, "arena-tornado");
    tornado->SetRenderable(false);
    Scene().RenderFrame();
    const gfx::Image without = Shot();
    tornado->SetRenderable(true);
    const Difference funnel = Compare(shot, without);
    EXPECT_GT(funnel.pixels, static_cast<int32_t>(shot.width * shot.height) / 50);
}
