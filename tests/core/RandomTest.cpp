/*
 * Pins the 15-bit generator to a known sequence and shows that a separately owned generator steps
 * apart from the shared one that SRand15 seeds.
 */
#include "core/Random.h"

#include <gtest/gtest.h>

TEST(Rand15, MatchesTheClassicSequenceForSeedOne)
{
    // First values of the classic 15-bit generator with its default seed.
    SRand15(1);
    const int expected[] = {41, 18467, 6334, 26500, 19169};
    for (int value : expected)
        EXPECT_EQ(Rand15(), value);
}

TEST(Rand15, ReseedingRepeatsAndOwnInstancesAreIndependent)
{
    SRand15(42);
    int a = Rand15(), b = Rand15();
    core::Rand15Generator own(42);
    SRand15(42);
    EXPECT_EQ(Rand15(), a);
    EXPECT_EQ(own.Next(), a);
    // Only own has moved on to its second value here.
    EXPECT_EQ(own.Next(), b);
    for (int i = 0; i < 10000; ++i) {
        int v = own.Next();
        ASSERT_GE(v, 0);
        ASSERT_LE(v, core::Rand15Generator::kMax);
    }
}
