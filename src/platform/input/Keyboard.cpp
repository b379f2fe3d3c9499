/*
 * Turns SDL scancodes, modifier masks and UTF-8 text into virtual keys, packed key-message
 * parameters and single-byte characters. Key lookups go through one table indexed by scancode and
 * built on first use, with num lock changing only the virtual key of the keypad digits and point.
 * CharFromKeyDown covers control characters and answers -1 for the rest, which arrive as text and
 * go through TextToCodePage. The live queries read SDL's modifier state at the moment of the call.
 */
#include "platform/input/Keyboard.h"

#include <SDL.h>

#include <array>

namespace platform::input {

namespace {

struct Entry {
    int32_t vk;
    uint8_t scan;
    bool extended;
};

constexpr int kTableSize = SDL_NUM_SCANCODES;

// Scancode -> virtual key, scan code, extended flag.
const std::array<Entry, kTableSize>& Table()
{
    // A function-local static is built once, on the first call, even when threads race for it.
    // Scancodes that no set call below covers stay all zero, and virtual key 0 is how callers
    // recognise a key without a code.
    static const std::array<Entry, kTableSize> table = [] {
        std::array<Entry, kTableSize> t{};
        auto set = [&t](int sc, int32_t vk, uint8_t scan, bool ext = false) { t[sc] = Entry{vk, scan, ext}; };

        // Ordered by letter, while scan codes follow the rows of the keyboard, so they cannot be
        // computed: Q is index 16 and gives 0x10, A is index 0 and gives 0x1E.
        static constexpr uint8_t kLetterScan[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                                    0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                                    0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
        for (int i = 0; i < 26; ++i)
            set(SDL_SCANCODE_A + i, 'A' + i, kLetterScan[i]);
        // SDL numbers the digit row 1 to 9 and then 0, so 0 is set apart after the loop. Key 1
        // gets scan code 0x02, key 9 gets 0x0A and key 0 gets 0x0B.
        for (int i = 0; i < 9; ++i)
            set(SDL_SCANCODE_1 + i, '1' + i, static_cast<uint8_t>(0x02 + i));
        set(SDL_SCANCODE_0, '0', 0x0B);

        set(SDL_SCANCODE_RETURN, 0x0D, 0x1C);
        set(SDL_SCANCODE_ESCAPE, 0x1B, 0x01);
        set(SDL_SCANCODE_BACKSPACE, 0x08, 0x0E);
        set(SDL_SCANCODE_TAB, 0x09, 0x0F);
        set(SDL_SCANCODE_SPACE, 0x20, 0x39);
        set(SDL_SCANCODE_MINUS, 0xBD, 0x0C);
        set(SDL_SCANCODE_EQUALS, 0xBB, 0x0D);
        set(SDL_SCANCODE_LEFTBRACKET, 0xDB, 0x1A);
        set(SDL_SCANCODE_RIGHTBRACKET, 0xDD, 0x1B);
        set(SDL_SCANCODE_BACKSLASH, 0xDC, 0x2B);
        set(SDL_SCANCODE_NONUSHASH, 0xDC, 0x2B);
        set(SDL_SCANCODE_SEMICOLON, 0xBA, 0x27);
        set(SDL_SCANCODE_APOSTROPHE, 0xDE, 0x28);
        set(SDL_SCANCODE_GRAVE, 0xC0, 0x29);
        set(SDL_SCANCODE_COMMA, 0xBC, 0x33);
        set(SDL_SCANCODE_PERIOD, 0xBE, 0x34);
        set(SDL_SCANCODE_SLASH, 0xBF, 0x35);
        set(SDL_SCANCODE_CAPSLOCK, 0x14, 0x3A);

        // The scan codes of F1 to F10 run from 0x3B to 0x44, but F11 and F12 lie outside that run
        // and are set on their own.
        for (int i = 0; i < 10; ++i)
            set(SDL_SCANCODE_F1 + i, 0x70 + i, static_cast<uint8_t>(0x3B + i));
        set(SDL_SCANCODE_F11, 0x7A, 0x57);
        set(SDL_SCANCODE_F12, 0x7B, 0x58);
        static constexpr uint8_t kHighFunctionScan[12] = {0x64, 0x65, 0x66, 0x67, 0x68, 0x69,
                                                          0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x76};
        // Virtual keys go on without a gap from F13 at 0x7C to F24 at 0x87. The scan codes do not,
        // as the last one jumps from 0x6E to 0x76, hence the table.
        for (int i = 0; i < 12; ++i)
            set(SDL_SCANCODE_F13 + i, 0x7C + i, kHighFunctionScan[i]);

        set(SDL_SCANCODE_PRINTSCREEN, 0x2C, 0x37, true);
        set(SDL_SCANCODE_SCROLLLOCK, 0x91, 0x46);
        set(SDL_SCANCODE_PAUSE, 0x13, 0x45);
        set(SDL_SCANCODE_INSERT, 0x2D, 0x52, true);
        set(SDL_SCANCODE_HOME, 0x24, 0x47, true);
        set(SDL_SCANCODE_PAGEUP, 0x21, 0x49, true);
        set(SDL_SCANCODE_DELETE, 0x2E, 0x53, true);
        set(SDL_SCANCODE_END, 0x23, 0x4F, true);
        set(SDL_SCANCODE_PAGEDOWN, 0x22, 0x51, true);
        set(SDL_SCANCODE_RIGHT, 0x27, 0x4D, true);
        set(SDL_SCANCODE_LEFT, 0x25, 0x4B, true);
        set(SDL_SCANCODE_DOWN, 0x28, 0x50, true);
        set(SDL_SCANCODE_UP, 0x26, 0x48, true);

        set(SDL_SCANCODE_NUMLOCKCLEAR, 0x90, 0x45, true);
        set(SDL_SCANCODE_KP_DIVIDE, 0x6F, 0x35, true);
        set(SDL_SCANCODE_KP_MULTIPLY, 0x6A, 0x37);
        set(SDL_SCANCODE_KP_MINUS, 0x6D, 0x4A);
        set(SDL_SCANCODE_KP_PLUS, 0x6B, 0x4E);
        set(SDL_SCANCODE_KP_ENTER, 0x0D, 0x1C, true);
        static constexpr uint8_t kPadScan[9] = {0x4F, 0x50, 0x51, 0x4B, 0x4C, 0x4D, 0x47, 0x48, 0x49};
        // Keypad keys share scan codes with the navigation block, and the extended flag tells them
        // apart: keypad 7 is 0x47 without the flag, Home is 0x47 with it.
        for (int i = 0; i < 9; ++i)
            set(SDL_SCANCODE_KP_1 + i, 0x61 + i, kPadScan[i]);
        set(SDL_SCANCODE_KP_0, 0x60, 0x52);
        set(SDL_SCANCODE_KP_PERIOD, 0x6E, 0x53);
        set(SDL_SCANCODE_NONUSBACKSLASH, 0xE2, 0x56);
        set(SDL_SCANCODE_APPLICATION, 0x5D, 0x5D, true);
        set(SDL_SCANCODE_EXECUTE, 0x2B, 0x00);
        set(SDL_SCANCODE_HELP, 0x2F, 0x00);
        set(SDL_SCANCODE_SELECT, 0x29, 0x00);
        set(SDL_SCANCODE_KP_COMMA, 0x6C, 0x7E);

        set(SDL_SCANCODE_LCTRL, 0x11, 0x1D);
        set(SDL_SCANCODE_LSHIFT, 0x10, 0x2A);
        set(SDL_SCANCODE_LALT, 0x12, 0x38);
        set(SDL_SCANCODE_LGUI, 0x5B, 0x5B, true);
        set(SDL_SCANCODE_RCTRL, 0x11, 0x1D, true);
        set(SDL_SCANCODE_RSHIFT, 0x10, 0x36);
        set(SDL_SCANCODE_RALT, 0x12, 0x38, true);
        set(SDL_SCANCODE_RGUI, 0x5C, 0x5C, true);

        set(SDL_SCANCODE_MUTE, 0xAD, 0x20, true);
        set(SDL_SCANCODE_VOLUMEUP, 0xAF, 0x30, true);
        set(SDL_SCANCODE_VOLUMEDOWN, 0xAE, 0x2E, true);
        set(SDL_SCANCODE_AUDIONEXT, 0xB0, 0x19, true);
        set(SDL_SCANCODE_AUDIOPREV, 0xB1, 0x10, true);
        set(SDL_SCANCODE_AUDIOSTOP, 0xB2, 0x24, true);
        set(SDL_SCANCODE_AUDIOPLAY, 0xB3, 0x22, true);
        set(SDL_SCANCODE_AUDIOMUTE, 0xAD, 0x20, true);
        return t;
    }();
    return table;
}

// The navigation key a keypad key gives with num lock off.
int32_t PadNavigationKey(int32_t scancode)
{
    switch (scancode) {
    case SDL_SCANCODE_KP_1: return 0x23; // End
    case SDL_SCANCODE_KP_2: return 0x28; // Down
    case SDL_SCANCODE_KP_3: return 0x22; // Page Down
    case SDL_SCANCODE_KP_4: return 0x25; // Left
    case SDL_SCANCODE_KP_5: return 0x0C; // Clear
    case SDL_SCANCODE_KP_6: return 0x27; // Right
    case SDL_SCANCODE_KP_7: return 0x24; // Home
    case SDL_SCANCODE_KP_8: return 0x26; // Up
    case SDL_SCANCODE_KP_9: return 0x21; // Page Up
    case SDL_SCANCODE_KP_0: return 0x2D; // Insert
    case SDL_SCANCODE_KP_PERIOD: return 0x2E; // Delete
    default: return 0;
    }
}

// Code page 1252 bytes 0x80-0x9F; 0 where the page has no character.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Code page 1251 bytes 0x80-0xBF; 0 where the page has no character.
constexpr char16_t kCp1251High[64] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039,
    0x040A, 0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0,      0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408,
    0x00A4, 0x0490, 0x00A6, 0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB,
    0x0458, 0x0405, 0x0455, 0x0457};

// Gives the byte of a character in the code page, or -1 when the page lacks it. Any page other
// than 1251 is treated as 1252.
int ByteOf(char32_t c, int codePage)
{
    if (c < 0x80)
        return static_cast<int>(c);
    if (codePage == 1251) {
        // The basic Cyrillic letters lie in one run in both encodings: U+0410 becomes 0xC0 and
        // U+044F becomes 0xFF.
        if (c >= 0x0410 && c <= 0x044F)
            return static_cast<int>(c - 0x0410 + 0xC0);
        // The table's 0 entries cannot match by accident, since every character below 0x80 has
        // been answered already.
        for (int i = 0; i < 64; ++i)
            if (kCp1251High[i] == c)
                return 0x80 + i;
        return -1;
    }
    // From 0xA0 up, page 1252 agrees with Unicode, so the table is needed just for 0x80 to 0x9F.
    if (c >= 0xA0 && c <= 0xFF)
        return static_cast<int>(c);
    for (int i = 0; i < 32; ++i)
        if (kCp1252High[i] == c)
            return 0x80 + i;
    return -1;
}

} // namespace

KeyInfo KeyFromScancode(int32_t scancode, bool numLock)
{
    // An out-of-range scancode gives a default KeyInfo, the same "no code" answer as an unmapped
    // key. The check must come before the array is indexed.
    if (scancode < 0 || scancode >= kTableSize)
        return {};
    const Entry& e = Table()[scancode];
    KeyInfo info{e.vk, e.scan, e.extended};
    if (!numLock) {
        // The scan code and extended flag stay those of the keypad key. Keypad 7 with num lock off
        // therefore reads as virtual key 0x24 without the extended flag, while the real Home key
        // has it.
        if (int32_t nav = PadNavigationKey(scancode))
            info.virtualKey = nav;
    }
    return info;
}

// For example, a first press of the Left arrow (scan code 0x4B, extended) with repeat 1 gives
// 0x014B0001. Its release, with wasDown and released set, gives 0xC14B0001.
uint32_t KeyMessageParam(const KeyInfo& key, uint16_t repeat, bool altHeld, bool wasDown, bool released)
{
    uint32_t param = repeat;
    param |= static_cast<uint32_t>(key.scanCode) << 16;
    if (key.extended)
        param |= 1u << 24;
    if (altHeld)
        param |= 1u << 29;
    if (wasDown)
        param |= 1u << 30;
    if (released)
        param |= 1u << 31;
    return param;
}

int32_t CharFromKeyDown(int32_t scancode, const KeyModifiers& modifiers)
{
    // Ctrl with Alt is AltGr on many layouts: its characters come as text.
    const bool ctrl = modifiers.ctrl && !modifiers.alt;
    // These keys are settled before the Ctrl test because they give a character with or without
    // Ctrl.
    switch (scancode) {
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_KP_ENTER:
        return ctrl ? 10 : 13;
    case SDL_SCANCODE_BACKSPACE:
        return ctrl ? 127 : 8;
    case SDL_SCANCODE_TAB:
        // With Alt held, Tab gives no character of its own.
        return modifiers.alt ? -1 : 9;
    case SDL_SCANCODE_ESCAPE:
        return 27;
    default:
        break;
    }
    if (!ctrl)
        return -1;
    // SDL's letter scancodes are consecutive, so the offset from A gives the control code: Ctrl+C
    // is 1 + 2 = 3.
    if (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z)
        return 1 + (scancode - SDL_SCANCODE_A);
    switch (scancode) {
    case SDL_SCANCODE_LEFTBRACKET: return 27;
    case SDL_SCANCODE_BACKSLASH: return 28;
    case SDL_SCANCODE_RIGHTBRACKET: return 29;
    default: return -1;
    }
}

std::string TextToCodePage(std::string_view utf8, int codePage)
{
    std::string out;
    // Every pass of the loop uses up at least one input byte and adds one output byte, so the
    // result cannot outgrow this reservation.
    out.reserve(utf8.size());
    std::size_t i = 0;
    while (i < utf8.size()) {
        const unsigned char lead = static_cast<unsigned char>(utf8[i]);
        char32_t c = 0;
        int extra = 0;
        // The lead byte's high bits give the number of continuation bytes, and its low bits start
        // the character. A stray continuation byte falls to the last branch and becomes one '?'.
        if (lead < 0x80) {
            c = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            c = lead & 0x1F;
            extra = 1;
        } else if ((lead & 0xF0) == 0xE0) {
            c = lead & 0x0F;
            extra = 2;
        } else if ((lead & 0xF8) == 0xF0) {
            c = lead & 0x07;
            extra = 3;
        } else {
            out += '?';
            ++i;
            continue;
        }
        // The last continuation byte sits at i + extra, so a sequence cut off by the end of the
        // text is refused before any byte beyond it is read.
        bool valid = i + static_cast<std::size_t>(extra) < utf8.size();
        for (int k = 1; valid && k <= extra; ++k) {
            const unsigned char next = static_cast<unsigned char>(utf8[i + k]);
            if ((next & 0xC0) != 0x80)
                valid = false;
            else
                c = (c << 6) | (next & 0x3F);
        }
        // Overlong forms and surrogates are not characters.
        static constexpr char32_t kLowest[4] = {0, 0x80, 0x800, 0x10000};
        // kLowest is indexed by the number of continuation bytes. The bytes C0 80 decode to 0,
        // which is below the 0x80 that a two-byte form must reach, so they are refused.
        if (valid && (c < kLowest[extra] || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF))
            valid = false;
        // Skipping one byte, not the whole announced sequence, keeps good text after a broken
        // lead: E2 followed by "A" gives "?A".
        if (!valid) {
            out += '?';
            ++i;
            continue;
        }
        i += 1 + extra;
        // The bytes E2 82 AC give 0x02, then 0x82, then U+20AC, which is byte 0x80 in page 1252
        // and 0x88 in page 1251.
        const int byte = ByteOf(c, codePage);
        out += byte < 0 ? '?' : static_cast<char>(byte);
    }
    return out;
}

KeyModifiers ModifiersFromMask(uint16_t mask)
{
    KeyModifiers m;
    // SDL's combined masks hold the left and right bits, so either key of a pair sets the flag.
    m.ctrl = (mask & KMOD_CTRL) != 0;
    m.alt = (mask & KMOD_ALT) != 0;
    m.shift = (mask & KMOD_SHIFT) != 0;
    return m;
}

bool IsControlHeld()
{
    return CurrentModifiers().ctrl;
}

KeyModifiers CurrentModifiers()
{
    return ModifiersFromMask(static_cast<uint16_t>(SDL_GetModState()));
}

bool IsNumLockOn()
{
    return (SDL_GetModState() & KMOD_NUM) != 0;
}

} // namespace platform::input
