#pragma once
// The picture files behind DecodeTextureImage: the size check every TGA, BMP, DIB, PNG
// and JPEG file passes before it is decoded, and the PNG and JPEG decoders.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/gfx/TextureImage.h"

namespace platform::gfx {

// The size the file declares against kMaxImageEdge and against the bytes present: the
// least a file of that size can hold (every pixel of an uncompressed file, a run per 128
// pixels, deflate's best ratio, one bit per JPEG block). DIB files come wrapped as BMP.
// False with the reason in `error`.
bool CheckPictureSize(ImageFileFormat kind, const uint8_t* bytes, size_t size, std::string& error);

// Pixels B, G, R, A in rows top-down; alpha 255 where the file has none.
struct DecodedPicture {
    uint32_t width = 0, height = 0;
    bool alpha = false;
    std::vector<uint8_t> bgra;
};

// Whole files only: a cut, damaged or inconsistent file is refused (false, the reason in
// `error`).
bool DecodePngPicture(const uint8_t* bytes, size_t size, DecodedPicture& out, std::string& error);
bool DecodeJpegPicture(const uint8_t* bytes, size_t size, DecodedPicture& out, std::string& error);

} // namespace platform::gfx
