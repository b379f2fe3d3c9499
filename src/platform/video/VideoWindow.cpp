/*
 * Shows film frames in an SDL window of its own and gathers the key presses and close requests
 * that arrive meanwhile. Open builds the window and renderer and only then stores them as the
 * state, so a set state means that both exist. Show uploads a frame to a texture and draws it
 * centred on black; ReadPixels draws that same texture again to copy the picture out. Close undoes
 * it all and is called by Open and the destructor as well.
 */
#include "platform/video/VideoWindow.h"

#include <SDL.h>

#include <algorithm>

#include "platform/input/Keyboard.h"
#include "platform/input/Quit.h"

namespace platform::video {

// Window and renderer are set whenever this is held by a VideoWindow. The texture stays null until
// the first frame, and its sizes are 0 while it is null.
struct VideoWindow::State {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    int textureWidth = 0;
    int textureHeight = 0;
    // The cursor's visibility before the film, put back by Close.
    int cursorBefore = SDL_ENABLE;
};

namespace {

// The window system stays up once started, as for the graphics device: closing the
// display would unload its driver while the program still runs.
bool StartVideo()
{
    if (SDL_WasInit(SDL_INIT_VIDEO))
        return true;
    return SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
}

// The largest rectangle of the frame's aspect that fits the output, centred.
SDL_Rect FitRect(int outW, int outH, int frameW, int frameH)
{
    SDL_Rect r{0, 0, outW, outH};
    if (frameW <= 0 || frameH <= 0 || outW <= 0 || outH <= 0)
        return r;
    // Compares the aspects by cross products, in 64 bits so that they cannot overflow. A 640x480
    // frame on 1920x1080 gives 1920 * 480 = 921600 against 1080 * 640 = 691200: the output is
    // wider, so the height stays and the width becomes 1080 * 640 / 480 = 1440, with x = 240.
    if (static_cast<int64_t>(outW) * frameH > static_cast<int64_t>(outH) * frameW)
        r.w = static_cast<int>(static_cast<int64_t>(outH) * frameW / frameH);
    else
        r.h = static_cast<int>(static_cast<int64_t>(outW) * frameH / frameW);
    r.x = (outW - r.w) / 2;
    r.y = (outH - r.h) / 2;
    return r;
}

// Leaves the picture in the back buffer without presenting it, so that Show can present it and
// ReadPixels can read it.
void Draw(SDL_Renderer* renderer, SDL_Texture* texture, int frameW, int frameH)
{
    int outW = 0, outH = 0;
    SDL_GetRendererOutputSize(renderer, &outW, &outH);
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    // The clear paints the bars beside the frame, which the copy below does not touch.
    SDL_RenderClear(renderer);
    const SDL_Rect dest = FitRect(outW, outH, frameW, frameH);
    SDL_RenderCopy(renderer, texture, nullptr, &dest);
}

} // namespace

VideoWindow::VideoWindow() = default;

VideoWindow::~VideoWindow()
{
    Close();
}

bool VideoWindow::IsOpen() const
{
    return m_state != nullptr;
}

bool VideoWindow::Open(const std::string& title, bool fullScreen)
{
    // A second Open replaces the window, and the old cursor state is restored before it is asked
    // for again below.
    Close();
    if (!StartVideo())
        return false;
    auto state = std::make_unique<State>();
    // Made at the desktop's size from the start: a window resized to full screen later
    // draws at its old size until the window system's answer has been handled.
    int width = 640, height = 480;
    SDL_DisplayMode desktop;
    if (fullScreen && SDL_GetDesktopDisplayMode(0, &desktop) == 0 && desktop.w > 0 && desktop.h > 0) {
        width = desktop.w;
        height = desktop.h;
    }
    const Uint32 flags = fullScreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0;
    state->window = SDL_CreateWindow(title.c_str(), 0, 0, width, height, flags);
    if (!state->window)
        return false;
    state->renderer = SDL_CreateRenderer(state->window, -1, 0);
    if (!state->renderer) {
        // The state holds plain SDL pointers and frees nothing itself, so a window without a
        // renderer is destroyed by hand.
        SDL_DestroyWindow(state->window);
        return false;
    }
    // Has to be asked before hiding, or Close would leave the cursor hidden.
    state->cursorBefore = SDL_ShowCursor(SDL_QUERY);
    SDL_ShowCursor(SDL_DISABLE);
    SDL_RaiseWindow(state->window);
    m_state = std::move(state);
    return true;
}

void VideoWindow::Close()
{
    if (!m_state)
        return;
    // Texture, renderer, window: each is destroyed before the one it was made from.
    if (m_state->texture)
        SDL_DestroyTexture(m_state->texture);
    SDL_DestroyRenderer(m_state->renderer);
    SDL_DestroyWindow(m_state->window);
    SDL_ShowCursor(m_state->cursorBefore);
    m_state.reset();
    // Keys pressed during the film are not the program's.
    SDL_FlushEvents(SDL_KEYDOWN, SDL_TEXTINPUT);
}

bool VideoWindow::Show(const gfx::Image& frame)
{
    // The upload below reads width * height * 4 bytes, so a shorter buffer is refused.
    if (!m_state || frame.width == 0 || frame.height == 0 ||
        frame.bgra.size() < static_cast<size_t>(frame.width) * frame.height * 4)
        return false;
    const int w = static_cast<int>(frame.width);
    const int h = static_cast<int>(frame.height);
    State& s = *m_state;
    // The texture is reused while the frame size stays the same and made anew when it changes.
    if (!s.texture || s.textureWidth != w || s.textureHeight != h) {
        if (s.texture)
            SDL_DestroyTexture(s.texture);
        // ARGB words in memory are the bytes B, G, R, A.
        s.texture = SDL_CreateTexture(s.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, h);
        // Zero sizes after a failure keep the state consistent, and the next Show tries again.
        s.textureWidth = s.texture ? w : 0;
        s.textureHeight = s.texture ? h : 0;
        if (!s.texture)
            return false;
    }
    if (SDL_UpdateTexture(s.texture, nullptr, frame.bgra.data(), w * 4) != 0)
        return false;
    Draw(s.renderer, s.texture, w, h);
    SDL_RenderPresent(s.renderer);
    return true;
}

void VideoWindow::Poll(VideoEvents& events)
{
    if (!m_state)
        return;
    const Uint32 windowId = SDL_GetWindowID(m_state->window);
    SDL_Event event;
    // Empties the whole queue: events of kinds not handled here are taken and dropped.
    while (SDL_PollEvent(&event)) {
        switch (event.type) {
        case SDL_KEYDOWN: {
            // Num lock is passed on because it decides which code a keypad key gives. A key
            // without a code comes back as 0 and is left out.
            const input::KeyInfo key = input::KeyFromScancode(event.key.keysym.scancode, input::IsNumLockOn());
            if (key.virtualKey != 0)
                events.keysDown.push_back(key.virtualKey);
            break;
        }
        case SDL_QUIT:
            events.closed = true;
            break;
        case SDL_WINDOWEVENT:
            if (event.window.windowID == windowId && event.window.event == SDL_WINDOWEVENT_CLOSE)
                events.closed = true;
            break;
        default:
            break;
        }
    }
    // A quit signal ends the film; the program's message loop takes the signal itself.
    if (QuitSignalled())
        events.closed = true;
}

bool VideoWindow::ReadPixels(gfx::Image& out)
{
    if (!m_state || !m_state->texture)
        return false;
    State& s = *m_state;
    // The back buffer's contents are not dependable after a present, so the last frame is drawn
    // again before reading.
    Draw(s.renderer, s.texture, s.textureWidth, s.textureHeight);
    int outW = 0, outH = 0;
    if (SDL_GetRendererOutputSize(s.renderer, &outW, &outH) != 0 || outW <= 0 || outH <= 0)
        return false;
    out.width = static_cast<uint32_t>(outW);
    out.height = static_cast<uint32_t>(outH);
    // Sized for the window's output, not the film's frame, so the black bars are part of the
    // picture.
    out.bgra.assign(static_cast<size_t>(outW) * outH * 4, 0);
    return SDL_RenderReadPixels(s.renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, out.bgra.data(), outW * 4) == 0;
}

std::string VideoWindow::Title() const
{
    return m_state ? SDL_GetWindowTitle(m_state->window) : std::string();
}

} // namespace platform::video
