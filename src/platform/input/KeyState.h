#pragma once
#include <cstdint>

namespace platform::input {

// Mouse buttons and side-specific modifiers as virtual keys.
enum VirtualKeyExtra : int32_t {
    kVkLButton = 0x01,
    kVkRButton = 0x02,
    kVkMButton = 0x04,
    kVkLShift = 0xA0,
    kVkRShift = 0xA1,
    kVkLControl = 0xA2,
    kVkRControl = 0xA3,
    kVkLMenu = 0xA4,
    kVkRMenu = 0xA5,
};

// Whether the key with this virtual-key code (or mouse button) is held now, as the
// window system last reported it. The plain Shift, Control and Menu codes answer for
// either side. False without a window system.
bool IsKeyDown(int32_t virtualKey);

} // namespace platform::input
