/*
 * Draws a filled disc behind the model view, its radius half the mean of width and height: an 80 x
 * 60 view gets radius 35.
 */
#include "gui/GUIRoundModelView.h"

#include "gui/GUIShape.h"
#include "platform/gfx/Device.h"

int32_t GUIRoundModelView::Draw(gfx::Device* device, qimScene* scene, const GUIRect* clip)
{
    if (m_visible && device) {
        GUIShape disc;
        disc.SetArc(static_cast<float>(m_w + m_h) / 4.0f, 32, 0.0f, 360.0f);
        disc.BuildVertices();
        device->SetTexture(0, nullptr);
        disc.Draw(device, m_x + m_w / 2, m_y + m_h / 2, m_discColor, nullptr, nullptr, 1.0f, 1.0f);
    }
    return GUIModelView::Draw(device, scene, clip);
}
