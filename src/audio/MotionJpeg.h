#pragma once
// Frames of motion-JPEG films: JPEG pictures that often leave out their Huffman tables
// and rely on the standard ones.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/gfx/ImageFile.h"

// True when the JPEG data reaches its first scan without defining a Huffman table.
bool JpegLacksHuffmanTables(const uint8_t* data, size_t size);

// The data with the standard Huffman tables put in front of its first scan when it has
// none of its own; otherwise an unchanged copy.
std::vector<uint8_t> WithStandardHuffmanTables(const uint8_t* data, size_t size);

// Decodes one JPEG picture into top-down B, G, R, A rows. Only sequential Huffman-coded
// pictures whose segments and tables hold together reach the decoder; false for every
// other picture and when decoding fails.
bool DecodeJpeg(const uint8_t* data, size_t size, platform::gfx::Image& out);
