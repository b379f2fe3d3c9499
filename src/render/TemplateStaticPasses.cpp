/*
 * Draws the caustic light pattern as an additive pass over a template's static buffers, and holds
 * small helpers for stage set-up and light tinting. DrawStaticCaustics picks the vertex shader or
 * the fixed-function pipeline, sets blending, texture and fog, draws the batches that are not
 * glass and then puts part of the device state back. In the fixed-function case it relies on the
 * transforms and texture stage operations already set on the device.
 */
#include "render/TemplateStaticPasses.h"

#include <cstdio>

#include "render/PMTemplate.h"
#include "render/TangentBasis.h"
#include "render/TemplateShaderConstants.h"
#include "render/TemplateShaders.h"
#include "render/Texture.h"
#include "render/VertexTypes.h"
#include "scene/Scene.h"

namespace gfx = platform::gfx;
using gfx::RenderState;
using gfx::TextureArg;
using gfx::TextureOp;
using gfx::TextureStageState;

namespace {

// Clamps to 0..255 and rounds to nearest: 0.5 gives 127.5 + 0.5 = 128.
uint32_t ColourByte(float c)
{
    if (c >= 1.0f)
        return 255;
    if (c <= 0.0f)
        return 0;
    return static_cast<uint32_t>(c * 255.0f + 0.5f);
}

// The first triangle's material speaks for the whole batch, so the batch must not be empty; the
// draw loop tests that first.
bool IsGlassBatch(const CPMTemplate& pm, const TemplateBatch& batch)
{
    return batch.key == CPMTemplate::kGlassBatchKey || pm.GetMaterials()[batch.triangles.front()->material].IsGlass();
}

} // namespace

void SetTemplateStageOps(gfx::Device* device, uint32_t stage, TextureOp colorOp, TextureArg colorArg1,
                         TextureArg colorArg2, TextureOp alphaOp, TextureArg alphaArg1, TextureArg alphaArg2)
{
    device->SetTextureStageState(stage, TextureStageState::ColorOp, colorOp);
    device->SetTextureStageState(stage, TextureStageState::ColorArg1, colorArg1);
    device->SetTextureStageState(stage, TextureStageState::ColorArg2, colorArg2);
    device->SetTextureStageState(stage, TextureStageState::AlphaOp, alphaOp);
    device->SetTextureStageState(stage, TextureStageState::AlphaArg1, alphaArg1);
    device->SetTextureStageState(stage, TextureStageState::AlphaArg2, alphaArg2);
}

void DisableTemplateStage(gfx::Device* device, uint32_t stage)
{
    device->SetTextureStageState(stage, TextureStageState::ColorOp, TextureOp::Disable);
    device->SetTextureStageState(stage, TextureStageState::AlphaOp, TextureOp::Disable);
}

// Going through bytes clamps and quantises the colour: a component of 0.5 becomes 128, giving
// diffuse 128 x 0.8 / 255 = 0.402 and ambient 0.050, and 2.0 gives the same as 1.0.
gfx::Light TintedLight(const gfx::Light& light, const float colour[3])
{
    gfx::Light tinted = light;
    const float r = static_cast<float>(ColourByte(colour[0]));
    const float g = static_cast<float>(ColourByte(colour[1]));
    const float b = static_cast<float>(ColourByte(colour[2]));
    tinted.diffuse.r = r * 0.8f / 255.0f;
    tinted.diffuse.g = g * 0.8f / 255.0f;
    tinted.diffuse.b = b * 0.8f / 255.0f;
    tinted.ambient.r = r * 0.1f / 255.0f;
    tinted.ambient.g = g * 0.1f / 255.0f;
    tinted.ambient.b = b * 0.1f / 255.0f;
    return tinted;
}

void CausticTextureName(float time, char (&name)[16])
{
    // The 32 frames loop once a second: time 1.5 gives 48, and 48 & 31 = 16, so caust16. The mask
    // also brings a negative time into 0..31.
    const int32_t frame = static_cast<int32_t>(time * 32.0f) & 31;
    std::snprintf(name, sizeof name, "caust%02d", frame);
}

