#include "platform/gfx/ShaderTokens.h"

#include <cstring>

namespace platform::gfx {
namespace {

bool Fail(std::string* error, const std::string& reason)
{
    if (error)
        *error = reason;
    return false;
}

// Source operands each operation takes; -1 for unknown operations.
int SourceCount(ShaderOp op)
{
    switch (op) {
    case ShaderOp::Nop: return 0;
    case ShaderOp::Mov:
    case ShaderOp::Rcp:
    case ShaderOp::Rsq:
    case ShaderOp::Exp:
    case ShaderOp::Log:
    case ShaderOp::ExpP:
    case ShaderOp::LogP:
    case ShaderOp::Lit:
    case ShaderOp::Frc: return 1;
    case ShaderOp::Add:
    case ShaderOp::Sub:
    case ShaderOp::Mul:
    case ShaderOp::Dp3:
    case ShaderOp::Dp4:
    case ShaderOp::Min:
    case ShaderOp::Max:
    case ShaderOp::Slt:
    case ShaderOp::Sge:
    case ShaderOp::Dst:
    case ShaderOp::M4x4:
    case ShaderOp::M4x3:
    case ShaderOp::M3x4:
    case ShaderOp::M3x3:
    case ShaderOp::M3x2: return 2;
    case ShaderOp::Mad:
    case ShaderOp::Lrp: return 3;
    default: return -1;
    }
}

bool IsMatrixOp(ShaderOp op) { return op >= ShaderOp::M4x4 && op <= ShaderOp::M3x2; }

uint32_t MatrixRows(ShaderOp op)
{
    switch (op) {
    case ShaderOp::M4x4:
    case ShaderOp::M3x4: return 4;
    case ShaderOp::M4x3:
    case ShaderOp::M3x3: return 3;
    default: return 2;
    }
}

bool ReadDest(uint32_t token, ShaderOperand& out, std::string* error)
{
    if (!(token & kShaderParamBit))
        return Fail(error, "destination is not a parameter token");
    out.type = static_cast<ShaderRegister>((token & kShaderRegTypeMask) >> kShaderRegTypeShift);
    out.index = token & kShaderRegNumberMask;
    out.mask = (token >> kShaderWriteMaskShift) & 0xF;
    if (out.mask == 0 || (token & kShaderRelativeBit) || ((token >> 20) & 0xF) != 0)
        return Fail(error, "destination with an empty mask, an address or a modifier");
    switch (out.type) {
    case ShaderRegister::Temp: return out.index < kShaderTemps || Fail(error, "temporary register out of range");
    case ShaderRegister::Address:
        return (out.index == 0 && out.mask == 1) || Fail(error, "only a0.x can be written");
    case ShaderRegister::RastOut: return out.index <= kRastOutPointSize || Fail(error, "unknown output register");
    case ShaderRegister::AttrOut: return out.index < 2 || Fail(error, "colour output out of range");
    case ShaderRegister::TexCoordOut: return out.index < kShaderTexCoords || Fail(error, "texture output out of range");
    default: return Fail(error, "register cannot be written");
    }
}

bool ReadSource(uint32_t token, ShaderOperand& out, std::string* error)
{
    if (!(token & kShaderParamBit))
        return Fail(error, "source is not a parameter token");
    out.type = static_cast<ShaderRegister>((token & kShaderRegTypeMask) >> kShaderRegTypeShift);
    out.index = token & kShaderRegNumberMask;
    out.relative = (token & kShaderRelativeBit) != 0;
    uint32_t swizzle = (token >> kShaderSwizzleShift) & 0xFF;
    for (int i = 0; i < 4; ++i)
        out.swizzle[i] = static_cast<uint8_t>((swizzle >> (2 * i)) & 3);
    uint32_t modifier = (token >> kShaderSrcModShift) & 0xF;
    if (modifier > kShaderSrcModNegate)
        return Fail(error, "source modifier not available in vertex shaders");
    out.negate = modifier == kShaderSrcModNegate;
    if (out.relative && out.type != ShaderRegister::Const)
        return Fail(error, "only constants are addressed through a0");
    switch (out.type) {
    case ShaderRegister::Temp: return out.index < kShaderTemps || Fail(error, "temporary register out of range");
    case ShaderRegister::Input: return out.index < kShaderInputs || Fail(error, "input register out of range");
    case ShaderRegister::Const: return out.index < kShaderConstants || Fail(error, "constant register out of range");
    default: return Fail(error, "register cannot be read");
    }
}

} // namespace

Result ParseVertexShader(const uint32_t* tokens, size_t maxTokens, VertexShaderCode& out, size_t* tokenCount,
    std::string* error)
{
    out = VertexShaderCode{};
    if (!tokens || maxTokens < 2)
        return Fail(error, "no shader tokens"), kErrInvalidCall;
    uint32_t version = tokens[0];
    if (version != 0xFFFE0100u && version != 0xFFFE0101u)
        return Fail(error, "not a vertex shader 1.0 or 1.1"), kErrInvalidCall;
    out.version = version;
    size_t i = 1;
    while (true) {
        if (i >= maxTokens)
            return Fail(error, "no end token"), kErrInvalidCall;
        uint32_t token = tokens[i++];
        if (token == kShaderEndToken)
            break;
        if ((token & 0xFFFF) == kShaderCommentOp) {
            size_t length = (token >> 16) & 0x7FFF;
            if (length > maxTokens - i)
                return Fail(error, "comment runs past the end"), kErrInvalidCall;
            i += length;
            continue;
        }
        if (token & kShaderParamBit || (token >> 16) != 0)
            return Fail(error, "unexpected token where an instruction belongs"), kErrInvalidCall;
        ShaderInstruction ins;
        ins.op = static_cast<ShaderOp>(token & 0xFFFF);
        if (ins.op == ShaderOp::Def) {
            if (maxTokens - i < 5)
                return Fail(error, "def runs past the end"), kErrInvalidCall;
            uint32_t d = tokens[i];
            if (!(d & kShaderParamBit) || ((d & kShaderRegTypeMask) >> kShaderRegTypeShift) != 2 ||
                (d & kShaderRegNumberMask) >= kShaderConstants)
                return Fail(error, "def needs a constant register"), kErrInvalidCall;
            ins.dest.type = ShaderRegister::Const;
            ins.dest.index = d & kShaderRegNumberMask;
            std::memcpy(ins.values, tokens + i + 1, sizeof ins.values);
            i += 5;
            out.instructions.push_back(ins);
            continue;
        }
        int count = SourceCount(ins.op);
        if (count < 0)
            return Fail(error, "unknown instruction " + std::to_string(token & 0xFFFF)), kErrInvalidCall;
        if (ins.op == ShaderOp::Nop) {
            out.instructions.push_back(ins);
            continue;
        }
        if (maxTokens - i < static_cast<size_t>(count) + 1)
            return Fail(error, "instruction runs past the end"), kErrInvalidCall;
        if (!ReadDest(tokens[i++], ins.dest, error))
            return kErrInvalidCall;
        ins.srcCount = static_cast<uint32_t>(count);
        for (int s = 0; s < count; ++s)
            if (!ReadSource(tokens[i++], ins.src[s], error))
                return kErrInvalidCall;
        if (ins.dest.type == ShaderRegister::Address && ins.op != ShaderOp::Mov)
            return Fail(error, "a0 is written by mov only"), kErrInvalidCall;
        if (IsMatrixOp(ins.op) &&
            (ins.src[1].type != ShaderRegister::Const || (!ins.src[1].relative && ins.src[1].index + MatrixRows(ins.op) > kShaderConstants)))
            return Fail(error, "matrix operand must be constant rows"), kErrInvalidCall;
        out.instructions.push_back(ins);
    }
    if (tokenCount)
        *tokenCount = i;
    return kOk;
}

uint32_t DeclTypeSize(DeclType type)
{
    switch (type) {
    case DeclType::Float1: return 4;
    case DeclType::Float2: return 8;
    case DeclType::Float3: return 12;
    case DeclType::Float4: return 16;
    case DeclType::Color: return 4;
    case DeclType::UByte4: return 4;
    case DeclType::Short2: return 4;
    case DeclType::Short4: return 8;
    }
    return 0;
}

Result ParseVertexDeclaration(const uint32_t* tokens, size_t maxTokens, VertexDeclaration& out, size_t* tokenCount,
    std::string* error)
{
    out = VertexDeclaration{};
    if (!tokens)
        return Fail(error, "no declaration"), kErrInvalidCall;
    uint32_t stream = 0;
    bool haveStream = false;
    size_t i = 0;
    while (true) {
        if (i >= maxTokens)
            return Fail(error, "declaration without an end"), kErrInvalidCall;
        uint32_t token = tokens[i++];
        if (token == kDeclEnd)
            break;
        uint32_t kind = token >> 29;
        switch (kind) {
        case 0: // nop
            if (token != 0)
                return Fail(error, "bad declaration token"), kErrInvalidCall;
            break;
        case 1: // stream
            stream = token & 0xF;
            if ((token & 0x1FFFFFF0u) != 0)
                return Fail(error, "bad stream token"), kErrInvalidCall;
            haveStream = true;
            break;
        case 2: { // register or skip
            if (!haveStream)
                return Fail(error, "data before a stream"), kErrInvalidCall;
            if (token & 0x10000000u) {
                out.streamSize[stream] += ((token >> 16) & 0xF) * 4;
                break;
            }
            uint32_t type = (token >> 16) & 0xF, reg = token & 0x1F;
            if (type > static_cast<uint32_t>(DeclType::Short4) || reg >= kShaderInputs)
                return Fail(error, "bad register token"), kErrInvalidCall;
            for (const DeclElement& e : out.elements)
                if (e.reg == reg)
                    return Fail(error, "register declared twice"), kErrInvalidCall;
            DeclElement e;
            e.stream = stream;
            e.reg = reg;
            e.type = static_cast<DeclType>(type);
            e.offset = out.streamSize[stream];
            out.streamSize[stream] += DeclTypeSize(e.type);
            out.elements.push_back(e);
            break;
        }
        case 4: { // constants
            uint32_t count = (token >> 25) & 0xF, reg = token & 0x7F;
            if (reg + count > kShaderConstants || maxTokens - i < size_t{count} * 4)
                return Fail(error, "bad constant block"), kErrInvalidCall;
            for (uint32_t c = 0; c < count; ++c) {
                DeclConstant k;
                k.reg = reg + c;
                std::memcpy(k.value.data(), tokens + i, 16);
                i += 4;
                out.constants.push_back(k);
            }
            break;
        }
        default: return Fail(error, "declaration token not supported"), kErrInvalidCall;
        }
    }
    if (tokenCount)
        *tokenCount = i;
    return kOk;
}

} // namespace platform::gfx
