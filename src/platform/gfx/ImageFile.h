#pragma once
// Pictures out of the device: reading a surface back and writing it as a TGA or PNG file.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/gfx/Device.h"

namespace platform::gfx {

// 32-bit pixels, bytes B, G, R, A; rows top-down without gaps.
struct Image {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> bgra;

    const uint8_t* Pixel(uint32_t x, uint32_t y) const { return &bgra[(static_cast<size_t>(y) * width + x) * 4]; }
    // The pixel as packed ARGB.
    uint32_t Argb(uint32_t x, uint32_t y) const;
};

// Copies a surface (the back buffer, a render target, an image surface) through an
// image surface, the way the engine captures frames.
Result ReadSurface(Device& device, Surface* surface, Image& out);
Result CaptureBackBuffer(Device& device, Image& out);

// Uncompressed 24-bit TGA (alpha dropped). False when the file cannot be written.
bool WriteTga24(const std::string& path, const Image& image);
// 24-bit PNG (alpha dropped). False when the file cannot be written.
bool WritePng24(const std::string& path, const Image& image);

} // namespace platform::gfx
