/*
 * Checks that a lock lets its owner enter again, stays held until each entry is matched by a
 * leave, and keeps two threads' increments apart.
 */
#include "platform/CriticalSection.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

// Asks from a second thread, since the owner's own TryEnter succeeds on a reentrant lock. It
// leaves again if it got in, so the section's state is unchanged.
bool OtherThreadCanEnter(platform::CriticalSection& section)
{
    bool entered = false;
    std::thread other([&] {
        entered = section.TryEnter();
        if (entered)
            section.Leave();
    });
    other.join();
    return entered;
}

} // namespace

TEST(CriticalSection, IsReentrantAndNeedsOneLeavePerEnter)
{
    platform::CriticalSection section;
    section.Enter();
    section.Enter();
    EXPECT_TRUE(section.TryEnter());
    EXPECT_FALSE(OtherThreadCanEnter(section));
    section.Leave();
    section.Leave();
    // Three entries, two leaves: one is still held.
    EXPECT_FALSE(OtherThreadCanEnter(section));
    section.Leave();
    EXPECT_TRUE(OtherThreadCanEnter(section));
    {
        platform::ScopedLock lock(section);
        platform::ScopedLock again(section);
        EXPECT_FALSE(OtherThreadCanEnter(section));
    }
    EXPECT_TRUE(OtherThreadCanEnter(section));
}

TEST(CriticalSection, GuardsSharedCountsAcrossThreads)
{
    platform::CriticalSection section;
    long count = 0;
    auto work = [&] {
        for (int i = 0; i < 100000; ++i) {
            platform::ScopedLock lock(section);
            ++count;
        }
    };
    std::thread a(work), b(work);
    a.join();
    b.join();
    EXPECT_EQ(count, 200000);
}
