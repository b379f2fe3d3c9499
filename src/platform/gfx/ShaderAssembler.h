#pragma once
// The shader assembler: vertex shader 1.0/1.1 text (".vsh" sources) and pixel shader
// 1.0/1.1 text (".psh") to the token form the devices take.
//
//   vs.1.1
//   def c90, 1.0, 0.5, 0.0, 1.0     ; constants
//   m4x4 oPos, v0, c4               ; comments after ';' or '//'
//   dp3 r0.x, v1, -c19
//   mov a0.x, r0.x
//   mov oD0, c[a0.x + 5]
//   mov oT0.xy, v2
//
//   ps.1.1
//   tex t0
//   texbem t1, t0                   ; t1 read where t0's du, dv move it
//   mad_sat r0, t1, v0, c2.a
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/gfx/GfxTypes.h"

namespace platform::gfx {

// Assembles `size` bytes of text. kErrInvalidCall for text that is not a valid
// shader; `errors` (may be null) then names the line and the fault.
Result AssembleShader(const char* text, size_t size, uint32_t flags, std::vector<uint32_t>& tokens,
    std::string* errors = nullptr);

} // namespace platform::gfx
