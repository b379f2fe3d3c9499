#pragma once
// Text of the ARB assembly programs the OpenGL device generates (internal to the
// device layer): the fixed vertex pipeline as the engine's conventions define it, the
// texture-stage cascade for stage sets the texture-combine state cannot express, and
// vertex shader 1.x translated from its tokens.
#include <cstdint>
#include <string>

#include "platform/gfx/ShaderTokens.h"

namespace platform::gfx {

// Program-local parameters of the fixed vertex program.
constexpr uint32_t kFixedAmbient = 0;        // ambient render state
constexpr uint32_t kFixedMaterial = 1;       // diffuse, ambient, specular, emissive, (power)
constexpr uint32_t kFixedLights = 8;         // 7 per light, see kLight*
constexpr uint32_t kFixedLightStride = 7;
constexpr uint32_t kLightDiffuse = 0, kLightSpecular = 1, kLightAmbient = 2, kLightPosition = 3, kLightDirection = 4,
                   kLightAttenuation = 5, kLightSpot = 6;
constexpr uint32_t kFixedTextureMatrices = 64; // 4 columns per unit
constexpr uint32_t kFixedLocalCount = 96;

// Where a unit's texture coordinates come from.
enum class TexGen : uint8_t { PassThru, CameraNormal, CameraPosition, CameraReflection };
// Where the fog coordinate comes from.
enum class FogSource : uint8_t { None, EyeDepth, EyeDistance, ScreenW, SpecularAlpha };
// Colour a lighting term takes.
enum class ColorSource : uint8_t { Material, Diffuse, Specular };

// Everything the fixed vertex program depends on; bytes only, so that it serves as a key.
struct FixedVertexKey {
    uint8_t pretransformed = 0, lighting = 0, specularOut = 0, normalize = 0, localViewer = 0;
    uint8_t hasNormal = 0, hasDiffuse = 0, hasSpecular = 0;
    ColorSource diffuseSource = ColorSource::Material, ambientSource = ColorSource::Material,
                specularSource = ColorSource::Material, emissiveSource = ColorSource::Material;
    uint8_t lightCount = 0;
    uint8_t lightTypes[8] = {}; // LightType values
    FogSource fog = FogSource::None;
    uint8_t unitCount = 0;
    struct Unit {
        TexGen gen = TexGen::PassThru;
        uint8_t set = 0, setFloats = 0; // floats 0: the vertex lacks the set
        uint8_t count = 0;              // texture-transform count, 0 untransformed
        uint8_t projected = 0;
    } units[8];
};
std::string BuildFixedVertexProgram(const FixedVertexKey& key);

// The stage cascade as a fragment program. Environment parameter 0 is the texture
// factor; a bump-mapping stage i reads its matrix (00, 01, 10, 11) from
// kFragmentBumpMatrices + i and offsets the coordinates of stage i + 1.
constexpr uint32_t kFragmentBumpMatrices = 1;
struct FragmentKey {
    uint8_t stageCount = 0, specularAdd = 0, fogMode = 0; // fog: 0 none, 1 linear, 2 exp, 3 exp2
    struct Stage {
        uint8_t colorOp = 0, alphaOp = 0, result = 0, cube = 0;
        uint8_t colorArg[3] = {}, alphaArg[3] = {}; // arg 1, arg 2, arg 0
    } stages[8];
};
std::string BuildFragmentProgram(const FragmentKey& key);
// Whether a stage set fits the texture-combine state of GL.
bool CombinerCanExpress(const FragmentKey& key);

// Pixel shader 1.x as a fragment program. c0-c7 are environment parameters from
// kPixelShaderConstants; texbem tN reads stage N's bump matrix from
// kFragmentBumpMatrices + N. The fog mode is applied to the result, as in the stages.
constexpr uint32_t kPixelShaderConstantParams = 16;
struct PixelProgramKey {
    uint8_t fogMode = 0;
    uint8_t cube[4] = {};   // the stage's texture is a cube
    uint8_t divide[4] = {}; // 1 + the component coordinates are divided by; 0 none
};
std::string TranslatePixelShader(const PixelShaderCode& code, const PixelProgramKey& key);

// Environment parameters of translated vertex shaders.
constexpr uint32_t kShaderFixupParam = 96; // (x shift, y shift, specular factor, 0)
// `fogFromDepth`: the fog coordinate is the clip-space w rather than the shader's oFog.
std::string TranslateVertexShader(const VertexShaderCode& code, bool fogFromDepth);

} // namespace platform::gfx
