/*
 * Checks that the microsecond counter never runs backwards over a run of readings, that a sleep
 * moves it and the millisecond tick count forward, and that both count from the same origin.
 */
#include "platform/Timer.h"

#include <gtest/gtest.h>

TEST(Timer, CounterIsMonotonicMicroseconds)
{
    int64_t frequency = 0;
    EXPECT_TRUE(platform::PerformanceFrequency(&frequency));
    EXPECT_EQ(frequency, 1000000);

    uint64_t previous = platform::PerformanceCounter();
    for (int i = 0; i < 1000; ++i) {
        const uint64_t now = platform::PerformanceCounter();
        ASSERT_GE(now, previous);
        previous = now;
    }
}

TEST(Timer, SleepAdvancesBothClocksAtLeastThatFar)
{
    const uint64_t counterBefore = platform::PerformanceCounter();
    const uint32_t ticksBefore = platform::TickCount();
    platform::Sleep(30);
    const uint64_t counterAfter = platform::PerformanceCounter();
    const uint32_t ticksAfter = platform::TickCount();
    // The counter runs in microseconds, so 30 ms of sleep is at least 30000.
    EXPECT_GE(counterAfter - counterBefore, 30000u);
    // Tick counts are whole milliseconds: allow the rounding of both readings.
    EXPECT_GE(static_cast<uint32_t>(ticksAfter - ticksBefore), 29u);
}

TEST(Timer, TickCountSharesTheCounterOrigin)
{
    const uint32_t before = static_cast<uint32_t>(platform::PerformanceCounter() / 1000);
    const uint32_t ticks = platform::TickCount();
    const uint32_t after = static_cast<uint32_t>(platform::PerformanceCounter() / 1000);
    // Comparing distances from before, in unsigned 32-bit arithmetic, keeps the check right even
    // if the tick count wraps to zero between the readings.
    EXPECT_LE(static_cast<uint32_t>(ticks - before), static_cast<uint32_t>(after - before));
}
