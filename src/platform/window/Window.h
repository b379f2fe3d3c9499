#pragma once
// Top-level windows: creation with the create-time messages, show, move, title and
// destruction. Windows are made for the OpenGL device to draw into.
#include <cstdint>
#include <string>

#include "platform/window/Messages.h"

namespace platform::window {

// The record WM_GETMINMAXINFO points to (lParam): the handler may raise the limits.
struct MinMaxInfo {
    int32_t minTrackWidth = 0;
    int32_t minTrackHeight = 0;
};

// Screen rectangle.
struct WindowRect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};

// Makes a hidden top-level window with a client area of width x height, its messages
// going to handler. Before it returns the handler receives WM_GETMINMAXINFO and then
// WM_CREATE; a WM_CREATE result of -1 destroys the window again and the answer is null.
// Null too when the window system or the window cannot be made (LastWindowError says
// why).
WindowHandle CreateMainWindow(const char* title, int32_t width, int32_t height, MessageHandler* handler);

// The reason of the last failed CreateMainWindow.
std::string LastWindowError();

// Sends WM_DESTROY, then detaches the handler and hides the window. The window itself
// stays valid for the graphics device that draws into it until FreeWindow.
void DestroyWindow(WindowHandle window);
// Releases a window for good (destroying it first when that has not happened).
void FreeWindow(WindowHandle window);
// True from creation until DestroyWindow.
bool IsWindowAlive(WindowHandle window);

MessageHandler* GetMessageHandler(WindowHandle window);
// Sends the window's messages elsewhere; null sends them to the default processing.
void SetMessageHandler(WindowHandle window, MessageHandler* handler);

void ShowWindow(WindowHandle window, bool show);
bool IsWindowVisible(WindowHandle window);
// Places the window's client area at (x, y) in screen coordinates with the given size.
void MoveWindow(WindowHandle window, int32_t x, int32_t y, int32_t width, int32_t height);
// A borderless window (the full-screen style) or a normal framed one.
void SetWindowBorderless(WindowHandle window, bool borderless);
void SetWindowTitle(WindowHandle window, const char* title);
std::string GetWindowTitle(WindowHandle window);
// Brings the window to the front with the keyboard focus.
void ActivateWindow(WindowHandle window);

// Size of the client area; false for no window.
bool GetClientSize(WindowHandle window, int32_t& width, int32_t& height);
// The window's outer rectangle, frame included, in screen coordinates.
bool GetWindowRect(WindowHandle window, WindowRect& out);

} // namespace platform::window
