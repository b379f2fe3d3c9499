// The built-in item list, whole: every item, every property, in order.
#include <gtest/gtest.h>

#include "physics/ItemCatalog.h"

TEST(ItemCatalog, HoldsTheThreeBuiltInItemsWhole)
{
    // Values are text, numbers included, and items may differ in their properties: the skateboard
    // has ten, the others three. Changing a built-in item means changing this list too.
    const std::vector<CItemCatalog::Item> expected = {
        {{"name", "Pizza"},
         {"desc", "America's favorite thick crust pizza - crispy on the outside, soft and chewy on the inside."},
         {"thumbnail", "thumbnail\\pizza1"}},
        {{"name", "Money"}, {"desc", "United States Dollars"}, {"thumbnail", "thumbnail\\money"}},
        {{"name", "Skateboard"},
         {"desc", "Skateboard"},
         {"thumbnail", "thumbnail\\skateboard"},
         {"icon", "thumbnail\\skateboard"},
         {"speed", "1"},
         {"ollie", "1"},
         {"grid", "1"},
         {"mobility", "1"},
         {"price", "10"},
         {"deck", "0"}},
    };
    EXPECT_EQ(GetItemCatalog().Items(), expected);
    // Compares addresses, not contents: two calls must return the same object, not equal copies.
    EXPECT_EQ(&GetItemCatalog(), &GetItemCatalog()); // one catalogue for the program
}
