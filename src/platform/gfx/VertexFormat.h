#pragma once
// Flexible vertex-format codes: a bit set naming the parts of a vertex in their fixed
// order (position, blend weights, normal, point size, diffuse, specular, texture sets).
#include <cstdint>

namespace platform::gfx {

constexpr uint32_t kFvfPositionMask = 0x00E;
constexpr uint32_t kFvfXyz = 0x002;
constexpr uint32_t kFvfXyzRhw = 0x004; // already transformed: x, y in pixels, z 0..1, 1/w
constexpr uint32_t kFvfXyzB1 = 0x006;
constexpr uint32_t kFvfXyzB2 = 0x008;
constexpr uint32_t kFvfXyzB3 = 0x00A;
constexpr uint32_t kFvfXyzB4 = 0x00C;
constexpr uint32_t kFvfXyzB5 = 0x00E;
constexpr uint32_t kFvfNormal = 0x010;
constexpr uint32_t kFvfPointSize = 0x020;
constexpr uint32_t kFvfDiffuse = 0x040;
constexpr uint32_t kFvfSpecular = 0x080;
constexpr uint32_t kFvfTexCountMask = 0xF00;
constexpr uint32_t kFvfTexCountShift = 8;
constexpr uint32_t kFvfTex0 = 0x000;
constexpr uint32_t kFvfTex1 = 0x100;
constexpr uint32_t kFvfTex2 = 0x200;
constexpr uint32_t kFvfTex3 = 0x300;
constexpr uint32_t kFvfTex4 = 0x400;
constexpr uint32_t kFvfTex5 = 0x500;
constexpr uint32_t kFvfTex6 = 0x600;
constexpr uint32_t kFvfTex7 = 0x700;
constexpr uint32_t kFvfTex8 = 0x800;
// Bit 0 is never part of a format code: vertex-shader handles carry it.
constexpr uint32_t kFvfReserved0 = 0x001;

// Size (floats) of texture set `index`; two floats when not given.
constexpr uint32_t FvfTexCoordSize1(uint32_t index) { return 3u << (index * 2 + 16); }
constexpr uint32_t FvfTexCoordSize2(uint32_t /*index*/) { return 0u; }
constexpr uint32_t FvfTexCoordSize3(uint32_t index) { return 1u << (index * 2 + 16); }
constexpr uint32_t FvfTexCoordSize4(uint32_t index) { return 2u << (index * 2 + 16); }

// Where each part of a vertex of a format code sits. Offsets are bytes from the
// vertex's start; -1 marks a part the format lacks.
struct VertexLayout {
    bool valid = false;
    bool pretransformed = false; // position is x, y, z, 1/w in screen space
    uint32_t positionFloats = 0; // 3, or 4 when pretransformed
    uint32_t blendWeights = 0;
    int32_t normalOffset = -1;
    int32_t pointSizeOffset = -1;
    int32_t diffuseOffset = -1;
    int32_t specularOffset = -1;
    uint32_t texSets = 0;
    int32_t texOffset[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    uint32_t texFloats[8] = {};
    uint32_t size = 0; // bytes of one vertex
};

// False for codes with a reserved bit set, a texture count above 8 or no position.
VertexLayout DecodeVertexFormat(uint32_t fvf);
// Bytes of one vertex of the format, 0 for an invalid code.
uint32_t VertexFormatSize(uint32_t fvf);

} // namespace platform::gfx
