#pragma once
#include "gui/GUIElement.h"

// The 14 x 14 draggable thumb of a window's scroll bar.
class GUIScrollThumb : public GUIElement {
public:
    GUIScrollThumb();
    int32_t Draw(gfx::Device* device, qimScene* scene, const GUIRect* clip) override;
    GUIHit OnLeftPress(int32_t x, int32_t y) override;
    GUIHit HitTest(int32_t x, int32_t y) override;
};
