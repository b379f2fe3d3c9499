#pragma once
// The key combinations the main frame registers at start.
#include <array>
#include <cstdint>

class CComboTracker;

struct DefaultCombo {
    int32_t key1;
    uint8_t id;
    int32_t key2; // -1: none
};

extern const std::array<DefaultCombo, 17> kDefaultCombos;

// Adds the rows in table order.
void RegisterDefaultCombos(CComboTracker& tracker);
