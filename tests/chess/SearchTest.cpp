/*
 * Tests the engine through CChessPosition: it searches prepared positions, plays whole games
 * against itself, and checks the transposition table on its own. SearchBestMove both returns a
 * move and plays it, so the tests take the side, FEN or board beforehand and then look at the
 * history and the new position. Fixed noise seeds, iteration limits and a made-up clock keep the
 * results repeatable. Mates are confirmed by a brute-force solver that shares the move generator
 * with the engine but not its evaluation or tables.
 */
#include "ChessTestUtil.h"

#include "chess/ChessPosition.h"
#include "chess/HashTables.h"
#include "chess/Search.h"

using namespace chess;
using namespace chesstest;

namespace {

bool IsMate(CBoardPosition& p)
{
    // Both halves are needed: having no legal move without being in check is stalemate.
    return p.IsInCheck(p.side) && !HasLegalMove(p);
}

// Whether the side to move can force mate within n of its own moves.
bool ForcesMate(CBoardPosition& p, int n)
{
    MoveList moves;
    GenerateLegalMoves(p, moves);
    for (const ChessMove& m : moves) {
        p.MakeMove(m);
        bool forced;
        if (IsMate(p)) {
            forced = true;
        } else if (n == 1) {
            forced = false;
        } else {
            MoveList replies;
            GenerateLegalMoves(p, replies);
            // No replies at this point means stalemate, because mate was ruled out above, so the
            // move does not count as forcing.
            forced = replies.count > 0;
            // Stops at the first reply that escapes. With n = 2, each reply must leave a mate in
            // one.
            for (int i = 0; forced && i < replies.count; ++i) {
                p.MakeMove(replies[i]);
                forced = ForcesMate(p, n - 1);
                p.UnmakeMove();
            }
        }
        // Taken back before the early return below, so that a success also leaves the caller's
        // position as it was.
        p.UnmakeMove();
        if (forced)
            return true;
    }
    return false;
}

class SearchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_game.Initialize();
        m_game.SetEngineSkill(0);
        // With the seed fixed, the noise is the same on each run, so a failure can be repeated.
        m_game.Engine().SetNoiseSeed(12345);
    }
    CChessPosition m_game;
};

TEST_F(SearchTest, FindsMatesInOneAndTwo)
{
    struct Case {
        const char* fen;
        int moves;
    };
    const Case cases[] = {
        {"6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1", 1},
        {"k7/8/1K6/8/8/8/7Q/8 w - - 0 1", 1},
        {"r5k1/8/8/8/8/8/5PPP/6K1 b - - 0 1", 1},
        {"k7/2P5/1K6/8/8/8/8/8 w - - 0 1", 1},
        {"kbK5/pp6/1P6/8/8/8/8/R7 w - - 0 1", 2},
        {"r2qkb1r/pp2nppp/3p4/2pNN1B1/2BnP3/3P4/PPP2PPP/R2bK2R w KQkq - 1 1", 2},
        {"6k1/pp4pp/8/8/8/8/5PPP/3R1RK1 b - - 0 1", 0}, // no mate for dark: just plays
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(m_game.SetPositionFromFen(c.fen)) << c.fen;
        // The solver makes and takes back moves, so it works on a copy and never touches the game.
        CBoardPosition check = m_game.Position();
        if (c.moves == 0) {
            // Without a mate the search claims none and the game goes on.
            ASSERT_FALSE(ForcesMate(check, 2)) << c.fen;
            ChessMove move;
            ASSERT_TRUE(m_game.SearchBestMove(m_game.SideToMove(), move)) << c.fen;
            // Scores above kWinningScore announce a forced mate, so this one must stay at or below
            // it.
            EXPECT_LE(m_game.Engine().LastScore(), kWinningScore) << c.fen;
            EXPECT_EQ(m_game.GetGameEndReason(), GameEndReason::kNone) << c.fen;
            continue;
        }
        ASSERT_TRUE(ForcesMate(check, c.moves)) << c.fen;
        // A mate in two must not hide a mate in one, or the bound on iterations would be looser
        // than intended.
        ASSERT_FALSE(c.moves == 2 && ForcesMate(check, 1)) << c.fen;

        // Read before the search, which plays its move and passes the turn.
        const int side = m_game.SideToMove();
        ChessMove move;
        ASSERT_TRUE(m_game.SearchBestMove(side, move)) << c.fen;
        EXPECT_GT(m_game.Engine().LastScore(), kWinningScore) << c.fen;
        // A mate in n ends after 2n - 1 half-moves. The bound allows 3 iterations for a mate in
        // one and 5 for a mate in two, so the search has to stop soon after finding it.
        EXPECT_LE(m_game.Engine().CompletedIterations(), 2 * c.moves + 1) << c.fen;
        CBoardPosition after = m_game.Position();
        if (c.moves == 1) {
            EXPECT_TRUE(IsMate(after)) << c.fen;
            EXPECT_EQ(m_game.GetGameEndReason(), GameEndReason::kCheckmate);
            // The result names the mated side, which is also the side to move.
            EXPECT_EQ(m_game.GetGameResult(), side ^ 1);
        } else {
            // Every reply allows a mate in one.
            MoveList replies;
            GenerateLegalMoves(after, replies);
            for (const ChessMove& r : replies) {
                after.MakeMove(r);
                EXPECT_TRUE(ForcesMate(after, 1)) << c.fen;
                after.UnmakeMove();
            }
        }
    }
}

