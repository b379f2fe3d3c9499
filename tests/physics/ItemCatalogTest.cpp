// The built-in item list.
#include <gtest/gtest.h>

#include "physics/ItemCatalog.h"

TEST(ItemCatalog, HoldsTheThreeBuiltInItems)
{
    const auto& items = GetItemCatalog().Items();
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].at("name"), "Pizza");
    EXPECT_EQ(items[0].at("thumbnail"), "thumbnail\\pizza1");
    EXPECT_EQ(items[1].at("desc"), "United States Dollars");
    EXPECT_EQ(items[2].size(), 10u);
    EXPECT_EQ(items[2].at("price"), "10");
    EXPECT_EQ(&GetItemCatalog(), &GetItemCatalog());
}
