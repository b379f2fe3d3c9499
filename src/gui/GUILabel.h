/*
 * A text element whose layout depends on fixed glyph metrics: a line's width is its byte count
 * times the advance. The setters only store values, and wrapping is worked out afresh in each
 * DrawText call, so text or size can change at any time between draws.
 */
#pragma once
#include <cstdint>
#include <string>

#include "gui/GUIElement.h"

// Text with word wrap, an optional title line (the name) and a background box.
class GUILabel : public GUIElement {
public:
    GUILabel(int32_t x, int32_t y, int32_t w, int32_t h, const char* text);

    int32_t Draw(gfx::Device* device, qimScene* scene, const GUIRect* clip) override;
    GUIHit HitTest(int32_t x, int32_t y) override;
    void OnClick(int32_t x, int32_t y) override;

    // Draws the title and text; without a device it only measures. Answers the height used.
    int32_t DrawText(gfx::Device* device, qimScene* scene, const GUIRect* clip);

    // The text is copied, and null becomes an empty text. The name is left alone, so a title set
    // earlier stays.
    void SetText(const char* text) { m_text = text ? text : ""; }
    void SetWrap(bool on) { m_wrap = on ? 1 : 0; }
    void SetTitleVisible(bool on) { m_titleVisible = on ? 1 : 0; }
    void SetGlyphSize(int32_t w, int32_t h)
    {
        m_glyphWidth = w;
        m_glyphHeight = h;
    }
    void SetAdvance(int32_t advance) { m_advance = advance; }
    void SetOpaque(bool on) { m_opaque = on ? 1 : 0; }
    void SetHoverHighlight(bool on) { m_hoverHighlight = on ? 1 : 0; }
    void SetAlignment(int32_t flags) { m_alignment = flags; }
    void SetTextColor(uint32_t color) { m_textColor = color; }
    uint32_t GetTextColor() const { return m_textColor; }
    void SetBackgroundColor(uint32_t color) { m_backgroundColor = color; }
    const std::string& GetText() const { return m_text; }

private:
    int32_t LineX(int32_t width) const;
    void DrawLine(gfx::Device* device, qimScene* scene, const std::string& line, int32_t ly, const GUIRect* clip);

    std::string m_text;
    uint8_t m_wrap = 1;
    uint8_t m_titleVisible = 1;
    uint8_t m_opaque = 1;
    // Besides the red hover colour this switches on click events; without it OnClick posts
    // nothing.
    uint8_t m_hoverHighlight = 0;
    // In 36 the bits 1 and 2 that LineX tests are both clear, so labels start out centred.
    int32_t m_alignment = 36;
    // The advance is the step from glyph to glyph and is separate from the glyph width, so
    // changing the glyph size alone does not move the line breaks sideways.
    int32_t m_glyphWidth = 8, m_glyphHeight = 12, m_advance = 8;
    uint32_t m_backgroundColor = 0xff000000u;
    uint32_t m_textColor = 0xffc8c8c8u;
};
