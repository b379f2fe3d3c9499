/*
 * Draws a frame as four one-pixel rectangles collected in one list, so the texture set on stage 0
 * at the start serves them together; stage 0 is cleared after the draw.
 */
#include "game/TexturedFrame.h"

#include "gui/GUIDraw.h"
#include "platform/gfx/Device.h"
#include "render/Texture.h"

namespace {

// u along the line, v across it (one texel row per pixel).
GUITexTransform Along(bool horizontal, float start, float across)
{
    GUITexTransform t;
    const float s = 1.0f / 32.0f;
    if (horizontal) {
        // The start offset makes the pattern begin at the frame's own corner: with x = 100, pixel
        // 132 gives u = 4.125 - 3.125 = 1, one full repeat.
        t.m[0] = s, t.m[1] = 0.0f, t.m[4] = -start * s; // u = (X - x) / 32
        t.m[2] = 0.0f, t.m[3] = 1.0f, t.m[5] = -across; // v = Y - line y
    } else {
        t.m[0] = 0.0f, t.m[1] = s, t.m[4] = -start * s; // u = (Y - y) / 32
        t.m[2] = 1.0f, t.m[3] = 0.0f, t.m[5] = -across; // v = X - line x
    }
    return t;
}

} // namespace

void DrawTexturedFrame(gfx::Device* device, int32_t x, int32_t y, int32_t w, int32_t h, qimTexture* texture,
                       const GUIRect* clip)
{
    constexpr uint32_t kWhite = 0xffffffffu;
    const bool textured = texture && texture->SetOnStage(device, 0);
    if (!texture)
        device->SetTexture(0, nullptr);
    const auto fx = static_cast<float>(x), fy = static_cast<float>(y);
    GUIRectList edges;
    GUITexTransform t = Along(true, fx, fy);
    edges.Add(x, y, w, 1, kWhite, clip, textured ? &t : nullptr);
    t = Along(true, fx, fy + static_cast<float>(h - 1));
    // The last row inside the frame: y = 10 and h = 5 give row 14, not 15.
    edges.Add(x, y + h - 1, w, 1, kWhite, clip, textured ? &t : nullptr);
    t = Along(false, fy, fx);
    edges.Add(x, y, 1, h, kWhite, clip, textured ? &t : nullptr);
    t = Along(false, fy, fx + static_cast<float>(w - 1));
    edges.Add(x + w - 1, y, 1, h, kWhite, clip, textured ? &t : nullptr);
    edges.Draw(device);
    device->SetTexture(0, nullptr);
}
