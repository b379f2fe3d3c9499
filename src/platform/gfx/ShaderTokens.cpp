/*
 * Checks and decodes three token streams: vertex shaders, pixel shaders and vertex declarations.
 * Each parser clears its output, walks an index through the tokens, tests the space left before it
 * reads on, and stops at the end token or the first fault. The two shader parsers share
 * NextInstruction, which skips comments, and ReadDef, and append one ShaderInstruction per
 * operation, nop and def included. On success the caller can learn how many tokens were used, end
 * token included; on failure the output may hold what was read before the fault, so the Result
 * must be tested first.
 */
#include "platform/gfx/ShaderTokens.h"

#include <cstring>

namespace platform::gfx {
namespace {

// Answers false so that a check can be written as `ok || Fail(...)`, and with the comma operator
// as `Fail(...), kErrInvalidCall` where a Result is returned. The reason is dropped when the
// caller passed no string.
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
    // Def is absent because the caller handles it earlier; Tex and TexBem end up here, which keeps
    // them out of vertex shaders.
    default: return -1;
    }
}

// Relies on ShaderOp numbering the matrix operations in one unbroken run from M4x4 to M3x2;
// another operation placed between them would be taken for one.
bool IsMatrixOp(ShaderOp op) { return op >= ShaderOp::M4x4 && op <= ShaderOp::M3x2; }

// A source token's swizzle into `out`; answers its modifier.
uint32_t ReadSwizzle(uint32_t token, ShaderOperand& out)
{
    uint32_t swizzle = (token >> kShaderSwizzleShift) & 0xFF;
    // Two bits per component, the lowest pair for x: 0x54 unpacks to 0, 1, 1, 1, which is .xyyy.
    for (int i = 0; i < 4; ++i)
        out.swizzle[i] = static_cast<uint8_t>((swizzle >> (2 * i)) & 3);
    return (token >> kShaderSrcModShift) & 0xF;
}

// The next instruction token from tokens[i] on, past comments: 1 for one, 0 at the end
// token, -1 when the stream breaks off.
int NextInstruction(const uint32_t* tokens, size_t maxTokens, size_t& i, uint32_t& token, std::string* error)
{
    while (true) {
        if (i >= maxTokens)
            return Fail(error, "no end token"), -1;
        // After an answer of 1, `i` stands on the first operand; after 0 it is one past the end
        // token, which is the count the parsers hand out.
        token = tokens[i++];
        if (token == kShaderEndToken)
            return 0;
        if ((token & 0xFFFF) != kShaderCommentOp)
            return 1;
        size_t length = (token >> 16) & 0x7FFF;
        // `i` is at most maxTokens here, so the subtraction cannot wrap, and no sum of `i` and a
        // length from the stream is formed before it is checked. The length leaves out the comment
        // token itself.
        if (length > maxTokens - i)
            return Fail(error, "comment runs past the end"), -1;
        i += length;
    }
}

// A def's constant register (below `constants`) and four values from tokens[i] on.
bool ReadDef(const uint32_t* tokens, size_t maxTokens, size_t& i, uint32_t constants, ShaderInstruction& ins,
    std::string* error)
{
    // One register token and four values, the latter copied below as raw bits. `constants` is the
    // caller's limit, as each shader parser passes its own.
    if (maxTokens - i < 5)
        return Fail(error, "def runs past the end");
    uint32_t d = tokens[i];
    if (!(d & kShaderParamBit) || ((d & kShaderRegTypeMask) >> kShaderRegTypeShift) != 2 ||
        (d & kShaderRegNumberMask) >= constants)
        return Fail(error, "def needs a constant register");
    ins.dest.type = ShaderRegister::Const;
    ins.dest.index = d & kShaderRegNumberMask;
    std::memcpy(ins.values, tokens + i + 1, sizeof ins.values);
    i += 5;
    return true;
}

