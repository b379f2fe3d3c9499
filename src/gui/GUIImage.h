/*
 * A tile element that adds an image, a tint and a texture placement to the base element. The
 * setters only store values, which the next Draw reads.
 */
#pragma once
#include <cstdint>

#include "gui/GUIElement.h"

// A textured tile with its name as caption, hover and selection frames; optionally
// draggable.
class GUIImage : public GUIElement {
public:
    GUIImage(int32_t x, int32_t y, int32_t w, int32_t h, const char* name, qimTexture* image);

    int32_t Draw(gfx::Device* device, qimScene* scene, const GUIRect* clip) override;
    GUIHit OnLeftPress(int32_t x, int32_t y) override;
    GUIHit HitTest(int32_t x, int32_t y) override;
    void OnClick(int32_t x, int32_t y) override;
    void OnRightClick(int32_t x, int32_t y) override;

    void SetImage(qimTexture* image) { m_image = image; }
    void SetDraggable(bool on) { m_draggable = on ? 1 : 0; }
    void SetTextureOffset(float x, float y)
    {
        m_offsetX = x;
        m_offsetY = y;
    }
    void SetTextureScale(float x, float y)
    {
        m_scaleX = x;
        m_scaleY = y;
    }
    void SetColor(uint32_t color) { m_color = color; }

protected:
    // A hidden tile is never hit, so it claims no pointer query and posts no event.
    bool Hit(int32_t x, int32_t y) const { return m_visible && GetRect().Contains(x, y); }

    // Not owned: the class never frees it, so the texture must outlive its use here.
    qimTexture* m_image = nullptr;
    uint8_t m_draggable = 0;
    // The offset is in screen pixels, while the scale is a factor on the tile's own size.
    float m_offsetX = 0.0f, m_offsetY = 0.0f;
    float m_scaleX = 1.0f, m_scaleY = 1.0f;
    uint32_t m_color = 0xffffffffu;
};
