/*
 * Runs a parsed vertex shader in plain C++ and returns what it wrote to its output registers. Run
 * first fills the constants from the caller and from the program's own definitions, then executes
 * the instructions in order. Operands go through one reader, which applies addressing, swizzle and
 * sign, and results through one writer, which applies the mask. The registers are local to a call,
 * so nothing carries over from one vertex to the next.
 */
#pragma once
// Vertex shader 1.1 run on the CPU from its parsed tokens, as the instruction set defines
// each operation: the reference the devices' translated programs are checked against.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/gfx/ShaderTokens.h"

namespace shadercpu {

namespace gfx = platform::gfx;
using Vec = std::array<float, 4>;

// The initial values are what a caller sees for outputs, or single components, that the program
// never writes.
struct Outputs {
    Vec position{0, 0, 0, 1};
    Vec diffuse{1, 1, 1, 1}, specular{0, 0, 0, 0};
    float fog = 1.0f;
    Vec texture[gfx::kShaderTexCoords] = {};
};

// Input registers as the declaration fills them: missing components are (0, 0, 0, 1).
inline Vec Input(const float* values, int count)
{
    // The count must be at most 4. Three values x, y, z give (x, y, z, 1), a single one gives (x,
    // 0, 0, 1).
    Vec v{0, 0, 0, 1};
    for (int i = 0; i < count; ++i)
        v[i] = values[i];
    return v;
}

// The constants pointer must cover kShaderConstants registers of four floats each. They are
// copied, so definitions in the program do not change the caller's array.
inline Outputs Run(const gfx::VertexShaderCode& code, const std::array<Vec, gfx::kShaderInputs>& inputs,
    const float* constants /* 96 x 4 */)
{
    Outputs out;
    std::vector<Vec> c(gfx::kShaderConstants);
    for (uint32_t i = 0; i < gfx::kShaderConstants; ++i)
        std::memcpy(c[i].data(), constants + i * 4, 16);
    // Definitions are applied in a pass of their own, after the caller's values, so they win
    // wherever they stand in the program.
    for (const gfx::ShaderInstruction& in : code.instructions)
        if (in.op == gfx::ShaderOp::Def)
            std::memcpy(c[in.dest.index].data(), in.values, 16);
    Vec r[gfx::kShaderTemps] = {};
    int a0 = 0;

    // The offset selects a later row of a matrix and counts only for constants; temporary and
    // input registers ignore it.
    auto read = [&](const gfx::ShaderOperand& o, uint32_t offset = 0) {
        Vec v{};
        switch (o.type) {
        case gfx::ShaderRegister::Temp: v = r[o.index]; break;
        case gfx::ShaderRegister::Input: v = inputs[o.index]; break;
        default: {
            // The sum is signed because a0 can be negative: register 10 with offset 2 and a0 = -3
            // reads 9. An index outside the constants leaves v at zero.
            const int index = static_cast<int>(o.index + offset) + (o.relative ? a0 : 0);
            if (index >= 0 && index < static_cast<int>(c.size()))
                v = c[index];
            break;
        }
        }
        Vec s;
        for (int i = 0; i < 4; ++i)
            s[i] = o.negate ? -v[o.swizzle[i]] : v[o.swizzle[i]];
        return s;
    };
    auto write = [&](const gfx::ShaderOperand& o, const Vec& value) {
        Vec* target = nullptr;
        switch (o.type) {
        case gfx::ShaderRegister::Temp: target = &r[o.index]; break;
        case gfx::ShaderRegister::Address:
            // Rounds down before the cast, which alone would cut towards zero: -0.5 gives -1, not
            // 0.
            a0 = static_cast<int>(std::floor(value[0]));
            return;
        case gfx::ShaderRegister::RastOut:
            if (o.index == gfx::kRastOutPosition)
                target = &out.position;
            else if (o.index == gfx::kRastOutFog) {
                // Fog is a single float, so only the x bit of the mask matters and the component
                // loop below is bypassed.
                if (o.mask & 1)
                    out.fog = value[0];
                return;
            } else {
                return;
            }
            break;
        case gfx::ShaderRegister::AttrOut: target = o.index == 0 ? &out.diffuse : &out.specular; break;
        case gfx::ShaderRegister::TexCoordOut: target = &out.texture[o.index]; break;
        default: return;
        }
        // Components outside the mask keep their old value, so several instructions can fill one
        // register piece by piece.
        for (int i = 0; i < 4; ++i)
            if (o.mask & (1u << i))
                (*target)[i] = value[i];
    };
    auto splat = [](float f) { return Vec{f, f, f, f}; };
    auto dot = [](const Vec& a, const Vec& b, int n) {
        float s = 0;
        for (int i = 0; i < n; ++i)
            s += a[i] * b[i];
        return s;
    };

    for (const gfx::ShaderInstruction& in : code.instructions) {
        using Op = gfx::ShaderOp;
        // Sources are copied before anything is written, so an instruction may use its destination
        // as a source too.
        Vec s0 = in.srcCount > 0 ? read(in.src[0]) : Vec{}, s1 = in.srcCount > 1 ? read(in.src[1]) : Vec{},
            s2 = in.srcCount > 2 ? read(in.src[2]) : Vec{};
        Vec d{};
        switch (in.op) {
        case Op::Nop:
        case Op::Def:
        case Op::Tex: // pixel shaders only
        case Op::TexBem: continue;
        case Op::Mov: d = s0; break;
        case Op::Add: for (int i = 0; i < 4; ++i) d[i] = s0[i] + s1[i]; break;
        case Op::Sub: for (int i = 0; i < 4; ++i) d[i] = s0[i] - s1[i]; break;
        case Op::Mul: for (int i = 0; i < 4; ++i) d[i] = s0[i] * s1[i]; break;
        case Op::Mad: for (int i = 0; i < 4; ++i) d[i] = s0[i] * s1[i] + s2[i]; break;
        case Op::Lrp: for (int i = 0; i < 4; ++i) d[i] = s0[i] * (s1[i] - s2[i]) + s2[i]; break;
        case Op::Min: for (int i = 0; i < 4; ++i) d[i] = std::min(s0[i], s1[i]); break;
        case Op::Max: for (int i = 0; i < 4; ++i) d[i] = std::max(s0[i], s1[i]); break;
        case Op::Slt: for (int i = 0; i < 4; ++i) d[i] = s0[i] < s1[i] ? 1.0f : 0.0f; break;
        case Op::Sge: for (int i = 0; i < 4; ++i) d[i] = s0[i] >= s1[i] ? 1.0f : 0.0f; break;
        // Rounding down keeps the result from going negative: -0.25 gives 0.75.
        case Op::Frc: for (int i = 0; i < 4; ++i) d[i] = s0[i] - std::floor(s0[i]); break;
        case Op::Dp3: d = splat(dot(s0, s1, 3)); break;
        case Op::Dp4: d = splat(dot(s0, s1, 4)); break;
        // The scalar operations take the fourth component after the swizzle, so an operand that
        // repeats x in all places supplies x here.
        case Op::Rcp: d = splat(1.0f / s0[3]); break;
        case Op::Rsq: d = splat(1.0f / std::sqrt(std::fabs(s0[3]))); break;
        case Op::Exp:
        case Op::ExpP: d = splat(std::exp2(s0[3])); break;
        case Op::Log:
        case Op::LogP: d = splat(std::log2(std::fabs(s0[3]))); break;
        // With (-, 4, 4, -) and (-, 0.5, -, 0.5), for a distance of 2, the result is (1, 2, 4,
        // 0.5).
        case Op::Dst: d = {1.0f, s0[1] * s1[1], s0[2], s1[3]}; break;
        case Op::Lit: {
            const float diffuse = std::max(s0[0], 0.0f);
            const float power = std::clamp(s0[3], -128.0f, 128.0f);
            // An input of (0.5, 0.5, -, 2) gives (1, 0.5, 0.25, 1). If x is not above 0 the third
            // component is 0, whatever y and w hold.
            d = {1.0f, diffuse, s0[0] > 0.0f ? std::pow(std::max(s0[1], 0.0f), power) : 0.0f, 1.0f};
            break;
        }
        case Op::M4x4:
        case Op::M4x3:
        case Op::M3x4:
        case Op::M3x3:
        case Op::M3x2: {
            // The first digit of the name is the number of components multiplied, the second the
            // number of rows: M4x3 makes three products of four components.
            const int n = in.op == Op::M4x4 || in.op == Op::M4x3 ? 4 : 3;
            const int rows = in.op == Op::M4x4 || in.op == Op::M3x4 ? 4 : in.op == Op::M3x2 ? 2 : 3;
            for (int row = 0; row < rows; ++row)
                d[row] = dot(s0, read(in.src[1], row), n);
            gfx::ShaderOperand dest = in.dest;
            // Drops the components that have no row. With three rows the mask is cut to 7, so w of
            // the destination is left as it was.
            dest.mask &= (1u << rows) - 1;
            write(dest, d);
            continue;
        }
        }
        write(in.dest, d);
    }
    return out;
}

} // namespace shadercpu