// Constant registers a matrix operand covers, one per component of the result: the last digit of
// the name. m4x4 with c4 reads c4 to c7, m4x3 reads c4 to c6.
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
        // The mask must be x alone, so "mov a0.x, r0.x" passes, while "mov a0, r0" carries the
        // mask 0xF and fails.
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
    uint32_t modifier = ReadSwizzle(token, out);
    if (modifier > kShaderSrcModNegate)
        return Fail(error, "source modifier not available in vertex shaders");
    out.negate = modifier == kShaderSrcModNegate;
    if (out.relative && out.type != ShaderRegister::Const)
        return Fail(error, "only constants are addressed through a0");
    switch (out.type) {
    case ShaderRegister::Temp: return out.index < kShaderTemps || Fail(error, "temporary register out of range");
    case ShaderRegister::Input: return out.index < kShaderInputs || Fail(error, "input register out of range");
    // With relative addressing this bounds just the written offset, the 5 in c[a0.x + 5]; the sum
    // with a0 is known when the shader runs.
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
        uint32_t token = 0;
        const int next = NextInstruction(tokens, maxTokens, i, token, error);
        if (next < 0)
            return kErrInvalidCall;
        if (next == 0)
            break;
        // An operand token carries the parameter bit, so this catches an instruction followed by
        // more operands than it takes.
        if (token & kShaderParamBit || (token >> 16) != 0)
            return Fail(error, "unexpected token where an instruction belongs"), kErrInvalidCall;
        ShaderInstruction ins;
        ins.op = static_cast<ShaderOp>(token & 0xFFFF);
        if (ins.op == ShaderOp::Def) {
            if (!ReadDef(tokens, maxTokens, i, kShaderConstants, ins, error))
                return kErrInvalidCall;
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
        // Tests destination and sources together, so the reads of tokens[i++] below need no test
        // of their own.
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
        // A matrix covers several constant rows, so the last must exist too: m4x4 at cN needs N +
        // 4 to stay within kShaderConstants, where ReadSource has checked N alone. Through a0 the
        // rows are unknown until run time, so their range is not tested.
        if (IsMatrixOp(ins.op) &&
            (ins.src[1].type != ShaderRegister::Const || (!ins.src[1].relative && ins.src[1].index + MatrixRows(ins.op) > kShaderConstants)))
            return Fail(error, "matrix operand must be constant rows"), kErrInvalidCall;
        out.instructions.push_back(ins);
    }
    if (tokenCount)
        *tokenCount = i;
    return kOk;
}

namespace {

// A pixel shader operand: r, v, c or t, with what 1.1 allows of masks and swizzles.
bool ReadPixelOperand(uint32_t token, bool dest, ShaderOperand& out, std::string* error)
{
    if (!(token & kShaderParamBit))
        return Fail(error, "operand is not a parameter token");
    out.type = static_cast<ShaderRegister>((token & kShaderRegTypeMask) >> kShaderRegTypeShift);
    out.index = token & kShaderRegNumberMask;
    if (token & kShaderRelativeBit)
        return Fail(error, "pixel shaders have no relative addressing");
    // Zero is a limit no index can meet, so it doubles as a refusal: v and c as destinations, and
    // register kinds not listed, fail in the one test below.
    uint32_t limit = 0;
    switch (out.type) {
    case ShaderRegister::Temp: limit = kPixelTemps; break;
    case ShaderRegister::Input: limit = dest ? 0 : kPixelInputs; break;
    case ShaderRegister::Const: limit = dest ? 0 : kPixelConstants; break;
    case kShaderTexture: limit = kPixelTextures; break;
    default: break;
    }
    if (out.index >= limit)
        return Fail(error, dest ? "register cannot be written" : "register cannot be read");
    if (dest) {
        out.mask = (token >> kShaderWriteMaskShift) & 0xF;
        if (out.mask != 0x7 && out.mask != 0x8 && out.mask != 0xF)
            return Fail(error, "pixel shaders write .rgb, .a or all four");
        if ((token >> 21) & 0x7F)
            return Fail(error, "destination modifier not available");
        return true;
    }
    uint32_t modifier = ReadSwizzle(token, out);
    const uint32_t swizzle = (token >> kShaderSwizzleShift) & 0xFF;
    // 0xFF is component 3 four times, the form the assembler gives a source ending in ".a".
    if (swizzle != kShaderSwizzleIdentity && swizzle != 0xFF)
        return Fail(error, "pixel shaders read all four components or .a");
    if (modifier > kShaderSrcModNegate)
        return Fail(error, "source modifier not available");
    out.negate = modifier == kShaderSrcModNegate;
    return true;
}

} // namespace

