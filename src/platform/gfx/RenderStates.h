/*
 * Defines the vocabulary for configuring a device: which states exist, which values they take and
 * how packed values lay out their bits. The state enums run without gaps from 0 and end in Count,
 * so they double as array indexes, while the value enums supply the numbers stored under them. A
 * setting is a state paired with a uint32_t, built with StateValue(), FloatBits() or the |
 * operators. The functions declared at the end give start values and turn states and values back
 * into text.
 */
#pragma once
// Render states, texture-stage states and transform kinds, with the value sets they take.
// States and values are 32-bit; float states carry the float's bits (FloatBits).
#include <bit>
#include <cstdint>
#include <string>
#include <type_traits>

namespace platform::gfx {

// The numbers index DrawRecord::renderStates as well as the name table, so gaps are not allowed.
// Inserting a state renumbers those after it.
enum class RenderState : uint32_t {
    DepthEnable, // 0 off, 1 on
    FillMode,
    ShadeMode,
    LinePattern,
    DepthWriteEnable,
    AlphaTestEnable,
    LastPixel,
    SrcBlend,
    DestBlend,
    CullMode,
    DepthFunc,
    AlphaRef,
    AlphaFunc,
    DitherEnable,
    AlphaBlendEnable,
    FogEnable,
    SpecularEnable,
    DepthVisible,
    FogColor,
    FogTableMode,
    FogStart,
    FogEnd,
    FogDensity,
    EdgeAntialias,
    DepthBias,
    RangeFogEnable,
    StencilEnable,
    StencilFail,
    StencilDepthFail,
    StencilPass,
    StencilFunc,
    StencilRef,
    StencilMask,
    StencilWriteMask,
    TextureFactor,
    Wrap0,
    Wrap1,
    Wrap2,
    Wrap3,
    Wrap4,
    Wrap5,
    Wrap6,
    Wrap7,
    Clipping,
    Lighting,
    Ambient,
    FogVertexMode,
    ColorVertex,
    LocalViewer,
    NormalizeNormals,
    DiffuseMaterialSource,
    SpecularMaterialSource,
    AmbientMaterialSource,
    EmissiveMaterialSource,
    VertexBlend,
    ClipPlaneEnable,
    SoftwareVertexProcessing,
    PointSize,
    PointSizeMin,
    PointSpriteEnable,
    PointScaleEnable,
    PointScaleA,
    PointScaleB,
    PointScaleC,
    MultisampleAntialias,
    MultisampleMask,
    PatchEdgeStyle,
    PatchSegments,
    DebugMonitorToken,
    PointSizeMax,
    IndexedVertexBlendEnable,
    ColorWriteEnable,
    TweenFactor,
    BlendOp,
    // Not a state: its value, 74, is the number of states. It has to stay last, or arrays sized by
    // it would be too short.
    Count
};
constexpr uint32_t kRenderStateCount = static_cast<uint32_t>(RenderState::Count);

enum class TextureStageState : uint32_t {
    ColorOp,
    ColorArg1,
    ColorArg2,
    AlphaOp,
    AlphaArg1,
    AlphaArg2,
    BumpEnvMat00,
    BumpEnvMat01,
    BumpEnvMat10,
    BumpEnvMat11,
    TexCoordIndex,
    AddressU,
    AddressV,
    BorderColor,
    MagFilter,
    MinFilter,
    MipFilter,
    MipMapLodBias,
    MaxMipLevel,
    MaxAnisotropy,
    BumpEnvLScale,
    BumpEnvLOffset,
    TextureTransformFlags,
    AddressW,
    ColorArg0,
    AlphaArg0,
    ResultArg,
    Count
};
constexpr uint32_t kStageStateCount = static_cast<uint32_t>(TextureStageState::Count);
// Has to agree with Texture0 to Texture7 in TransformKind, which provide one matrix per stage.
constexpr uint32_t kMaxTextureStages = 8;

enum class TransformKind : uint32_t {
    World,
    View,
    Projection,
    Texture0,
    Texture1,
    Texture2,
    Texture3,
    Texture4,
    Texture5,
    Texture6,
    Texture7,
    Count
};
constexpr uint32_t kTransformCount = static_cast<uint32_t>(TransformKind::Count);
constexpr TransformKind TextureTransform(uint32_t stage)
{
    // Relies on the texture kinds being consecutive: stage 2 gives 3 + 2 = 5, Texture2. The stage
    // is not checked and must be below kMaxTextureStages; 8 would give Count.
    return static_cast<TransformKind>(static_cast<uint32_t>(TransformKind::Texture0) + stage);
}

// ---------------------------------------------------------------------------------
// Values.
enum class FillMode : uint32_t { Point = 1, Wireframe, Solid };
enum class ShadeMode : uint32_t { Flat = 1, Gouraud, Phong };
// Begins at 1, so a zeroed state holds no valid factor and DefaultRenderState() has to name one
// explicitly.
enum class BlendFactor : uint32_t {
    Zero = 1,
    One,
    SrcColor,
    InvSrcColor,
    SrcAlpha,
    InvSrcAlpha,
    DestAlpha,
    InvDestAlpha,
    DestColor,
    InvDestColor,
    SrcAlphaSat,
    BothSrcAlpha,
    BothInvSrcAlpha
};
enum class BlendOp : uint32_t { Add = 1, Subtract, RevSubtract, Min, Max };
enum class CullMode : uint32_t { None = 1, Clockwise, CounterClockwise };
enum class CompareFunc : uint32_t { Never = 1, Less, Equal, LessEqual, Greater, NotEqual, GreaterEqual, Always };
enum class StencilOp : uint32_t { Keep = 1, Zero, Replace, IncrementClamp, DecrementClamp, Invert, Increment, Decrement };
enum class FogMode : uint32_t { None, Exp, Exp2, Linear };
enum class MaterialSource : uint32_t { Material, Color1, Color2 };
// 0 is Disable, not Weights0, and the jump to 255 and 256 makes this enum unsuitable as a table
// index.
enum class VertexBlendFlags : uint32_t { Disable, Weights1, Weights2, Weights3, Tweening = 255, Weights0 = 256 };
enum class PatchEdgeStyle : uint32_t { Discrete, Continuous };
// False and True match what StateValue() gives for a bool; UseW needs the enum.
enum class DepthBufferType : uint32_t { False, True, UseW };
// Enable is 0 and Disable is 1, the reverse of the on/off states, so a bool would select the
// opposite.
enum class DebugMonitorToken : uint32_t { Enable, Disable };

// Colour-write bits.
constexpr uint32_t kColorWriteRed = 0x1;
constexpr uint32_t kColorWriteGreen = 0x2;
constexpr uint32_t kColorWriteBlue = 0x4;
constexpr uint32_t kColorWriteAlpha = 0x8;

enum class TextureOp : uint32_t {
    Disable = 1,
    SelectArg1,
    SelectArg2,
    Modulate,
    Modulate2x,
    Modulate4x,
    Add,
    AddSigned,
    AddSigned2x,
    Subtract,
    AddSmooth,
    BlendDiffuseAlpha,
    BlendTextureAlpha,
    BlendFactorAlpha,
    BlendTextureAlphaPM,
    BlendCurrentAlpha,
    PreModulate,
    ModulateAlphaAddColor,
    ModulateColorAddAlpha,
    ModulateInvAlphaAddColor,
    ModulateInvColorAddAlpha,
    BumpEnvMap,
    BumpEnvMapLuminance,
    DotProduct3,
    MultiplyAdd,
    Lerp
};
// Operation n maps to bit n - 1: Disable (1) gives 0x1 and Lerp (26) gives 0x2000000. The argument
// must be a named operation, because 0 would wrap the shift count and make the shift undefined.
constexpr uint32_t TextureOpCapBit(TextureOp op) { return 1u << (static_cast<uint32_t>(op) - 1); }

// Texture arguments: a source in the low bits, modifier bits on top.
enum class TextureArg : uint32_t { Diffuse, Current, Texture, Factor, Specular, Temp };
constexpr uint32_t kTexArgSelectMask = 0x0F;
constexpr uint32_t kTexArgComplement = 0x10;
constexpr uint32_t kTexArgAlphaReplicate = 0x20;
// The result is a plain uint32_t, so more modifiers can follow with the built-in operator: Texture
// with complement is 0x12, and adding alpha replicate makes 0x32.
constexpr uint32_t operator|(TextureArg a, uint32_t modifiers) { return static_cast<uint32_t>(a) | modifiers; }

enum class TextureAddress : uint32_t { Wrap = 1, Mirror, Clamp, Border, MirrorOnce };
enum class TextureFilter : uint32_t { None, Point, Linear, Anisotropic, FlatCubic, GaussianCubic };

// Texture-coordinate index: the set number in the low 16 bits, generation on top.
constexpr uint32_t kTexCoordPassThru = 0x00000;
constexpr uint32_t kTexCoordCameraSpaceNormal = 0x10000;
constexpr uint32_t kTexCoordCameraSpacePosition = 0x20000;
constexpr uint32_t kTexCoordCameraSpaceReflectionVector = 0x30000;
// Covers the whole high half, so a generation not listed above still shows up as nonzero and is
// not mistaken for pass-through.
constexpr uint32_t kTexCoordGenerationMask = 0xFFFF0000u;

// Texture-transform flags: a count, optionally projected.
enum class TextureTransformFlags : uint32_t { Disable, Count1, Count2, Count3, Count4 };
// Sits above the low 8 bits used for the count, so the two combine without overlap: Count3
// projected is 0x103.
constexpr uint32_t kTextureTransformProjected = 0x100;
constexpr uint32_t operator|(TextureTransformFlags f, uint32_t bits) { return static_cast<uint32_t>(f) | bits; }

// ---------------------------------------------------------------------------------
// Float states travel as bits.
inline uint32_t FloatBits(float f) { return std::bit_cast<uint32_t>(f); }
// Undoes FloatBits() exactly, as both copy the bit pattern. A numeric cast would lose the
// fraction, turning 0.5f into 0.
inline float BitsFloat(uint32_t bits) { return std::bit_cast<float>(bits); }

// Any enum value or bool as a state value.
template <class T>
constexpr uint32_t StateValue(T v)
{
    // A float would land in the last branch and be truncated, 2.5f becoming 2, so float states
    // must go through FloatBits() instead.
    if constexpr (std::is_same_v<T, bool>)
        return v ? 1u : 0u;
    else if constexpr (std::is_enum_v<T>)
        return static_cast<uint32_t>(v);
    else
        return static_cast<uint32_t>(v);
}

// Defaults of a freshly created device.
uint32_t DefaultRenderState(RenderState state, bool autoDepthStencil);
// The stage number changes the result for ColorOp, AlphaOp and TexCoordIndex only.
uint32_t DefaultStageState(uint32_t stage, TextureStageState state);

// Names for logs and recorded calls. Unknown values print as numbers.
std::string RenderStateName(RenderState state);
std::string StageStateName(TextureStageState state);
std::string TransformName(TransformKind kind);
// The value is passed raw, exactly as stored in the state: a float goes in as its bits and comes
// back as decimal text.
std::string RenderStateValueText(RenderState state, uint32_t value);
std::string StageStateValueText(TextureStageState state, uint32_t value);

} // namespace platform::gfx
