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
    auto* sdl = static_cast<SDL_Window*>(window);
    // Over the window: the position its own pointer events gave, which holds wherever a
    // window manager put the window. SDL's global position on X11 is a cache that only
    // some events refresh, so it can lag behind the pointer by a whole move.
    // Events waiting from the window system first, so that a pointer just moved counts.
    SDL_PumpEvents();
    if (SDL_GetMouseFocus() == sdl) {
        int mx = 0, my = 0;
        SDL_GetMouseState(&mx, &my);
        x = mx;
        y = my;
        return true;
    }
    int gx = 0, gy = 0, wx = 0, wy = 0;
    SDL_GetGlobalMouseState(&gx, &gy);
    SDL_GetWindowPosition(sdl, &wx, &wy);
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
    // SDL itself keeps the pointer's events coming to the window while a button is held.
    // An explicit capture on X11 makes SDL poll the pointer's buttons as well, and a
    // press and release that come together (a quick click, a tap) then lose the release.
    if (previous && previous != window)
        SendMessage(previous, kWmCaptureChanged, 0, reinterpret_cast<intptr_t>(window));
}

void ReleaseCapture()
{
    WindowHandle previous = g_capture;
    if (!previous)
        return;
    g_capture = nullptr;
    SendMessage(previous, kWmCaptureChanged, 0, 0);
}

WindowHandle GetCapture()
{
    return g_capture;
}

} // namespace platform::window
