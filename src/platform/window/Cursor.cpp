#include "platform/window/Cursor.h"

#include <SDL.h>

#include "platform/window/MessagePump.h"
#include "platform/window/Window.h"

namespace platform::window {

namespace {

WindowHandle g_capture = nullptr;

bool VideoUp()
{
    return SDL_WasInit(SDL_INIT_VIDEO) != 0;
}

} // namespace

bool GetCursorClientPos(WindowHandle window, int32_t& x, int32_t& y)
{
    if (!VideoUp() || !IsWindowAlive(window))
        return false;
    int gx = 0, gy = 0, wx = 0, wy = 0;
    SDL_GetGlobalMouseState(&gx, &gy);
    SDL_GetWindowPosition(static_cast<SDL_Window*>(window), &wx, &wy);
    x = gx - wx;
    y = gy - wy;
    return true;
}

bool GetCursorScreenPos(int32_t& x, int32_t& y)
{
    if (!VideoUp())
        return false;
    int gx = 0, gy = 0;
    SDL_GetGlobalMouseState(&gx, &gy);
    x = gx;
    y = gy;
    return true;
}

void SetCursorScreenPos(int32_t x, int32_t y)
{
    if (VideoUp())
        SDL_WarpMouseGlobal(x, y);
}

void ShowCursor(bool show)
{
    if (VideoUp())
        SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE);
}

bool IsCursorShown()
{
    return VideoUp() && SDL_ShowCursor(SDL_QUERY) == SDL_ENABLE;
}

void SetCursor(CursorHandle cursor)
{
    if (!VideoUp())
        return;
    if (!cursor) {
        SDL_ShowCursor(SDL_DISABLE);
        return;
    }
    auto* sdl = static_cast<SDL_Cursor*>(cursor);
    if (SDL_GetCursor() != sdl)
        SDL_SetCursor(sdl);
    if (SDL_ShowCursor(SDL_QUERY) != SDL_ENABLE)
        SDL_ShowCursor(SDL_ENABLE);
}

void SetCapture(WindowHandle window)
{
    if (!IsWindowAlive(window))
        return;
    WindowHandle previous = g_capture;
    g_capture = window;
    if (VideoUp())
        SDL_CaptureMouse(SDL_TRUE);
    if (previous && previous != window)
        SendMessage(previous, kWmCaptureChanged, 0, reinterpret_cast<intptr_t>(window));
}

void ReleaseCapture()
{
    WindowHandle previous = g_capture;
    if (!previous)
        return;
    g_capture = nullptr;
    if (VideoUp())
        SDL_CaptureMouse(SDL_FALSE);
    SendMessage(previous, kWmCaptureChanged, 0, 0);
}

WindowHandle GetCapture()
{
    return g_capture;
}

} // namespace platform::window
