#pragma once
// The OpenGL device: OpenGL 2.1 compatibility through SDL2. Public entry points only;
// nothing here names GL or SDL.
#include <cstdint>

#include "platform/gfx/Device.h"

namespace platform::gfx {

// Starts the video subsystem and answers the adapter questions; null when no display
// can be opened.
Ref<System> CreateGlSystem();

// A window the device can draw into, for programs that have no window of their own
// yet (tools, tests). Null on failure.
NativeWindow CreateGlWindow(const char* title, uint32_t width, uint32_t height, bool visible);
void DestroyGlWindow(NativeWindow window);
// Pumps window events; true once the user asked to close a window or pressed Escape.
bool PollWindowClose();

} // namespace platform::gfx