Result ParsePixelShader(const uint32_t* tokens, size_t maxTokens, PixelShaderCode& out, size_t* tokenCount,
    std::string* error)
{
    out = PixelShaderCode{};
    auto fail = [&](const std::string& reason) { return Fail(error, reason), kErrInvalidCall; };
    if (!tokens || maxTokens < 2)
        return fail("no shader tokens");
    uint32_t version = tokens[0];
    if (version != 0xFFFF0100u && version != 0xFFFF0101u)
        return fail("not a pixel shader 1.0 or 1.1");
    out.version = version;
    uint32_t written = 0; // bit per r register, then per t register from bit 8
    bool arithmetic = false;
    // Registers are tracked whole: a write to .a alone makes r0 readable. A t register counts once
    // it is sampled or written by arithmetic; v and c hold values from the start.
    auto readable = [&](const ShaderOperand& o) {
        if (o.type == ShaderRegister::Temp)
            return ((written >> o.index) & 1) != 0;
        if (o.type == kShaderTexture)
            return ((out.texturesUsed >> o.index) & 1) != 0 || ((written >> (8 + o.index)) & 1) != 0;
        return true;
    };
    size_t i = 1;
    while (true) {
        uint32_t token = 0;
        const int next = NextInstruction(tokens, maxTokens, i, token, error);
        if (next < 0)
            return kErrInvalidCall;
        if (next == 0)
            break;
        if (token & 0xFFFF0000u)
            return fail("unexpected token where an instruction belongs");
        ShaderInstruction ins;
        ins.op = static_cast<ShaderOp>(token);
        if (ins.op == ShaderOp::Def) {
            if (!ReadDef(tokens, maxTokens, i, kPixelConstants, ins, error))
                return kErrInvalidCall;
            out.instructions.push_back(ins);
            continue;
        }
        int count = 0;
        switch (ins.op) {
        // This continue belongs to the outer loop. Neither nop nor def sets `arithmetic`, so both
        // may stand between texture instructions.
        case ShaderOp::Nop: out.instructions.push_back(ins); continue;
        case ShaderOp::Tex: count = 0; break;
        case ShaderOp::TexBem:
        case ShaderOp::Mov: count = 1; break;
        case ShaderOp::Add:
        case ShaderOp::Sub:
        case ShaderOp::Mul:
        case ShaderOp::Dp3: count = 2; break;
        case ShaderOp::Mad:
        case ShaderOp::Lrp: count = 3; break;
        default: return fail("instruction " + std::to_string(token) + " is not in pixel shader 1.1");
        }
        if (maxTokens - i < static_cast<size_t>(count) + 1)
            return fail("instruction runs past the end");
        uint32_t destToken = tokens[i++];
        // Saturation is split off here and kept in ins.saturate; a texture instruction that has it
        // is refused below.
        if (!ReadPixelOperand(destToken & ~kShaderDestSaturate, true, ins.dest, error))
            return kErrInvalidCall;
        ins.saturate = (destToken & kShaderDestSaturate) != 0;
        ins.srcCount = static_cast<uint32_t>(count);
        for (int s = 0; s < count; ++s) {
            if (!ReadPixelOperand(tokens[i++], false, ins.src[s], error))
                return kErrInvalidCall;
            // Sources are tested before the destination is marked as written, so "add r0, r0, v0"
            // fails when nothing has filled r0 yet.
            if (!readable(ins.src[s]))
                return fail("a register is read before it holds a value");
        }
        const bool texture = ins.op == ShaderOp::Tex || ins.op == ShaderOp::TexBem;
        if (texture) {
            if (arithmetic)
                return fail("texture instructions come before arithmetic");
            if (ins.dest.type != kShaderTexture || ins.dest.mask != 0xF || ins.saturate ||
                ((out.texturesUsed >> ins.dest.index) & 1))
                return fail("each t register is sampled once, whole");
            // ReadPixelOperand has left the identity or .a as swizzle, and component 0 tells them
            // apart: 0 for the identity, 3 for .a. The source index must be the lower one, so
            // "texbem t1, t0" passes, while "texbem t0, t1" is refused even when t1 has been
            // sampled.
            if (ins.op == ShaderOp::TexBem &&
                (ins.src[0].type != kShaderTexture || ins.src[0].index >= ins.dest.index || ins.src[0].negate ||
                 ins.src[0].swizzle[0] != 0 || ins.src[0].swizzle[3] != 3))
                return fail("texbem reads an earlier t register as it is");
            out.texturesUsed |= 1u << ins.dest.index;
        } else {
            arithmetic = true;
            // ReadPixelOperand lets just r and t registers through as destinations, so whatever is
            // not Temp is a t register; a write to t1 sets bit 9.
            written |= ins.dest.type == ShaderRegister::Temp ? 1u << ins.dest.index : 1u << (8 + ins.dest.index);
        }
        out.instructions.push_back(ins);
    }
    if (!(written & 1))
        return fail("r0, the result, is never written");
    if (tokenCount)
        *tokenCount = i;
    return kOk;
}

