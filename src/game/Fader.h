#pragma once
#include <cstdint>

#include "gui/GUIElement.h"

// The full-screen fade: black over the whole screen with an alpha that moves towards
// transparent (fading in) or towards opaque (fading out) by 0.5 per second. The
// application drives it; it never takes the pointer.
class CMyrrowenFader : public GUIElement {
public:
    static constexpr float kRate = 0.5f; // alpha per second

    CMyrrowenFader();

    void Update(qimScene* scene) override;
    int32_t Draw(gfx::Device* device, qimScene* scene, const GUIRect* clip) override;
    GUIHit OnLeftPress(int32_t x, int32_t y) override;
    GUIHit HitTest(int32_t x, int32_t y) override;

    bool IsFadingIn() const { return m_fadingIn != 0; }
    void SetFadingIn(bool on) { m_fadingIn = on ? 1 : 0; }
    float GetAlpha() const { return m_alpha; }
    void SetAlpha(float alpha) { m_alpha = alpha; }

private:
    uint8_t m_fadingIn = 1;
    float m_alpha = 0.0f;
};
