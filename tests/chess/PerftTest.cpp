#include "ChessTestUtil.h"

using namespace chess;
using namespace chesstest;

namespace {

struct PerftCase {
    const char* fen;
    int depth;
    uint64_t nodes;
};

// Published counts of the usual test positions, at depths that run quickly.
const PerftCase kPerftCases[] = {
    {kStartFen, 1, 20},
    {kStartFen, 2, 400},
    {kStartFen, 3, 8902},
    {kStartFen, 4, 197281},
    {kKiwipete, 1, 48},
    {kKiwipete, 2, 2039},
    {kKiwipete, 3, 97862},
    {kPosition3, 1, 14},
    {kPosition3, 3, 2812},
    {kPosition3, 5, 674624},
    {kPosition4, 1, 6},
    {kPosition4, 3, 9467},
    {kPosition4, 4, 422333},
    {kPosition5, 1, 44},
    {kPosition5, 3, 62379},
    {kPosition6, 1, 46},
    {kPosition6, 3, 89890},
    // En passant that would uncover the king along the rank, and checks by en passant.
    {"8/8/8/K2pP2r/8/8/8/7k w - d6 0 1", 1, 6},
    {"8/8/2k5/3pP3/8/8/8/4K3 w - d6 0 1", 1, 7},
    // Castling through, out of and into check; promotions with and without capture.
    {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", 3, 13744},
    {"n1n5/PPPk4/8/8/8/8/4Kppp/5N1N b - - 0 1", 3, 9483},
};

TEST(Perft, MatchesPublishedCountsThroughTheSearchGenerators)
{
    for (const PerftCase& c : kPerftCases) {
        CBoardPosition p = FromFen(c.fen);
        const Snapshot before(p);
        EXPECT_EQ(Perft(p, c.depth), c.nodes) << c.fen << " depth " << c.depth;
        EXPECT_TRUE(Snapshot(p) == before) << c.fen;
    }
}

TEST(Perft, CountingTheLastPlyMatchesPublishedCounts)
{
    // Deeper rows than above: the last ply is only counted.
    const PerftCase deeper[] = {
        {kKiwipete, 4, 4085603},
        {kPosition5, 4, 2103487},
        {kPosition6, 4, 3894594},
    };
    const auto check = [](const PerftCase& c) {
        CBoardPosition p = FromFen(c.fen);
        const Snapshot before(p);
        EXPECT_EQ(PerftBulk(p, c.depth), c.nodes) << c.fen << " depth " << c.depth;
        EXPECT_TRUE(Snapshot(p) == before) << c.fen;
    };
    for (const PerftCase& c : kPerftCases)
        check(c);
    for (const PerftCase& c : deeper)
        check(c);
}

// Walks the tree and compares the counted legal moves with the legal moves made one by
// one, at every node.
void CompareCountsBelow(CBoardPosition& p, int depth, int& nodes)
{
    ++nodes;
    MoveList legal;
    GenerateLegalMoves(p, legal);
    const Snapshot before(p);
    ASSERT_EQ(CountLegalMoves(p), legal.count) << WriteFen(p);
    ASSERT_TRUE(Snapshot(p) == before) << WriteFen(p);
    if (depth == 0)
        return;
    for (const ChessMove& move : legal) {
        p.MakeMove(move);
        CompareCountsBelow(p, depth - 1, nodes);
        p.UnmakeMove();
    }
}

TEST(Perft, CountedLegalMovesEqualTheMovesMadeOneByOne)
{
    // Pins along ranks, files and diagonals, en passant that would uncover the king,
    // castling through and into attacks, promotions with and without capture, checks.
    const char* positions[] = {
        kKiwipete,
        kPosition3,
        kPosition4,
        kPosition5,
        "8/8/8/K2pP2r/8/8/8/7k w - d6 0 1",
        "8/8/8/8/k2Pp2Q/8/8/3K4 b - d3 0 1",
        "4k3/8/8/1b6/8/8/4P3/r3K2R w K - 0 1",
        "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1",
        "n1n5/PPPk4/8/8/8/8/4Kppp/5N1N b - - 0 1",
        "4k3/4r3/8/8/4B3/8/2q5/4K3 w - - 0 1",
        "3k4/8/8/q7/8/8/3B4/4K2R w K - 0 1",
    };
    for (const char* fen : positions) {
        CBoardPosition p = FromFen(fen);
        int nodes = 0;
        CompareCountsBelow(p, 2, nodes);
        EXPECT_GT(nodes, 10) << fen;
    }
}

TEST(Perft, LegalGeneratorAgreesWithSearchGenerators)
{
    for (const PerftCase& c : kPerftCases) {
        if (c.nodes > 100000)
            continue;
        CBoardPosition p = FromFen(c.fen);
        EXPECT_EQ(PerftLegal(p, c.depth), c.nodes) << c.fen << " depth " << c.depth;
    }
}

// Walks the tree and checks at every node that the incremental state equals the state
// computed from scratch, and that every take-back restores the position exactly.
void WalkAndCheck(CBoardPosition& p, int depth, int& nodes)
{
    ++nodes;
    ASSERT_TRUE(p.IsConsistent()) << WriteFen(p);
    if (depth == 0)
        return;
    MoveList legal;
    GenerateLegalMoves(p, legal);
    for (const ChessMove& move : legal) {
        const Snapshot before(p);
        p.MakeMove(move);
        ASSERT_EQ(p.key, p.ComputeKey()) << WriteFen(p);
        WalkAndCheck(p, depth - 1, nodes);
        p.UnmakeMove();
        ASSERT_TRUE(Snapshot(p) == before) << WriteFen(p);
    }
    // The null move too.
    const Snapshot before(p);
    p.MakeNullMove();
    ASSERT_EQ(p.key, p.ComputeKey());
    p.UnmakeNullMove();
    ASSERT_TRUE(Snapshot(p) == before);
}

TEST(Perft, IncrementalKeyAndStateMatchScratchAtEveryNode)
{
    for (const char* fen : {kKiwipete, kPosition3, kPosition4, kPosition5,
                            "n1n5/PPPk4/8/8/8/8/4Kppp/5N1N b - - 0 1"}) {
        CBoardPosition p = FromFen(fen);
        int nodes = 0;
        WalkAndCheck(p, 3, nodes);
        EXPECT_GT(nodes, 100) << fen;
    }
}

TEST(Perft, CheckRepliesCoverEveryLegalEvasion)
{
    // Positions in check; the replies generator plus the legality test must give exactly
    // the legal moves.
    const char* positions[] = {
        "4k3/8/8/8/8/8/3q4/4K3 w - - 0 1",
        "4k3/8/8/8/1b6/8/8/R3K2R w KQ - 0 1",
        "4k3/8/8/8/8/5n2/8/R3K2R w KQ - 0 1",
        "8/8/8/2k5/3Pp3/8/8/4K2Q b - d3 0 1",
        "4k3/8/8/8/8/8/4r3/R3K2R w KQ - 0 1",
        "r3k3/8/8/8/8/8/5PPP/4r1K1 w - - 0 1",
    };
    for (const char* fen : positions) {
        CBoardPosition p = FromFen(fen);
        const int checker = p.FindAttacker(p.KingSquare(p.side), p.side ^ 1);
        ASSERT_NE(checker, kNoSquare) << fen;
        MoveList replies, legal;
        GenerateCheckReplies(p, p.side, checker, replies);
        int legalReplies = 0;
        for (const ChessMove& m : replies) {
            if (MakeMoveIfLegal(p, m))
                ++legalReplies;
            p.UnmakeMove();
        }
        GenerateLegalMoves(p, legal);
        EXPECT_EQ(legalReplies, legal.count) << fen;
    }
}

} // namespace
