#pragma once
// Image files made in memory for the texture tests: DDS files of any layout, DXT blocks
// of known colours, and pictures written through stb_image_write.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace gfxfixture {

struct DdsFormat {
    uint32_t flags = 0x40; // RGB
    uint32_t fourCC = 0;
    uint32_t bits = 32;
    uint32_t r = 0xFF0000, g = 0xFF00, b = 0xFF, a = 0xFF000000;
};

inline DdsFormat DdsArgb() { return {0x41, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000}; }
inline DdsFormat DdsFourCC(const char* code)
{
    DdsFormat f{0x4, 0, 0, 0, 0, 0, 0};
    std::memcpy(&f.fourCC, code, 4);
    return f;
}

inline void Put32(std::vector<uint8_t>& bytes, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A DDS file: header, then the payload as given (faces one after another, each with
// its mip chain).
inline std::vector<uint8_t> MakeDds(uint32_t width, uint32_t height, uint32_t mips, const DdsFormat& format,
    bool cube, const std::vector<uint8_t>& payload)
{
    std::vector<uint8_t> bytes(128, 0);
    std::memcpy(bytes.data(), "DDS ", 4);
    Put32(bytes, 4, 124);
    Put32(bytes, 8, 0x1007 | (mips > 1 ? 0x20000u : 0u));
    Put32(bytes, 12, height);
    Put32(bytes, 16, width);
    Put32(bytes, 28, mips);
    Put32(bytes, 76, 32);
    Put32(bytes, 80, format.flags);
    Put32(bytes, 84, format.fourCC);
    Put32(bytes, 88, format.bits);
    Put32(bytes, 92, format.r);
    Put32(bytes, 96, format.g);
    Put32(bytes, 100, format.b);
    Put32(bytes, 104, format.a);
    Put32(bytes, 108, 0x1000 | (mips > 1 ? 0x400008u : 0u) | (cube ? 0x8u : 0u));
    Put32(bytes, 112, cube ? 0xFE00u : 0u);
    bytes.resize(128 + payload.size());
    if (!payload.empty())
        std::memcpy(bytes.data() + 128, payload.data(), payload.size());
    return bytes;
}

// A DXT1 block of two 5:6:5 colours and 2-bit indices, row by row (pixel 0 in the low bits).
inline void Dxt1Block(std::vector<uint8_t>& out, uint16_t c0, uint16_t c1, uint32_t indices)
{
    const uint8_t b[8] = {static_cast<uint8_t>(c0), static_cast<uint8_t>(c0 >> 8), static_cast<uint8_t>(c1),
        static_cast<uint8_t>(c1 >> 8), static_cast<uint8_t>(indices), static_cast<uint8_t>(indices >> 8),
        static_cast<uint8_t>(indices >> 16), static_cast<uint8_t>(indices >> 24)};
    out.insert(out.end(), b, b + 8);
}

// A DXT5 block: two alpha end points with 3-bit indices (48 bits), then a colour block.
inline void Dxt5Block(std::vector<uint8_t>& out, uint8_t a0, uint8_t a1, uint64_t alphaIndices, uint16_t c0,
    uint16_t c1, uint32_t indices)
{
    out.push_back(a0);
    out.push_back(a1);
    for (int i = 0; i < 6; ++i)
        out.push_back(static_cast<uint8_t>(alphaIndices >> (8 * i)));
    Dxt1Block(out, c0, c1, indices);
}

} // namespace gfxfixture
