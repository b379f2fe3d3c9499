// The figure scripts of data/scripts driving figures through the engine's script
// functions, as in the game.
#include <filesystem>
#include <string>

#include "BoardTestSupport.h"
#include "script/Console.h"
#include "script/ScriptHost.h"

namespace {

// Orders moves on the board and steps frames until the figures' modes show that their Lua scripts
// have carried them out. SetUp runs the scripts through the console first and only then makes the
// board and ties each figure to a script by name.
class FigureScriptTest : public BoardTest {
protected:
    void SetUp() override
    {
        BoardTest::SetUp();
        // Three parent_path calls climb from this source file to tests/game, to tests and to the
        // root that holds data, so the path breaks if the file moves to another depth.
        const std::filesystem::path source =
            std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() / "data" / "scripts";
        std::filesystem::create_directories(Dir().Path() / "scripts");
        for (const char* name : {"figures.lua", "pawn.lua", "skeleton.lua", "king.lua", "dwarf.lua"}) {
            ASSERT_TRUE(std::filesystem::exists(source / name)) << name;
            std::filesystem::copy_file(source / name, Dir().Path() / "scripts" / name);
        }
        // Each template's script runs the shared part itself.
        for (const char* name : {"pawn.lua", "skeleton.lua", "king.lua", "dwarf.lua"})
            Scene().GetConsole()->ConsoleExecute(std::string("run scripts\\") + name, true, &Scene());
        // Four scripts each ask for the shared part, but its success line must stand in the log
        // exactly once: the second search starts one past the first match, so it can find nothing
        // but a repeat.
        const std::string log = Log();
        const size_t shared = log.find("figures.lua: executed ok");
        ASSERT_NE(shared, std::string::npos) << log;
        EXPECT_EQ(log.find("figures.lua: executed ok", shared + 1), std::string::npos) << log;
        ASSERT_EQ(log.find("unable to run"), std::string::npos) << log;
        ASSERT_EQ(log.find("syntax error"), std::string::npos) << log;
        board = MakeBoard();
        // Without model files the figures have no template; they get its script by name.
        for (int32_t side = 0; side < 2; ++side) {
            for (CMyrrowenFigure* figure : board->GetFigureSet(side).all) {
                // Indexed by side, then by kind. Kinds start at 1, so slot 0 is blank, and several
                // kinds share a script: a dark figure of kind 2 runs skeleton.
                static const char* const kScripts[2][7] = {
                    {"", "pawn", "dwarf", "pawn", "pawn", "pawn", "king"},
                    {"", "skeleton", "skeleton", "skeleton", "skeleton", "skeleton", "king"}};
                figure->SetUpdateFunction(kScripts[side][figure->GetKind()]);
            }
        }
    }

    // One frame of every updatable figure, as the level updates them.
    void Frame()
    {
        for (int32_t side = 0; side < 2; ++side) {
            for (CMyrrowenFigure* figure : board->GetFigureSet(side).all) {
                if (figure->IsUpdatable())
                    figure->Update(&Scene());
            }
        }
    }

    // Tests the condition before each frame and once more after the last, so a condition that
    // already holds costs no frame. At the limit it returns false, so a script that never finishes
    // fails the test instead of hanging it.
    template <class Condition>
    bool FramesUntil(Condition condition, int32_t limit = 1000)
    {
        for (int32_t i = 0; i < limit; ++i) {
            if (condition())
                return true;
            Frame();
        }
        return condition();
    }

    // Stays null if an assertion in SetUp fails first; gtest then skips the test body, so the
    // tests use it unchecked.
    CMyrrowenBoard* board = nullptr;
};

} // namespace

