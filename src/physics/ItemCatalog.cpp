/*
 * Builds a fixed list of three items, each a map from property name to text, and shares it through
 * one constant instance. Numbers such as price are text too, and only the skateboard has one, so
 * readers must allow for absent properties.
 */
#include "physics/ItemCatalog.h"

CItemCatalog::CItemCatalog()
{
    m_items.push_back({{"name", "Pizza"},
                       {"desc", "America's favorite thick crust pizza - crispy on the outside, soft and chewy on "
                                "the inside."},
                       {"thumbnail", "thumbnail\\pizza1"}});
    m_items.push_back({{"name", "Money"}, {"desc", "United States Dollars"}, {"thumbnail", "thumbnail\\money"}});
    m_items.push_back({{"name", "Skateboard"},
                       {"desc", "Skateboard"},
                       {"thumbnail", "thumbnail\\skateboard"},
                       {"icon", "thumbnail\\skateboard"},
                       {"speed", "1"},
                       {"ollie", "1"},
                       {"grid", "1"},
                       {"mobility", "1"},
                       {"price", "10"},
                       {"deck", "0"}});
}

const CItemCatalog& GetItemCatalog()
{
    // A local static is built once, even when several threads make the first call together.
    static const CItemCatalog catalog;
    return catalog;
}
