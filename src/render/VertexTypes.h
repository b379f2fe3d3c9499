#pragma once
// Vertex layouts shared by the template buffers, the render queue and the level geometry.
#include <cstdint>

#include "core/Maths.h"
#include "platform/gfx/VertexFormat.h"

// Position, normal, one texture pair: 32 bytes.
struct VertexPNT {
    Vec3 position;
    Vec3 normal;
    float u = 0.0f, v = 0.0f;
};
static_assert(sizeof(VertexPNT) == 32, "VertexPNT is 32 bytes");

// Position, normal, two texture pairs: 40 bytes.
struct VertexPNT2 {
    Vec3 position;
    Vec3 normal;
    float u = 0.0f, v = 0.0f;
    float u2 = 0.0f, v2 = 0.0f;
};
static_assert(sizeof(VertexPNT2) == 40, "VertexPNT2 is 40 bytes");

constexpr uint32_t kFvfVertexPNT = platform::gfx::kFvfXyz | platform::gfx::kFvfNormal | platform::gfx::kFvfTex1;
constexpr uint32_t kFvfVertexPNT2 = platform::gfx::kFvfXyz | platform::gfx::kFvfNormal | platform::gfx::kFvfTex2;

// Position, one packed ARGB colour (diffuse or specular), one texture pair: 24 bytes. The
// console and the sun billboard stream these through the two 24-byte dynamic buffers.
struct VertexPCT {
    Vec3 position;
    uint32_t color = 0;
    float u = 0.0f, v = 0.0f;
};
static_assert(sizeof(VertexPCT) == 24, "VertexPCT is 24 bytes");
