/*
 * Declares a clickable control with a momentary or a lasting pressed state; DrawBackground is
 * virtual, so a subclass can change the backdrop and keep the caption and image drawing.
 */
#pragma once
#include <cstdint>

#include "gui/GUIElement.h"
#include "gui/GUIShape.h"

// A push or toggle button with its name as caption, or an image.
class GUIButton : public GUIElement {
public:
    GUIButton(int32_t x, int32_t y, int32_t w, int32_t h, const char* name);

    int32_t Draw(gfx::Device* device, qimScene* scene, const GUIRect* clip) override;
    virtual int32_t DrawBackground(gfx::Device* device, qimScene* scene, const GUIRect* clip);
    GUIHit HitTest(int32_t x, int32_t y) override;
    void OnClick(int32_t x, int32_t y) override;

    void SetGlyphSize(int32_t w, int32_t h)
    {
        m_glyphWidth = w;
        m_glyphHeight = h;
    }
    void SetGlyphAdvance(int32_t advance) { m_advance = advance; }
    void SetToggle(bool on) { m_toggle = on ? 1 : 0; }
    void SetImageOnlyWhenPressed(bool on) { m_imageOnlyWhenPressed = on ? 1 : 0; }
    // The button keeps the bare pointer and does not delete it, so the texture must live as long
    // as the button draws it. Null brings the caption back.
    void SetImage(qimTexture* image) { m_image = image; }
    void SetPressed(bool on) { m_pressed = on ? 1 : 0; }
    bool IsPressed() const { return m_pressed != 0; }

protected:
    uint8_t m_pressed = 0;
    qimTexture* m_image = nullptr;
    GUIShape m_outline;
    // Pixels; the advance is separate from the glyph width, so letters can be set closer or wider.
    int32_t m_glyphWidth = 20, m_glyphHeight = 24, m_advance = 20;
    uint8_t m_toggle = 0;
    uint8_t m_imageOnlyWhenPressed = 0;
};
