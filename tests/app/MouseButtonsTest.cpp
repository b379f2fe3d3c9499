/*
 * Feeds window messages to ApplyMouseMessage and checks the button word and capture flag it
 * updates, along with the capture action it returns. Frame plays the window: it keeps word and
 * flag from one message to the next, counts the actions and answers a release with the message
 * that follows it. Nothing resets the word between messages, so the expected values are what a
 * whole sequence leaves behind.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MouseButtons.h"
#include "platform/window/Messages.h"

using namespace platform::window;

namespace {

// The frame's mouse handling over a message sequence: the word, the capture flag and
// the capture calls. A release brings WM_CAPTURECHANGED at once, as the window layer
// sends it.
struct Frame {
    uint32_t buttons = 0;
    bool captured = false;
    int captures = 0;
    int releases = 0;

    // Suits only messages that count as handled. A release makes it call itself once more, after
    // the counter has been raised.
    void Send(uint32_t message, uintptr_t wParam = 0)
    {
        const MouseMessageResult result = ApplyMouseMessage(buttons, captured, message, wParam);
        EXPECT_TRUE(result.handled);
        if (result.capture == CaptureAction::Capture) {
            ++captures;
        } else if (result.capture == CaptureAction::Release) {
            ++releases;
            Send(kWmCaptureChanged);
        }
    }
    // The cast keeps the bits of a negative delta: -240 travels as 0xFF10.
    void Wheel(int16_t delta) { Send(kWmMouseWheel, MakeParam(0, static_cast<uint16_t>(delta))); }
};

} // namespace

TEST(MouseButtonsTest, ButtonWordOverMessageSequences)
{
    struct Case {
        const char* what;
        std::vector<uint32_t> messages;
        uint32_t word;
        int captures;
        int releases;
        bool captured;
    };
    // A release swaps the held bit for a released bit and leaves the pressed bit. Left goes from
    // 0x22 to 0x28, right from 0x11 to 0x14, middle from 0x140 to 0x180. All three held is 0x22 |
    // 0x11 | 0x140 = 0x173. Capture follows the left button alone.
    const Case cases[] = {
        {"left press", {kWmLButtonDown}, 0x22, 1, 0, true},
        {"second left press: no second capture", {kWmLButtonDown, kWmLButtonDown}, 0x22, 1, 0, true},
        // A click within one frame keeps its press for that frame.
        {"left click", {kWmLButtonDown, kWmLButtonUp}, 0x28, 1, 1, false},
        {"left release without a press", {kWmLButtonUp}, 0x08, 0, 0, false},
        {"capture lost while held: the next press captures again",
            {kWmLButtonDown, kWmCaptureChanged, kWmLButtonDown}, 0x22, 2, 0, true},
        {"right press", {kWmRButtonDown}, 0x11, 0, 0, false},
        {"right click", {kWmRButtonDown, kWmRButtonUp}, 0x14, 0, 0, false},
        {"middle press", {kWmMButtonDown}, 0x140, 0, 0, false},
        {"middle release keeps the pressed bit", {kWmMButtonDown, kWmMButtonUp}, 0x180, 0, 0, false},
        {"all three held", {kWmLButtonDown, kWmRButtonDown, kWmMButtonDown}, 0x173, 1, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case needs a new Frame, since word and counters add up.
        Frame frame;
        for (uint32_t message : c.messages)
            frame.Send(message);
        EXPECT_EQ(frame.buttons, c.word);
        EXPECT_EQ(frame.captures, c.captures);
        EXPECT_EQ(frame.releases, c.releases);
        EXPECT_EQ(frame.captured, c.captured);
    }
}

TEST(MouseButtonsTest, WheelSetsItsDirectionBitAndAZeroDeltaNothing)
{
    Frame frame;
    frame.Wheel(0);
    EXPECT_EQ(frame.buttons, 0u);
    frame.Wheel(120);
    EXPECT_EQ(frame.buttons, 0x200u);
    // The downward turn adds 0x400 while the earlier 0x200 stays. The size of the delta leaves no
    // mark.
    frame.Wheel(-240);
    EXPECT_EQ(frame.buttons, 0x600u);
}

TEST(MouseButtonsTest, OtherMessagesAreNotMouseButtons)
{
    // Starting from a set bit and a true flag shows that neither is cleared.
    uint32_t buttons = 0x40;
    bool captured = true;
    for (uint32_t message : {kWmMouseMove, kWmKeyDown, kWmChar, kWmSetCursor}) {
        const MouseMessageResult result = ApplyMouseMessage(buttons, captured, message, 0);
        EXPECT_FALSE(result.handled);
        EXPECT_EQ(result.capture, CaptureAction::None);
    }
    EXPECT_EQ(buttons, 0x40u);
    EXPECT_TRUE(captured);
}
