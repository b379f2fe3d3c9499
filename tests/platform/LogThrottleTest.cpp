#include "platform/LogThrottle.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using platform::LogThrottle;

TEST(LogThrottle, LetsABurstThroughPerIntervalAndCountsTheRest)
{
    LogThrottle throttle(10s, 3);
    const LogThrottle::Clock::time_point t0{};
    std::size_t held = 99;
    int let = 0;
    for (int i = 0; i < 100; ++i)
        let += throttle.Allow(held, t0 + std::chrono::milliseconds(i)) ? 1 : 0;
    EXPECT_EQ(let, 3);
    EXPECT_EQ(held, 0u);
    EXPECT_EQ(throttle.Suppressed(), 97u);
    // The next interval: the first line carries the count of the ones held back.
    EXPECT_TRUE(throttle.Allow(held, t0 + 10s));
    EXPECT_EQ(held, 97u);
    EXPECT_EQ(throttle.Suppressed(), 0u);
    EXPECT_EQ(throttle.Reset(), 0u);
    EXPECT_TRUE(throttle.Allow(held, t0));
}

TEST(LogThrottle, AHeldBackCountIsDueWhenItsIntervalEndsAndIsNeverLost)
{
    LogThrottle throttle(10s, 1);
    const LogThrottle::Clock::time_point t0{};
    std::size_t held = 0;
    for (int i = 0; i < 1000; ++i)
        (void)throttle.Allow(held, t0 + std::chrono::milliseconds(i));
    // No line follows the burst: the count is due once its interval has ended.
    EXPECT_EQ(throttle.TakeDue(t0 + 9s), 0u);
    EXPECT_EQ(throttle.TakeDue(t0 + 10s), 999u);
    EXPECT_EQ(throttle.TakeDue(t0 + 20s), 0u);
    // A burst cut short by the end of its session: Reset answers what it held back.
    for (int i = 0; i < 5; ++i)
        (void)throttle.Allow(held, t0 + 30s);
    EXPECT_EQ(throttle.Reset(), 4u);
    EXPECT_EQ(throttle.Suppressed(), 0u);
}
