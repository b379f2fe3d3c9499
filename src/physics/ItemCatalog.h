#pragma once
#include <map>
#include <string>
#include <vector>

// The built-in items that characters sell, carry or pay with.
class CItemCatalog {
public:
    using Item = std::map<std::string, std::string>; // property name -> value

    CItemCatalog();

    const std::vector<Item>& Items() const { return m_items; }

private:
    std::vector<Item> m_items;
};

// The program's one catalogue, built on first use and freed at exit.
const CItemCatalog& GetItemCatalog();
