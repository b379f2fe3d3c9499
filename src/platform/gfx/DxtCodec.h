#pragma once
// Block-compressed pixels (DXT1, DXT3, DXT5) decoded to 32-bit BGRA.
#include <cstdint>

#include "platform/gfx/GfxTypes.h"

namespace platform::gfx {

// Bytes of one 4x4 block: 8 for DXT1, 16 for DXT3 and DXT5; 0 for other formats.
uint32_t DxtBlockBytes(Format format);

// Decodes one block into 16 BGRA pixels, row by row. False for a format that is not
// block-compressed.
bool DecodeDxtBlock(Format format, const uint8_t* block, uint8_t bgra[64]);

// Decodes a level of `width` x `height` pixels whose block rows lie `pitch` bytes apart
// into BGRA rows `outPitch` bytes apart. Blocks past the edge are clipped.
bool DecodeDxtLevel(Format format, const uint8_t* blocks, uint32_t pitch, uint32_t width, uint32_t height,
    uint8_t* bgra, uint32_t outPitch);

} // namespace platform::gfx
