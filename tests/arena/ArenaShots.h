#pragma once
// The arenas' shots for the contact sheet: kept as arena-shots/arenas/<name>.png in the
// build folder, read back for the comparisons.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/gfx/ImageFile.h"
#include "platform/gfx/TextureImage.h"
#include "support/Screenshot.h"

namespace ArenaShots {

inline std::filesystem::path PathOf(const std::string& name)
{
    return std::filesystem::path(TORVANE_SHOT_DIR) / "arenas" / (name + ".png");
}

inline bool Save(const platform::gfx::Image& image, const std::string& name)
{
    return SaveScreenshot(image, PathOf(name));
}

// A picture file (PNG, TGA) as an image; empty when it cannot be read.
inline platform::gfx::Image Load(const std::filesystem::path& path)
{
    platform::gfx::Image image;
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    platform::gfx::TextureImage decoded;
    if (bytes.empty() || !platform::gfx::DecodeTextureImage(bytes.data(), bytes.size(), decoded) ||
        decoded.data.empty() || decoded.info.width == 0 || decoded.info.height == 0)
        return image;
    // Three or four bytes a pixel, blue first.
    const std::vector<uint8_t>& pixels = decoded.data[0];
    const std::size_t count = static_cast<std::size_t>(decoded.info.width) * decoded.info.height;
    const std::size_t step = pixels.size() / count;
    if (step < 3)
        return image;
    image.width = decoded.info.width;
    image.height = decoded.info.height;
    image.bgra.resize(count * 4);
    for (std::size_t i = 0; i < count; ++i) {
        std::copy(&pixels[i * step], &pixels[i * step] + 3, &image.bgra[i * 4]);
        image.bgra[i * 4 + 3] = 255;
    }
    return image;
}

} // namespace ArenaShots
