// Made-up input on a real display comes through the pump as the messages real input
// gives: keys with their codes, modifiers and characters, typed text in the code page,
// buttons with their point, the focus; the pointer really moves.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/input/Keyboard.h"
#include "platform/input/Quit.h"
#include "platform/window/Cursor.h"
#include "platform/window/InputInjection.h"
#include "platform/window/MessagePump.h"
#include "platform/window/Window.h"

using namespace platform::window;
namespace input = platform::input;

namespace {

// Injects keys, text, buttons, focus changes and pointer moves into a real window and checks what
// arrives. Injected input waits in the queue until the fixture's Pump translates and dispatches
// it; the journal then records each message before default handling, and the tests pick messages
// out by number. Expectations on messages therefore come after a Pump, while the result of an
// injection is checked at once. The pointer is checked through the cursor position instead, with
// no pump between.
struct Journal : MessageHandler {
    std::vector<Message> messages;
    intptr_t WindowProc(const Message& m) override
    {
        messages.push_back(m);
        return DefWindowProc(m);
    }
    // The messages of that number, in order.
    std::vector<Message> Of(uint32_t id) const
    {
        std::vector<Message> out;
        for (const Message& m : messages)
            if (m.message == id)
                out.push_back(m);
        return out;
    }
};

class InputInjectionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        window = CreateMainWindow("injection", 320, 240, &journal);
        // A fatal failure here skips the test body, but TearDown still runs, which is why it
        // checks the window for null.
        ASSERT_NE(window, nullptr) << LastWindowError() << " (the test needs a display)";
        ShowWindow(window, true);
        Pump();
        // Creating and showing the window can bring messages of their own; dropping them lets the
        // tests count what they inject.
        journal.messages.clear();
    }
    void TearDown() override
    {
        if (window)
            FreeWindow(window);
        // The queue and the quit request belong to no single window, so leftovers would otherwise
        // reach the next test.
        ClearMessageQueue();
        platform::ClearQuitRequest();
    }
    // Every waiting message translated and dispatched, as the program's loop does.
    void Pump()
    {
        Message m;
        while (PeekMessage(m)) {
            // A quit message is taken off the queue but neither dispatched nor allowed to end the
            // loop, so messages behind it still reach the journal.
            if (m.message == kWmQuit)
                continue;
            TranslateMessage(m);
            DispatchMessage(m);
        }
    }

    // The window is given a pointer to this journal, so the journal must outlive it: TearDown
    // frees the window before the members are destroyed.
    Journal journal;
    WindowHandle window = nullptr;
};

} // namespace

TEST_F(InputInjectionTest, KeysComeWithTheirCodeModifiersAndCharacters)
{
    ASSERT_TRUE(InjectKey(window, input::kVkReturn, true));
    ASSERT_TRUE(InjectKey(window, input::kVkReturn, false));
    // S is pressed but not released, so the test expects two key-downs against one key-up.
    ASSERT_TRUE(InjectKey(window, 'S', true, kModControl));
    Pump();
    const std::vector<Message> downs = journal.Of(kWmKeyDown);
    ASSERT_EQ(downs.size(), 2u);
    EXPECT_EQ(downs[0].wParam, static_cast<uintptr_t>(input::kVkReturn));
    EXPECT_EQ(downs[0].modifiers, 0u);
    EXPECT_EQ(downs[1].wParam, static_cast<uintptr_t>('S'));
    EXPECT_EQ(downs[1].modifiers, kModControl);
    ASSERT_EQ(journal.Of(kWmKeyUp).size(), 1u);
    // Enter gives 13; Ctrl+S gives its control character.
    const std::vector<Message> chars = journal.Of(kWmChar);
    ASSERT_EQ(chars.size(), 2u);
    EXPECT_EQ(chars[0].wParam, 13u);
    // Control characters lie 64 below their capital letter: 'S' is 83, and 83 - 64 = 19.
    EXPECT_EQ(chars[1].wParam, 19u);

    EXPECT_FALSE(InjectKey(window, 0, true));
    EXPECT_FALSE(InjectKey(window, 0xFF, true)); // no key gives it
}

TEST_F(InputInjectionTest, TextComesAsCharactersOfTheCodePage)
{
    // The text goes in as UTF-8: the two bytes C3 A9 are U+00E9, so four bytes come out as three
    // characters, the middle one 0xE9.
    ASSERT_TRUE(InjectText(window, "a\xC3\xA9!"));
    Pump();
    const std::vector<Message> chars = journal.Of(kWmChar);
    ASSERT_EQ(chars.size(), 3u);
    EXPECT_EQ(chars[0].wParam, static_cast<uintptr_t>('a'));
    EXPECT_EQ(chars[1].wParam, 0xE9u);
    EXPECT_EQ(chars[2].wParam, static_cast<uintptr_t>('!'));
}

TEST_F(InputInjectionTest, ButtonsFocusAndThePointer)
{
    ASSERT_TRUE(InjectFocus(window, true));
    ASSERT_TRUE(InjectButton(window, 1, true, 10, 20));
    ASSERT_TRUE(InjectButton(window, 1, false, 10, 20));
    ASSERT_TRUE(InjectButton(window, 3, true, 5, 6));
    EXPECT_FALSE(InjectButton(window, 4, true, 0, 0));
    Pump();
    // The shared display may add focus changes of its own: ours is among them.
    const std::vector<Message> activations = journal.Of(kWmActivateApp);
    EXPECT_TRUE(std::any_of(activations.begin(), activations.end(),
                            [](const Message& m) { return m.wParam == 1u; }));
    ASSERT_EQ(journal.Of(kWmLButtonDown).size(), 1u);
    const Message down = journal.Of(kWmLButtonDown)[0];
    EXPECT_NE(down.wParam & kMkLButton, 0u);
    // The point is packed with x in the low word and y in the high word: (10, 20) is 0x0014000A.
    EXPECT_EQ(LowWord(static_cast<uintptr_t>(down.lParam)), 10u);
    EXPECT_EQ(HighWord(static_cast<uintptr_t>(down.lParam)), 20u);
    ASSERT_EQ(journal.Of(kWmLButtonUp).size(), 1u);
    // The button bits tell the state after the event, so the left bit is set in the press and gone
    // in its own release.
    EXPECT_EQ(journal.Of(kWmLButtonUp)[0].wParam & kMkLButton, 0u);
    EXPECT_EQ(journal.Of(kWmRButtonDown).size(), 1u);

    ASSERT_TRUE(InjectPointer(window, 30, 40));
    int32_t x = 0, y = 0;
    ASSERT_TRUE(GetCursorClientPos(window, x, y));
    EXPECT_EQ(x, 30);
    EXPECT_EQ(y, 40);
}

TEST_F(InputInjectionTest, NothingGoesToAWindowThatIsGone)
{
    // The handle is still used after this, here and by FreeWindow in TearDown, so destroying the
    // window must not free the handle itself.
    DestroyWindow(window);
    EXPECT_FALSE(InjectPointer(window, 1, 1));
    EXPECT_FALSE(InjectButton(window, 1, true, 1, 1));
    EXPECT_FALSE(InjectKey(window, input::kVkReturn, true));
    EXPECT_FALSE(InjectText(window, "x"));
    EXPECT_FALSE(InjectFocus(window, true));
}
