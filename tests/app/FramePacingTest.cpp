#include <gtest/gtest.h>

#include <vector>

#include "FramePacing.h"

namespace {

// A counter of microseconds that the test and the sleep move on; any call can be made
// to fail.
struct FakeClock {
    int64_t now = 0;
    bool counterFails = false;
    bool frequencyFails = false;
    std::vector<uint32_t> sleeps;

    FrameTimer Timer()
    {
        FrameTimer timer;
        timer.counter = [this](int64_t* out) {
            *out = now;
            return !counterFails;
        };
        timer.frequency = [this](int64_t* out) {
            *out = 1000000;
            return !frequencyFails;
        };
        timer.sleep = [this](uint32_t ms) {
            sleeps.push_back(ms);
            now += static_cast<int64_t>(ms) * 1000;
        };
        return timer;
    }

    // One frame: work for the given milliseconds from now, then the pacing.
    float Frame(uint32_t limit, double workMs, float& carry)
    {
        const int64_t start = now;
        now += static_cast<int64_t>(workMs * 1000.0);
        return PaceFrame(Timer(), true, start, limit, carry);
    }
};

} // namespace

TEST(FramePacingTest, PacingTable)
{
    struct Case {
        const char* what;
        uint32_t limit;
        double workMs;
        float carryBefore;
        std::vector<uint32_t> sleeps;
        float dt;
        float carryAfter;
    };
    const Case cases[] = {
        {"no limit: no sleep, no carry", 0, 10.0, 0.0f, {}, 0.010f, 0.0f},
        {"no limit drops an old carry", 0, 10.0, 0.05f, {}, 0.010f, 0.0f},
        {"30 fps after 10 ms of work sleeps 23 ms", 30, 10.0, 0.0f, {23}, 0.033f, 0.0f},
        {"a 100 ms frame is capped, its overshoot carried", 50, 100.0, 0.0f, {}, 0.04f, 0.08f},
        {"the carry eats the next sleep and is replaced", 50, 10.0, 0.08f, {}, 0.010f, 0.0f},
        {"part of a carry", 50, 10.0, 0.005f, {5}, 0.015f, 0.0f},
        {"a slow frame under a limit", 50, 30.0, 0.0f, {}, 0.030f, 0.010f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeClock clock;
        float carry = c.carryBefore;
        const float dt = clock.Frame(c.limit, c.workMs, carry);
        EXPECT_EQ(clock.sleeps, c.sleeps);
        EXPECT_NEAR(dt, c.dt, 1e-5);
        EXPECT_NEAR(carry, c.carryAfter, 1e-5);
    }
}

TEST(FramePacingTest, CounterFailureGivesAThirdOfASecondUnpacedAndKeepsTheCarry)
{
    FakeClock clock;
    float carry = 0.02f;
    EXPECT_EQ(PaceFrame(clock.Timer(), false, 0, 30, carry), 1.0f / 3.0f);
    clock.frequencyFails = true;
    EXPECT_EQ(clock.Frame(30, 5.0, carry), 1.0f / 3.0f);
    clock.frequencyFails = false;
    clock.counterFails = true;
    EXPECT_EQ(clock.Frame(30, 5.0, carry), 1.0f / 3.0f);
    EXPECT_TRUE(clock.sleeps.empty());
    EXPECT_EQ(carry, 0.02f);
}

TEST(FpsCounterTest, RateAveragesTheLastSixtyFourFramesAndNeverDividesByZero)
{
    FakeClock clock;
    CFpsCounter fps(clock.Timer());
    fps.Reset();
    EXPECT_EQ(fps.GetWholeRate(), 0u);

    // No time between two samples: no rate rather than a division by zero.
    fps.Sample();
    EXPECT_EQ(fps.GetRate(), 0.0);
    EXPECT_EQ(fps.GetWholeRate(), 0u);

    // One 10 ms frame in an otherwise empty ring reads as 64 of them.
    clock.now += 10000;
    fps.Sample();
    EXPECT_NEAR(fps.GetRate(), 6400.0, 1e-6);

    // A full ring of 20 ms frames: 50 per second.
    for (int i = 0; i < 64; ++i) {
        clock.now += 20000;
        fps.Sample();
    }
    EXPECT_NEAR(fps.GetRate(), 50.0, 1e-9);
    EXPECT_EQ(fps.GetWholeRate(), 50u);

    // One 1 us frame in a fresh ring.
    FakeClock fast;
    CFpsCounter quick(fast.Timer());
    quick.Reset();
    fast.now += 1;
    quick.Sample();
    EXPECT_EQ(quick.GetWholeRate(), 64000000u);

    // Without a frequency there is no rate.
    FakeClock broken;
    broken.frequencyFails = true;
    CFpsCounter none(broken.Timer());
    none.Reset();
    broken.now += 1000;
    none.Sample();
    EXPECT_EQ(none.GetWholeRate(), 0u);
}
