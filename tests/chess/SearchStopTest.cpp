#include "ChessTestUtil.h"

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>
#include <thread>

#include "chess/ChessPosition.h"
#include "chess/Search.h"

using namespace chess;

namespace {

// A game whose clock never moves: only a stop request can end its searches early.
class SearchStopTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_game.Initialize();
        m_game.SetEngineSkill(0);
        m_game.Engine().SetNoiseSeed(7);
        m_game.Engine().SetClock([] { return int64_t{0}; });
        m_game.NewGame();
    }
    CChessPosition m_game;
};

// Runs the checks in a child process that may take at most the bound: a search that no
// longer stops fails the test in seconds instead of holding it until the suite's time-out.
// The child's failures are printed by the child and end it with a non-zero code.
void ExpectWithin(std::chrono::seconds bound, const std::function<void()>& checks)
{
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        checks();
        std::fflush(stdout);
        _exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    const auto end = std::chrono::steady_clock::now() + bound;
    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > end) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            FAIL() << "still searching after " << bound.count() << " s";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the checks failed in the child (above)";
}

} // namespace

TEST_F(SearchStopTest, AStopSetBeforeTheSearchEndsItAfterItsFirstResult)
{
    m_game.RequestStop(true);
    ChessMove move;
    ASSERT_TRUE(m_game.SearchBestMove(kWhite, move));
    EXPECT_LE(m_game.Engine().CompletedIterations(), 2);
    // The move was made, as a search makes it.
    EXPECT_EQ(m_game.History().Count(), 1u);
    EXPECT_EQ(m_game.SideToMove(), kDark);

    // The flag stays until cleared.
    EXPECT_TRUE(m_game.Engine().IsStopRequested());
    m_game.RequestStop(false);
    EXPECT_FALSE(m_game.Engine().IsStopRequested());
}

TEST_F(SearchStopTest, AStopFromAnotherThreadEndsARunningSearch)
{
    std::atomic<bool> found{false};
    std::thread worker([&] {
        ChessMove move;
        found = m_game.SearchBestMove(kWhite, move);
    });
    // Without the request this search would go on to its deepest iteration.
    m_game.RequestStop(true);
    worker.join();
    EXPECT_TRUE(found);
    EXPECT_EQ(m_game.History().Count(), 1u);
}

TEST(SearchLimitTest, AStopOrATinyLimitBeforeTheFirstResultStillAnswersALegalMove)
{
    // Positions whose first iteration is long enough for the limit to run out inside it.
    const char* const kFens[] = {
        "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
        "r1bq1rk1/pp2bppp/2n1pn2/2pp4/2PP4/2N1PN2/PP2BPPP/R1BQ1RK1 b - - 0 8",
        "4k3/8/8/8/8/8/4P3/4K3 w - - 0 1",
    };
    struct Limit {
        const char* what;
        int timeLimitMs;
        bool stopFirst;
    };
    const Limit limits[] = {{"0 ms", 0, false}, {"1 ms", 1, false}, {"a stop before the search", 60000, true}};
    for (const char* fen : kFens) {
        for (const Limit& limit : limits) {
            SCOPED_TRACE(std::string(fen) + ", " + limit.what);
            CChessPosition game;
            game.Initialize();
            game.SetEngineSkill(0);
            game.Engine().SetNoiseSeed(3);
            // Every reading of the clock is a millisecond later than the last.
            int64_t now = 0;
            game.Engine().SetClock([&now] { return now++; });
            ASSERT_TRUE(game.SetPositionFromFen(fen));
            game.Engine().Settings().timeLimitMs = limit.timeLimitMs;
            game.RequestStop(limit.stopFirst);
            const int side = game.SideToMove();
            ExpectWithin(std::chrono::seconds(10), [&] {
                ChessMove move;
                ASSERT_TRUE(game.SearchBestMove(side, move));
                // Stopped at its first time check, a thousand nodes in, not minutes later.
                EXPECT_LT(game.Engine().Stats().nodes, 20000u);
                EXPECT_EQ(game.History().Count(), 1u);
                EXPECT_EQ(game.SideToMove(), side ^ 1);
                EXPECT_TRUE(game.Position().IsConsistent());
            });
            // One search that does not stop is enough to say so.
            if (HasFailure())
                return;
        }
    }
}
