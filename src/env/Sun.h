#pragma once
#include <cstdint>

#include "core/Maths.h"
#include "scene/SceneObject.h"

class qimTexture;

// What the sun billboard reads of the sky that owns it.
class tlSunSource {
public:
    virtual ~tlSunSource() = default;
    // Unit vector towards the sun, y up.
    virtual Vec3 GetSunDirection() const = 0;
    // The sunlight's (red, green, blue, luminance) at the sun's current zenith angle.
    virtual Vec4 GetDaylightColor() const = 0;
};

// The glowing billboard in the direction of the sun, tinted by the sunlight's colour and
// added over the sky.
class tlSun : public CSceneObject {
public:
    explicit tlSun(const tlSunSource* sky) : m_sky(sky) {}

    bool ReleaseDeviceObjects() override;
    // Takes the texture the scene loaded under "Sun".
    bool CreateDeviceObjects(gfx::Device* device, qimScene* scene) override;
    bool Update(qimScene* /*scene*/) override { return true; }
    int32_t Render(gfx::Device* device, qimScene* scene) override;

    void SetSize(float size) { m_size = size; }
    float GetSize() const { return m_size; }
    qimTexture* GetTexture() const { return m_texture; }

    // The billboard colour: 2 x the daylight colour, each channel clamped into [0, 1],
    // luminance in the alpha byte.
    static uint32_t PackColor(const Vec4& daylight);
    // Half width of the billboard: three times the size while the camera is under water.
    float GetHalfWidth(qimScene* scene) const;
    // Whether the last highlight draw put its column of suns in view; false when the
    // column lay wholly outside and was left out.
    bool DrewHighlightColumn() const { return m_columnDrawn; }

private:
    const tlSunSource* m_sky = nullptr;
    qimTexture* m_texture = nullptr; // owned by the scene's texture table
    float m_size = 100.0f;
    bool m_columnDrawn = false;
};
