/*
 * Answers "is this held now?" by polling SDL's current state rather than tracking events. Mouse
 * buttons come from SDL's button mask and one-sided modifiers from a fixed scancode each. Any
 * other code is found by translating the held scancodes with KeyFromScancode and comparing the
 * results.
 */
#include "platform/input/KeyState.h"

#include <SDL.h>

#include "platform/input/Keyboard.h"

namespace platform::input {

namespace {

bool ScancodeHeld(const Uint8* state, int numKeys, SDL_Scancode scancode)
{
    return scancode < numKeys && state[scancode] != 0;
}

} // namespace

bool IsKeyDown(int32_t virtualKey)
{
    // Zero has to be refused here: a scancode without a mapping translates to virtual key 0, so a
    // held unmapped key would match it in the scan below.
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0 || virtualKey <= 0 || virtualKey > 0xFF)
        return false;
    switch (virtualKey) {
    case kVkLButton:
        return (SDL_GetMouseState(nullptr, nullptr) & SDL_BUTTON_LMASK) != 0;
    case kVkRButton:
        return (SDL_GetMouseState(nullptr, nullptr) & SDL_BUTTON_RMASK) != 0;
    case kVkMButton:
        return (SDL_GetMouseState(nullptr, nullptr) & SDL_BUTTON_MMASK) != 0;
    default:
        break;
    }
    int numKeys = 0;
    const Uint8* state = SDL_GetKeyboardState(&numKeys);
    if (!state)
        return false;
    // The scan below cannot find these codes, because the key table gives both Shift keys 0x10,
    // both Control keys 0x11 and both Alt keys 0x12.
    switch (virtualKey) {
    case kVkLShift: return ScancodeHeld(state, numKeys, SDL_SCANCODE_LSHIFT);
    case kVkRShift: return ScancodeHeld(state, numKeys, SDL_SCANCODE_RSHIFT);
    case kVkLControl: return ScancodeHeld(state, numKeys, SDL_SCANCODE_LCTRL);
    case kVkRControl: return ScancodeHeld(state, numKeys, SDL_SCANCODE_RCTRL);
    case kVkLMenu: return ScancodeHeld(state, numKeys, SDL_SCANCODE_LALT);
    case kVkRMenu: return ScancodeHeld(state, numKeys, SDL_SCANCODE_RALT);
    default: break;
    }
    // The keypad digits answer for their own codes and, with num lock off, for the
    // navigation keys they double as.
    const bool numLock = IsNumLockOn();
    // Several scancodes may share a code, so the scan runs until one matches: 0x0D is found
    // through Return or through keypad Enter.
    for (int scancode = 0; scancode < numKeys; ++scancode) {
        if (!state[scancode])
            continue;
        if (KeyFromScancode(scancode, numLock).virtualKey == virtualKey)
            return true;
    }
    return false;
}

} // namespace platform::input
