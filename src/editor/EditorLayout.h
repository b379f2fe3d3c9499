#pragma once
#include <cstdint>

#include "gui/GUIButton.h"
#include "gui/GUILabel.h"
#include "scene/Scene.h"

// Places the editor's controls: positions and sizes given on a 640 x 480 screen are
// scaled to the window's size and truncated.
struct EditorLayout {
    float sx = 1.0f, sy = 1.0f;

    EditorLayout(int32_t width, int32_t height)
        : sx(static_cast<float>(width) / 640.0f), sy(static_cast<float>(height) / 480.0f)
    {
    }
    int32_t X(float x) const { return static_cast<int32_t>(x * sx); }
    int32_t Y(float y) const { return static_cast<int32_t>(y * sy); }
};

// The editor's labels and buttons use the scene's texture "font_01" (the console's font
// while it is missing).
inline qimTexture* EditorFont(qimScene* scene) { return scene ? scene->FindTexture("font_01") : nullptr; }

// A button placed on the reference screen, with the rounded outline.
inline GUIButton* MakeEditorButton(qimScene* scene, const EditorLayout& layout, float x, float y, float w, float h,
                                   const char* caption, int32_t glyphW, int32_t glyphH, int32_t advance)
{
    auto* button = new GUIButton(layout.X(x), layout.Y(y), layout.X(w), layout.Y(h), caption);
    button->SetTexture(EditorFont(scene));
    button->SetStyle(1);
    button->SetGlyphSize(glyphW, glyphH);
    button->SetGlyphAdvance(advance);
    button->Show();
    return button;
}

// A dialog label: placed on the reference screen, sized in pixels, no title line.
inline GUILabel* MakeEditorLabel(qimScene* scene, const EditorLayout& layout, float x, float y, int32_t w, int32_t h,
                                 const char* text, bool opaque, uint32_t background, int32_t alignment)
{
    auto* label = new GUILabel(layout.X(x), layout.Y(y), w, h, text);
    label->SetTexture(EditorFont(scene));
    label->SetTitleVisible(false);
    label->SetOpaque(opaque);
    label->SetBackgroundColor(background);
    label->SetAlignment(alignment);
    label->SetGlyphSize(25, 30);
    label->SetAdvance(18);
    label->SetTextColor(0xffe1ff00u);
    label->Show();
    return label;
}
