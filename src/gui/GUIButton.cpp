/*
 * Draws a button and turns clicks into its command event. Draw paints the background first and
 * then either the image or the caption, each moved a pixel while pressed. OnClick changes the
 * pressed state that Draw reads later. A push button's press lasts only until the next visible
 * Draw or OnClick, while a toggle keeps its state until a click inside it or SetPressed changes
 * it.
 */
#include "gui/GUIButton.h"

#include "gui/GUIDraw.h"
#include "platform/gfx/Device.h"
#include "render/Texture.h"

GUIButton::GUIButton(int32_t x, int32_t y, int32_t w, int32_t h, const char* name)
{
    m_x = x;
    m_y = y;
    m_w = w;
    m_h = h;
    SetName(name);
    // The outline is built from the size alone; the position is passed at each draw.
    m_outline.SetRoundRect(w, h, 16, 32);
    m_outline.BuildVertices();
}

int32_t GUIButton::Draw(gfx::Device* device, qimScene* scene, const GUIRect* clip)
{
    if (!m_visible)
        return 0;
    if (!m_toggle)
        m_pressed = 0;
    DrawBackground(device, scene, clip);
    const int32_t shift = m_pressed ? 1 : 0;
    if (m_image) {
        // A toggle that shows its image only when pressed leaves the bare background while it is
        // up, with no caption in place of the image.
        if (!(m_toggle && m_imageOnlyWhenPressed && !m_pressed)) {
            const int32_t x = m_x + shift, y = m_y + shift;
            if (!m_image->SetOnStage(device, 0))
                device->SetTexture(0, nullptr);
            const GUITexTransform t = GUITexTransform::ForRect(static_cast<float>(x), static_cast<float>(y),
                                                               static_cast<float>(m_w), static_cast<float>(m_h));
            DrawRect(device, x, y, m_w, m_h, 0xffffffffu, clip, &t, 0.0f);
            device->SetTexture(0, nullptr);
        }
        return 1;
    }
    const int32_t length = static_cast<int32_t>(m_name.size());
    // Centres the caption, less a third of an advance: with x 0, width 100, advance 20 and four
    // characters, 50 - 40 - 6 gives 4.
    const int32_t tx = m_x + m_w / 2 - m_advance * length / 2 - m_advance / 3 - shift;
    const int32_t ty = m_y + m_h / 2 - m_glyphHeight / 2 + shift;
    const GUIFont font = ResolveFont(scene, m_texture);
    // The dark copy goes first, so that the caption lies over its own shadow.
    DrawMarkupText(device, font.texture, font.glyphs, tx + 2, ty + 2, m_glyphWidth, m_glyphHeight, m_advance,
                   m_name.c_str(), 0x64000000u, clip);
    DrawMarkupText(device, font.texture, font.glyphs, tx, ty, m_glyphWidth, m_glyphHeight, m_advance, m_name.c_str(),
                   0xc8ffffffu, clip);
    return 1;
}

int32_t GUIButton::DrawBackground(gfx::Device* device, qimScene*, const GUIRect* clip)
{
    device->SetTexture(0, nullptr);
    if (m_style != 0) {
        uint32_t color = 0xffffb000u;
        if (m_pressed && m_toggle)
            color = 0xff32ff74u;
        else if (m_hovered || m_pressed)
            color = 0xffff0000u;
        m_outline.Draw(device, m_x, m_y, color, clip, nullptr, 1.0f, 1.0f);
    } else if (m_pressed) {
        // The edge colours change places against the raised box below, which makes the button look
        // sunk.
        if (m_w >= 1 && m_h >= 1)
            DrawBevelBox(device, m_x, m_y, m_w, m_h, 0xa0646464u, 0x80000000u, 0x80c8c8c8u, clip, nullptr);
    } else {
        DrawBevelBox(device, m_x, m_y, m_w, m_h, m_hovered ? 0xc8808080u : 0x80808080u, 0x80c8c8c8u, 0x80000000u,
                     clip, nullptr);
    }
    return 1;
}

GUIHit GUIButton::HitTest(int32_t x, int32_t y)
{
    return m_visible && GetRect().Contains(x, y) ? GUIHit::Of(this) : GUIHit::None();
}

void GUIButton::OnClick(int32_t x, int32_t y)
{
    if (!m_visible)
        return;
    // The old press is dropped before the bounds test, so a push button clicked outside its rect
    // ends up released.
    if (!m_toggle)
        m_pressed = 0;
    if (!GetRect().Contains(x, y))
        return;
    if (m_toggle)
        m_pressed = m_pressed ? 0 : 1;
    else
        m_pressed = 1;
    // Sent last, so that a receiver asking IsPressed gets the new state.
    SendEvent(this, 1, m_command);
}
