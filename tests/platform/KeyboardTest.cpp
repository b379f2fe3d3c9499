/*
 * Checks how window-system scancodes, modifier masks and UTF-8 text turn into virtual keys, scan
 * codes, packed message parameters and code page bytes. Key lookups pass a KeyInfo from
 * KeyFromScancode on to KeyMessageParam, while CharFromKeyDown works from the scancode and the
 * modifiers directly. Most tests walk a table of cases and use no shared state. The last one does:
 * the quit request belongs to the whole process, so it is cleared before use and again at the end.
 */
#include <gtest/gtest.h>

#include "platform/input/Keyboard.h"
#include "platform/input/Quit.h"

using namespace platform::input;

namespace {

// Window-system scancodes are USB usage numbers.
constexpr int32_t kScA = 4, kScZ = 29, kSc1 = 30, kSc0 = 39, kScReturn = 40, kScEscape = 41, kScBackspace = 42,
                  kScTab = 43, kScSpace = 44, kScLeftBracket = 47, kScBackslash = 49, kScGrave = 53, kScF1 = 58,
                  kScF12 = 69, kScInsert = 73, kScHome = 74, kScDelete = 76, kScRight = 79, kScLeft = 80,
                  kScDown = 81, kScUp = 82, kScKpDivide = 84, kScKpEnter = 88, kScKp1 = 89, kScKp7 = 95,
                  kScKp0 = 98, kScKpPeriod = 99, kScLCtrl = 224, kScLShift = 225, kScLAlt = 226, kScRCtrl = 228,
                  kScRAlt = 230;

// One expected lookup. The virtual key alone does not identify a physical key, so the scan code
// and the extended flag are compared as well.
struct KeyCase {
    int32_t scancode;
    int32_t vk;
    uint8_t scan;
    bool extended;
};

} // namespace

TEST(KeyboardTest, ScancodesGiveVirtualKeysScanCodesAndExtendedFlags)
{
    // Several pairs differ in one field: both Enter keys give 0x0D with scan code 0x1C, and the
    // extended flag tells the keypad one apart. Insert and keypad 0 share scan code 0x52 in the
    // same way, and so do the two Ctrl keys with 0x1D.
    const KeyCase cases[] = {
        {kScA, 'A', 0x1E, false},          {kScZ, 'Z', 0x2C, false},
        {kSc1, '1', 0x02, false},          {kSc0, '0', 0x0B, false},
        {kScReturn, 0x0D, 0x1C, false},    {kScKpEnter, 0x0D, 0x1C, true},
        {kScEscape, 0x1B, 0x01, false},    {kScBackspace, 0x08, 0x0E, false},
        {kScTab, 0x09, 0x0F, false},       {kScSpace, 0x20, 0x39, false},
        {kScGrave, 192, 0x29, false},      {kScF1, 0x70, 0x3B, false},
        {kScF12, 0x7B, 0x58, false},       {kScInsert, 0x2D, 0x52, true},
        {kScHome, 0x24, 0x47, true},       {kScDelete, 0x2E, 0x53, true},
        {kScRight, 0x27, 0x4D, true},      {kScLeft, 0x25, 0x4B, true},
        {kScDown, 0x28, 0x50, true},       {kScUp, 0x26, 0x48, true},
        {kScKpDivide, 0x6F, 0x35, true},   {kScKp1, 0x61, 0x4F, false},
        {kScKp7, 0x67, 0x47, false},       {kScKp0, 0x60, 0x52, false},
        {kScKpPeriod, 0x6E, 0x53, false},  {kScLCtrl, 0x11, 0x1D, false},
        {kScRCtrl, 0x11, 0x1D, true},      {kScLShift, 0x10, 0x2A, false},
        {kScLAlt, 0x12, 0x38, false},      {kScRAlt, 0x12, 0x38, true},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.scancode);
        const KeyInfo key = KeyFromScancode(c.scancode);
        EXPECT_EQ(key.virtualKey, c.vk);
        EXPECT_EQ(key.scanCode, c.scan);
        EXPECT_EQ(key.extended, c.extended);
    }
}

TEST(KeyboardTest, UnknownAndOutOfRangeScancodesHaveNoKey)
{
    // The letters start at 4, so -1, 0 and 3 lie below the first key, and 100000 lies far beyond
    // the last one used here. A virtual key of 0 is the answer for "no key".
    for (int32_t scancode : {-1, 0, 3, 100000})
        EXPECT_EQ(KeyFromScancode(scancode).virtualKey, 0) << scancode;
}

TEST(KeyboardTest, KeypadWithoutNumLockGivesNavigationKeys)
{
    EXPECT_EQ(KeyFromScancode(kScKp7, false).virtualKey, 0x24); // Home
    EXPECT_EQ(KeyFromScancode(kScKp1, false).virtualKey, 0x23); // End
    EXPECT_EQ(KeyFromScancode(kScKp0, false).virtualKey, 0x2D); // Insert
    EXPECT_EQ(KeyFromScancode(kScKpPeriod, false).virtualKey, 0x2E); // Delete
    // The keypad keys keep their own scan codes and stay non-extended.
    EXPECT_EQ(KeyFromScancode(kScKp7, false).scanCode, 0x47);
    EXPECT_FALSE(KeyFromScancode(kScKp7, false).extended);
    // Num lock affects the keypad alone: a letter gives the same key with the flag off.
    EXPECT_EQ(KeyFromScancode(kScA, false).virtualKey, 'A');
}

