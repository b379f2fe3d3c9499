#pragma once
// Facts about formats and conversion of pixel rows to and from 32-bit BGRA
// (the byte order of A8R8G8B8 in memory).
#include <cstdint>

#include "platform/gfx/GfxTypes.h"

namespace platform::gfx {

const char* FormatName(Format format);
// Bytes per pixel of an uncompressed format; 0 for block-compressed and unknown ones.
uint32_t FormatBytesPerPixel(Format format);
bool IsCompressedFormat(Format format);
bool IsDepthFormat(Format format);
bool FormatHasStencil(Format format);
bool FormatHasAlpha(Format format);
// Colour formats the devices can convert to and from BGRA (every uncompressed colour
// format of the list; V8U8 travels as red and green biased by 128).
bool IsConvertibleColorFormat(Format format);

// Bytes of one row of `width` pixels (a row of 4x4 blocks for compressed formats) and
// rows of the level (block rows for compressed formats).
uint32_t FormatRowBytes(Format format, uint32_t width);
uint32_t FormatRowCount(Format format, uint32_t height);

// One row of `width` pixels to BGRA and back. Channels a format lacks read as 0 for
// colour and 255 for alpha (L8 gives grey, A8 black with alpha). Writing drops what the
// target cannot hold. False for formats that cannot be converted.
bool ConvertRowToBgra(Format format, const uint8_t* src, uint8_t* bgra, uint32_t width);
bool ConvertRowFromBgra(Format format, const uint8_t* bgra, uint8_t* dst, uint32_t width);

} // namespace platform::gfx