TEST_F(SearchTest, SingleReplyIsAnsweredAfterTheFirstIteration)
{
    // The rook on b1 checks along the first rank and the bishop on f4 covers h2, which leaves g2
    // as the only square.
    ASSERT_TRUE(m_game.SetPositionFromFen("7k/8/8/8/5b2/8/8/1r5K w - - 0 1"));
    ChessMove move;
    ASSERT_TRUE(m_game.SearchBestMove(kWhite, move));
    EXPECT_EQ(move.from, kH1);
    EXPECT_EQ(move.to, kG2);
    // With one legal move, deeper iterations could not change the answer.
    EXPECT_EQ(m_game.Engine().CompletedIterations(), 1);
    EXPECT_STREQ(m_game.History().Last().text, "Kg2");
}

TEST_F(SearchTest, NoMoveAtTheRootAnswersFalseAndChangesNothing)
{
    for (const char* fen : {"rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq - 1 3",
                            "7k/5Q2/6K1/8/8/8/8/8 b - - 0 1"}) {
        ASSERT_TRUE(m_game.SetPositionFromFen(fen));
        const Snapshot before(m_game.Position());
        // Recognisable values show whether the output is written to: on failure the caller's move
        // must stay as it was.
        ChessMove move(1, 2, 3, 4);
        EXPECT_FALSE(m_game.SearchBestMove(m_game.SideToMove(), move)) << fen;
        EXPECT_TRUE(Snapshot(m_game.Position()) == before) << fen;
        EXPECT_EQ(move.from, 1);
    }
    ChessMove move;
    EXPECT_FALSE(m_game.SearchBestMove(5, move));
}

TEST_F(SearchTest, TimeLimitKeepsTheLastCompletedIterationsMove)
{
    ASSERT_TRUE(m_game.SetPositionFromFen(kKiwipete));
    int64_t now = 0;
    // Time advances by 40 at each reading, whatever the speed of the machine, so the search stops
    // at the same point on each run.
    m_game.Engine().SetClock([&now] { return now += 40; });
    ChessMove move;
    ASSERT_TRUE(m_game.SearchBestMove(kWhite, move));
    const int completed = m_game.Engine().CompletedIterations();
    EXPECT_GE(completed, 1);
    EXPECT_LT(completed, kMaxIterations);
    // More than 50 readings were taken, so the clock was really consulted during the search.
    EXPECT_GT(now, 2000);
    EXPECT_TRUE(m_game.Position().IsConsistent());

    // The same search stopped by depth instead gives the same move.
    CChessPosition fresh;
    fresh.Initialize();
    fresh.SetEngineSkill(0);
    fresh.Engine().SetNoiseSeed(12345);
    // Ending at the last completed iteration must give the same move. A difference would mean that
    // the iteration cut short by the clock had leaked into the answer.
    fresh.Engine().Settings().maxIterations = completed;
    ASSERT_TRUE(fresh.SetPositionFromFen(kKiwipete));
    ChessMove expected;
    ASSERT_TRUE(fresh.SearchBestMove(kWhite, expected));
    EXPECT_TRUE(expected.SameAs(move));
}

