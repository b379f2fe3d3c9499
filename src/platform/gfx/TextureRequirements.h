#pragma once
// What the device accepts for a texture: size, levels and format adjusted the way the
// engine's texture-creation helpers expect.
#include <cstdint>

#include "platform/gfx/Device.h"

namespace platform::gfx {

// "Use the default" for the sizes and counts below (as is 0).
constexpr uint32_t kDefaultValue = 0xFFFFFFFFu;

// Adjusts the request in place: a default size becomes 256; sizes round up to powers of
// two where the device needs them, become square where it needs that, and are capped at
// its maximum; a default or too large level count becomes the full chain (one level
// without mipmap support); an unusable format becomes the nearest usable one (Unknown
// asks for A8R8G8B8 first). Any pointer may be null. kErrNotAvailable when no format
// will do.
Result CheckTextureRequirements(Device& device, uint32_t* width, uint32_t* height, uint32_t* levels, uint32_t usage,
    Format* format, Pool pool);

} // namespace platform::gfx
