/*
 * Expands block-compressed texture levels into plain BGRA bytes on the CPU. DecodeDxtLevel walks
 * the blocks of a level, has DecodeDxtBlock expand each one into a 64-byte scratch array, and
 * copies out the part that lies inside the level. DecodeColors writes all four bytes of every
 * pixel, so for DXT3 and DXT5 the alpha must be written after it. Nothing is kept between calls.
 */
#include "platform/gfx/DxtCodec.h"

#include <cstring>

namespace platform::gfx {
namespace {

inline uint32_t Load16(const uint8_t* p) { return static_cast<uint32_t>(p[0] | (p[1] << 8)); }

void Expand565(uint32_t v, uint32_t out[3])
{
    // The top bits are repeated in the low ones so that full intensity stays full: 31 becomes 248
    // | 7 = 255, and for green 63 becomes 252 | 3 = 255.
    uint32_t r = (v >> 11) & 31, g = (v >> 5) & 63, b = v & 31;
    out[0] = (b << 3) | (b >> 2);
    out[1] = (g << 2) | (g >> 4);
    out[2] = (r << 3) | (r >> 2);
}

// The colour half shared by all three formats. DXT1 blocks whose first colour is not
// above the second have three colours and transparent black.
void DecodeColors(const uint8_t* block, bool dxt1, uint8_t bgra[64])
{
    uint32_t c0 = Load16(block), c1 = Load16(block + 2);
    uint32_t palette[4][4];
    uint32_t a[3], b[3];
    Expand565(c0, a);
    Expand565(c1, b);
    for (int i = 0; i < 3; ++i) {
        palette[0][i] = a[i];
        palette[1][i] = b[i];
    }
    palette[0][3] = palette[1][3] = 255;
    // DXT3 and DXT5 carry alpha separately, so they take the four-colour palette whatever the
    // order of the two endpoints.
    if (!dxt1 || c0 > c1) {
        for (int i = 0; i < 3; ++i) {
            palette[2][i] = (2 * a[i] + b[i]) / 3;
            palette[3][i] = (a[i] + 2 * b[i]) / 3;
        }
        palette[2][3] = palette[3][3] = 255;
    } else {
        for (int i = 0; i < 3; ++i) {
            palette[2][i] = (a[i] + b[i]) / 2;
            palette[3][i] = 0;
        }
        palette[2][3] = 255;
        palette[3][3] = 0;
    }
    uint32_t bits = static_cast<uint32_t>(block[4]) | (static_cast<uint32_t>(block[5]) << 8) |
                    (static_cast<uint32_t>(block[6]) << 16) | (static_cast<uint32_t>(block[7]) << 24);
    for (int p = 0; p < 16; ++p) {
        // Pixel 0 owns the lowest two bits; pixel 5 reads bits 10 and 11.
        const uint32_t* c = palette[(bits >> (2 * p)) & 3];
        for (int i = 0; i < 4; ++i)
            bgra[p * 4 + i] = static_cast<uint8_t>(c[i]);
    }
}

} // namespace

uint32_t DxtBlockBytes(Format format)
{
    switch (format) {
    case Format::DXT1: return 8;
    case Format::DXT3:
    case Format::DXT5: return 16;
    default: return 0;
    }
}

bool DecodeDxtBlock(Format format, const uint8_t* block, uint8_t bgra[64])
{
    switch (format) {
    case Format::DXT1:
        DecodeColors(block, true, bgra);
        return true;
    case Format::DXT3:
        DecodeColors(block + 8, false, bgra);
        for (int p = 0; p < 16; ++p) {
            // Even pixels take the low nibble. Multiplying by 17 spreads 0..15 over 0..255, so 8
            // gives 136.
            uint32_t nibble = (block[p / 2] >> ((p & 1) * 4)) & 15;
            bgra[p * 4 + 3] = static_cast<uint8_t>(nibble * 17);
        }
        return true;
    case Format::DXT5: {
        DecodeColors(block + 8, false, bgra);
        uint32_t a0 = block[0], a1 = block[1];
        uint32_t alpha[8] = {a0, a1};
        // The endpoint order selects the palette: six steps between the endpoints, or four steps
        // plus exact 0 and 255. With 255 and 0, alpha[2] is 6 * 255 / 7 = 218.
        if (a0 > a1) {
            for (uint32_t i = 1; i < 7; ++i)
                alpha[i + 1] = ((7 - i) * a0 + i * a1) / 7;
        } else {
            for (uint32_t i = 1; i < 5; ++i)
                alpha[i + 1] = ((5 - i) * a0 + i * a1) / 5;
            alpha[6] = 0;
            alpha[7] = 255;
        }
        // The 3-bit indices cross byte borders (pixel 5 uses bits 15 to 17), so all 48 bits are
        // gathered first.
        uint64_t bits = 0;
        for (int i = 0; i < 6; ++i)
            bits |= static_cast<uint64_t>(block[2 + i]) << (8 * i);
        for (int p = 0; p < 16; ++p)
            bgra[p * 4 + 3] = static_cast<uint8_t>(alpha[(bits >> (3 * p)) & 7]);
        return true;
    }
    default: return false;
    }
}

bool DecodeDxtLevel(Format format, const uint8_t* blocks, uint32_t pitch, uint32_t width, uint32_t height,
    uint8_t* bgra, uint32_t outPitch)
{
    uint32_t blockBytes = DxtBlockBytes(format);
    if (!blockBytes)
        return false;
    uint8_t pixels[64];
    for (uint32_t by = 0; by * 4 < height; ++by)
        for (uint32_t bx = 0; bx * 4 < width; ++bx) {
            DecodeDxtBlock(format, blocks + static_cast<size_t>(by) * pitch + static_cast<size_t>(bx) * blockBytes, pixels);
            for (uint32_t y = 0; y < 4 && by * 4 + y < height; ++y) {
                // A level 6 pixels wide has two block columns, and the second copies only 2 pixels
                // per row.
                uint32_t w = width - bx * 4 < 4 ? width - bx * 4 : 4;
                std::memcpy(bgra + static_cast<size_t>(by * 4 + y) * outPitch + static_cast<size_t>(bx) * 16,
                    pixels + y * 16, static_cast<size_t>(w) * 4);
            }
        }
    return true;
}

} // namespace platform::gfx
