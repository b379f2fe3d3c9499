#pragma once
#include <cstdint>

#include "gui/GUIWindow.h"

// A bordered panel: a thin "GUIBorder" frame and, when its scroll bar is on, a thin bar
// straddling the right edge with an 8 x 8 thumb. Setting the thumb's y to 4096 before the
// next layout scrolls to the end.
class CMyrrowenPanel : public GUIWindow {
public:
    static constexpr int32_t kScrollToEnd = 4096;

    CMyrrowenPanel(qimScene* scene, int32_t x, int32_t y, int32_t w, int32_t h, const char* name);

    int32_t DrawBackground(gfx::Device* device, qimScene* scene, const GUIRect* clip) override;

    void ScrollToEnd() { m_thumb.SetPosition(m_thumb.X(), kScrollToEnd); }
    // A fill drawn behind the children inside the frame, so that their text reads
    // whatever the scene shows through the window; 0 (none) by default.
    void SetBacking(uint32_t colour) { m_backing = colour; }
    uint32_t GetBacking() const { return m_backing; }

private:
    qimTexture* m_border = nullptr; // owned by the scene's texture table
    uint32_t m_backing = 0;
};
