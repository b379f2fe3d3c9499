#include "ChessTestUtil.h"

#include <atomic>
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
