#include "MouseButtons.h"

#include "platform/window/Messages.h"
#include "scene/Scene.h"

namespace window = platform::window;

MouseMessageResult ApplyMouseMessage(uint32_t& buttons, bool& captured, uint32_t message, uintptr_t wParam)
{
    MouseMessageResult result;
    result.handled = true;
    switch (message) {
    case window::kWmMouseWheel: {
        const int16_t delta = window::SignedHighWord(wParam);
        if (delta > 0)
            buttons |= kMouseWheelUp;
        else if (delta < 0)
            buttons |= kMouseWheelDown;
        break;
    }
    case window::kWmLButtonDown:
        buttons |= kMouseLeftDown | kMouseLeftPressed;
        if (!captured) {
            captured = true;
            result.capture = CaptureAction::Capture;
        }
        break;
    case window::kWmLButtonUp:
        // A press not yet seen by a frame stays: a quick click (a tap, both messages in
        // one frame) still reaches the GUI as a press and a release.
        buttons &= ~static_cast<uint32_t>(kMouseLeftDown);
        buttons |= kMouseLeftReleased;
        if (captured)
            result.capture = CaptureAction::Release;
        break;
    case window::kWmRButtonDown:
        buttons |= kMouseRightDown | kMouseRightPressed;
        break;
    case window::kWmRButtonUp:
        buttons &= ~static_cast<uint32_t>(kMouseRightDown);
        buttons |= kMouseRightReleased;
        break;
    case window::kWmMButtonDown:
        buttons |= kMouseMiddleDown | kMouseMiddlePressed;
        break;
    case window::kWmMButtonUp:
        // The middle-pressed bit stays.
        buttons &= ~static_cast<uint32_t>(kMouseMiddleDown);
        buttons |= kMouseMiddleReleased;
        break;
    case window::kWmCaptureChanged:
        captured = false;
        break;
    default:
        result.handled = false;
        break;
    }
    return result;
}
