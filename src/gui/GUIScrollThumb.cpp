/*
 * Draws the scroll thumb as a bevelled box with a second fill while hovered, and answers presses
 * inside its rectangle.
 */
#include "gui/GUIScrollThumb.h"

#include "gui/GUIDraw.h"

GUIScrollThumb::GUIScrollThumb()
{
    m_w = 14;
    m_h = 14;
}

int32_t GUIScrollThumb::Draw(gfx::Device* device, qimScene*, const GUIRect* clip)
{
    if (!m_visible)
        return 0;
    DrawBevelBox(device, m_x, m_y, m_w, m_h, m_hovered ? 0xc8c8c800u : 0x80c8c800u, 0x80c8c8c8u, 0x80000000u, clip,
                 nullptr);
    return 1;
}

GUIHit GUIScrollThumb::OnLeftPress(int32_t x, int32_t y)
{
    // Visibility is not tested here; the owning window checks it first.
    return GetRect().Contains(x, y) ? GUIHit::Of(this) : GUIHit::None();
}

GUIHit GUIScrollThumb::HitTest(int32_t x, int32_t y)
{
    return GetRect().Contains(x, y) ? GUIHit::Of(this) : GUIHit::None();
}
