/*
 * Moves an alpha towards 0 or 1 a little each frame and draws it as a black rectangle over the
 * screen.
 */
#include "game/Fader.h"

#include <algorithm>

#include "gui/GUIDraw.h"
#include "platform/gfx/Device.h"
#include "scene/Scene.h"

CMyrrowenFader::CMyrrowenFader()
{
    SetName("Fader");
}

void CMyrrowenFader::Update(qimScene* scene)
{
    if (scene) {
        const float step = kRate * scene->GetFrameTime();
        // The clamps make the alpha land exactly on 0 or 1; at 0.5 per second a full fade takes
        // two seconds.
        m_alpha = m_fadingIn ? std::max(m_alpha - step, 0.0f) : std::min(m_alpha + step, 1.0f);
    }
    GUIElement::Update(scene);
}

int32_t CMyrrowenFader::Draw(gfx::Device* device, qimScene* scene, const GUIRect* /*clip*/)
{
    if (!device || !IsVisible() || m_alpha <= 0.0f)
        return 0;
    int32_t width = 0, height = 0;
    ScreenSize(scene, width, height);
    device->SetTexture(0, nullptr);
    // Half faded, 0.5 * 255 truncates to 127, giving the colour 0x7F000000.
    const auto alpha = static_cast<uint32_t>(m_alpha * 255.0f);
    DrawRect(device, 0, 0, width, height, alpha << 24, nullptr, nullptr, 0.0f);
    return 0;
}

GUIHit CMyrrowenFader::OnLeftPress(int32_t, int32_t)
{
    return GUIHit::None();
}

GUIHit CMyrrowenFader::HitTest(int32_t, int32_t)
{
    return GUIHit::None();
}