// Sizes in bytes, from which ParseVertexDeclaration builds the offsets. The switch has no default,
// so a value outside DeclType falls to the 0 at the end; the parser checks the range before it
// casts.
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
            // The stream number is 0 to 15. Sizes are kept per stream, so naming a stream again
            // goes on at the offset where it stopped.
            stream = token & 0xF;
            if ((token & 0x1FFFFFF0u) != 0)
                return Fail(error, "bad stream token"), kErrInvalidCall;
            haveStream = true;
            break;
        case 2: { // register or skip
            if (!haveStream)
                return Fail(error, "data before a stream"), kErrInvalidCall;
            // Bit 28 marks a skip, counted in units of four bytes: a count of 3 leaves a gap of 12
            // bytes.
            if (token & 0x10000000u) {
                out.streamSize[stream] += ((token >> 16) & 0xF) * 4;
                break;
            }
            uint32_t type = (token >> 16) & 0xF, reg = token & 0x1F;
            if (type > static_cast<uint32_t>(DeclType::Short4) || reg >= kShaderInputs)
                return Fail(error, "bad register token"), kErrInvalidCall;
            // A register may have one source across all streams, not one per stream.
            for (const DeclElement& e : out.elements)
                if (e.reg == reg)
                    return Fail(error, "register declared twice"), kErrInvalidCall;
            DeclElement e;
            e.stream = stream;
            e.reg = reg;
            e.type = static_cast<DeclType>(type);
            // The element starts where the stream's data ended so far, and then extends it: a
            // Float3 followed by a Color get offsets 0 and 12 and leave a size of 16.
            e.offset = out.streamSize[stream];
            out.streamSize[stream] += DeclTypeSize(e.type);
            out.elements.push_back(e);
            break;
        }
        case 4: { // constants
            uint32_t count = (token >> 25) & 0xF, reg = token & 0x7F;
            // The subtraction cannot wrap, as `i` has passed the bound at the top of the loop.
            // With count 2 and register 4, eight tokens fill c4 and c5; a count of 0 adds nothing
            // and is accepted.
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
