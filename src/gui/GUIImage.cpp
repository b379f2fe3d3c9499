/*
 * Draws an image tile and turns pointer input on it into events. Draw layers the selection frame,
 * the hover frame, the tinted box with its texture and last the caption, setting or clearing
 * texture stage 0 between them. The pointer methods share the Hit test, and post code 0 for hover,
 * 1 for click and 2 for right click to the top-level window.
 */
#include "gui/GUIImage.h"

#include "gui/GUIDraw.h"
#include "platform/gfx/Device.h"
#include "render/Texture.h"

namespace {

// A one-pixel frame just outside the rectangle.
void DrawFrame(gfx::Device* device, const GUIRect& r, uint32_t light, uint32_t dark, const GUIRect* clip)
{
    GUIRectList edges;
    edges.Add(r.x - 1, r.y - 1, r.w + 1, 1, light, clip, nullptr);
    edges.Add(r.x + r.w, r.y - 1, 1, r.h + 1, light, clip, nullptr);
    edges.Add(r.x - 1, r.y + r.h, r.w + 1, 1, dark, clip, nullptr);
    edges.Add(r.x - 1, r.y - 1, 1, r.h + 1, dark, clip, nullptr);
    edges.Draw(device);
}

} // namespace

GUIImage::GUIImage(int32_t x, int32_t y, int32_t w, int32_t h, const char* name, qimTexture* image) : m_image(image)
{
    m_x = x;
    m_y = y;
    m_w = w;
    m_h = h;
    SetName(name);
}

int32_t GUIImage::Draw(gfx::Device* device, qimScene* scene, const GUIRect* clip)
{
    if (!m_visible)
        return 0;
    GUIRect area = GetRect();
    area.ClipTo(clip);
    device->SetTexture(0, nullptr);
    // The frames take the caller's clip, not area: they lie one pixel outside the tile, so
    // clipping to area would remove them.
    if (m_selected)
        DrawFrame(device, GetRect(), 0xc8ffff00u, 0xc8808000u, clip);
    if (m_hovered)
        DrawFrame(device, GetRect(), 0x96ffffffu, 0x96808080u, clip);
    // Without a usable image the stage is cleared, and the box shows as plain colour.
    if (!m_image || !m_image->SetOnStage(device, 0))
        device->SetTexture(0, nullptr);
    // Offset and scaled size are cut to whole pixels. A tile 64 wide with scale 0.5 maps 32 pixels
    // onto 0..1, so u reaches 2 at the right edge.
    const GUITexTransform t = GUITexTransform::ForRect(
        static_cast<float>(static_cast<int32_t>(static_cast<float>(m_x) + m_offsetX)),
        static_cast<float>(static_cast<int32_t>(static_cast<float>(m_y) + m_offsetY)),
        static_cast<float>(static_cast<int32_t>(static_cast<float>(m_w) * m_scaleX)),
        static_cast<float>(static_cast<int32_t>(static_cast<float>(m_h) * m_scaleY)));
    // The default 0xffffffff gives edges of 0x7fffffff and 0x7f000000, a light and a dark one at
    // about half alpha.
    const uint32_t shifted = m_color >> 1;
    DrawBevelBox(device, m_x, m_y, m_w, m_h, m_color, shifted, shifted & 0xff000000u, &area, &t);
    device->SetTexture(0, nullptr);
    const GUIFont font = ResolveFont(scene, nullptr);
    // Clipping to area cuts a long name at the tile's edge: at 10 pixels a glyph, a tile 64 wide
    // shows six whole ones.
    DrawMarkupText(device, font.texture, font.glyphs, m_x + 2, m_y + m_h - 16, 10, 14, 10, m_name.c_str(),
                   0xc8c8c8c8u, &area);
    return 1;
}

GUIHit GUIImage::OnLeftPress(int32_t x, int32_t y)
{
    return m_draggable && Hit(x, y) ? GUIHit::Of(this) : GUIHit::None();
}

// This query has a side effect: each successful test posts another hover event.
GUIHit GUIImage::HitTest(int32_t x, int32_t y)
{
    if (!Hit(x, y) || !m_enabled)
        return GUIHit::None();
    SendEvent(this, 0, m_command);
    return GUIHit::Of(this);
}

void GUIImage::OnClick(int32_t x, int32_t y)
{
    if (Hit(x, y))
        SendEvent(this, 1, m_command);
}

void GUIImage::OnRightClick(int32_t x, int32_t y)
{
    if (Hit(x, y))
        SendEvent(this, 2, m_command);
}
