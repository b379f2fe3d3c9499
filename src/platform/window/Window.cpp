/*
 * Keeps the program's windows in one list that pairs each SDL window with its message handler and
 * a liveness flag. A handle is the SDL window pointer itself, but it is looked up in that list
 * before use, so null and unregistered handles are turned away. Closing has two stages:
 * DestroyWindow tells the handler, detaches it and hides the window, and FreeWindow then removes
 * the record and destroys the SDL window. The list has no lock and belongs to the main thread.
 */
#include "platform/window/Window.h"

#include <SDL.h>

#include <algorithm>
#include <vector>

#include "platform/gfx/GlSystem.h"
#include "platform/window/Cursor.h"
#include "platform/window/MessagePump.h"
#include "platform/window/WindowRegistry.h"

namespace platform::window {

namespace {

struct WindowRecord {
    SDL_Window* window = nullptr;
    MessageHandler* handler = nullptr;
    // Cleared when destruction starts; the record itself stays until FreeWindow.
    bool alive = true;
};

// Only the main thread makes and destroys windows.
std::vector<WindowRecord>& Records()
{
    static std::vector<WindowRecord> records;
    return records;
}

// The returned pointer points into the vector, so it must not be kept across a handler call, which
// may add or remove windows.
WindowRecord* Find(WindowHandle window)
{
    if (!window)
        return nullptr;
    for (WindowRecord& record : Records())
        if (record.window == window)
            return &record;
    return nullptr;
}

std::string& ErrorText()
{
    static std::string text;
    return text;
}

// Accepts a destroyed window that has not been freed yet, since its record still exists.
SDL_Window* Sdl(WindowHandle window)
{
    return Find(window) ? static_cast<SDL_Window*>(window) : nullptr;
}

} // namespace

namespace detail {

std::vector<WindowHandle> LiveWindows()
{
    std::vector<WindowHandle> out;
    for (const WindowRecord& record : Records())
        if (record.alive)
            out.push_back(record.window);
    return out;
}

} // namespace detail

WindowHandle CreateMainWindow(const char* title, int32_t width, int32_t height, MessageHandler* handler)
{
    // Cleared first, so a success leaves no text from an earlier failure.
    ErrorText().clear();
    if (width <= 0 || height <= 0) {
        ErrorText() = "invalid window size";
        return nullptr;
    }
    auto* window = static_cast<SDL_Window*>(
        gfx::CreateGlWindow(title, static_cast<uint32_t>(width), static_cast<uint32_t>(height), false));
    if (!window) {
        const char* reason = SDL_GetError();
        ErrorText() = reason && *reason ? reason : "the window system cannot be opened";
        return nullptr;
    }
    // SDL delivers typed characters as text events only while text input is on, and the pump makes
    // WM_CHAR from them.
    SDL_StartTextInput();
    // The record must exist before the messages below are sent, because dispatch finds the handler
    // through it.
    Records().push_back(WindowRecord{window, handler, true});

    MinMaxInfo limits;
    // The handler receives the address of a local variable, valid only during this call, and
    // writes its limits there. No minimum is set unless both values are positive.
    SendMessage(window, kWmGetMinMaxInfo, 0, reinterpret_cast<intptr_t>(&limits));
    if (limits.minTrackWidth > 0 && limits.minTrackHeight > 0)
        SDL_SetWindowMinimumSize(window, limits.minTrackWidth, limits.minTrackHeight);

    // A result of -1 vetoes the window. FreeWindow then also sends WM_DESTROY, so the handler must
    // cope with that after its own refusal. A null handler cannot veto, as the default result is
    // 0.
    if (SendMessage(window, kWmCreate, 0, 0) == -1) {
        ErrorText() = "the window refused to be created";
        FreeWindow(window);
        return nullptr;
    }
    return window;
}

std::string LastWindowError()
{
    return ErrorText();
}

void DestroyWindow(WindowHandle window)
{
    WindowRecord* record = Find(window);
    if (!record || !record->alive)
        return;
    if (GetCapture() == window)
        ReleaseCapture();
    // Cleared before WM_DESTROY goes out, so a handler that calls DestroyWindow again returns at
    // once instead of recursing.
    record->alive = false;
    if (MessageHandler* handler = record->handler) {
        Message message;
        message.window = window;
        message.message = kWmDestroy;
        handler->WindowProc(message);
    }
    // The handler may have gone with WM_DESTROY: look the record up again.
    if (WindowRecord* again = Find(window)) {
        // Later messages for this handle get the default processing.
        again->handler = nullptr;
        SDL_HideWindow(again->window);
    }
}

void FreeWindow(WindowHandle window)
{
    // Does nothing if the window was destroyed earlier, so WM_DESTROY is not sent twice. The
    // record is searched for afterwards because the handler may have changed the list.
    DestroyWindow(window);
    auto& records = Records();
    auto it = std::find_if(records.begin(), records.end(), [window](const WindowRecord& r) { return r.window == window; });
    if (it == records.end())
        return;
    SDL_Window* sdl = it->window;
    records.erase(it);
    SDL_DestroyWindow(sdl);
}

bool IsWindowAlive(WindowHandle window)
{
    const WindowRecord* record = Find(window);
    return record && record->alive;
}

MessageHandler* GetMessageHandler(WindowHandle window)
{
    const WindowRecord* record = Find(window);
    return record ? record->handler : nullptr;
}

void SetMessageHandler(WindowHandle window, MessageHandler* handler)
{
    if (WindowRecord* record = Find(window))
        record->handler = handler;
}

void ShowWindow(WindowHandle window, bool show)
{
    if (SDL_Window* sdl = Sdl(window)) {
        if (show)
            SDL_ShowWindow(sdl);
        else
            SDL_HideWindow(sdl);
    }
}

bool IsWindowVisible(WindowHandle window)
{
    SDL_Window* sdl = Sdl(window);
    return sdl && (SDL_GetWindowFlags(sdl) & SDL_WINDOW_SHOWN) != 0;
}

void MoveWindow(WindowHandle window, int32_t x, int32_t y, int32_t width, int32_t height)
{
    SDL_Window* sdl = Sdl(window);
    if (!sdl)
        return;
    // A width or height of zero or less leaves the size alone and just moves the window.
    if (width > 0 && height > 0)
        SDL_SetWindowSize(sdl, width, height);
    SDL_SetWindowPosition(sdl, x, y);
}

void SetWindowBorderless(WindowHandle window, bool borderless)
{
    if (SDL_Window* sdl = Sdl(window))
        SDL_SetWindowBordered(sdl, borderless ? SDL_FALSE : SDL_TRUE);
}

void SetWindowTitle(WindowHandle window, const char* title)
{
    if (SDL_Window* sdl = Sdl(window))
        SDL_SetWindowTitle(sdl, title ? title : "");
}

std::string GetWindowTitle(WindowHandle window)
{
    SDL_Window* sdl = Sdl(window);
    const char* title = sdl ? SDL_GetWindowTitle(sdl) : nullptr;
    return title ? title : "";
}

void ActivateWindow(WindowHandle window)
{
    SDL_Window* sdl = Sdl(window);
    if (!sdl)
        return;
    // A window with the focus is not raised again: that would only bring more focus
    // events.
    const Uint32 flags = SDL_GetWindowFlags(sdl);
    // Hidden windows are skipped too, so they must be shown first.
    if ((flags & SDL_WINDOW_SHOWN) == 0 || (flags & SDL_WINDOW_INPUT_FOCUS) != 0)
        return;
    SDL_RaiseWindow(sdl);
}

bool GetClientSize(WindowHandle window, int32_t& width, int32_t& height)
{
    SDL_Window* sdl = Sdl(window);
    if (!sdl)
        return false;
    int w = 0, h = 0;
    SDL_GetWindowSize(sdl, &w, &h);
    width = w;
    height = h;
    return true;
}

bool GetWindowRect(WindowHandle window, WindowRect& out)
{
    SDL_Window* sdl = Sdl(window);
    if (!sdl)
        return false;
    int x = 0, y = 0, w = 0, h = 0;
    SDL_GetWindowPosition(sdl, &x, &y);
    SDL_GetWindowSize(sdl, &w, &h);
    int top = 0, left = 0, bottom = 0, right = 0;
    // Where SDL cannot tell the border sizes, the rectangle is the client area alone.
    if (SDL_GetWindowBordersSize(sdl, &top, &left, &bottom, &right) != 0)
        top = left = bottom = right = 0;
    // The borders widen the client area to the outer frame: a client area at (100, 100) of 800x600
    // with borders of 8 and a top of 31 gives 92, 69, 908, 708.
    out.left = x - left;
    out.top = y - top;
    out.right = x + w + right;
    out.bottom = y + h + bottom;
    return true;
}

} // namespace platform::window
