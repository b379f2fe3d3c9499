#pragma once
#include <cstdint>

#include "core/Maths.h"
#include "platform/gfx/Device.h"
#include "scene/SceneObject.h"

// Three thousand fixed point stars on the upper half of a sphere of radius 400 around the
// eye. They add light where the frame's alpha (the sky's luminance) is low.
class tlStarDome : public CSceneObject {
public:
    static constexpr uint32_t kStarCount = 3000;

    // 16-byte star vertex: position and packed colour (alpha 0).
    struct Star {
        Vec3 position;
        uint32_t color = 0;
    };

    tlStarDome() = default;
    ~tlStarDome() override;

    bool ReleaseDeviceObjects() override;
    // Builds the buffer; the tints draw two numbers a star from the process generator.
    bool CreateDeviceObjects(gfx::Device* device, qimScene* scene) override;
    bool Update(qimScene* /*scene*/) override { return true; }
    int32_t Render(gfx::Device* device, qimScene* scene) override;

    // Star i's position on the dome (i = 0 lies on the horizon).
    static Vec3 StarPosition(uint32_t i);
    // The packed colour of a star from its tint draw and its brightness draw.
    static uint32_t StarColor(int tintDraw, int brightnessDraw);

private:
    gfx::Ref<gfx::VertexBuffer> m_buffer;
    uint32_t m_bufferCount = kStarCount;
    uint32_t m_drawCount = kStarCount;
};

// Texture stages that pass the vertex colour and alpha through untextured, stage 1 off:
// the stars and the sky dome.
void SetVertexColourStages(gfx::Device* device);
