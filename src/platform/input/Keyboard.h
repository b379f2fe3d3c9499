#pragma once
#include <cstdint>
#include <string>
#include <string_view>

// The keyboard as the engine sees it: virtual-key codes, key-message parameters and
// single-byte characters, made from the window system's keyboard events. Everything
// here except the live queries is a pure function of its arguments.
namespace platform::input {

// Virtual-key codes the engine names.
enum VirtualKey : int32_t {
    kVkBack = 0x08,
    kVkTab = 0x09,
    kVkReturn = 0x0D,
    kVkShift = 0x10,
    kVkControl = 0x11,
    kVkMenu = 0x12,
    kVkEscape = 0x1B,
    kVkSpace = 0x20,
    kVkPageUp = 0x21,
    kVkPageDown = 0x22,
    kVkLeft = 0x25,
    kVkUp = 0x26,
    kVkRight = 0x27,
    kVkDown = 0x28,
    kVkDelete = 0x2E,
    kVkAdd = 0x6B,      // keypad plus
    kVkSubtract = 0x6D, // keypad minus
    kVkOem3 = 0xC0, // the key left of 1 (backquote on US layouts)
};

// Modifier keys held with a key.
struct KeyModifiers {
    bool ctrl = false;
    bool alt = false;
    bool shift = false;
};

// Where a physical key sits: its virtual-key code, its keyboard scan code and whether
// it is one of the extended keys.
struct KeyInfo {
    int32_t virtualKey = 0; // 0: the key has no code
    uint8_t scanCode = 0;
    bool extended = false;
};

// The key of a window-system scancode (USB usage numbers). With num lock off the keypad
// digits and point answer as the navigation keys they double as.
KeyInfo KeyFromScancode(int32_t scancode, bool numLock = true);

// A key message's parameter: repeat count in bits 0-15, scan code 16-23, extended 24,
// Alt held 29, the key was down before 30, released 31.
uint32_t KeyMessageParam(const KeyInfo& key, uint16_t repeat, bool altHeld, bool wasDown, bool released);

// The character a key-down gives on its own, as the message loop makes one: Enter 13
// (10 with Ctrl), Backspace 8 (127 with Ctrl), Tab 9, Escape 27, Ctrl+letter 1-26, and
// Ctrl with [ \ ] 27-29. -1 for every other key: its characters come as text.
int32_t CharFromKeyDown(int32_t scancode, const KeyModifiers& modifiers);

// UTF-8 text as single-byte characters of a code page (1252 or 1251); a character the
// page lacks reads as '?'. Bytes that are not valid UTF-8 read as '?' too.
std::string TextToCodePage(std::string_view utf8, int codePage = 1252);

// The modifiers of a window-system modifier mask.
KeyModifiers ModifiersFromMask(uint16_t mask);

// Live queries of the keyboard state (false without a window system).
bool IsControlHeld();
KeyModifiers CurrentModifiers();
bool IsNumLockOn();

} // namespace platform::input