TEST(KeyboardTest, KeyMessageParamPacksRepeatScanAndFlags)
{
    const KeyInfo up = KeyFromScancode(kScUp);
    // The repeat count fills the low word, the scan code 0x48 sits in bits 16 to 23, and the
    // extended flag is bit 24: 0x01000000 + 0x00480000 + 1.
    EXPECT_EQ(KeyMessageParam(up, 1, false, false, false), 0x01480001u);
    // The fourth argument sets bit 30, the key was already down, and the count 3 goes into the low
    // word.
    EXPECT_EQ(KeyMessageParam(up, 3, false, true, false), 0x41480003u);
    // A release sets bit 31 on top of bit 30, which turns the leading 0x01 into 0xC1.
    EXPECT_EQ(KeyMessageParam(up, 1, false, true, true), 0xC1480001u);
    const KeyInfo a = KeyFromScancode(kScA);
    // Alt sets bit 29. The letter is not extended, so bit 24 stays clear: 0x20000000 + 0x001E0000
    // + 1.
    EXPECT_EQ(KeyMessageParam(a, 1, true, false, false), 0x201E0001u);
}

TEST(KeyboardTest, KeyDownsThatGiveCharacters)
{
    const KeyModifiers none;
    KeyModifiers ctrl;
    ctrl.ctrl = true;
    KeyModifiers altGr;
    altGr.ctrl = true;
    altGr.alt = true;
    struct Case {
        int32_t scancode;
        KeyModifiers modifiers;
        int32_t character;
    };
    // Ctrl with a letter gives its place in the alphabet, A 1 to Z 26, and the bracket and
    // backslash go on with 27 and 28. A result of -1 means that the key down gives no character of
    // its own. Ctrl+Alt is AltGr, which types text, so A gives -1 there although Ctrl+A gives 1.
    const Case cases[] = {
        {kScReturn, none, 13},  {kScKpEnter, none, 13},    {kScReturn, ctrl, 10},     {kScBackspace, none, 8},
        {kScBackspace, ctrl, 127}, {kScTab, none, 9},      {kScEscape, none, 27},     {kScA, ctrl, 1},
        {kScZ, ctrl, 26},       {kScLeftBracket, ctrl, 27}, {kScBackslash, ctrl, 28}, {kScA, none, -1},
        {kScA, altGr, -1},      {kScSpace, none, -1},      {kScF1, ctrl, -1},         {kScUp, none, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CharFromKeyDown(c.scancode, c.modifiers), c.character) << c.scancode;
}

TEST(KeyboardTest, TextBecomesCodePageBytes)
{
    struct Case {
        const char* utf8;
        int codePage;
        const char* bytes;
    };
    // A character without a byte in the code page becomes one question mark, even when it takes
    // four UTF-8 bytes. The overlong form gives two, one for each bad byte. The last literal is
    // split in two because the letter a would otherwise be read as a further hex digit of the
    // escape.
    const Case cases[] = {
        {"abc ~", 1252, "abc ~"},
        {"\xC3\xA9t\xC3\xA9", 1252, "\xE9t\xE9"},          // été
        {"\xE2\x82\xAC", 1252, "\x80"},                    // euro sign
        {"\xC3\xBF", 1252, "\xFF"},                        // ÿ
        {"\xC5\x93", 1252, "\x9C"},                        // œ
        {"\xD0\x96", 1252, "?"},                           // Ж has no byte in 1252
        {"\xD0\x96\xD0\xB0", 1251, "\xC6\xE0"},            // Жа
        {"\xD0\x81\xD1\x91", 1251, "\xA8\xB8"},            // Ёё
        {"\xE2\x82\xAC", 1251, "\x88"},                    // euro sign in 1251
        {"\xC3\xA9", 1251, "?"},                           // é has no byte in 1251
        {"\xF0\x9F\x98\x80", 1252, "?"},                   // beyond the basic plane
        {"\xC3", 1252, "?"},                               // cut short
        {"\xC0\xAF", 1252, "??"},                          // overlong form
        {"\xFF" "a", 1252, "?a"},                          // not a lead byte
    };
    for (const Case& c : cases)
        EXPECT_EQ(TextToCodePage(c.utf8, c.codePage), std::string(c.bytes)) << c.utf8;
}

TEST(KeyboardTest, ModifierMaskReadsCtrlAltShift)
{
    // Left and right Ctrl (0x40, 0x80), Alt (0x100, 0x200), Shift (0x1, 0x2).
    EXPECT_TRUE(ModifiersFromMask(0x40).ctrl);
    EXPECT_TRUE(ModifiersFromMask(0x80).ctrl);
    EXPECT_TRUE(ModifiersFromMask(0x200).alt);
    EXPECT_TRUE(ModifiersFromMask(0x2).shift);
    const KeyModifiers none = ModifiersFromMask(0x1000); // num lock alone
    EXPECT_FALSE(none.ctrl || none.alt || none.shift);
}

TEST(KeyboardTest, QuitRequestIsRaisedWithoutAnEventQueue)
{
    platform::ClearQuitRequest();
    EXPECT_FALSE(platform::QuitRequested());
    platform::PostQuitMessage(3);
    EXPECT_TRUE(platform::QuitRequested());
    EXPECT_EQ(platform::QuitExitCode(), 3);
    platform::ClearQuitRequest();
    EXPECT_FALSE(platform::QuitRequested());
}
