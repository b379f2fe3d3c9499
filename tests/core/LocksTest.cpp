/*
 * Checks that a critical section can be re-entered by its owner, shuts out other threads and is
 * released by its scoped lock, and that each process lock is one distinct object shared by all
 * threads.
 */
#include "core/Locks.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

namespace {

// Needs a second thread, because TryEnter on the owning thread would succeed anyway. The join
// orders the write to entered before the read.
bool OtherThreadCanEnter(CCriticalSection& section)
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

int Guarded(CCriticalSection& section, int depth)
{
    section.Enter();
    // Takes over the entry made above, so Enter must come first.
    CScopedLock leave(&section); // leaves on every return path
    if (depth == 0)
        return 0;
    return 1 + Guarded(section, depth - 1);
}

} // namespace

TEST(Locks, ScopedLockLeavesWhatItsCreatorEntered)
{
    CCriticalSection section;
    EXPECT_EQ(Guarded(section, 3), 3); // re-entered four times on one thread
    EXPECT_TRUE(OtherThreadCanEnter(section));
    {
        CScopedLock held = CScopedLock::Enter(section);
        section.Enter(); // re-entrant
        section.Leave();
        EXPECT_FALSE(OtherThreadCanEnter(section));
    }
    EXPECT_TRUE(OtherThreadCanEnter(section));
    CScopedLock nothing(nullptr);
}

TEST(Locks, ProcessLocksAreDistinctAndStable)
{
    std::set<CCriticalSection*> seen;
    for (int i = 0; i < static_cast<int>(EProcessLock::Count); ++i) {
        CCriticalSection* lock = &ProcessLock(static_cast<EProcessLock>(i));
        // insert reports false for an address already seen.
        EXPECT_TRUE(seen.insert(lock).second);
    }
    CCriticalSection* fromThread = nullptr;
    std::thread other([&] { fromThread = &ProcessLock(EProcessLock::TextureMap); });
    other.join();
    EXPECT_EQ(fromThread, &ProcessLock(EProcessLock::TextureMap));
}
