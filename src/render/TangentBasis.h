#pragma once
// The 80-byte vertex of bump-mapped static template buffers and the per-vertex tangent
// basis that the dot3 vertex shader reads from it.
#include <cstdint>

#include "core/Maths.h"
#include "platform/gfx/Device.h"

// Offsets 24..35 are what the fixed-function vertex format of the first bump pass reads
// (a white diffuse colour and a copy of the texture pair); the shaders skip them.
struct VertexBump {
    Vec3 position;                  // 0, input register 0
    Vec3 normal;                    // 12, register 1
    uint32_t diffuse = 0xFFFFFFFFu; // 24, register 2 (with the next two floats)
    float u0 = 0.0f, v0 = 0.0f;
    float u = 0.0f, v = 0.0f;       // 36, register 3
    Vec3 s;                         // 44, register 5: S tangent
    Vec3 t;                         // 56, register 6: T tangent
    Vec3 sxt;                       // 68, register 4: S x T
};
static_assert(sizeof(VertexBump) == 80, "VertexBump is 80 bytes");

// Fills S, T and S x T of the VertexBump vertices in [offset, offset + size) of vb from
// the triangle list in ib (16- or 32-bit indices into those vertices) and normalises the
// normals. kOk; kErrFail for another index format, without touching either buffer; or the
// result of a failing lock.
platform::gfx::Result ComputeTangentBasis(platform::gfx::VertexBuffer* vb, platform::gfx::IndexBuffer* ib,
    uint32_t offset, uint32_t size);
