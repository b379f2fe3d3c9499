#pragma once
#include <cstdint>

#include "gui/GUIWindow.h"

class GUIImage;

// A horizontal slider with a value in [0, 1]: the value is the knob's place on the track,
// (knob x - x) / (w - 8); 0 when the slider is 8 pixels wide or less. A press on the
// slider centres the knob on the pointer and drags it; the next update pulls it back
// onto the track.
class CMyrrowenSlider : public GUIWindow {
public:
    static constexpr int32_t kKnobWidth = 8;

    CMyrrowenSlider(qimScene* scene, int32_t x, int32_t y, int32_t w, int32_t h, const char* name);
    ~CMyrrowenSlider() override;

    float GetValue() const;
    // Places the knob at trunc((w - 8) * value); unclamped until the next update.
    void SetValue(float value);

    void Update(qimScene* scene) override;
    GUIHit OnLeftPress(int32_t x, int32_t y) override;

    GUIImage* Knob() const { return m_knob; }

private:
    GUIImage* m_track = nullptr;
    GUIImage* m_knob = nullptr;
};
