#pragma once
// The main frame's mouse-button messages as changes of the scene's button word.
#include <cstdint>

enum class CaptureAction { None, Capture, Release };

struct MouseMessageResult {
    bool handled = false;
    // What the frame does with the mouse capture after storing the word. A release
    // brings WM_CAPTURECHANGED, which clears the capture flag.
    CaptureAction capture = CaptureAction::None;
};

// Applies a button, wheel or capture-change message to the button word and the
// frame's capture flag.
MouseMessageResult ApplyMouseMessage(uint32_t& buttons, bool& captured, uint32_t message, uintptr_t wParam);
