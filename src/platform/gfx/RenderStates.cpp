/*
 * Turns render-state, stage-state and transform numbers into readable text and supplies the values
 * a new device starts with. The value functions switch on the state to decide how its 32-bit value
 * is read: as an index into a name table, a bool, a float's bits, a hex colour or mask, or packed
 * flags. Numbers without a name come out in numeric form, so unknown input still yields text. The
 * tables are constant and nothing is kept between calls, so no order of calls is needed. The name
 * tables follow the enum order in the header, so the two must change together.
 */
#include "platform/gfx/RenderStates.h"

#include <cstdio>

namespace platform::gfx {
namespace {

// Indexed by the numeric value of RenderState, so a new state has to be added at the same place in
// both lists.
const char* const kRenderStateNames[] = {
    "DepthEnable", "FillMode", "ShadeMode", "LinePattern", "DepthWriteEnable", "AlphaTestEnable",
    "LastPixel", "SrcBlend", "DestBlend", "CullMode", "DepthFunc", "AlphaRef", "AlphaFunc",
    "DitherEnable", "AlphaBlendEnable", "FogEnable", "SpecularEnable", "DepthVisible", "FogColor",
    "FogTableMode", "FogStart", "FogEnd", "FogDensity", "EdgeAntialias", "DepthBias",
    "RangeFogEnable", "StencilEnable", "StencilFail", "StencilDepthFail", "StencilPass",
    "StencilFunc", "StencilRef", "StencilMask", "StencilWriteMask", "TextureFactor", "Wrap0",
    "Wrap1", "Wrap2", "Wrap3", "Wrap4", "Wrap5", "Wrap6", "Wrap7", "Clipping", "Lighting",
    "Ambient", "FogVertexMode", "ColorVertex", "LocalViewer", "NormalizeNormals",
    "DiffuseMaterialSource", "SpecularMaterialSource", "AmbientMaterialSource",
    "EmissiveMaterialSource", "VertexBlend", "ClipPlaneEnable", "SoftwareVertexProcessing",
    "PointSize", "PointSizeMin", "PointSpriteEnable", "PointScaleEnable", "PointScaleA",
    "PointScaleB", "PointScaleC", "MultisampleAntialias", "MultisampleMask", "PatchEdgeStyle",
    "PatchSegments", "DebugMonitorToken", "PointSizeMax", "IndexedVertexBlendEnable",
    "ColorWriteEnable", "TweenFactor", "BlendOp"};
// Checks the length only. A forgotten comma joins two literals and is caught here, since the table
// comes out one short; two swapped names would still compile and mislabel both states.
static_assert(sizeof(kRenderStateNames) / sizeof(kRenderStateNames[0]) == kRenderStateCount);

// AddressW is entry 23, well apart from AddressU and AddressV at 11 and 12, because
// TextureStageState has it there.
const char* const kStageStateNames[] = {
    "ColorOp", "ColorArg1", "ColorArg2", "AlphaOp", "AlphaArg1", "AlphaArg2", "BumpEnvMat00",
    "BumpEnvMat01", "BumpEnvMat10", "BumpEnvMat11", "TexCoordIndex", "AddressU", "AddressV",
    "BorderColor", "MagFilter", "MinFilter", "MipFilter", "MipMapLodBias", "MaxMipLevel",
    "MaxAnisotropy", "BumpEnvLScale", "BumpEnvLOffset", "TextureTransformFlags", "AddressW",
    "ColorArg0", "AlphaArg0", "ResultArg"};
static_assert(sizeof(kStageStateNames) / sizeof(kStageStateNames[0]) == kStageStateCount);

// Texture0 is entry 3, so the matrix of stage n is named by entry 3 + n, matching
// TextureTransform().
const char* const kTransformNames[] = {"World", "View", "Projection", "Texture0", "Texture1", "Texture2",
    "Texture3", "Texture4", "Texture5", "Texture6", "Texture7"};
static_assert(sizeof(kTransformNames) / sizeof(kTransformNames[0]) == kTransformCount);

// The value tables from here on are indexed by the raw state value. Enums that begin at 1 need the
// nullptr in slot 0 to keep names aligned: Solid is 3 and sits at index 3. No assert ties these
// tables to their enums, so a value added only to the enum prints as a number.
const char* const kFillNames[] = {nullptr, "Point", "Wireframe", "Solid"};
const char* const kShadeNames[] = {nullptr, "Flat", "Gouraud", "Phong"};
const char* const kBlendNames[] = {nullptr, "Zero", "One", "SrcColor", "InvSrcColor", "SrcAlpha",
    "InvSrcAlpha", "DestAlpha", "InvDestAlpha", "DestColor", "InvDestColor", "SrcAlphaSat",
    "BothSrcAlpha", "BothInvSrcAlpha"};
const char* const kBlendOpNames[] = {nullptr, "Add", "Subtract", "RevSubtract", "Min", "Max"};
const char* const kCullNames[] = {nullptr, "None", "Clockwise", "CounterClockwise"};
const char* const kCmpNames[] = {nullptr, "Never", "Less", "Equal", "LessEqual", "Greater", "NotEqual",
    "GreaterEqual", "Always"};
const char* const kStencilOpNames[] = {nullptr, "Keep", "Zero", "Replace", "IncrementClamp",
    "DecrementClamp", "Invert", "Increment", "Decrement"};
// FogMode starts at 0, so there is no empty slot; the same holds for the material source, texture
// argument and filter tables.
const char* const kFogNames[] = {"None", "Exp", "Exp2", "Linear"};
const char* const kMaterialSourceNames[] = {"Material", "Color1", "Color2"};
const char* const kTextureOpNames[] = {nullptr, "Disable", "SelectArg1", "SelectArg2", "Modulate",
    "Modulate2x", "Modulate4x", "Add", "AddSigned", "AddSigned2x", "Subtract", "AddSmooth",
    "BlendDiffuseAlpha", "BlendTextureAlpha", "BlendFactorAlpha", "BlendTextureAlphaPM",
    "BlendCurrentAlpha", "PreModulate", "ModulateAlphaAddColor", "ModulateColorAddAlpha",
    "ModulateInvAlphaAddColor", "ModulateInvColorAddAlpha", "BumpEnvMap", "BumpEnvMapLuminance",
    "DotProduct3", "MultiplyAdd", "Lerp"};
const char* const kTextureArgNames[] = {"Diffuse", "Current", "Texture", "Factor", "Specular", "Temp"};
const char* const kAddressNames[] = {nullptr, "Wrap", "Mirror", "Clamp", "Border", "MirrorOnce"};
const char* const kFilterNames[] = {"None", "Point", "Linear", "Anisotropic", "FlatCubic", "GaussianCubic"};

// N is deduced from the array, so the bounds check follows the table when it grows. A plain
// pointer would not match the parameter.
template <size_t N>
std::string FromTable(const char* const (&table)[N], uint32_t value)
{
    // The range test guards the table read and must come first. With kCullNames, 2 gives
    // "Clockwise", 0 meets the nullptr and gives "0", and 9 lies past the end and gives "9".
    if (value < N && table[value])
        return table[value];
    return std::to_string(value);
}

std::string Hex(uint32_t value)
{
    // The text is ten characters plus the terminator for any value, since %08X pads to eight
    // digits and 32 bits never need more.
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%08X", value);
    return buffer;
}

std::string FloatText(uint32_t bits)
{
    char buffer[32];
    // The bits are reinterpreted, not converted: 0x3F800000 prints as "1". %g keeps six
    // significant digits, so floats that differ only beyond that give the same text.
    std::snprintf(buffer, sizeof buffer, "%g", static_cast<double>(BitsFloat(bits)));
    return buffer;
}

std::string BoolText(uint32_t value)
{
    if (value == 0)
        return "false";
    if (value == 1)
        return "true";
    // Other values stay numbers instead of counting as "true", so a 2 stored in an on/off state
    // remains visible as "2".
    return std::to_string(value);
}

std::string TextureArgText(uint32_t value)
{
    // 0x12 holds source 2 and the complement bit and gives "Texture|Complement". A source above 5
    // has no name, so 0x17 gives "7|Complement".
    std::string text = FromTable(kTextureArgNames, value & kTexArgSelectMask);
    if (value & kTexArgComplement)
        text += "|Complement";
    if (value & kTexArgAlphaReplicate)
        text += "|AlphaReplicate";
    // With a bit outside the known fields the text built so far would hide part of the value, so
    // it is dropped and the whole number printed: 0x42 gives "66", not "Texture".
    if (value & ~(kTexArgSelectMask | kTexArgComplement | kTexArgAlphaReplicate))
        return std::to_string(value);
    return text;
}

std::string TexCoordIndexText(uint32_t value)
{
    std::string index = std::to_string(value & 0xFFFF);
    // The high 16 bits choose the case and the low 16 are the set: 0x20001 gives
    // "CameraSpacePosition|1", while a plain 1 gives "1".
    switch (value & kTexCoordGenerationMask) {
    case kTexCoordPassThru: return index;
    case kTexCoordCameraSpaceNormal: return "CameraSpaceNormal|" + index;
    case kTexCoordCameraSpacePosition: return "CameraSpacePosition|" + index;
    case kTexCoordCameraSpaceReflectionVector: return "CameraSpaceReflectionVector|" + index;
    // An unknown generation is printed whole in hex, where the two halves can still be told apart:
    // 0x50001 gives "0x00050001".
    default: return Hex(value);
    }
}

std::string TransformFlagsText(uint32_t value)
{
    static const char* const counts[] = {"Disable", "Count1", "Count2", "Count3", "Count4"};
    // The count is in the low 8 bits and the projected flag just above them, so 0x103 gives
    // "Count3|Projected". A count past 4 prints as its number.
    std::string text = FromTable(counts, value & 0xFF);
    if (value & kTextureTransformProjected)
        text += "|Projected";
    return text;
}

} // namespace

std::string RenderStateName(RenderState state)
{
    uint32_t i = static_cast<uint32_t>(state);
    // Count, or a number cast to the enum, must not index the table; 200 gives "RenderState#200".
    return i < kRenderStateCount ? kRenderStateNames[i] : "RenderState#" + std::to_string(i);
}

std::string StageStateName(TextureStageState state)
{
    uint32_t i = static_cast<uint32_t>(state);
    return i < kStageStateCount ? kStageStateNames[i] : "StageState#" + std::to_string(i);
}

std::string TransformName(TransformKind kind)
{
    uint32_t i = static_cast<uint32_t>(kind);
    // TextureTransform(8) yields 11, equal to kTransformCount, and comes out as "Transform#11"
    // instead of reading past the table.
    return i < kTransformCount ? kTransformNames[i] : "Transform#" + std::to_string(i);
}

std::string RenderStateValueText(RenderState state, uint32_t value)
{
    using RS = RenderState;
    // The same number means different things under different states: 1 is "Zero" for SrcBlend,
    // "Never" for DepthFunc and "true" for FogEnable. States that take the same value enum share a
    // table.
    switch (state) {
    case RS::FillMode: return FromTable(kFillNames, value);
    case RS::ShadeMode: return FromTable(kShadeNames, value);
    case RS::SrcBlend:
    case RS::DestBlend: return FromTable(kBlendNames, value);
    case RS::BlendOp: return FromTable(kBlendOpNames, value);
    case RS::CullMode: return FromTable(kCullNames, value);
    case RS::DepthFunc:
    case RS::AlphaFunc:
    case RS::StencilFunc: return FromTable(kCmpNames, value);
    case RS::StencilFail:
    case RS::StencilDepthFail:
    case RS::StencilPass: return FromTable(kStencilOpNames, value);
    case RS::FogTableMode:
    case RS::FogVertexMode: return FromTable(kFogNames, value);
    case RS::DiffuseMaterialSource:
    case RS::SpecularMaterialSource:
    case RS::AmbientMaterialSource:
    case RS::EmissiveMaterialSource: return FromTable(kMaterialSourceNames, value);
    case RS::DepthEnable:
    case RS::DepthWriteEnable:
    case RS::AlphaTestEnable:
    case RS::LastPixel:
    case RS::DitherEnable:
    case RS::AlphaBlendEnable:
    case RS::FogEnable:
    case RS::SpecularEnable:
    case RS::DepthVisible:
    case RS::EdgeAntialias:
    case RS::RangeFogEnable:
    case RS::StencilEnable:
    case RS::Clipping:
    case RS::Lighting:
    case RS::ColorVertex:
    case RS::LocalViewer:
    case RS::NormalizeNormals:
    case RS::SoftwareVertexProcessing:
    case RS::PointSpriteEnable:
    case RS::PointScaleEnable:
    case RS::MultisampleAntialias:
    case RS::IndexedVertexBlendEnable: return BoolText(value);
    case RS::FogColor:
    case RS::TextureFactor:
    case RS::Ambient:
    case RS::StencilMask:
    case RS::StencilWriteMask:
    case RS::MultisampleMask: return Hex(value);
    // These values were stored through FloatBits(). A float state missing from this group would
    // reach the default branch and print its bits as a large integer.
    case RS::FogStart:
    case RS::FogEnd:
    case RS::FogDensity:
    case RS::PointSize:
    case RS::PointSizeMin:
    case RS::PointSizeMax:
    case RS::PointScaleA:
    case RS::PointScaleB:
    case RS::PointScaleC:
    case RS::PatchSegments:
    case RS::TweenFactor: return FloatText(value);
    // Plain integers, and states without a table such as VertexBlend, print in decimal.
    // ColorWriteEnable with its four bits set gives "15".
    default: return std::to_string(value);
    }
}

std::string StageStateValueText(TextureStageState state, uint32_t value)
{
    using TS = TextureStageState;
    switch (state) {
    case TS::ColorOp:
    case TS::AlphaOp: return FromTable(kTextureOpNames, value);
    case TS::ColorArg0:
    case TS::ColorArg1:
    case TS::ColorArg2:
    case TS::AlphaArg0:
    case TS::AlphaArg1:
    case TS::AlphaArg2:
    case TS::ResultArg: return TextureArgText(value);
    case TS::TexCoordIndex: return TexCoordIndexText(value);
    case TS::AddressU:
    case TS::AddressV:
    case TS::AddressW: return FromTable(kAddressNames, value);
    case TS::MagFilter:
    case TS::MinFilter:
    case TS::MipFilter: return FromTable(kFilterNames, value);
    case TS::BorderColor: return Hex(value);
    case TS::MipMapLodBias:
    case TS::BumpEnvMat00:
    case TS::BumpEnvMat01:
    case TS::BumpEnvMat10:
    case TS::BumpEnvMat11:
    case TS::BumpEnvLScale:
    case TS::BumpEnvLOffset: return FloatText(value);
    case TS::TextureTransformFlags: return TransformFlagsText(value);
    default: return std::to_string(value);
    }
}

uint32_t DefaultRenderState(RenderState state, bool autoDepthStencil)
{
    using RS = RenderState;
    switch (state) {
    // The one default that depends on autoDepthStencil; the argument has no effect on other
    // states.
    case RS::DepthEnable: return autoDepthStencil ? 1u : 0u;
    case RS::FillMode: return StateValue(FillMode::Solid);
    case RS::ShadeMode: return StateValue(ShadeMode::Gouraud);
    case RS::DepthWriteEnable: return 1;
    case RS::LastPixel: return 1;
    case RS::SrcBlend: return StateValue(BlendFactor::One);
    case RS::DestBlend: return StateValue(BlendFactor::Zero);
    case RS::CullMode: return StateValue(CullMode::CounterClockwise);
    case RS::DepthFunc: return StateValue(CompareFunc::LessEqual);
    case RS::AlphaFunc: return StateValue(CompareFunc::Always);
    // Float defaults must be stored as bits. A plain integer 1 here would read back as a float
    // very close to zero.
    case RS::FogEnd: return FloatBits(1.0f);
    case RS::FogDensity: return FloatBits(1.0f);
    case RS::StencilFail:
    case RS::StencilDepthFail:
    case RS::StencilPass: return StateValue(StencilOp::Keep);
    case RS::StencilFunc: return StateValue(CompareFunc::Always);
    case RS::StencilMask:
    case RS::StencilWriteMask:
    case RS::TextureFactor:
    case RS::MultisampleMask: return 0xFFFFFFFFu;
    case RS::Clipping: return 1;
    case RS::Lighting: return 1;
    case RS::ColorVertex: return 1;
    case RS::LocalViewer: return 1;
    case RS::DiffuseMaterialSource: return StateValue(MaterialSource::Color1);
    case RS::SpecularMaterialSource: return StateValue(MaterialSource::Color2);
    case RS::PointSize: return FloatBits(1.0f);
    case RS::PointSizeMin: return FloatBits(0.0f);
    case RS::PointSizeMax: return FloatBits(64.0f);
    case RS::PointScaleA: return FloatBits(1.0f);
    // The four bits make 0xF. Falling through to 0 would leave a new device with colour writes
    // masked off.
    case RS::ColorWriteEnable: return kColorWriteRed | kColorWriteGreen | kColorWriteBlue | kColorWriteAlpha;
    case RS::BlendOp: return StateValue(BlendOp::Add);
    // Zero means off for the remaining flags, None for the fog modes, Material for the ambient and
    // emissive sources and 0.0 for floats. A state whose enum begins at 1 needs its own case
    // above, since 0 names nothing there.
    default: return 0;
    }
}

uint32_t DefaultStageState(uint32_t stage, TextureStageState state)
{
    using TS = TextureStageState;
    switch (state) {
    // Stage 0 starts active and later stages start disabled, so a new device blends one texture
    // stage until a caller enables more.
    case TS::ColorOp: return StateValue(stage == 0 ? TextureOp::Modulate : TextureOp::Disable);
    case TS::AlphaOp: return StateValue(stage == 0 ? TextureOp::SelectArg1 : TextureOp::Disable);
    case TS::ColorArg1:
    case TS::AlphaArg1: return StateValue(TextureArg::Texture);
    case TS::ColorArg2:
    case TS::AlphaArg2:
    case TS::ColorArg0:
    case TS::AlphaArg0:
    case TS::ResultArg: return StateValue(TextureArg::Current);
    // Stage n reads coordinate set n. Stage numbers are small, so the generation bits stay zero,
    // which is kTexCoordPassThru.
    case TS::TexCoordIndex: return stage;
    case TS::AddressU:
    case TS::AddressV:
    case TS::AddressW: return StateValue(TextureAddress::Wrap);
    case TS::MagFilter:
    case TS::MinFilter: return StateValue(TextureFilter::Point);
    case TS::MipFilter: return StateValue(TextureFilter::None);
    case TS::MaxAnisotropy: return 1;
    // Suits the bump matrix, luminance and LOD bias floats, where zero bits are 0.0, and
    // TextureTransformFlags, where 0 is Disable.
    default: return 0;
    }
}

} // namespace platform::gfx
