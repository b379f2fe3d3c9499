/*
 * Drives a combo tracker with key events under a clock that moves only when a test moves it, so
 * that press timing can be checked to the millisecond. A combo goes from none to pressed or quick,
 * and from pressed to released. The time since the last release decides between pressed and quick.
 * Tests read the state directly or ask GetStatus with a combo id plus a query code.
 */
#include <gtest/gtest.h>

#include "script/ComboTracker.h"

namespace {

class FakeClock {
public:
    uint32_t now = 1000;
    CComboTracker::Clock Get()
    {
        // The function holds a pointer to this object, so the clock must outlive the tracker that
        // reads it and must not be moved.
        return [this] { return now; };
    }
};

constexpr uint32_t kHeld = CComboTracker::kQueryHeld;
constexpr uint32_t kReleased = CComboTracker::kQueryReleased;
// Builds a query for one exact state: the id in the low byte, the state in the next. 'a' is 0x61,
// so state 2 gives 0x261.
constexpr uint32_t Is(uint8_t id, uint8_t state)
{
    return id + (static_cast<uint32_t>(state) << 8);
}

} // namespace

class ComboTrackerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        tracker.AddCombo('A', 'a');
        clock.now += 1000; // well after creation
    }
    void Down(int32_t key) { tracker.OnKeyDown(key, 1, 0, false); }
    void Up(int32_t key) { tracker.OnKeyUp(key, 1, 0, false); }
    uint8_t State(std::size_t index = 0) const { return tracker.Combos()[index].state; }

    // Declared before the tracker, which takes its clock function while being built and is
    // destroyed first.
    FakeClock clock;
    CComboTracker tracker{clock.Get()};
};

TEST_F(ComboTrackerTest, SecondPressTiming)
{
    // The quick window is under 100 ms: a gap of 99 still gives state 2, a gap of 100 gives state
    // 1.
    const struct {
        uint32_t gap;
        uint8_t state;
    } cases[] = {{0, 2}, {80, 2}, {99, 2}, {100, 1}, {150, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.gap);
        tracker.Reset();
        Down('A');
        // A hold far longer than the window shows that the gap is counted from the release, not
        // from the first press.
        clock.now += 500;
        Up('A');
        EXPECT_EQ(State(), CComboTracker::kStateReleased);
        clock.now += c.gap;
        Down('A');
        EXPECT_EQ(State(), c.state);
        EXPECT_TRUE(tracker.GetStatus('a' + kHeld));
        clock.now += 500;
        Up('A');
        // Puts the next round's first press outside the window. Were it quick, its release would
        // keep the quick state and the check for released would fail.
        clock.now += 1000;
    }
}

TEST_F(ComboTrackerTest, AutoRepeatKeepsPressed)
{
    Down('A');
    EXPECT_EQ(State(), CComboTracker::kStatePressed);
    for (int i = 0; i < 5; ++i) {
        clock.now += 30; // repeats come faster than the quick-press window
        Down('A');
        EXPECT_EQ(State(), CComboTracker::kStatePressed);
    }
    Up('A');
    EXPECT_TRUE(tracker.GetStatus('a' + kReleased));
    EXPECT_FALSE(tracker.GetStatus('a' + kHeld));
}

// A quick press keeps state 2 after the key goes up, so the query for released answers no although
// the key is no longer held.
TEST_F(ComboTrackerTest, QuickPressStaysThroughItsRelease)
{
    Down('A');
    clock.now += 20;
    Up('A');
    clock.now += 20;
    Down('A');
    EXPECT_EQ(State(), CComboTracker::kStateQuick);
    clock.now += 20;
    Up('A');
    EXPECT_EQ(State(), CComboTracker::kStateQuick);
    EXPECT_TRUE(tracker.GetStatus(Is('a', 2)));
    EXPECT_FALSE(tracker.GetStatus('a' + kReleased));
}

TEST_F(ComboTrackerTest, TimingAcrossTheClockWrap)
{
    clock.now = 0xFFFFFFF0u;
    Down('A');
    Up('A');
    clock.now += 0x30; // wraps past zero: 48 ms later
    Down('A');
    // The release was at 0xFFFFFFF0 and this press is at 0x20. Unsigned subtraction still gives
    // 0x30, which is inside the window.
    EXPECT_EQ(State(), CComboTracker::kStateQuick);
}

TEST_F(ComboTrackerTest, ResetClearsStatesButNotHeldFlags)
{
    Down('A');
    tracker.Reset();
    EXPECT_EQ(State(), CComboTracker::kStateNone);
    EXPECT_TRUE(tracker.GetStatus('a' + kHeld));
    EXPECT_TRUE(tracker.GetStatus(Is('a', 0)));
}

TEST_F(ComboTrackerTest, OnlyTheFirstComboOfAKeyFollowsIt)
{
    tracker.AddCombo('B', 'b', 'A'); // second key A is already taken by 'a'
    tracker.AddCombo('C', 'c', 'D');
    Down('A');
    EXPECT_EQ(State(0), CComboTracker::kStatePressed);
    EXPECT_EQ(State(1), CComboTracker::kStateNone);
    Down('D'); // a second key works when no earlier combo has it
    EXPECT_TRUE(tracker.GetStatus('c' + kHeld));
    EXPECT_FALSE(tracker.GetStatus('x' + kHeld)); // no such id
    EXPECT_FALSE(tracker.GetStatus(0 + kHeld));
    Down('Z'); // no combo: nothing happens
}

TEST_F(ComboTrackerTest, FirstPressRightAfterCreationCountsAsQuick)
{
    // Creation time counts like a release, so a press 50 ms later falls in the window. SetUp moves
    // the clock on by 1000 to keep this out of the other tests.
    CComboTracker fresh(clock.Get());
    fresh.AddCombo('Q', 'q');
    clock.now += 50;
    fresh.OnKeyDown('Q', 1, 0, false);
    EXPECT_EQ(fresh.Combos()[0].state, CComboTracker::kStateQuick);
    EXPECT_TRUE(fresh.Combos()[0].down);
    EXPECT_FALSE(fresh.Combos()[0].previousDown);
}
