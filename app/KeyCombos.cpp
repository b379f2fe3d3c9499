/*
 * Holds the default key table and feeds it row by row to the combo tracker.
 */
#include "KeyCombos.h"

#include "platform/input/Keyboard.h"
#include "script/ComboTracker.h"

namespace {
constexpr int32_t kVkPrior = 0x21; // page up
constexpr int32_t kVkNext = 0x22;  // page down
} // namespace

using namespace platform::input;

// Rows give key, id, second key: W and the up arrow share 'U'. The size is fixed, so a missing row
// would be registered as zeros.
const std::array<DefaultCombo, 17> kDefaultCombos = {{
    {'W', 'U', kVkUp},
    {'S', 'D', kVkDown},
    {'A', 'L', kVkLeft},
    {'D', 'R', kVkRight},
    {kVkSpace, 'O', -1},
    {kVkReturn, 'A', -1},
    {kVkEscape, '~', -1},
    {'C', 'K', -1},
    {'V', 'G', -1},
    {kVkPrior, '-', -1},
    {kVkNext, '+', -1},
    {'T', 'T', -1},
    {'M', 'M', -1},
    {'E', 'E', -1},
    {'I', 'I', -1},
    {'H', 'H', -1},
    {'B', 'B', -1},
}};

void RegisterDefaultCombos(CComboTracker& tracker)
{
    for (const DefaultCombo& combo : kDefaultCombos)
        tracker.AddCombo(combo.key1, combo.id, combo.key2);
}
