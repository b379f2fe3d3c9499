/*
 * Paints a panel's backing, then its frame, then the scroll strip with its thumb, whose position
 * is corrected on each draw that shows it.
 */
#include "game/MyrrowenPanel.h"

#include <algorithm>

#include "game/MyrrowenWindow.h"
#include "game/TexturedFrame.h"
#include "gui/GUIDraw.h"
#include "platform/gfx/Device.h"

CMyrrowenPanel::CMyrrowenPanel(qimScene* scene, int32_t x, int32_t y, int32_t w, int32_t h, const char* name)
    : GUIWindow(x, y, w, h, name), m_border(LoadGuiTexture(scene, "GUIBorder"))
{
}

int32_t CMyrrowenPanel::DrawBackground(gfx::Device* device, qimScene* scene, const GUIRect* clip)
{
    if (m_backing != 0) {
        device->SetTexture(0, nullptr);
        DrawRect(device, m_x, m_y, m_w, m_h, m_backing, clip, nullptr, 0.0f);
    }
    DrawTexturedFrame(device, m_x, m_y, m_w, m_h, m_border, clip);
    if (!m_scrollBarVisible)
        return 0;
    device->SetTexture(0, nullptr);
    DrawRect(device, m_x + m_w - 4, m_y + 4, 8, m_h - 8, 0xff000000u, clip, nullptr, 0.0f);
    DrawTexturedFrame(device, m_x + m_w - 4, m_y + 4, 8, m_h - 8, m_border, clip);
    m_thumb.SetSize(8, 8);
    // At m_y 100 and m_h 60 the thumb stays within 104..148, ending level with the strip at 156.
    // Below a height of 16 the bottom would lie above the top, a range clamp does not allow, hence
    // the max.
    const int32_t top = m_y + 4, bottom = std::max(top, m_y + m_h - 12);
    m_thumb.SetPosition(m_x + m_w - 4, std::clamp(m_thumb.Y(), top, bottom));
    return m_thumb.Draw(device, scene, clip);
}
