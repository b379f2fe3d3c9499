/*
 * Feeds made-up mouse, keyboard, text and focus input to a window through SDL. Each function first
 * checks that the video system is up and the window alive, then fills an event with the window's
 * id and queues it. Pointer moves differ: they really warp the mouse. Success means that the input
 * was handed over, not that the window has handled it yet.
 */
#include "platform/window/InputInjection.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>

#include "platform/input/Keyboard.h"
#include "platform/window/Window.h"

namespace platform::window {

namespace {

SDL_Window* Target(WindowHandle window)
{
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0 || !IsWindowAlive(window))
        return nullptr;
    return static_cast<SDL_Window*>(window);
}

// SDL_PushEvent gives 1 when the event is queued, 0 when a filter drops it and a negative value on
// failure; only the first counts as success.
bool Push(SDL_Event& event)
{
    event.common.timestamp = SDL_GetTicks();
    return SDL_PushEvent(&event) == 1;
}

// The first scancode whose key gives the code: the main block before the keypad.
SDL_Scancode ScancodeOf(int32_t virtualKey)
{
    for (int32_t code = 0; code < SDL_NUM_SCANCODES; ++code) {
        // Asked with num lock on, so the keypad keys are looked up by the codes they have in that
        // state.
        if (input::KeyFromScancode(code, true).virtualKey == virtualKey)
            return static_cast<SDL_Scancode>(code);
    }
    return SDL_SCANCODE_UNKNOWN;
}

// Length of the UTF-8 sequence a lead byte starts (1 for a stray byte).
std::size_t SequenceLength(unsigned char lead)
{
    // Tested from the highest range down: 0xE2 fails the first test and gives 3, while 0xC3 gives
    // 2.
    if (lead >= 0xF0)
        return 4;
    if (lead >= 0xE0)
        return 3;
    if (lead >= 0xC0)
        return 2;
    return 1;
}

} // namespace

bool InjectPointer(WindowHandle window, int32_t x, int32_t y)
{
    SDL_Window* sdl = Target(window);
    if (!sdl)
        return false;
    SDL_WarpMouseInWindow(sdl, x, y);
    return true;
}

bool InjectButton(WindowHandle window, int32_t button, bool down, int32_t x, int32_t y)
{
    SDL_Window* sdl = Target(window);
    // SDL's numbers: 1 is left, 2 middle and 3 right.
    if (!sdl || button < 1 || button > 3)
        return false;
    SDL_Event event{};
    event.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    event.button.windowID = SDL_GetWindowID(sdl);
    event.button.which = 0;
    event.button.button = static_cast<Uint8>(button);
    event.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    // Each press counts as a single click, however quickly two follow each other.
    event.button.clicks = 1;
    event.button.x = x;
    event.button.y = y;
    return Push(event);
}

bool InjectKey(WindowHandle window, int32_t virtualKey, bool down, uint32_t modifiers)
{
    SDL_Window* sdl = Target(window);
    const SDL_Scancode scancode = ScancodeOf(virtualKey);
    // A code of 0 is what a key without a code gives, so a lookup of 0 could find some unrelated
    // scancode.
    if (!sdl || virtualKey == 0 || scancode == SDL_SCANCODE_UNKNOWN)
        return false;
    SDL_Event event{};
    event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    event.key.windowID = SDL_GetWindowID(sdl);
    event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    event.key.repeat = 0;
    event.key.keysym.scancode = scancode;
    event.key.keysym.sym = SDL_GetKeyFromScancode(scancode);
    // Num lock is always set, to agree with the lookup in ScancodeOf. The modifiers travel only
    // inside this event; no presses of their own keys are queued.
    uint16_t mod = KMOD_NUM;
    if (modifiers & kModShift)
        mod |= KMOD_LSHIFT;
    if (modifiers & kModControl)
        mod |= KMOD_LCTRL;
    if (modifiers & kModAlt)
        mod |= KMOD_LALT;
    event.key.keysym.mod = mod;
    return Push(event);
}

bool InjectText(WindowHandle window, std::string_view utf8)
{
    SDL_Window* sdl = Target(window);
    if (!sdl)
        return false;
    // One event per character, as an input method sends them.
    for (std::size_t at = 0; at < utf8.size();) {
        // Cut to the bytes left, so a sequence broken off at the end of the text is not read past
        // it. At most 4 bytes and the closing zero go into the event's text buffer.
        const std::size_t length = std::min(SequenceLength(static_cast<unsigned char>(utf8[at])), utf8.size() - at);
        SDL_Event event{};
        event.type = SDL_TEXTINPUT;
        event.text.windowID = SDL_GetWindowID(sdl);
        std::memcpy(event.text.text, utf8.data() + at, length);
        event.text.text[length] = '\0';
        // Characters queued before a failure stay queued. Empty text queues nothing and succeeds.
        if (!Push(event))
            return false;
        at += length;
    }
    return true;
}

bool InjectFocus(WindowHandle window, bool gained)
{
    SDL_Window* sdl = Target(window);
    if (!sdl)
        return false;
    // Only the notice is sent; the window system's real focus stays where it is.
    SDL_Event event{};
    event.type = SDL_WINDOWEVENT;
    event.window.windowID = SDL_GetWindowID(sdl);
    event.window.event = gained ? SDL_WINDOWEVENT_FOCUS_GAINED : SDL_WINDOWEVENT_FOCUS_LOST;
    return Push(event);
}

} // namespace platform::window