TEST_F(SearchTest, SearchMakesExactlyTheReturnedMove)
{
    m_game.NewGame();
    m_game.Engine().Settings().maxIterations = 4;
    const std::string before = m_game.GetFen();
    ChessMove move;
    ASSERT_TRUE(m_game.SearchBestMove(kWhite, move));
    ASSERT_EQ(m_game.History().Count(), 1u);
    const HistoryEntry& entry = m_game.History()[0];
    EXPECT_TRUE(entry.move.SameAs(move));
    // Replays the recorded text from the old position, so text, returned move and resulting board
    // are each checked against the others.
    CBoardPosition replay = FromFen(before.c_str());
    ChessMove parsed;
    ASSERT_TRUE(ParseLegalMoveText(replay, entry.text, parsed)) << entry.text;
    EXPECT_TRUE(parsed.SameAs(move));
    replay.MakeMove(parsed);
    EXPECT_EQ(replay.key, m_game.Position().key);
    EXPECT_TRUE(m_game.Position().IsConsistent());
}

TEST(TranspositionTable, IndexCastlingAgeAndReplacement)
{
    CBoardPosition a = FromFen("r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1");
    CBoardPosition b = FromFen("r3k2r/8/8/8/8/8/8/R3K2R w Kq - 0 1");
    // The position key leaves castling out, so the table has to mix the rights into its own index
    // key. It does so in the low word only, and the high word stays equal.
    EXPECT_EQ(a.key, b.key);
    EXPECT_NE(CTranspositionTable::IndexKey(a), CTranspositionTable::IndexKey(b));
    EXPECT_EQ(CTranspositionTable::IndexKey(a) >> 32, CTranspositionTable::IndexKey(b) >> 32);

    CTranspositionTable table;
    SearchStats stats;
    int score = 0;
    const TranspositionEntry* entry = nullptr;
    // Without a table nothing is stored or found.
    table.Store(a, 32, 10, kExact, ChessMove(kE1, kG1, kFlagCastleKing, 6), 0);
    EXPECT_EQ(table.Probe(a, 0, -100, 100, score, entry, stats), kProbeMiss);

    ASSERT_TRUE(table.Allocate());
    table.AdvanceAge();
    const ChessMove deep(kA1, kA8, kFlagCapture, 4);
    table.Store(a, 48, 77, kExact, deep, kNodeNullFailed);
    // The same board with other rights must not find this entry, because its score may depend on
    // castling.
    EXPECT_EQ(table.Probe(b, 0, -100, 100, score, entry, stats), kProbeMiss);
    // A shallower entry of the same age does not replace a deeper one.
    table.Store(a, 16, 5, kExact, ChessMove(kH1, kH8, kFlagCapture, 4), 0);
    // The entry's depth of 48 meets the 48 asked for, so it may cut. Asking for 64 further down
    // yields only its move.
    ASSERT_EQ(table.Probe(a, 48, -100, 100, score, entry, stats), kProbeCut);
    EXPECT_EQ(score, 77);
    EXPECT_TRUE(entry->Move().SameAs(deep));
    EXPECT_EQ(entry->nodeFlags, kNodeNullFailed);
    EXPECT_EQ(table.Probe(a, 64, -100, 100, score, entry, stats), kProbeMoveOnly);
    // Bounds cut only outside the window.
    table.Store(b, 16, 40, kLowerBound, deep, 0);
    // The stored bound says the score is at least 40. That ends a window closing at 30, and the
    // score comes back as that limit, 30, not 40. With a window up to 50 it decides nothing.
    EXPECT_EQ(table.Probe(b, 16, -100, 30, score, entry, stats), kProbeCut);
    EXPECT_EQ(score, 30);
    EXPECT_EQ(table.Probe(b, 16, -100, 50, score, entry, stats), kProbeMoveOnly);

    // A new age: old entries still give their moves but never cut, and any store
    // replaces them.
    table.AdvanceAge();
    EXPECT_EQ(table.Probe(a, 0, -100, 100, score, entry, stats), kProbeMoveOnly);
    EXPECT_TRUE(entry->Move().SameAs(deep));
    table.Store(a, 16, 5, kUpperBound, ChessMove(kH1, kH8, kFlagCapture, 4), 0);
    // An upper bound of 5 settles nothing while the window opens at -100. Once the window opens at
    // 5, the score cannot rise above it and the probe cuts.
    ASSERT_EQ(table.Probe(a, 16, -100, 100, score, entry, stats), kProbeMoveOnly);
    EXPECT_EQ(entry->depth, 16);
    EXPECT_EQ(table.Probe(a, 16, 5, 100, score, entry, stats), kProbeCut);
    EXPECT_EQ(score, 5);

    table.Clear();
    EXPECT_EQ(table.Probe(a, 0, -100, 100, score, entry, stats), kProbeMiss);
}

