#pragma once
// Image files in memory as texture pixels: our own reader for DDS (uncompressed formats,
// DXT1/3/5, cube maps, mip chains), libpng for PNG, libjpeg for JPEG, and stb_image for
// TGA and BMP, with DIB files given the header it expects. Every size and count in a
// file is checked against the bytes present before anything is decoded; a bad file is
// refused with a line on the debug output, never read past its end.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/gfx/GfxTypes.h"

namespace platform::gfx {

enum class ImageFileFormat : uint32_t { Bmp, Jpg, Tga, Png, Dds, Ppm, Dib };

// What a file holds, as the texture loaders report it.
struct ImageInfo {
    uint32_t width = 0, height = 0, depth = 1;
    uint32_t mipLevels = 1;
    Format format = Format::Unknown;
    ResourceType resourceType = ResourceType::Texture;
    ImageFileFormat imageFileFormat = ImageFileFormat::Bmp;
};

// Decoded pixels: one face (six for a cube map, in the order of CubeFace), each a chain
// of levels in `format`, rows top-down and tightly packed (FormatRowBytes apart).
struct TextureImage {
    ImageInfo info;
    Format format = Format::Unknown;
    uint32_t faces = 1;
    uint32_t levels = 1;
    std::vector<std::vector<uint8_t>> data; // face * levels + level

    bool IsCube() const { return faces == 6; }
    const std::vector<uint8_t>& Level(uint32_t face, uint32_t level) const { return data[face * levels + level]; }
    uint32_t LevelWidth(uint32_t level) const;
    uint32_t LevelHeight(uint32_t level) const;
};

// Largest edge accepted from a file.
constexpr uint32_t kMaxImageEdge = 8192;

// Decodes a whole file. False, with a reason in `error` when given, for anything that
// is not a complete image of a supported kind.
bool DecodeTextureImage(const void* bytes, size_t size, TextureImage& out, std::string* error = nullptr);
// What the file holds, from its header where that suffices.
bool ReadTextureImageInfo(const void* bytes, size_t size, ImageInfo& out, std::string* error = nullptr);

// The DDS reader alone (DecodeTextureImage picks it by the file's magic).
bool DecodeDds(const uint8_t* bytes, size_t size, TextureImage& out, std::string& error);

// What a walk over a JPEG file's marker segments found.
constexpr size_t kNoJpegScan = static_cast<size_t>(-1);
struct JpegSegments {
    size_t firstScan = kNoJpegScan; // offset of the first start-of-scan marker
    bool tablesBeforeScan = false;  // a Huffman table segment comes before it
    bool sequentialHuffman = true;  // every frame is sequential and Huffman coded
};
// Walks the segments and scans from the start of image. False when the data does not
// start an image or a segment runs past the data.
bool WalkJpegSegments(const uint8_t* data, size_t size, JpegSegments& out);

} // namespace platform::gfx
