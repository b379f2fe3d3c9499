#pragma once
// Input made up by a program for its own window (tests that drive the program as a
// user would): each call puts a window-system event in the system's queue, so it comes
// through the message pump like a real one (key and button messages, characters, the
// activation messages). The pointer is moved for real, and the cursor queries see it.
// All false without the window system or for a window that is gone.
#include <cstdint>
#include <string_view>

#include "platform/window/Messages.h"

namespace platform::window {

// The pointer to (x, y) in the window's client area.
bool InjectPointer(WindowHandle window, int32_t x, int32_t y);
// A mouse button (1 left, 2 middle, 3 right) going down or up at (x, y) in the client area.
bool InjectButton(WindowHandle window, int32_t button, bool down, int32_t x, int32_t y);
// The key of a virtual-key code going down or up with the modifier keys held (kMod*
// bits); false for a code no key gives.
bool InjectKey(WindowHandle window, int32_t virtualKey, bool down, uint32_t modifiers = 0);
// Typed text (UTF-8), as the text events of an input method.
bool InjectText(WindowHandle window, std::string_view utf8);
// The window gains (or loses) the keyboard focus, as when the user activates it.
bool InjectFocus(WindowHandle window, bool gained);

} // namespace platform::window
