#pragma once
// Pieces of the static-buffer template path: stage set-up, the light tint and the caustics
// under water.
#include <cstdint>

#include "platform/gfx/Device.h"
#include "platform/gfx/VertexFormat.h"

class CPMTemplate;
class qimScene;

// Vertex format of the 80-byte bump vertex as the fixed-function pipeline reads it:
// position, normal, diffuse at 24, a pair at 28 and three float3 sets from 36.
constexpr uint32_t kFvfBumpVertex = platform::gfx::kFvfXyz | platform::gfx::kFvfNormal | platform::gfx::kFvfDiffuse |
    platform::gfx::kFvfTex4 | platform::gfx::FvfTexCoordSize3(1) | platform::gfx::FvfTexCoordSize3(2) |
    platform::gfx::FvfTexCoordSize3(3);
static_assert(kFvfBumpVertex == 0x540452);

// Colour and alpha operation and arguments of a texture stage.
void SetTemplateStageOps(platform::gfx::Device* device, uint32_t stage, platform::gfx::TextureOp colorOp,
                         platform::gfx::TextureArg colorArg1, platform::gfx::TextureArg colorArg2,
                         platform::gfx::TextureOp alphaOp, platform::gfx::TextureArg alphaArg1,
                         platform::gfx::TextureArg alphaArg2);
// Colour and alpha operations of the stage off.
void DisableTemplateStage(platform::gfx::Device* device, uint32_t stage);

// Light 0 tinted by an object's light colour: diffuse byte x 0.8 / 255, ambient byte x
// 0.1 / 255 per component; alpha, specular and geometry as given.
platform::gfx::Light TintedLight(const platform::gfx::Light& light, const float colour[3]);

// "caust%02d" of trunc(time x 32) & 31.
void CausticTextureName(float time, char (&name)[16]);

// Moving caustics over the template's non-glass batches from its static buffers; answers
// the triangles drawn. The caller checked the setting, the object's flag and the water.
int32_t DrawStaticCaustics(platform::gfx::Device* device, qimScene* scene, CPMTemplate& pm, bool bumpPass);

