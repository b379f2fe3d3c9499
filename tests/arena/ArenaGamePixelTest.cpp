// Games in the desert arena driven frame by frame through the program's main frame: a
// fixed list of moves with en passant, captures, a promotion and castling, and the
// computer against itself. Every move must set its figures going and bring them back
// to rest, every captured figure must die, the log must hold every move, and the shots
// (kept as arena-shots/*.png in the build folder) must show the board and the figures.
// The frame clock stands still between frames: each frame is 0.04 s, run eight times as
// fast, whatever the display takes.
#include "ArenaGameFixture.h"
#include "core/FileRoutines.h"

namespace {

class ArenaGamePixelTest : public ArenaGameFixture {};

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
    std::string promotedLook; // the promoted pawn's template while it stands as a queen
    ASSERT_TRUE(Play(quick, [&] {
        CMyrrowenApplication* application = GetGameApplication(&Scene());
        if (CMyrrowenBoard* b = quick->GetBoard()) {
            CMyrrowenFigure* pawn = b->GetFigureSet(0).pawns[4];
            if (pawn->GetProperty("promoted") == "queen" && pawn->GetTemplate())
                promotedLook = FileTitle(pawn->GetTemplate()->GetName());
        }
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
    // ... and the queen's look.
    EXPECT_EQ(promotedLook, "queen");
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

    // A loaded game with promoted pieces shows them with their pieces' looks, in their
    // sides' colours; a new game gives the pawns their own look back.
    ASSERT_TRUE(g_chessPosition.SetPositionFromFen("rr1qk2r/8/8/8/8/8/8/Q2QKNNN w - - 0 1"));
    board->PlaceFiguresFromPosition(&Scene());
    struct Look {
        const char* square;
        const char* piece;
        const char* model;
    };
    for (const Look& look : {Look{"d1", "queen", "queen"}, Look{"h1", "knight", "pegasus"}, Look{"h8", "rook", "golem"}}) {
        CMyrrowenFigure* stand = board->FindFigureAtSquareName(look.square);
        ASSERT_NE(stand, nullptr) << look.square;
        ASSERT_EQ(stand->GetKind(), CMyrrowenFigure::kPawn) << look.square;
        EXPECT_EQ(stand->GetProperty("promoted"), look.piece) << look.square;
        ASSERT_NE(stand->GetTemplate(), nullptr);
        EXPECT_EQ(FileTitle(stand->GetTemplate()->GetName()), look.model) << look.square;
    }
    for (int frame = 0; frame < 5; ++frame)
        m_frame->FrameTick();
    board->ResetFigures();
    for (int32_t side = 0; side < 2; ++side) {
        for (CMyrrowenFigure* pawn : board->GetFigureSet(side).pawns) {
            EXPECT_EQ(FileTitle(pawn->GetTemplate()->GetName()), side == 0 ? "pawn" : "skeleton");
            const std::string promoted = pawn->GetProperty("promoted");
            EXPECT_TRUE(promoted.empty() || promoted == "no") << promoted;
        }
    }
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
