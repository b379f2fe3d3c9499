#pragma once
// The mouse cursor and mouse capture.
#include <cstdint>

#include "platform/window/SystemCursor.h"
#include "platform/window/Messages.h"

namespace platform::window {

// The cursor relative to the window's client area (may lie outside it).
bool GetCursorClientPos(WindowHandle window, int32_t& x, int32_t& y);
// The cursor in screen coordinates.
bool GetCursorScreenPos(int32_t& x, int32_t& y);
// Moves the cursor to a screen position.
void SetCursorScreenPos(int32_t x, int32_t y);

// Shows or hides the cursor: a plain switch, not a counter.
void ShowCursor(bool show);
bool IsCursorShown();
// Shows the given cursor; null hides the cursor.
void SetCursor(CursorHandle cursor);

// Keeps mouse input going to the window while a button is held outside it.
void SetCapture(WindowHandle window);
// Ends the capture; the window that had it receives WM_CAPTURECHANGED.
void ReleaseCapture();
WindowHandle GetCapture();

} // namespace platform::window
