/*
 * Checks how system events become window messages and how the message queue hands them out.
 * MessagesFromEvent fills a list whose entries are marked as sent straight to the window or
 * queued, and CharMessageOf derives the character that belongs to a key message. The queue tests
 * then mix posted messages, translated characters and the quit, and read them back through
 * PeekMessage. The queue, the quit request and the signal handlers are shared by the whole
 * process, so the tests that use the queue clear it and the quit request first.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <vector>

#include "platform/input/Quit.h"
#include "platform/window/MessagePump.h"

using namespace platform::window;
using Kind = SystemEvent::Kind;

namespace {

// Window-system scancodes are USB usage numbers.
constexpr int32_t kScA = 4, kScC = 6, kScReturn = 40, kScEscape = 41, kScBackspace = 42, kScTab = 43,
                  kScSpace = 44, kScGrave = 53, kScF10 = 67, kScUp = 82, kScKp8 = 96, kScLAlt = 226;

// The address of a static variable serves as the handle: it is not null and stays the same on
// every call, so messages can be compared against it. No real window stands behind it.
WindowHandle FakeWindow()
{
    static int window;
    return &window;
}

// Each call starts from an empty list, so the size of the result is the number of messages that
// this one event gave.
std::vector<PumpedMessage> Pump(const SystemEvent& event, int codePage = 1252)
{
    std::vector<PumpedMessage> out;
    MessagesFromEvent(event, codePage, out);
    return out;
}

// Sets just the fields that the key tests vary. Shift and num lock keep their defaults, and a test
// that needs them sets them on the returned event.
SystemEvent Key(Kind kind, int32_t scancode, bool ctrl = false, bool alt = false, bool repeat = false)
{
    SystemEvent e;
    e.kind = kind;
    e.window = FakeWindow();
    e.scancode = scancode;
    e.modifiers.ctrl = ctrl;
    e.modifiers.alt = alt;
    e.repeat = repeat;
    return e;
}

struct KeyCase {
    const char* what;
    SystemEvent event;
    uint32_t message;
    uintptr_t vk;
    uint32_t lParam;
    int32_t character; // what TranslateMessage adds (-1: nothing)
};

} // namespace

TEST(MessagePumpTest, KeyEventsGiveKeyMessagesWithTheirParameterBitsAndCharacters)
{
    // The parameter of the held letter is 0x40000000 (was down) + 0x001E0000 (scan code) + 1
    // (count), and a release adds 0x80000000. Alt sets bit 29 even in the AltGr row, where the
    // message itself stays an ordinary key down. F10 is a system key without Alt, so its bit 29 is
    // clear.
    const KeyCase cases[] = {
        {"plain letter: its character comes as text", Key(Kind::KeyDown, kScA), kWmKeyDown, 'A', 0x001E0001u, -1},
        {"held letter repeats with the was-down bit", Key(Kind::KeyDown, kScA, false, false, true), kWmKeyDown, 'A',
            0x401E0001u, -1},
        {"release: was-down and released bits", Key(Kind::KeyUp, kScA), kWmKeyUp, 'A', 0xC01E0001u, -1},
        {"console key", Key(Kind::KeyDown, kScGrave, true), kWmKeyDown, 192, 0x00290001u, -1},
        {"Enter", Key(Kind::KeyDown, kScReturn), kWmKeyDown, 13, 0x001C0001u, 13},
        {"Backspace", Key(Kind::KeyDown, kScBackspace), kWmKeyDown, 8, 0x000E0001u, 8},
        {"Tab", Key(Kind::KeyDown, kScTab), kWmKeyDown, 9, 0x000F0001u, 9},
        {"Escape", Key(Kind::KeyDown, kScEscape), kWmKeyDown, 27, 0x00010001u, 27},
        {"Ctrl+C", Key(Kind::KeyDown, kScC, true), kWmKeyDown, 'C', 0x002E0001u, 3},
        {"Space comes as text", Key(Kind::KeyDown, kScSpace), kWmKeyDown, 32, 0x00390001u, -1},
        {"extended arrow", Key(Kind::KeyDown, kScUp), kWmKeyDown, 0x26, 0x01480001u, -1},
        {"Alt+A is a system key", Key(Kind::KeyDown, kScA, false, true), kWmSysKeyDown, 'A', 0x201E0001u, -1},
        {"AltGr (Ctrl+Alt) is not", Key(Kind::KeyDown, kScA, true, true), kWmKeyDown, 'A', 0x201E0001u, -1},
        {"F10 is a system key", Key(Kind::KeyDown, kScF10), kWmSysKeyDown, 0x79, 0x00440001u, -1},
        {"Alt itself", Key(Kind::KeyDown, kScLAlt, false, true), kWmSysKeyDown, 0x12, 0x20380001u, -1},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<PumpedMessage> out = Pump(c.event);
        // Stops here on a wrong count, since the lines below read the first entry.
        ASSERT_EQ(out.size(), 1u);
        EXPECT_FALSE(out[0].sent);
        EXPECT_EQ(out[0].message.window, FakeWindow());
        EXPECT_EQ(out[0].message.message, c.message);
        EXPECT_EQ(out[0].message.wParam, c.vk);
        // Compares the low 32 bits, so that a release, whose bit 31 is set, matches however the
        // wider signed value is extended.
        EXPECT_EQ(static_cast<uint32_t>(out[0].message.lParam), c.lParam);
        Message character;
        // The result tells whether the key has a character; the message is looked at below only
        // when it has.
        EXPECT_EQ(CharMessageOf(out[0].message, character), c.character >= 0);
        if (c.character >= 0) {
            EXPECT_EQ(character.message, kWmChar);
            EXPECT_EQ(character.wParam, static_cast<uintptr_t>(c.character));
            EXPECT_EQ(LowWord(static_cast<uintptr_t>(character.lParam)), 1u);
        }
    }
}

TEST(MessagePumpTest, KeypadFollowsNumLockAndUnknownKeysGiveNothing)
{
    SystemEvent pad = Key(Kind::KeyDown, kScKp8);
    pad.numLock = true;
    // With num lock the key is keypad 8 (0x68), without it the Up arrow (0x26). The state is read
    // from the event itself.
    EXPECT_EQ(Pump(pad).at(0).message.wParam, 0x68u);
    pad.numLock = false;
    EXPECT_EQ(Pump(pad).at(0).message.wParam, 0x26u);
    EXPECT_TRUE(Pump(Key(Kind::KeyDown, 0)).empty());
}

TEST(MessagePumpTest, TextGivesOneCharacterMessagePerCodePageByte)
{
    SystemEvent text;
    text.kind = Kind::Text;
    text.window = FakeWindow();
    // Six UTF-8 bytes hold three characters, and each of them has a single byte in code page 1252,
    // hence three messages.
    text.text = "a\xC3\xA9\xE2\x82\xAC"; // a, e acute, euro sign
    const std::vector<PumpedMessage> out = Pump(text);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].message.wParam, static_cast<uintptr_t>('a'));
    EXPECT_EQ(out[1].message.wParam, 0xE9u);
    EXPECT_EQ(out[2].message.wParam, 0x80u);
    for (const PumpedMessage& m : out) {
        EXPECT_EQ(m.message.message, kWmChar);
        EXPECT_EQ(m.message.lParam, 1);
    }
    text.text = "\xD0\x96"; // Cyrillic Zhe
    // The same text gives the letter's own byte in 1251 and a question mark in 1252, which has no
    // such letter.
    EXPECT_EQ(Pump(text, 1251).at(0).message.wParam, 0xC6u);
    EXPECT_EQ(Pump(text, 1252).at(0).message.wParam, static_cast<uintptr_t>('?'));
}

TEST(MessagePumpTest, MouseEventsGiveButtonWheelAndMoveMessages)
{
    SystemEvent e;
    e.window = FakeWindow();
    e.x = 12;
    e.y = -3;
    e.screenX = 100;
    e.screenY = 200;

    e.kind = Kind::ButtonDown;
    e.button = 1;
    std::vector<PumpedMessage> out = Pump(e);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].message.message, kWmLButtonDown);
    // The pressed button appears in the mask although the test has not listed it as held.
    EXPECT_EQ(out[0].message.wParam, kMkLButton);
    // The low word is x, 12 or 0x000C, and the high word is y, where -3 becomes 0xFFFD.
    EXPECT_EQ(static_cast<uint32_t>(out[0].message.lParam), 0xFFFD000Cu); // y packed as a signed word

    e.button = 3;
    // The event still lists the right button as held while it is being released. The message drops
    // it from the mask and keeps the left one.
    e.buttonsHeld = kMkRButton | kMkLButton;
    e.kind = Kind::ButtonUp;
    out = Pump(e);
    EXPECT_EQ(out.at(0).message.message, kWmRButtonUp);
    EXPECT_EQ(out.at(0).message.wParam, kMkLButton);
    e.button = 2;
    EXPECT_EQ(Pump(e).at(0).message.message, kWmMButtonUp);
    e.button = 4; // side buttons are not passed on
    EXPECT_TRUE(Pump(e).empty());

    e.kind = Kind::Wheel;
    e.buttonsHeld = 0;
    e.wheel = -2;
    out = Pump(e);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].message.message, kWmMouseWheel);
    // One wheel step counts 120, so -2 steps give -240. It is read as a signed word because
    // turning the other way is negative.
    EXPECT_EQ(SignedHighWord(out[0].message.wParam), -240);
    // The wheel message carries screen coordinates, 100 here, where the button messages carry the
    // position in the window, 12.
    EXPECT_EQ(LowWord(static_cast<uintptr_t>(out[0].message.lParam)), 100u);
    e.wheel = 0;
    EXPECT_TRUE(Pump(e).empty());

    // A move asks the window for its cursor first (sent), then queues the move.
    e.kind = Kind::MouseMove;
    out = Pump(e);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].message.message, kWmSetCursor);
    EXPECT_TRUE(out[0].sent);
    EXPECT_EQ(out[1].message.message, kWmMouseMove);
    EXPECT_FALSE(out[1].sent);
}

TEST(MessagePumpTest, WindowEventsAreSentAsActivationAndCloseMessages)
{
    SystemEvent e;
    e.window = FakeWindow();
    struct Case {
        Kind kind;
        std::vector<std::pair<uint32_t, uintptr_t>> messages;
    };
    // The order matters: on gaining focus the application is activated before the window, and on
    // losing it the window goes first. A minimized window is reported as inactive with 1 in the
    // high word of the parameter.
    const Case cases[] = {
        {Kind::FocusGained, {{kWmActivateApp, 1}, {kWmActivate, kWaActive}}},
        {Kind::FocusLost, {{kWmActivate, kWaInactive}, {kWmActivateApp, 0}}},
        {Kind::Minimized, {{kWmActivate, MakeParam(kWaInactive, 1)}}},
        {Kind::Close, {{kWmSysCommand, kScClose}}},
    };
    for (const Case& c : cases) {
        e.kind = c.kind;
        const std::vector<PumpedMessage> out = Pump(e);
        ASSERT_EQ(out.size(), c.messages.size());
        for (std::size_t i = 0; i < out.size(); ++i) {
            EXPECT_TRUE(out[i].sent);
            EXPECT_EQ(out[i].message.message, c.messages[i].first);
            EXPECT_EQ(out[i].message.wParam, c.messages[i].second);
        }
    }
    e.kind = Kind::Exposed;
    EXPECT_EQ(Pump(e).at(0).message.message, kWmPaint);
    // Unlike the events in the table, a paint request is queued and not sent.
    EXPECT_FALSE(Pump(e).at(0).sent);
}

// Without the window system the queue still carries posted messages and the quit.
TEST(MessagePumpTest, QueueKeepsPostedOrderTranslatedCharactersFirstAndQuitLast)
{
    // Messages or a quit left over from another test would break the order checked below, so the
    // test starts from an empty queue.
    ClearMessageQueue();
    platform::ClearQuitRequest();
    Message m;
    EXPECT_FALSE(PeekMessage(m));

    PostMessage(FakeWindow(), kWmUser + 1, 5, 6);
    PostMessage(FakeWindow(), kWmUser + 2, 0, 0);
    Message enter;
    enter.window = FakeWindow();
    enter.message = kWmKeyDown;
    enter.wParam = 13;
    enter.lParam = 0x001C0001;
    enter.character = 13;
    // The character is put in front of the two messages that were posted earlier, as the first
    // peek below shows. The result tells whether a character was made, and -1 makes none.
    EXPECT_TRUE(TranslateMessage(enter));
    enter.character = -1;
    EXPECT_FALSE(TranslateMessage(enter));
    platform::PostQuitMessage(7);

    ASSERT_TRUE(PeekMessage(m));
    EXPECT_EQ(m.message, kWmChar);
    EXPECT_EQ(m.wParam, 13u);
    EXPECT_EQ(m.lParam, 0x001C0001);
    ASSERT_TRUE(PeekMessage(m));
    EXPECT_EQ(m.message, kWmUser + 1);
    EXPECT_EQ(m.wParam, 5u);
    EXPECT_EQ(m.lParam, 6);
    ASSERT_TRUE(PeekMessage(m));
    EXPECT_EQ(m.message, kWmUser + 2);
    ASSERT_TRUE(PeekMessage(m));
    EXPECT_EQ(m.message, kWmQuit);
    EXPECT_EQ(m.wParam, 7u);
    // The quit comes once.
    EXPECT_FALSE(PeekMessage(m));
    // Handing out the quit message also takes back the request behind it.
    EXPECT_FALSE(platform::QuitRequested());
}

TEST(MessagePumpTest, FilteredPeekTakesTheFirstMessageInRangeAndLeavesTheRest)
{
    ClearMessageQueue();
    platform::ClearQuitRequest();
    PostMessage(FakeWindow(), kWmChar, 'x', 1);
    PostMessage(FakeWindow(), kWmKeyDown, 'A', 0x001E0001);
    PostMessage(FakeWindow(), kWmKeyDown, 'B', 0x00300001);
    platform::PostQuitMessage(0);

    Message m;
    // The filter passes over the character at the front of the queue, which keeps its place and
    // comes out first once the filter is gone.
    ASSERT_TRUE(PeekMessage(m, kWmKeyDown, kWmKeyDown));
    EXPECT_EQ(m.wParam, static_cast<uintptr_t>('A'));
    // Nothing in the queue lies in the mouse range, and the pending quit is not handed out in its
    // place.
    EXPECT_FALSE(PeekMessage(m, kWmMouseMove, kWmMouseWheel));
    // The quit waits for a range that holds it.
    ASSERT_TRUE(PeekMessage(m, kWmQuit, kWmQuit));
    EXPECT_EQ(m.message, kWmQuit);

    ASSERT_TRUE(PeekMessage(m));
    EXPECT_EQ(m.message, kWmChar);
    ASSERT_TRUE(PeekMessage(m));
    EXPECT_EQ(m.wParam, static_cast<uintptr_t>('B'));
    EXPECT_FALSE(PeekMessage(m));
}

// The modifiers held at the key event travel with its messages: Ctrl released before the
// message is handled still counts for the key it was held with.
TEST(MessagePumpTest, KeyMessagesCarryTheModifiersOfTheirEvent)
{
    const struct {
        const char* what;
        SystemEvent event;
        uint32_t modifiers;
    } cases[] = {
        {"plain key", Key(Kind::KeyDown, kScA), 0},
        {"console key with Ctrl", Key(Kind::KeyDown, kScGrave, true), kModControl},
        {"its release with Ctrl", Key(Kind::KeyUp, kScGrave, true), kModControl},
        {"AltGr", Key(Kind::KeyDown, kScA, true, true), kModControl | kModAlt},
        {"system key", Key(Kind::KeyDown, kScA, false, true), kModAlt},
        {"system key release", Key(Kind::KeyUp, kScA, false, true), kModAlt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<PumpedMessage> out = Pump(c.event);
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].message.modifiers, c.modifiers);
    }
    // Starts with Ctrl held and adds Shift, so both bits must reach the key message.
    SystemEvent shifted = Key(Kind::KeyDown, kScReturn, true);
    shifted.modifiers.shift = true;
    const std::vector<PumpedMessage> out = Pump(shifted);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].message.modifiers, kModControl | kModShift);
    // The character TranslateMessage makes of it carries them too.
    Message character;
    ASSERT_TRUE(CharMessageOf(out[0].message, character));
    EXPECT_EQ(character.modifiers, kModControl | kModShift);
}

// SIGINT and SIGTERM reach the loop as the system's request to end: with no window to
// close, the quit with code 1. The signal is taken once.
TEST(MessagePumpTest, QuitSignalsBecomeTheSystemsQuit)
{
    for (int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        ClearMessageQueue();
        platform::ClearQuitRequest();
        platform::InstallQuitSignals();
        // Installing the handlers must not raise a request by itself.
        EXPECT_FALSE(platform::QuitPending());
        // std::raise returns after the handler has run in this thread, so the flags can be checked
        // at once.
        ASSERT_EQ(std::raise(signal), 0);
        EXPECT_TRUE(platform::QuitSignalled());
        EXPECT_TRUE(platform::QuitPending());
        Message m;
        // The peek turns the signal into a quit message and uses the signal up, so the second peek
        // finds nothing.
        ASSERT_TRUE(PeekMessage(m));
        EXPECT_EQ(m.message, kWmQuit);
        EXPECT_EQ(m.wParam, 1u);
        EXPECT_FALSE(platform::QuitSignalled());
        EXPECT_FALSE(PeekMessage(m));
    }
    // Puts the default handling back, so that an interrupt ends the test program again instead of
    // setting a flag.
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
}
