/*
 * Checks the conversion of a running counter to 32-bit milliseconds, the difference of two
 * readings and the choice of clock by a factory. The conversion tests replace the hardware counter
 * with a function over one shared atomic, which each test sets before its clock takes a reading.
 * The factory tests pass in a function that reports a frequency or fails, and compare readings
 * with the platform's own timers by bracketing them.
 */
#include "core/Clock.h"

#include "platform/Timer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// Shared by all conversion tests and atomic because one of them reads it from two threads.
std::atomic<uint64_t> g_counter{0};

uint64_t InjectedCounter()
{
    return g_counter.load();
}

// A counter that moves one count per reading.
uint64_t SteppingCounter()
{
    // fetch_add returns the old value, so adding 1 gives the new one; two threads never get the
    // same count.
    return g_counter.fetch_add(1) + 1;
}

// Reports that there is no counter and leaves the frequency unwritten, which leads the factory to
// the tick count clock.
bool NoCounter(int64_t*)
{
    return false;
}

bool CounterOf1000(int64_t* frequency)
{
    *frequency = 1000;
    return true;
}

} // namespace

// A count is worth 1000 / frequency milliseconds and the rest of the division is carried. From 7
// counts at frequency 3, 7000 / 3 gives 2333 rest 1; the next counts give 1001 / 3 = 333 rest 2,
// 1002 / 3 = 334 rest 0 and 1000 / 3 = 333 rest 1.
TEST(PerfCounterClock, ConvertsCountsAndCarriesTheRemainder)
{
    struct Case {
        int64_t frequency;
        uint64_t start;
        uint32_t firstReading;
        uint32_t increments[3];
    };
    const Case cases[] = {
        {1000, 0, 0, {1, 1, 1}},
        {3, 0, 0, {333, 333, 334}},
        // The first reading is the counter's whole value in milliseconds.
        {1000000, 5000000, 5000, {0, 0, 0}},
        {3, 7, 2333, {333, 334, 333}}, // 7000 / 3 leaves a remainder of 1
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frequency);
        g_counter = c.start;
        CPerfCounterClock clock(c.frequency, InjectedCounter);
        uint32_t previous = clock.GetTime();
        EXPECT_EQ(previous, c.firstReading);
        for (uint32_t increment : c.increments) {
            ++g_counter;
            const uint32_t now = clock.GetTime();
            EXPECT_EQ(now - previous, increment);
            previous = now;
        }
    }
}

// Dropping the rest at each step would add only 142 per count and reach 994000 after 7000 counts,
// where 1000000 is right.
TEST(PerfCounterClock, NeverDriftsOverManyReadings)
{
    g_counter = 0;
    CPerfCounterClock clock(7, InjectedCounter);
    for (int i = 1; i <= 7000; ++i) {
        g_counter += 1;
        ASSERT_EQ(clock.GetTime(), static_cast<uint32_t>(i * 1000 / 7));
    }
}

TEST(PerfCounterClock, LongUptimeDoesNotOverflow)
{
    // A year of microseconds since start: the total wraps only its 32-bit milliseconds.
    const uint64_t year = 365ull * 24 * 3600 * 1000000;
    g_counter = year;
    CPerfCounterClock clock(platform::kPerformanceFrequency, InjectedCounter);
    // The year is 31536000000 ms, which the cast reduces modulo 2^32 to 1471228928.
    EXPECT_EQ(clock.GetTime(), static_cast<uint32_t>(year / 1000));
    g_counter += 16000;
    EXPECT_EQ(clock.GetTime(), static_cast<uint32_t>(year / 1000 + 16));
}

// At frequency 1000 one count is one millisecond, so the final time equals the number of readings.
// An update lost between the threads would leave it short.
TEST(PerfCounterClock, TwoThreadsReadingKeepTheTotal)
{
    g_counter = 0;
    CPerfCounterClock clock(1000, SteppingCounter);
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t)
        threads.emplace_back([&clock] {
            for (int i = 0; i < 20000; ++i)
                clock.GetTime();
        });
    for (std::thread& thread : threads)
        thread.join();
    // 40000 readings moved the counter by one each; one more reading sees all of them.
    EXPECT_EQ(clock.GetTime(), 40001u);
}

TEST(ClockElapsed, IsRightAcrossTheWrap)
{
    // 16 steps from 0xFFFFFFF0 reach 0 and 16 more reach 16; unsigned subtraction gives 32 without
    // a special case.
    EXPECT_EQ(ClockElapsed(0xFFFFFFFFu - 15u, 16u), 32u);
    EXPECT_EQ(ClockElapsed(100u, 250u), 150u);
    EXPECT_EQ(ClockElapsed(7u, 7u), 0u);
}

TEST(ClockFactory, PicksTheClockByTheCounterAndKeepsIt)
{
    CClockFactory withCounter(CounterOf1000);
    CMillisecondClock* clock = withCounter.GetClock();
    EXPECT_NE(dynamic_cast<CPerfCounterClock*>(clock), nullptr);
    EXPECT_EQ(withCounter.GetClock(), clock);

    CClockFactory withoutCounter(NoCounter);
    CMillisecondClock* ticks = withoutCounter.GetClock();
    ASSERT_NE(dynamic_cast<CTickCountClock*>(ticks), nullptr);
    const uint32_t before = platform::TickCount();
    const uint32_t reading = ticks->GetTime();
    const uint32_t after = platform::TickCount();
    // Comparing elapsed times and not raw ticks keeps the check valid if the tick count wraps
    // between the readings.
    EXPECT_LE(ClockElapsed(before, reading), ClockElapsed(before, after));

    // A released factory must be able to hand out a clock again.
    withoutCounter.Release();
    EXPECT_NE(withoutCounter.GetClock(), nullptr);
}

TEST(ClockFactory, ProcessClockIsThePerformanceCounterInMilliseconds)
{
    CMillisecondClock* clock = GetClock();
    ASSERT_NE(clock, nullptr);
    EXPECT_EQ(GetClock(), clock);
    EXPECT_NE(dynamic_cast<CPerfCounterClock*>(clock), nullptr);
    const uint32_t before = static_cast<uint32_t>(platform::PerformanceCounter() / 1000);
    const uint32_t reading = clock->GetTime();
    const uint32_t after = static_cast<uint32_t>(platform::PerformanceCounter() / 1000);
    // Same origin as the counter: the reading lies between the two conversions.
    EXPECT_LE(ClockElapsed(before, reading), ClockElapsed(before, after) + 1);
}
