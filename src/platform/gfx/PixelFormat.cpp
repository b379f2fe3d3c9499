/*
 * Describes pixel formats (name, size, depth, stencil, alpha, block compression) and converts rows
 * of pixels between them. Conversion goes through one common layout of four bytes, B, G, R, A:
 * ConvertRowToBgra unpacks a source row and ConvertRowFromBgra packs it into the target format, so
 * no pair of formats needs code of its own. Nothing here keeps state. The answers come from
 * separate per-format lists, so a new format has to be entered in every list that concerns it.
 */
#include "platform/gfx/PixelFormat.h"

#include <cstring>

namespace platform::gfx {

// The result is a string literal, so it needs no freeing and is not null even for a value outside
// the list.
const char* FormatName(Format format)
{
    switch (format) {
    case Format::Unknown: return "Unknown";
    case Format::R8G8B8: return "R8G8B8";
    case Format::A8R8G8B8: return "A8R8G8B8";
    case Format::X8R8G8B8: return "X8R8G8B8";
    case Format::R5G6B5: return "R5G6B5";
    case Format::X1R5G5B5: return "X1R5G5B5";
    case Format::A1R5G5B5: return "A1R5G5B5";
    case Format::A4R4G4B4: return "A4R4G4B4";
    case Format::X4R4G4B4: return "X4R4G4B4";
    case Format::A8: return "A8";
    case Format::L8: return "L8";
    case Format::A8L8: return "A8L8";
    case Format::V8U8: return "V8U8";
    case Format::DXT1: return "DXT1";
    case Format::DXT3: return "DXT3";
    case Format::DXT5: return "DXT5";
    case Format::D16: return "D16";
    case Format::D15S1: return "D15S1";
    case Format::D24S8: return "D24S8";
    case Format::D24X8: return "D24X8";
    case Format::D24X4S4: return "D24X4S4";
    case Format::D32: return "D32";
    case Format::Index16: return "Index16";
    case Format::Index32: return "Index32";
    case Format::VertexData: return "VertexData";
    default: return "Format?";
    }
}

// 0 means that no whole number of bytes per pixel applies, as for the DXT formats, Unknown and
// VertexData; check for it before dividing by the result.
uint32_t FormatBytesPerPixel(Format format)
{
    switch (format) {
    case Format::A8R8G8B8:
    case Format::X8R8G8B8:
    case Format::D24S8:
    case Format::D24X8:
    case Format::D24X4S4:
    case Format::D32:
    case Format::Index32: return 4;
    case Format::R8G8B8: return 3;
    case Format::R5G6B5:
    case Format::X1R5G5B5:
    case Format::A1R5G5B5:
    case Format::A4R4G4B4:
    case Format::X4R4G4B4:
    case Format::A8L8:
    case Format::V8U8:
    case Format::D16:
    case Format::D15S1:
    case Format::Index16: return 2;
    case Format::A8:
    case Format::L8: return 1;
    default: return 0;
    }
}

// FormatRowBytes and FormatRowCount rely on this to switch from pixels to 4 x 4 blocks.
bool IsCompressedFormat(Format format)
{
    return format == Format::DXT1 || format == Format::DXT3 || format == Format::DXT5;
}

bool IsDepthFormat(Format format)
{
    switch (format) {
    case Format::D16:
    case Format::D15S1:
    case Format::D24S8:
    case Format::D24X8:
    case Format::D24X4S4:
    case Format::D32: return true;
    default: return false;
    }
}

// Each format here is also in IsDepthFormat; keep it so when adding one.
bool FormatHasStencil(Format format)
{
    return format == Format::D15S1 || format == Format::D24S8 || format == Format::D24X4S4;
}

// The X formats answer false because their fourth channel carries no meaning. DXT1 also answers
// false, although its blocks can encode one-bit transparency.
bool FormatHasAlpha(Format format)
{
    switch (format) {
    case Format::A8R8G8B8:
    case Format::A1R5G5B5:
    case Format::A4R4G4B4:
    case Format::A8:
    case Format::A8L8:
    case Format::DXT3:
    case Format::DXT5: return true;
    default: return false;
    }
}

// Exactly the formats both row converters below accept; the three lists must change together.
bool IsConvertibleColorFormat(Format format)
{
    switch (format) {
    case Format::R8G8B8:
    case Format::A8R8G8B8:
    case Format::X8R8G8B8:
    case Format::R5G6B5:
    case Format::X1R5G5B5:
    case Format::A1R5G5B5:
    case Format::A4R4G4B4:
    case Format::X4R4G4B4:
    case Format::A8:
    case Format::L8:
    case Format::A8L8:
    case Format::V8U8: return true;
    default: return false;
    }
}

// Bytes of one tightly packed row, without pitch padding; for DXT formats that is one row of
// blocks. A partial block counts whole: 10 pixels take 3 blocks, 24 bytes in DXT1 and 48 in DXT3
// or DXT5, against 20 bytes in R5G6B5.
uint32_t FormatRowBytes(Format format, uint32_t width)
{
    if (IsCompressedFormat(format)) {
        uint32_t blocks = (width + 3) / 4;
        return blocks * (format == Format::DXT1 ? 8 : 16);
    }
    return width * FormatBytesPerPixel(format);
}

// Pairs with FormatRowBytes: the product of the two is the size of a tightly packed image. A DXT
// height of 10 gives 3 rows.
uint32_t FormatRowCount(Format format, uint32_t height)
{
    return IsCompressedFormat(format) ? (height + 3) / 4 : height;
}

namespace {

// The Expand helpers repeat the top bits in the low ones so that the full range is reached: 31
// becomes 248 | 7 = 255, where a plain shift would stop at 248. The input must already be masked
// to its width.
inline uint8_t Expand5(uint32_t v) { return static_cast<uint8_t>((v << 3) | (v >> 2)); }
inline uint8_t Expand6(uint32_t v) { return static_cast<uint8_t>((v << 2) | (v >> 4)); }
inline uint8_t Expand4(uint32_t v) { return static_cast<uint8_t>((v << 4) | v); }
// Built from single bytes, so the row needs no alignment and the byte order does not depend on the
// host.
inline uint16_t Load16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline void Store16(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
// The weights add up to 256, so a grey of 200 gives (51200 + 128) >> 8 = 200, and white stays at
// 255 without overflow. Pure red gives 77.
inline uint8_t Luminance(const uint8_t* bgra)
{
    // Rec. 601 weights in fixed point; grey stays grey.
    return static_cast<uint8_t>((bgra[2] * 77u + bgra[1] * 150u + bgra[0] * 29u + 128u) >> 8);
}

} // namespace

// `bgra` must hold 4 x width bytes and must not overlap `src`. A format without a conversion
// returns false with nothing written; a width of 0 succeeds for the others.
bool ConvertRowToBgra(Format format, const uint8_t* src, uint8_t* bgra, uint32_t width)
{
    switch (format) {
    case Format::A8R8G8B8:
        // The memory order is already B, G, R, A. The width is widened first so that the byte
        // count is not formed in 32 bits.
        std::memcpy(bgra, src, static_cast<size_t>(width) * 4);
        return true;
    case Format::X8R8G8B8:
        for (uint32_t i = 0; i < width; ++i, src += 4, bgra += 4) {
            bgra[0] = src[0];
            bgra[1] = src[1];
            bgra[2] = src[2];
            // The source's unused byte may hold anything, so it is replaced by opaque alpha.
            bgra[3] = 255;
        }
        return true;
    case Format::R8G8B8:
        for (uint32_t i = 0; i < width; ++i, src += 3, bgra += 4) {
            bgra[0] = src[0];
            bgra[1] = src[1];
            bgra[2] = src[2];
            bgra[3] = 255;
        }
        return true;
    case Format::R5G6B5:
        for (uint32_t i = 0; i < width; ++i, src += 2, bgra += 4) {
            uint32_t v = Load16(src);
            bgra[0] = Expand5(v & 31);
            bgra[1] = Expand6((v >> 5) & 63);
            // Red needs no mask, since Load16 leaves nothing above bit 15: 0xF800 gives 31,
            // expanded to 255.
            bgra[2] = Expand5(v >> 11);
            bgra[3] = 255;
        }
        return true;
    case Format::X1R5G5B5:
    case Format::A1R5G5B5:
        for (uint32_t i = 0; i < width; ++i, src += 2, bgra += 4) {
            uint32_t v = Load16(src);
            bgra[0] = Expand5(v & 31);
            bgra[1] = Expand5((v >> 5) & 31);
            bgra[2] = Expand5((v >> 10) & 31);
            // One bit of alpha becomes 0 or 255; for X1R5G5B5 the top bit is ignored.
            bgra[3] = (format == Format::X1R5G5B5 || (v & 0x8000)) ? 255 : 0;
        }
        return true;
    case Format::A4R4G4B4:
    case Format::X4R4G4B4:
        for (uint32_t i = 0; i < width; ++i, src += 2, bgra += 4) {
            uint32_t v = Load16(src);
            bgra[0] = Expand4(v & 15);
            bgra[1] = Expand4((v >> 4) & 15);
            bgra[2] = Expand4((v >> 8) & 15);
            bgra[3] = format == Format::X4R4G4B4 ? 255 : Expand4(v >> 12);
        }
        return true;
    case Format::A8:
        for (uint32_t i = 0; i < width; ++i, ++src, bgra += 4) {
            // There is no colour to recover, so the pixel is black and only alpha carries data.
            bgra[0] = bgra[1] = bgra[2] = 0;
            bgra[3] = src[0];
        }
        return true;
    case Format::L8:
        for (uint32_t i = 0; i < width; ++i, ++src, bgra += 4) {
            bgra[0] = bgra[1] = bgra[2] = src[0];
            bgra[3] = 255;
        }
        return true;
    case Format::A8L8:
        for (uint32_t i = 0; i < width; ++i, src += 2, bgra += 4) {
            bgra[0] = bgra[1] = bgra[2] = src[0];
            bgra[3] = src[1];
        }
        return true;
    case Format::V8U8:
        // Signed du, dv biased by 128 into red and green.
        for (uint32_t i = 0; i < width; ++i, src += 2, bgra += 4) {
            bgra[0] = 0;
            // Flipping the top bit adds 128 to the signed value: -128 becomes 0, 0 becomes 128 and
            // 127 becomes 255.
            bgra[1] = static_cast<uint8_t>(src[1] ^ 0x80);
            bgra[2] = static_cast<uint8_t>(src[0] ^ 0x80);
            bgra[3] = 255;
        }
        return true;
    default:
        return false;
    }
}

// Narrow channels keep the top bits and are cut, not rounded. A value widened by ConvertRowToBgra
// therefore comes back exactly: 5-bit 20 becomes 165, and 165 >> 3 is 20 again. An unsupported
// format returns false and leaves `dst` untouched.
bool ConvertRowFromBgra(Format format, const uint8_t* bgra, uint8_t* dst, uint32_t width)
{
    switch (format) {
    case Format::A8R8G8B8:
        std::memcpy(dst, bgra, static_cast<size_t>(width) * 4);
        return true;
    case Format::X8R8G8B8:
        for (uint32_t i = 0; i < width; ++i, dst += 4, bgra += 4) {
            dst[0] = bgra[0];
            dst[1] = bgra[1];
            dst[2] = bgra[2];
            // The incoming alpha is dropped and the spare byte filled, so the row stays opaque if
            // read as A8R8G8B8.
            dst[3] = 255;
        }
        return true;
    case Format::R8G8B8:
        for (uint32_t i = 0; i < width; ++i, dst += 3, bgra += 4) {
            dst[0] = bgra[0];
            dst[1] = bgra[1];
            dst[2] = bgra[2];
        }
        return true;
    case Format::R5G6B5:
        // Red 255, green 128, blue 0 pack to 0xF800 | 0x0400 = 0xFC00.
        for (uint32_t i = 0; i < width; ++i, dst += 2, bgra += 4)
            Store16(dst, ((bgra[2] >> 3u) << 11) | ((bgra[1] >> 2u) << 5) | (bgra[0] >> 3u));
        return true;
    case Format::X1R5G5B5:
    case Format::A1R5G5B5:
        for (uint32_t i = 0; i < width; ++i, dst += 2, bgra += 4) {
            // Alpha is cut at the middle: 127 clears the bit, 128 sets it. X1R5G5B5 sets it for
            // each pixel.
            uint32_t alpha = (format == Format::X1R5G5B5 || bgra[3] >= 128) ? 0x8000u : 0u;
            Store16(dst, alpha | ((bgra[2] >> 3u) << 10) | ((bgra[1] >> 3u) << 5) | (bgra[0] >> 3u));
        }
        return true;
    case Format::A4R4G4B4:
    case Format::X4R4G4B4:
        for (uint32_t i = 0; i < width; ++i, dst += 2, bgra += 4) {
            uint32_t alpha = format == Format::X4R4G4B4 ? 15u : (bgra[3] >> 4u);
            Store16(dst, (alpha << 12) | ((bgra[2] >> 4u) << 8) | ((bgra[1] >> 4u) << 4) | (bgra[0] >> 4u));
        }
        return true;
    case Format::A8:
        for (uint32_t i = 0; i < width; ++i, ++dst, bgra += 4)
            dst[0] = bgra[3];
        return true;
    case Format::L8:
        // Colour is reduced to brightness and alpha is lost; A8L8 below keeps alpha in its second
        // byte.
        for (uint32_t i = 0; i < width; ++i, ++dst, bgra += 4)
            dst[0] = Luminance(bgra);
        return true;
    case Format::A8L8:
        for (uint32_t i = 0; i < width; ++i, dst += 2, bgra += 4) {
            dst[0] = Luminance(bgra);
            dst[1] = bgra[3];
        }
        return true;
    case Format::V8U8:
        for (uint32_t i = 0; i < width; ++i, dst += 2, bgra += 4) {
            // The same flip undoes the bias, because applying it twice restores the byte. Blue and
            // alpha have no place in this format and are dropped.
            dst[0] = static_cast<uint8_t>(bgra[2] ^ 0x80);
            dst[1] = static_cast<uint8_t>(bgra[1] ^ 0x80);
        }
        return true;
    default:
        return false;
    }
}

} // namespace platform::gfx