TEST_F(FigureScriptTest, AWalkEndsOnTheTargetInModeZero)
{
    CMyrrowenFigure* pawn = board->FindFigureAtSquareName("e2");
    ASSERT_TRUE(board->ExecuteMove(pawn, "e4", true));
    Frame();
    EXPECT_EQ(pawn->GetMode(), CMyrrowenFigure::kWalking);
    const Vec3 underway = pawn->GetWorldMatrix().GetTranslation();
    // The centre of e2 lies at z 150 and that of e4 at 350, so one frame must leave the pawn
    // strictly between them.
    EXPECT_GT(underway.z, 150.0f);
    EXPECT_LT(underway.z, 350.0f);

    ASSERT_TRUE(FramesUntil([&] { return pawn->GetMode() == CMyrrowenFigure::kIdle; }));
    const Vec3 at = pawn->GetWorldMatrix().GetTranslation();
    EXPECT_NEAR(at.x, -350.0f, 1e-3f);
    EXPECT_NEAR(at.z, 350.0f, 1e-3f);
    EXPECT_TRUE(board->AreFiguresIdle());

    // A dark figure turns back to face white once it rests.
    ASSERT_TRUE(board->ExecuteMove(nullptr, "e7e5", true));
    CMyrrowenFigure* dark = board->FindFigureAtSquareName("e5");
    ASSERT_TRUE(FramesUntil([&] { return dark->GetMode() == CMyrrowenFigure::kIdle; }));
    // The turn is made by a figure already at rest, hence one more frame after the mode becomes
    // idle. The element checked next is the cosine of the turn about the vertical axis, so -1 is
    // half a turn.
    Frame();
    EXPECT_NEAR(dark->GetWorldMatrix().m[2][2], -1.0f, 1e-5f);
}

TEST_F(FigureScriptTest, TheVictimIsKilledBeforeItsAttackerRests)
{
    ASSERT_TRUE(g_chessPosition.SetPositionFromFen("4k3/8/8/3p4/4P3/8/8/4K3 w - - 0 1"));
    board->PlaceFiguresFromPosition(&Scene());
    CMyrrowenFigure* attacker = board->FindFigureAtSquareName("e4");
    CMyrrowenFigure* victim = board->FindFigureAtSquareName("d5");
    ASSERT_TRUE(board->ExecuteMove(attacker, "d5", true));
    ASSERT_EQ(attacker->GetMode(), CMyrrowenFigure::kAttacking);

    ASSERT_TRUE(FramesUntil([&] { return attacker->GetMode() == CMyrrowenFigure::kIdle; }));
    // The attacker may rest before the victim has gone from view, so either state passes here; the
    // victim must be hidden only once the whole board is idle.
    EXPECT_TRUE(victim->GetMode() == CMyrrowenFigure::kKilled || !victim->IsRenderable());
    ASSERT_TRUE(FramesUntil([&] { return board->AreFiguresIdle(); }));
    EXPECT_FALSE(victim->IsRenderable());
    EXPECT_EQ(board->FindFigureAtSquareName("d5"), attacker);
    const Vec3 at = attacker->GetWorldMatrix().GetTranslation();
    EXPECT_NEAR(at.x, -450.0f, 1e-3f);
    EXPECT_NEAR(at.z, 450.0f, 1e-3f);
}

TEST_F(FigureScriptTest, CastlingAndPromotionOrdersAreClearedOnArrival)
{
    ASSERT_TRUE(g_chessPosition.SetPositionFromFen("k7/4P3/8/8/8/8/8/4K2R w K - 0 1"));
    board->PlaceFiguresFromPosition(&Scene());
    CMyrrowenFigure* rook = board->FindFigureAtSquareName("h1");
    ASSERT_TRUE(board->ExecuteMove(nullptr, "O-O", true));
    // The order is a number on the rook, 1 while it is under way and 0 again on arrival, so that a
    // later walk is not taken for castling.
    EXPECT_EQ(rook->GetNumberFloat("castling"), 1.0f);
    ASSERT_TRUE(FramesUntil([&] { return board->AreFiguresIdle(); }));
    EXPECT_EQ(rook->GetNumberFloat("castling"), 0.0f);
    EXPECT_EQ(board->FindFigureAtSquareName("f1"), rook);

    ASSERT_TRUE(g_chessPosition.SetPositionFromFen("k7/4P3/8/8/8/8/8/4K3 w - - 0 1"));
    board->PlaceFiguresFromPosition(&Scene());
    board->SetPromotionChoiceAllowed(false);
    CMyrrowenFigure* pawn = board->FindFigureAtSquareName("e7");
    ASSERT_TRUE(board->ExecuteMove(pawn, "e8", true));
    ASSERT_TRUE(FramesUntil([&] { return board->AreFiguresIdle(); }));
    // The result stays in "promoted" while the order in "promote" is cleared. The same figure
    // object goes on standing on e8 as the queen.
    EXPECT_EQ(pawn->GetProperty("promoted"), "queen");
    EXPECT_EQ(pawn->GetNumberFloat("promote"), 0.0f);
    EXPECT_EQ(board->FindFigureAtSquareName("e8"), pawn);
}
