/*
 * Registers the default key combos with a tracker and checks their number, order and keys against
 * the table and against fixed values.
 */
#include <gtest/gtest.h>

#include "KeyCombos.h"
#include "script/ComboTracker.h"

TEST(KeyCombosTest, SeventeenRowsInOrderWithTheirSecondKeys)
{
    CComboTracker tracker([] { return 0u; });
    RegisterDefaultCombos(tracker);
    const auto& combos = tracker.Combos();
    // Must stop the test on failure, as the code below indexes the combos by row.
    ASSERT_EQ(combos.size(), 17u);
    const char ids[] = "UDLROA~KG-+TMEIHB";
    for (std::size_t i = 0; i < combos.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(combos[i].id, static_cast<uint8_t>(ids[i]));
        EXPECT_EQ(combos[i].key1, kDefaultCombos[i].key1);
        // Just the first four rows carry a second key; -1 stands for none.
        EXPECT_EQ(combos[i].key2, i < 4 ? kDefaultCombos[i].key2 : -1);
    }
    // W or the up arrow, then the keys of their own.
    EXPECT_EQ(combos[0].key1, 'W');
    EXPECT_EQ(combos[0].key2, 0x26);
    EXPECT_EQ(combos[3].key2, 0x27);
    EXPECT_EQ(combos[4].key1, 0x20);
    EXPECT_EQ(combos[6].key1, 0x1B);
    EXPECT_EQ(combos[9].key1, 0x21);
    EXPECT_EQ(combos[10].key1, 0x22);
}
