#pragma once
// A test's picture kept for a look: written as PNG, or as TGA where the name ends so,
// with the missing folders made first.
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/gfx/ImageFile.h"

// False when the file cannot be written.
inline bool SaveScreenshot(const platform::gfx::Image& image, const std::filesystem::path& path)
{
    std::error_code ignored;
    std::filesystem::create_directories(path.parent_path(), ignored);
    if (path.extension() == ".tga")
        return platform::gfx::WriteTga24(path.string(), image);
    return platform::gfx::WritePng24(path.string(), image);
}
