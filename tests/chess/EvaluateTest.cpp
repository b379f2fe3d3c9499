#include "ChessTestUtil.h"

#include <set>

#include "chess/Evaluate.h"
#include "chess/Search.h"

using namespace chess;
using namespace chesstest;

namespace {

constexpr int kWide = 50000;

class EvaluateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_engine.Initialize();
        m_engine.Settings().noiseAmplitude = 0;
    }
    int Eval(const std::string& fen, int ply = 0)
    {
        CBoardPosition p = FromFen(fen.c_str());
        return m_engine.Evaluate(p, -kWide, kWide, ply);
    }
    CChessEngine m_engine;
};

TEST_F(EvaluateTest, ColourMirroredPositionsScoreTheSame)
{
    const char* positions[] = {
        kStartFen,
        kKiwipete,
        kPosition4,
        kPosition5,
        kPosition6,
        // Passed and connected pawns, rooks behind them, kings in the square.
        "8/1P3k2/2P5/8/8/5K2/r7/R7 w - - 0 40",
        "8/8/4k3/3p4/2pP4/2P5/4K3/8 b - - 0 50",
        // Rooks on the seventh, queens near the king, trapped bishop.
        "6k1/R4ppp/1p6/Bp6/8/8/5PPP/3Q2K1 w - - 0 30",
        // Castling rights without castling; undeveloped pieces; open and half-open files.
        "r1bqk2r/ppp2ppp/2n2n2/3pp3/1b1PP3/2N2N2/PPP2PPP/R1BQKB1R w KQkq - 0 6",
        // Opposite-parity bishops with pawns.
        "8/5k2/2b5/1p3p2/1P3P2/3B4/5K2/8 w - - 0 40",
        // Minor pieces against a rook, imbalance terms.
        "r3k3/pppp4/8/8/8/8/PPPP4/1NB1K3 b - - 0 30",
    };
    for (const char* fen : positions) {
        const std::string mirrored = MirrorFen(fen);
        const int original = Eval(fen);
        EXPECT_EQ(original, Eval(mirrored)) << fen << " / " << mirrored;
        // Caching must not change the answer.
        EXPECT_EQ(original, Eval(fen)) << fen;
    }
}

TEST_F(EvaluateTest, DrawnMaterialAndTheClockScoreZero)
{
    EXPECT_EQ(Eval("4k3/8/8/8/8/8/8/4KN2 w - - 0 1"), 0);
    EXPECT_EQ(Eval("4k3/8/8/8/8/8/8/4K1b1 w - - 0 1"), 0);
    EXPECT_EQ(Eval("4k3/8/8/8/8/8/8/3NKN2 w - - 0 1"), 0);
    EXPECT_EQ(Eval("4k2r/8/8/8/8/8/8/4K2R w - - 0 1"), 0);
    EXPECT_NE(Eval("4k3/8/8/8/8/8/4P3/4KN2 w - - 0 1"), 0);
    EXPECT_NE(Eval("4k3/8/8/8/8/8/8/R3K3 w - - 99 1"), 0);
    EXPECT_EQ(Eval("4k3/8/8/8/8/8/8/R3K3 w - - 100 1"), 0);
}

TEST_F(EvaluateTest, RookOnAnOpenFileGainsByNearnessToTheEnemyKing)
{
    // Only the dark king's file changes, and d8 and e8 weigh the same in every table.
    EXPECT_EQ(Eval("3k4/8/8/8/8/8/8/R3K3 w - - 0 1") - Eval("4k3/8/8/8/8/8/8/R3K3 w - - 0 1"),
              3);
    // With a dark pawn on the file the bonus is a flat 10.
    EXPECT_EQ(Eval("3k4/p7/8/8/8/8/8/R3K3 w - - 0 1") - Eval("4k3/p7/8/8/8/8/8/R3K3 w - - 0 1"),
              0);
}

TEST_F(EvaluateTest, PawnlessPositionsDoNotDependOnThePawnTablesHistory)
{
    const char* pawnless = "4k3/8/8/8/8/8/8/R3K2R w - - 0 1";
    EvalContext bare; // no tables: the pawn structure is built every time
    CBoardPosition p = FromFen(pawnless);
    const int expected = chess::Evaluate(p, -kWide, kWide, 0, bare);
    EXPECT_EQ(Eval(pawnless), expected);

    CChessEngine uninitialised; // no tables before Initialize
    uninitialised.Settings().noiseAmplitude = 0;
    EXPECT_EQ(uninitialised.Evaluate(p, -kWide, kWide, 0), expected);
}

TEST_F(EvaluateTest, NoiseIsNeverNegativeAndGrowsWithThePly)
{
    const int quiet = Eval(kKiwipete);
    m_engine.Settings().noiseAmplitude = 30;
    std::set<int> seen;
    for (int i = 0; i < 300; ++i) {
        const int noise = Eval(kKiwipete) - quiet;
        ASSERT_GE(noise, 0);
        ASSERT_LE(noise, 29);
        seen.insert(noise);
    }
    EXPECT_GT(seen.size(), 10u);
    int widest = 0;
    for (int i = 0; i < 300; ++i)
        widest = std::max(widest, Eval(kKiwipete, 4) - quiet);
    EXPECT_GT(widest, 29);
    EXPECT_LE(widest, 5 * 30 - 1);

    // A huge lead plus noise never reads as a mate score.
    m_engine.Settings().noiseAmplitude = 270;
    for (int i = 0; i < 50; ++i)
        EXPECT_LE(Eval("k7/8/8/8/8/2QQQ1Q1/2QQQQ1Q/K7 w - - 0 1", 30), kMaxStaticScore);
}

TEST_F(EvaluateTest, LazyCutAnswersTheWindowEdge)
{
    CBoardPosition p = FromFen("4k3/8/8/8/8/8/8/QQ2K3 w - - 0 1");
    EXPECT_EQ(m_engine.Evaluate(p, -100, 100, 0), 100);
    p.SetSideToMove(kDark);
    EXPECT_EQ(m_engine.Evaluate(p, -100, 100, 0), -100);
}

} // namespace