TEST(TranspositionTable, PlayMoveAdvancesTheAge)
{
    CChessPosition game;
    game.Initialize();
    game.NewGame();
    const uint8_t age = game.Engine().Transposition().Age();
    ChessMove move;
    ASSERT_TRUE(game.ParseLegalMove("e4", move));
    ASSERT_TRUE(game.PlayMove(move));
    // The age is a single byte. The cast makes the expected value wrap as well, so 255 is followed
    // by 0 and not 256.
    EXPECT_EQ(game.Engine().Transposition().Age(), static_cast<uint8_t>(age + 1));
}

TEST(SelfPlay, CompleteGamesAtDifferentSkillsAreLegalAndEnd)
{
    struct Match {
        int whiteSkill, darkSkill;
        uint32_t seed;
    };
    for (const Match& match : {Match{0, 9, 1}, Match{9, 0, 2}, Match{4, 6, 3}}) {
        CChessPosition game;
        game.Initialize();
        game.NewGame();
        game.Engine().Settings().maxIterations = 3;
        game.Engine().SetNoiseSeed(match.seed);
        int plies = 0;
        // The limit on half-moves turns a game that never ends into a failure below instead of an
        // endless loop.
        while (game.GetGameResult() == 2 && plies < 2000) {
            const int side = game.SideToMove();
            game.SetEngineSkill(side == kWhite ? match.whiteSkill : match.darkSkill);
            // Set again after each change of skill, so that the short search holds whatever the
            // skill does to the settings.
            game.Engine().Settings().maxIterations = 3;
            // Each half-move gets its own seed, yet the whole game can be replayed: seed 2 at
            // half-move 3 gives 15841.
            game.Engine().SetNoiseSeed(match.seed * 7919u + static_cast<uint32_t>(plies));
            // The legal moves have to come from the position before the search, since the search
            // plays its move on the game.
            CBoardPosition before = game.Position();
            MoveList legal;
            GenerateLegalMoves(before, legal);
            ChessMove move;
            ASSERT_TRUE(game.SearchBestMove(side, move)) << game.GetFen();
            bool found = false;
            // The flags are compared too, so that a promotion must match in the piece chosen.
            for (const ChessMove& m : legal)
                found |= m.SameAs(move) && m.flags == move.flags;
            ASSERT_TRUE(found) << WriteFen(before);
            ASSERT_EQ(game.History().Count(), static_cast<uint32_t>(plies + 1));
            ASSERT_TRUE(game.Position().IsConsistent()) << game.GetFen();
            ++plies;
        }
        EXPECT_NE(game.GetGameResult(), 2) << "skills " << match.whiteSkill << "/"
                                          << match.darkSkill;
        EXPECT_NE(game.GetGameEndReason(), GameEndReason::kNone);
    }
}

} // namespace
