#pragma once
#include <cstdint>

#include "gui/GUIElement.h"

// A one-pixel white frame around (x, y, w, h). With a texture each line samples one row
// of it (the sides a column turned a quarter turn), repeating every 32 pixels.
void DrawTexturedFrame(gfx::Device* device, int32_t x, int32_t y, int32_t w, int32_t h, qimTexture* texture,
                       const GUIRect* clip);
