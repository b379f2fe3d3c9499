#pragma once
// The texture helpers the engine calls around the device: textures and cube textures
// made from image files in memory, pixels loaded into surfaces with format conversion
// and scaling, mip chains built by filtering, and textures filled from a function.
// They work through the device interface only, so both devices serve.
#include <cstddef>
#include <cstdint>
#include <functional>

#include "platform/gfx/Device.h"
#include "platform/gfx/TextureImage.h"
#include "platform/gfx/TextureRequirements.h"

namespace platform::gfx {

// Filters for loading and mip building; kDefaultValue (or 0) picks the default (box).
constexpr uint32_t kFilterNone = 1;
constexpr uint32_t kFilterPoint = 2;
constexpr uint32_t kFilterLinear = 3;
constexpr uint32_t kFilterTriangle = 4;
constexpr uint32_t kFilterBox = 5;
constexpr uint32_t kFilterMask = 0xFFFF; // higher bits (mirroring, dithering) are accepted and ignored

// Pixels from memory into a rectangle of a surface (null: all of it). The source rows
// hold `srcFormat` pixels `srcPitch` bytes apart; `srcRect` picks the part to copy. A
// size difference is bridged by the filter. Pixels equal to `colorKey` (as ARGB, when
// it is not 0) become transparent black.
Result LoadSurfaceFromMemory(Surface* dest, const Rect* destRect, const void* src, Format srcFormat,
    uint32_t srcPitch, const Rect& srcRect, uint32_t filter, uint32_t colorKey);
// The same from another surface (null rects: whole surfaces).
Result LoadSurfaceFromSurface(Surface* dest, const Rect* destRect, Surface* src, const Rect* srcRect,
    uint32_t filter, uint32_t colorKey);

// Rebuilds the levels below `sourceLevel` of a 2D or cube texture from it.
Result FilterTexture(BaseTexture* texture, uint32_t sourceLevel, uint32_t filter);

// Writes every texel of every level with the colour the function gives for the texel's
// centre (coordinates 0..1) and the texel's size in those coordinates.
using TextureFill = std::function<ColorValue(Vector2 texCoord, Vector2 texelSize)>;
Result FillTexture(Texture* texture, const TextureFill& fill);

// A texture after the requirements check (sizes, levels and format adjusted).
Result CreateTextureChecked(Device& device, uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
    Format format, Pool pool, Ref<Texture>& out);

// Textures from image files in memory (DDS, TGA, BMP, PNG, JPEG, DIB). Sizes, levels
// and format take kDefaultValue (or 0) for "as the file says" (levels: a full chain);
// `info` (may be null) receives what the file held.
Result CreateTextureFromFileInMemory(Device& device, const void* bytes, size_t size, Ref<Texture>& out);
Result CreateTextureFromFileInMemoryEx(Device& device, const void* bytes, size_t size, uint32_t width,
    uint32_t height, uint32_t mipLevels, uint32_t usage, Format format, Pool pool, uint32_t filter,
    uint32_t mipFilter, uint32_t colorKey, ImageInfo* info, Ref<Texture>& out);
// Only a cube-map file makes a cube texture; anything else is refused.
Result CreateCubeTextureFromFileInMemoryEx(Device& device, const void* bytes, size_t size, uint32_t edge,
    uint32_t mipLevels, uint32_t usage, Format format, Pool pool, uint32_t filter, uint32_t mipFilter,
    uint32_t colorKey, ImageInfo* info, Ref<CubeTexture>& out);

Result GetImageInfoFromFileInMemory(const void* bytes, size_t size, ImageInfo& out);

} // namespace platform::gfx
