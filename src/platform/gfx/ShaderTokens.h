#pragma once
// Vertex shader 1.x and pixel shader 1.x in their compiled token form (as ".vso" files
// hold it and the assembler makes it), and vertex declarations binding stream data to
// input registers.
// Both readers check every token before anything uses it.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/gfx/GfxTypes.h"

namespace platform::gfx {

// Function tokens: a version token, instructions, the end token.
constexpr uint32_t kShaderEndToken = 0x0000FFFF;
constexpr uint32_t kShaderCommentOp = 0xFFFE; // length (in tokens) in bits 16-30
constexpr uint32_t kShaderParamBit = 0x80000000u;
constexpr uint32_t kShaderRegNumberMask = 0x7FF;
constexpr uint32_t kShaderRegTypeShift = 28;
constexpr uint32_t kShaderRegTypeMask = 0x70000000u;
constexpr uint32_t kShaderRelativeBit = 1u << 13;
constexpr uint32_t kShaderWriteMaskShift = 16;
constexpr uint32_t kShaderSwizzleShift = 16;
constexpr uint32_t kShaderSwizzleIdentity = 0xE4; // x y z w
constexpr uint32_t kShaderSrcModShift = 24;
constexpr uint32_t kShaderSrcModNegate = 1;

enum class ShaderOp : uint32_t {
    Nop = 0,
    Mov = 1,
    Add = 2,
    Sub = 3,
    Mad = 4,
    Mul = 5,
    Rcp = 6,
    Rsq = 7,
    Dp3 = 8,
    Dp4 = 9,
    Min = 10,
    Max = 11,
    Slt = 12,
    Sge = 13,
    Exp = 14,
    Log = 15,
    Lit = 16,
    Dst = 17,
    Lrp = 18,
    Frc = 19,
    M4x4 = 20,
    M4x3 = 21,
    M3x4 = 22,
    M3x3 = 23,
    M3x2 = 24,
    ExpP = 78,
    LogP = 79,
    Def = 81,
    // Pixel shaders only.
    Tex = 66,
    TexBem = 67,
};

enum class ShaderRegister : uint32_t { Temp, Input, Const, Address, RastOut, AttrOut, TexCoordOut };
// A pixel shader's t registers carry the type vertex shaders give a0.
constexpr ShaderRegister kShaderTexture = ShaderRegister::Address;
constexpr uint32_t kShaderDestSaturate = 1u << 20; // result clamped to 0..1
constexpr uint32_t kRastOutPosition = 0, kRastOutFog = 1, kRastOutPointSize = 2;
// Register counts of vertex shader 1.1.
constexpr uint32_t kShaderTemps = 12, kShaderInputs = 16, kShaderConstants = 96, kShaderTexCoords = 8;

struct ShaderOperand {
    ShaderRegister type = ShaderRegister::Temp;
    uint32_t index = 0;
    uint32_t mask = 0xF;                          // destinations: x=1, y=2, z=4, w=8
    std::array<uint8_t, 4> swizzle{0, 1, 2, 3};   // sources
    bool negate = false;
    bool relative = false;                        // c[a0.x + index]
};

struct ShaderInstruction {
    ShaderOp op = ShaderOp::Nop;
    ShaderOperand dest;
    ShaderOperand src[3];
    uint32_t srcCount = 0;
    bool saturate = false; // pixel shaders
    float values[4] = {}; // def
};

struct VertexShaderCode {
    uint32_t version = 0;
    std::vector<ShaderInstruction> instructions;
};

// Reads function tokens, at most `maxTokens` of them, up to and including the end
// token. `tokenCount` (may be null) receives the length. kErrInvalidCall, with the
// reason in `error` when given, for anything malformed.
Result ParseVertexShader(const uint32_t* tokens, size_t maxTokens, VertexShaderCode& out, size_t* tokenCount = nullptr,
    std::string* error = nullptr);

// Register counts of pixel shader 1.1: r0 is the result.
constexpr uint32_t kPixelTemps = 2, kPixelInputs = 2, kPixelConstants = 8, kPixelTextures = 4;

// Pixel shader 1.0/1.1: texture instructions (tex, texbem) first, then arithmetic
// (mov add sub mul mad lrp dp3, each may saturate) on r, v, c and sampled t registers;
// sources may be negated or read as their alpha (.a).
struct PixelShaderCode {
    uint32_t version = 0;
    std::vector<ShaderInstruction> instructions;
    uint32_t texturesUsed = 0; // bit per t register sampled
};

Result ParsePixelShader(const uint32_t* tokens, size_t maxTokens, PixelShaderCode& out, size_t* tokenCount = nullptr,
    std::string* error = nullptr);

// ---------------------------------------------------------------------------------
// Declarations.
enum class DeclType : uint32_t { Float1, Float2, Float3, Float4, Color, UByte4, Short2, Short4 };
constexpr uint32_t kDeclEnd = 0xFFFFFFFFu;
constexpr uint32_t DeclStream(uint32_t stream) { return 0x20000000u | stream; }
constexpr uint32_t DeclReg(uint32_t reg, DeclType type) { return 0x40000000u | (static_cast<uint32_t>(type) << 16) | reg; }
constexpr uint32_t DeclSkip(uint32_t dwords) { return 0x50000000u | (dwords << 16); }
// `count` registers of constants follow as 4 x count floats.
constexpr uint32_t DeclConst(uint32_t reg, uint32_t count) { return 0x80000000u | (count << 25) | reg; }
uint32_t DeclTypeSize(DeclType type);

// Input registers of the fixed pipeline, for declarations used without a function.
constexpr uint32_t kDeclRegPosition = 0, kDeclRegBlendWeight = 1, kDeclRegBlendIndices = 2, kDeclRegNormal = 3,
                   kDeclRegPointSize = 4, kDeclRegDiffuse = 5, kDeclRegSpecular = 6, kDeclRegTexCoord0 = 7;

struct DeclElement {
    uint32_t stream = 0, reg = 0, offset = 0;
    DeclType type = DeclType::Float4;
};

struct DeclConstant {
    uint32_t reg = 0;
    std::array<float, 4> value{};
};

struct VertexDeclaration {
    std::vector<DeclElement> elements;
    std::vector<DeclConstant> constants;
    uint32_t streamSize[16] = {}; // bytes each stream's vertex covers
};

Result ParseVertexDeclaration(const uint32_t* tokens, size_t maxTokens, VertexDeclaration& out,
    size_t* tokenCount = nullptr, std::string* error = nullptr);

} // namespace platform::gfx