int32_t DrawStaticCaustics(gfx::Device* device, qimScene* scene, CPMTemplate& pm, bool bumpPass)
{
    const TemplateStaticCache* cache = pm.GetStaticCache();
    gfx::VertexBuffer* vb = pm.StaticVertexBuffer().Get();
    gfx::IndexBuffer* ib = pm.StaticIndexBuffer().Get();
    if (!cache || !vb || !ib)
        return 0;
    const bool bumpLayout = cache->stride == sizeof(VertexBump);

    const gfx::Caps& caps = scene->GetCaps();
    // The shift leaves the major version, so 0x0101 gives 1 and passes.
    bool useShader = (caps.devCaps & gfx::kDevCapsHwTransformAndLight) != 0 &&
        (gfx::ShaderVersionNumber(caps.vertexShaderVersion) >> 8) >= 1;
    uint32_t shader = 0;
    if (useShader) {
        CTemplateShaders& shaders = CTemplateShaders::Process();
        // Both shaders are requested whatever the layout, so the first pass tries to load the
        // pair.
        const uint32_t caust = shaders.Caust(device);
        const uint32_t caust2 = shaders.Caust2(device);
        shader = bumpLayout ? caust : caust2;
        // Without its shader the pass goes the fixed-function way.
        useShader = shader != 0;
    }

    // Factors of One and One add the caustics to what the target already holds.
    device->SetRenderState(RenderState::AlphaBlendEnable, true);
    device->SetRenderState(RenderState::SrcBlend, gfx::BlendFactor::One);
    device->SetRenderState(RenderState::DestBlend, gfx::BlendFactor::One);

    char name[16];
    CausticTextureName(scene->GetTime(), name);
    scene->LoadTexture(".\\textures\\caust\\", name, 0);
    if (qimTexture* texture = scene->FindTexture(name))
        texture->SetOnStage(device, 0);

    const float zero[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    device->SetVertexShaderConstant(22, zero, 1);
    uint32_t fogColor = 0, fogEnable = 0;
    device->GetRenderState(RenderState::FogColor, fogColor);
    device->GetRenderState(RenderState::FogEnable, fogEnable);
    // Fog blends towards its colour. In an additive pass a coloured fog would be added a second
    // time, while black lets the caustics fade out.
    device->SetRenderState(RenderState::FogColor, 0u);

    // Over the bump layout the fixed-function format must skip the colour and copy at 24.
    const uint32_t stride = bumpLayout ? 80u : 32u;
    gfx::Light keptLight;
    if (useShader) {
        device->SetRenderState(RenderState::FogEnable, false);
        device->SetRenderState(RenderState::Lighting, false);
        device->SetStreamSource(0, vb, stride);
        device->SetVertexShader(shader);
        CausticShaderInputs inputs;
        inputs.world = scene->GetMatrix(0);
        inputs.view = scene->GetMatrix(1);
        inputs.projection = scene->GetMatrix(3);
        inputs.time = scene->GetTime();
        inputs.fogEnd = scene->GetFogEnd();
        inputs.bumpPass = bumpPass;
        SetCausticShaderConstants(device, inputs);
        SetTemplateStageOps(device, 0, TextureOp::Modulate, TextureArg::Texture, TextureArg::Current,
                            TextureOp::SelectArg1, TextureArg::Texture, TextureArg::Current);
        DisableTemplateStage(device, 1);
    } else {
        device->SetRenderState(RenderState::Lighting, true);
        device->SetStreamSource(0, vb, stride);
        device->SetVertexShader(bumpLayout ? kFvfBumpVertex : kFvfVertexPNT);
        device->GetLight(0, keptLight);
        gfx::Light grey = keptLight;
        // White light gives 0.2 x 3 = 0.6, which the material's 0.8 below brings to at most 0.48
        // for the diffuse term.
        const float level = 0.2f * (keptLight.diffuse.r + keptLight.diffuse.g + keptLight.diffuse.b);
        grey.diffuse = {level, level, level, level};
        grey.specular = {};
        grey.ambient = {};
        device->SetLight(0, grey);
        gfx::Material material;
        material.diffuse = {0.8f, 0.8f, 0.8f, 0.0f};
        device->SetMaterial(material);
    }

    device->SetIndices(ib, 0);
    int32_t triangles = 0;
    const TemplateBatch* batches = pm.GetBatches();
    for (int32_t b = 0; b < pm.GetBatchCount(); ++b) {
        const TemplateBatch& batch = batches[b];
        if (batch.triangles.empty() || IsGlassBatch(pm, batch))
            continue;
        // The vertex count is the span plus one: a minVertex of 10 and a vertexSpan of 5 cover the
        // six vertices 10 to 15.
        device->DrawIndexedPrimitive(gfx::PrimitiveType::TriangleList, static_cast<uint32_t>(batch.minVertex),
                                     static_cast<uint32_t>(batch.vertexSpan) + 1,
                                     static_cast<uint32_t>(batch.startIndex),
                                     static_cast<uint32_t>(batch.GetTriangleCount()));
        triangles += batch.GetTriangleCount();
    }

    // The shader branch does not fill keptLight, so writing it back there would replace light 0
    // with a default one.
    if (!useShader)
        device->SetLight(0, keptLight);
    // Fog returns to the values read above, whereas blending and lighting are simply switched off.
    // Blend factors, stream, indices and vertex shader stay as this pass left them, so later
    // drawing must set its own.
    device->SetRenderState(RenderState::FogColor, fogColor);
    device->SetRenderState(RenderState::FogEnable, fogEnable);
    device->SetRenderState(RenderState::AlphaBlendEnable, false);
    device->SetRenderState(RenderState::Lighting, false);
    return triangles;
}
