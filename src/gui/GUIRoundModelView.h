#pragma once
#include "gui/GUIModelView.h"

// A model view on a coloured disc.
class GUIRoundModelView : public GUIModelView {
public:
    using GUIModelView::GUIModelView;
    int32_t Draw(gfx::Device* device, qimScene* scene, const GUIRect* clip) override;
    void SetDiscColor(uint32_t color) { m_discColor = color; }

private:
    uint32_t m_discColor = 0x6400ffa6u;
};
