#pragma once
// The console's glyph sheet: the 256 characters of code page 1252 in a 16 x 16 grid,
// rasterised on the CPU from a TrueType or OpenType font held in memory.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/gfx/ImageFile.h"

namespace platform::font {

// The font used when the game names none, or the one it names cannot be used.
inline constexpr const char* kFallbackFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf";

// Pixel rectangle of one grid cell; right and bottom are exclusive.
struct CellRect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};

// The cell of character `code` (row code / 16, column code % 16) in a width x height
// raster: left = (W * 64 * column) >> 10, right = (W * (64 * column + 63)) >> 10, the
// same for rows with H. At 512 a cell is 32 pixels and the rectangle its first 31.
CellRect GlyphCell(uint32_t code, uint32_t width, uint32_t height);

// The Unicode character of a code-page 1252 byte; 0 for the five bytes the code page
// leaves undefined.
uint32_t Cp1252ToUnicode(uint8_t code);

struct FontRequest {
    int32_t height = 32; // line height (ascent + descent) in pixels
    int32_t width = 19;  // average character width in pixels; 0 or less keeps the face's own
    bool bold = true;    // a face that is not bold itself is thickened
};

// Renders every character into its cell of a width x height sheet: centred on its advance,
// the bottom of its line on the bottom of the cell, clipped to the cell. Pixels are white
// with the coverage in every channel (B = G = R = A), transparent black elsewhere.
// Control codes and characters the face lacks stay blank. False, with the reason in
// `error`, when the bytes hold no usable scalable face or the request has no height.
bool RenderGlyphSheet(const uint8_t* fontData, std::size_t fontSize, const FontRequest& request, uint32_t width,
                      uint32_t height, gfx::Image& out, std::string& error);

// Reads a whole font file from the disk; false when it cannot be read or is larger than
// 64 MiB.
bool ReadFontFile(const std::string& path, std::vector<uint8_t>& out);

} // namespace platform::font
