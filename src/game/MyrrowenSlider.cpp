/*
 * Shows a value as a knob on a track, with the knob's x as the only record of that value. SetValue
 * and a press may leave the knob off the track, and Update brings it back.
 */
#include "game/MyrrowenSlider.h"

#include <algorithm>

#include "game/MyrrowenWindow.h"
#include "gui/GUIImage.h"

CMyrrowenSlider::CMyrrowenSlider(qimScene* scene, int32_t x, int32_t y, int32_t w, int32_t h, const char* name)
    : GUIWindow(x, y, w, h, name)
{
    SetBackgroundColor(0);
    SetCaptionVisible(false);
    SetBackgroundVisible(true);
    SetBorderVisible(false);
    SetBorderStyle(0);
    SetStyle(0);
    SetAutoLayout(false);
    SetSpacingX(0);
    SetSpacingY(0);
    m_track = new GUIImage(0, 0, w, h, "", LoadGuiTexture(scene, "GUISlider"));
    m_knob = new GUIImage(0, 0, kKnobWidth, h, "", LoadGuiTexture(scene, "GUISliderCursor"));
    for (GUIImage* image : {m_track, m_knob}) {
        image->Show();
        AddChild(image);
    }
}

CMyrrowenSlider::~CMyrrowenSlider()
{
    delete m_knob;
    delete m_track;
}

float CMyrrowenSlider::GetValue() const
{
    const int32_t range = m_w - kKnobWidth;
    if (range <= 0)
        return 0.0f;
    // At a width of 108 the range is 100, so a knob 25 pixels along gives 0.25.
    return static_cast<float>(m_knob->X() - m_x) / static_cast<float>(range);
}

void CMyrrowenSlider::SetValue(float value)
{
    const int32_t range = m_w - kKnobWidth;
    if (range <= 0)
        return;
    m_knob->SetPosition(m_x + static_cast<int32_t>(static_cast<float>(range) * value), m_knob->Y());
}

void CMyrrowenSlider::Update(qimScene* scene)
{
    // On a slider narrower than the knob, max keeps the upper limit from falling below m_x, which
    // clamp requires.
    const int32_t right = std::max(m_x, m_x + m_w - kKnobWidth);
    m_knob->SetPosition(std::clamp(m_knob->X(), m_x, right), m_y);
    GUIWindow::Update(scene);
}

GUIHit CMyrrowenSlider::OnLeftPress(int32_t x, int32_t y)
{
    if (m_visible && GetRect().Contains(x, y)) {
        // A press at x 50 puts the 8-pixel knob at 46. Returning the knob as the hit makes it the
        // thing dragged.
        m_knob->SetPosition(x - kKnobWidth / 2, m_knob->Y());
        return GUIHit::Of(m_knob);
    }
    return GUIWindow::OnLeftPress(x, y);
}
