/*
 * Draws a text label and reports hover and click on it. Draw paints the background box, then
 * DrawText places the title and the body, breaking the body into lines that DrawLine paints. The
 * same DrawText code measures when it gets no device, so layout and measurement follow the same
 * line breaks.
 */
#include "gui/GUILabel.h"

#include <vector>

#include "gui/GUIDraw.h"
#include "platform/gfx/Device.h"

GUILabel::GUILabel(int32_t x, int32_t y, int32_t w, int32_t h, const char* text)
{
    m_x = x;
    m_y = y;
    m_w = w;
    m_h = h;
    SetText(text);
    // The text doubles as the name, so it also appears as the title line until SetName changes it
    // or the title is switched off.
    SetName(text);
}

int32_t GUILabel::Draw(gfx::Device* device, qimScene* scene, const GUIRect* clip)
{
    if (!m_visible)
        return 0;
    GUIRect area = GetRect();
    area.ClipTo(clip);
    if (m_opaque)
        DrawBevelBox(device, m_x + 1, m_y + 1, m_w - 2, m_h - 2, m_backgroundColor, m_backgroundColor,
                     m_backgroundColor, &area, nullptr);
    DrawText(device, scene, &area);
    return 1;
}

GUIHit GUILabel::HitTest(int32_t x, int32_t y)
{
    if (!GetRect().Contains(x, y))
        return GUIHit::None();
    SendEvent(this, 0, m_command);
    return GUIHit::Of(this);
}

void GUILabel::OnClick(int32_t x, int32_t y)
{
    if (m_hoverHighlight && GetRect().Contains(x, y))
        SendEvent(this, 1, m_command);
}

// Bit 1 aligns left and wins over bit 2, which aligns right; with neither set the line is centred.
// A 40 pixel line in a label 100 wide then starts at m_x + 30.
int32_t GUILabel::LineX(int32_t width) const
{
    if (m_alignment & 1)
        return m_x + 4;
    if (m_alignment & 2)
        return m_x + m_w - width;
    return m_x + m_w / 2 - width / 2;
}

void GUILabel::DrawLine(gfx::Device* device, qimScene* scene, const std::string& line, int32_t ly,
                        const GUIRect* clip)
{
    const GUIFont font = ResolveFont(scene, m_texture);
    const int32_t lx = LineX(static_cast<int32_t>(line.size()) * m_advance);
    // The shadow goes first, two pixels right and down, so that the text covers it.
    DrawMarkupText(device, font.texture, font.glyphs, lx + 2, ly + 2, m_glyphWidth, m_glyphHeight, m_advance,
                   line.c_str(), 0x64000000u, clip);
    const uint32_t color = m_hovered && m_hoverHighlight ? 0xffff0000u : m_textColor;
    DrawMarkupText(device, font.texture, font.glyphs, lx, ly, m_glyphWidth, m_glyphHeight, m_advance, line.c_str(),
                   color, clip);
}

int32_t GUILabel::DrawText(gfx::Device* device, qimScene* scene, const GUIRect* clip)
{
    int32_t ly = m_y;
    if (m_titleVisible) {
        ly += 4;
        if (device) {
            const GUIFont font = ResolveFont(scene, m_texture);
            const int32_t tx = LineX(static_cast<int32_t>(m_name.size()) * m_advance);
            DrawMarkupText(device, font.texture, font.glyphs, tx + 2, ly + 2, m_glyphWidth, m_glyphHeight, m_advance,
                           m_name.c_str(), 0x64000000u, clip);
            DrawMarkupText(device, font.texture, font.glyphs, tx, ly, m_glyphWidth, m_glyphHeight, m_advance,
                           m_name.c_str(), 0xffc80000u, clip);
        }
        // With the default sizes the body starts 4 + 8 + 12 = 24 pixels below the top.
        ly += m_advance + m_glyphHeight;
    }
    if (m_wrap) {
        std::vector<std::string> words;
        std::string word;
        // Runs of white space collapse, so a newline in the text does not break the line; a word
        // ending in '|' does.
        for (char c : m_text) {
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
                if (!word.empty())
                    words.push_back(word);
                word.clear();
            } else {
                word += c;
            }
        }
        if (!word.empty())
            words.push_back(word);
        // The line grows as needed: chat and tutorial texts can be long.
        std::string line;
        size_t next = 0;
        // The label's height limits measuring too: lines that would start within five pixels of
        // the bottom are neither drawn nor counted.
        while (ly < m_y + m_h - 5) {
            bool breakDue = false;
            // Each word is followed by a space, so a closing '|' is the last character but one. It
            // is erased before the line is drawn.
            if (line.size() >= 2 && line[line.size() - 2] == '|') {
                line.erase(line.size() - 2, 1);
                breakDue = true;
            }
            const bool done = next >= words.size();
            const size_t wordLength = done ? 0 : words[next].size();
            // At width 100 and advance 8 the limit is 80: "hello " plus "world" needs 88 and
            // breaks. The signed cast keeps the comparison right when the label is narrower than
            // 20.
            if (done || static_cast<int64_t>(line.size() + wordLength) * m_advance > m_w - 20 || breakDue) {
                if (!line.empty() && device)
                    DrawLine(device, scene, line, ly, clip);
                ly += m_glyphHeight;
                line.clear();
                if (done)
                    break;
            }
            // Added without another width test, so a word too wide for the label still gets placed
            // and the loop moves on.
            line += words[next++];
            line += ' ';
        }
    } else {
        if (!device)
            return ly - m_y;
        DrawLine(device, scene, m_text, ly, clip);
    }
    if (device)
        device->SetTexture(0, nullptr);
    return ly - m_y;
}
