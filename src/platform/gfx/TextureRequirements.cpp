/*
 * Turns a texture request into one the device supports, in two steps: it picks the first usable
 * format from a list of substitutes, then fits size and level count to the device's capabilities.
 * The caller's values are read into locals and written back only at the end, so a failed call
 * leaves them unchanged.
 */
#include "platform/gfx/TextureRequirements.h"

#include <algorithm>
#include <vector>

#include "platform/gfx/MemoryResources.h"

namespace platform::gfx {
namespace {

// Formats to try for a requested one, nearest first.
std::vector<Format> Candidates(Format f)
{
    // The requested format heads its own list, so it wins whenever the device takes it. V8U8
    // stands alone because its signed offsets have no counterpart among the colour formats. The
    // default covers A8R8G8B8 itself, Unknown and formats not named here.
    switch (f) {
    case Format::X8R8G8B8: return {Format::X8R8G8B8, Format::A8R8G8B8, Format::R8G8B8, Format::R5G6B5, Format::X1R5G5B5};
    case Format::R8G8B8: return {Format::R8G8B8, Format::X8R8G8B8, Format::A8R8G8B8, Format::R5G6B5};
    case Format::R5G6B5: return {Format::R5G6B5, Format::X1R5G5B5, Format::X8R8G8B8, Format::A8R8G8B8};
    case Format::X1R5G5B5:
        return {Format::X1R5G5B5, Format::R5G6B5, Format::A1R5G5B5, Format::X8R8G8B8, Format::A8R8G8B8};
    case Format::A1R5G5B5: return {Format::A1R5G5B5, Format::A4R4G4B4, Format::A8R8G8B8};
    case Format::A4R4G4B4: return {Format::A4R4G4B4, Format::A8R8G8B8, Format::A1R5G5B5};
    case Format::X4R4G4B4: return {Format::X4R4G4B4, Format::X1R5G5B5, Format::R5G6B5, Format::X8R8G8B8};
    case Format::L8: return {Format::L8, Format::X8R8G8B8, Format::R5G6B5, Format::A8R8G8B8};
    case Format::A8: return {Format::A8, Format::A8L8, Format::A4R4G4B4, Format::A8R8G8B8};
    case Format::A8L8: return {Format::A8L8, Format::A8R8G8B8, Format::A4R4G4B4};
    case Format::V8U8: return {Format::V8U8};
    case Format::DXT1: return {Format::DXT1, Format::A8R8G8B8, Format::A1R5G5B5};
    case Format::DXT3: return {Format::DXT3, Format::A8R8G8B8, Format::A4R4G4B4};
    case Format::DXT5: return {Format::DXT5, Format::A8R8G8B8, Format::A4R4G4B4};
    default: return {Format::A8R8G8B8, Format::A4R4G4B4, Format::A1R5G5B5, Format::X8R8G8B8};
    }
}

uint32_t NextPow2(uint32_t v)
{
    // Gives 512 for 300, 256 for 256 and 1 for 0. The upper limit ends the loop for values above
    // 0x80000000; without it p would shift out to 0 and the loop would never end.
    uint32_t p = 1;
    while (p < v && p < 0x80000000u)
        p <<= 1;
    return p;
}

bool IsDefault(uint32_t v) { return v == 0 || v == kDefaultValue; }

} // namespace

Result CheckTextureRequirements(Device& device, uint32_t* width, uint32_t* height, uint32_t* levels, uint32_t usage,
    Format* format, Pool /*pool*/)
{
    Ref<System> system;
    Caps caps;
    CreationParams creation;
    DisplayMode mode;
    if (Failed(device.GetSystem(system)) || !system || Failed(device.GetDeviceCaps(caps)) ||
        Failed(device.GetCreationParameters(creation)) || Failed(device.GetDisplayMode(mode)))
        return kErrInvalidCall;

    Format wanted = format ? *format : Format::Unknown;
    Format chosen = Format::Unknown;
    // Order matters, since the search stops at the first format the device accepts for this usage
    // and display mode.
    for (Format f : Candidates(wanted)) {
        if (Succeeded(system->CheckDeviceFormat(creation.adapter, creation.deviceType, mode.format, usage,
                ResourceType::Texture, f))) {
            chosen = f;
            break;
        }
    }
    if (chosen == Format::Unknown)
        return kErrNotAvailable;

    uint32_t w = width && !IsDefault(*width) ? *width : 256;
    uint32_t h = height && !IsDefault(*height) ? *height : 256;
    uint32_t n = levels && !IsDefault(*levels) ? *levels : 0;
    // The conditional capability frees a texture from powers of two only when exactly one level
    // was asked for. A default count is 0 at this point, so it still rounds.
    bool pow2 = (caps.textureCaps & kTexCapsPow2) && !((caps.textureCaps & kTexCapsNonPow2Conditional) && n == 1);
    // The order is rounding, squaring, capping: on a device that needs both, 300 x 200 becomes 512
    // x 256, then 512 x 512.
    if (pow2) {
        w = NextPow2(w);
        h = NextPow2(h);
    }
    if (caps.textureCaps & kTexCapsSquareOnly)
        w = h = std::max(w, h);
    // A reported maximum of 0 is taken as no limit; capping to it would leave an empty texture.
    if (caps.maxTextureWidth)
        w = std::min(w, caps.maxTextureWidth);
    if (caps.maxTextureHeight)
        h = std::min(h, caps.maxTextureHeight);
    // Counted from the final size, because rounding and capping change the length of the chain:
    // 512 x 256 has 10 levels.
    uint32_t full = FullMipCount(w, h);
    if (!(caps.textureCaps & kTexCapsMipMap))
        n = 1;
    else if (n == 0 || n > full)
        n = full;

    if (width)
        *width = w;
    if (height)
        *height = h;
    if (levels)
        *levels = n;
    if (format)
        *format = chosen;
    return kOk;
}

} // namespace platform::gfx
