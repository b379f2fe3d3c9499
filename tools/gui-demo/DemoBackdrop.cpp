/*
 * Draws a vertical colour gradient behind everything else in the scene and makes a test tile for
 * the GUI. The gradient is one screen-space quad sized from the scene's viewport on each call, so
 * it follows a change of size and needs no buffers. The tile is filled in memory, turned into a
 * texture and registered with the scene, which the caller must have ready first.
 */
#include "DemoBackdrop.h"

#include <vector>

#include "platform/gfx/Device.h"
#include "platform/gfx/VertexFormat.h"
#include "render/Texture.h"
#include "scene/Scene.h"

namespace {

using RS = gfx::RenderState;
using TS = gfx::TextureStageState;

// Laid out as kScreenFvf says: a position already in pixels with its rhw, then the colour.
struct ScreenVertex {
    float x, y, z, rhw;
    uint32_t color;
};
constexpr uint32_t kScreenFvf = gfx::kFvfXyzRhw | gfx::kFvfDiffuse;

constexpr uint32_t kTop = 0xff0c1830u;
constexpr uint32_t kBottom = 0xff2c5c64u;

} // namespace

int32_t DemoBackdrop::Render(gfx::Device* device, qimScene* scene)
{
    if (!device || !scene)
        return 0;
    const gfx::Viewport& viewport = scene->GetViewport();
    const float left = static_cast<float>(viewport.x);
    const float top = static_cast<float>(viewport.y);
    const float right = left + static_cast<float>(viewport.width);
    const float bottom = top + static_cast<float>(viewport.height);
    // The corners go round the quad, so the fan's triangles are 0, 1, 2 and 0, 2, 3. Equal colours
    // along each horizontal edge make the blend run only from top to bottom.
    const ScreenVertex quad[4] = {
        {left, top, 1.0f, 1.0f, kTop},
        {right, top, 1.0f, 1.0f, kTop},
        {right, bottom, 1.0f, 1.0f, kBottom},
        {left, bottom, 1.0f, 1.0f, kBottom},
    };
    // Textures and stage settings left by earlier drawing would tint the quad, so stage 0 passes
    // on the vertex colour alone and stage 1 is switched off.
    device->SetTexture(0, nullptr);
    device->SetTexture(1, nullptr);
    device->SetTextureStageState(0, TS::ColorOp, gfx::TextureOp::SelectArg1);
    device->SetTextureStageState(0, TS::ColorArg1, gfx::TextureArg::Diffuse);
    device->SetTextureStageState(0, TS::AlphaOp, gfx::TextureOp::SelectArg1);
    device->SetTextureStageState(0, TS::AlphaArg1, gfx::TextureArg::Diffuse);
    device->SetTextureStageState(1, TS::ColorOp, gfx::TextureOp::Disable);
    device->SetTextureStageState(1, TS::AlphaOp, gfx::TextureOp::Disable);
    device->SetRenderState(RS::DepthEnable, false);
    device->SetRenderState(RS::DepthWriteEnable, false);
    device->SetRenderState(RS::AlphaBlendEnable, false);
    device->SetRenderState(RS::FogEnable, false);
    device->SetRenderState(RS::CullMode, gfx::CullMode::None);
    device->SetVertexShader(kScreenFvf);
    device->DrawPrimitiveUP(gfx::PrimitiveType::TriangleFan, 2, quad, sizeof(ScreenVertex));
    // Only the depth states are turned back on; culling, blending, fog and the stage settings stay
    // as set above for whatever draws next.
    device->SetRenderState(RS::DepthEnable, true);
    device->SetRenderState(RS::DepthWriteEnable, true);
    return 2;
}

qimTexture* MakeTileTexture(qimScene& scene, const char* name)
{
    constexpr uint32_t size = 64;
    std::vector<uint32_t> pixels(size * size);
    for (uint32_t y = 0; y < size; ++y) {
        for (uint32_t x = 0; x < size; ++x) {
            uint32_t color = ((x / 8 + y / 8) % 2) ? 0xff6a4a30u : 0xffe8d8b0u;
            if (x < 10 && y < 10)
                color = 0xffd03030u;
            pixels[y * size + x] = color;
        }
    }
    qimTexture* texture = qimTexture::FromPixels(name, size, size, size * 4, pixels.data(), gfx::Format::A8R8G8B8,
                                                 gfx::Format::A8R8G8B8, 1);
    // When the scene refuses the texture, nothing else holds it, so it is deleted here.
    if (texture && !scene.RegisterTexture(texture)) {
        delete texture;
        return nullptr;
    }
    return texture;
}
