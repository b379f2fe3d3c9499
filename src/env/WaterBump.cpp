/*
 * Turns height images into V8U8 textures of signed slope pairs and writes spectrum heights out as
 * grey images. BuildBumpFromHeightMap copies a texture's pixels out, has BumpFromHeights take
 * their differences and passes the pairs to CreateBumpTexture for upload. ProceduralBump makes
 * pairs for the same upload from two waves, with no height image. Pairs are packed tightly, two
 * bytes a texel, so row pitch matters only where a texture is locked.
 */
#include "env/WaterBump.h"

#include <cmath>
#include <cstring>

#include "core/FileRoutines.h"
#include "core/PathResolver.h"
#include "platform/gfx/TextureLoading.h"

namespace {

uint8_t HeightByte(const uint32_t* pixels, uint32_t width, uint32_t height, int64_t x, int64_t y)
{
    // Adding the size first keeps the remainder from going negative: with width 256, x = -1 gives
    // 255 and x = 256 gives 0.
    const auto wx = static_cast<uint32_t>((x + width) % width);
    const auto wy = static_cast<uint32_t>((y + height) % height);
    return static_cast<uint8_t>(pixels[wy * width + wx] & 0xFFu);
}

// The low 8 bits of a truncated value; out-of-range values give 0.
uint8_t LowByte(double value)
{
    // Written as a negated test so that NaN is caught too; converting such values to int64_t would
    // be undefined. In range, 300 gives 44 and -3.7 gives 253, the byte of -3.
    if (!(value > -9.0e18 && value < 9.0e18))
        return 0;
    return static_cast<uint8_t>(static_cast<int64_t>(std::trunc(value)) & 0xFF);
}

} // namespace

std::vector<uint8_t> BumpFromHeights(const uint32_t* pixels, uint32_t width, uint32_t height)
{
    std::vector<uint8_t> pairs(static_cast<std::size_t>(width) * height * 2);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            // Widening x before the subtraction makes 0 - 1 a true -1; in 32 unsigned bits it
            // would wrap to a huge number and, for widths that are not powers of two, pick the
            // wrong column. Heights 10 and 20 give 246, which reads as -10 in a signed texel.
            const uint8_t du = static_cast<uint8_t>(HeightByte(pixels, width, height, int64_t(x) - 1, y) -
                                                    HeightByte(pixels, width, height, int64_t(x) + 1, y));
            const uint8_t dv = static_cast<uint8_t>(HeightByte(pixels, width, height, x, int64_t(y) - 1) -
                                                    HeightByte(pixels, width, height, x, int64_t(y) + 1));
            pairs[(static_cast<std::size_t>(y) * width + x) * 2] = du;
            pairs[(static_cast<std::size_t>(y) * width + x) * 2 + 1] = dv;
        }
    }
    return pairs;
}

std::vector<uint8_t> ProceduralBump(uint32_t width, uint32_t height, float s1, float s2, float s3, float r1,
                                    float r2)
{
    std::vector<uint8_t> pairs(static_cast<std::size_t>(width) * height * 2);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            // u and v run from -0.5 to just under 0.5, which puts phase zero of both waves at the
            // centre.
            const float u = static_cast<float>(x) / static_cast<float>(width) - 0.5f;
            const float v = static_cast<float>(y) / static_cast<float>(height) - 0.5f;
            const float a1 = (u + v) * r1;
            const float a2 = r2 * (u * s3 - v);
            // Each wave is truncated on its own before the sum: 10.6 and 5.6 give 15, not 16. The
            // sum fits a signed byte while |s1| + |s2| stays within 127; beyond that LowByte wraps
            // it.
            const double du = std::trunc(s1 * std::cos(a1)) + std::trunc(s2 * std::cos(a2));
            const double dv = std::trunc(s1 * std::sin(a1)) + std::trunc(s2 * std::sin(a2));
            pairs[(static_cast<std::size_t>(y) * width + x) * 2] = LowByte(du);
            pairs[(static_cast<std::size_t>(y) * width + x) * 2 + 1] = LowByte(dv);
        }
    }
    return pairs;
}

gfx::Ref<gfx::Texture> CreateBumpTexture(gfx::Device* device, uint32_t width, uint32_t height,
                                         const std::vector<uint8_t>& pairs)
{
    gfx::Ref<gfx::Texture> texture;
    // The size check also guarantees that the row copies below stay inside `pairs`.
    if (!device || width == 0 || height == 0 || pairs.size() != static_cast<std::size_t>(width) * height * 2)
        return {};
    uint32_t w = width;
    uint32_t h = height;
    uint32_t levels = 1;
    gfx::Format format = gfx::Format::V8U8;
    // The check may adjust the values it is given, so it works on copies. Any change counts as a
    // refusal, because the pairs are laid out for exactly this size and format.
    if (gfx::Failed(gfx::CheckTextureRequirements(*device, &w, &h, &levels, 0, &format, gfx::Pool::Managed)) ||
        format != gfx::Format::V8U8 || w != width || h != height)
        return {};
    if (gfx::Failed(device->CreateTexture(width, height, 1, 0, gfx::Format::V8U8, gfx::Pool::Managed, texture)))
        return {};
    gfx::LockedRect locked;
    if (gfx::Failed(texture->LockRect(0, locked, nullptr, 0)) || !locked.bits)
        return {};
    // Copied row by row because the locked pitch can be wider than width * 2 bytes.
    for (uint32_t y = 0; y < height; ++y)
        std::memcpy(static_cast<uint8_t*>(locked.bits) + static_cast<std::size_t>(y) * locked.pitch,
                    pairs.data() + static_cast<std::size_t>(y) * width * 2, static_cast<std::size_t>(width) * 2);
    texture->UnlockRect(0);
    return texture;
}

gfx::Ref<gfx::Texture> BuildBumpFromHeightMap(gfx::Device* device, gfx::Texture* heights)
{
    if (!device || !heights)
        return {};
    gfx::SurfaceDesc desc;
    // Only these two formats are taken: BumpFromHeights needs four-byte pixels and reads the low
    // byte, which is blue in both.
    if (gfx::Failed(heights->GetLevelDesc(0, desc)) ||
        (desc.format != gfx::Format::A8R8G8B8 && desc.format != gfx::Format::X8R8G8B8) || desc.width == 0 ||
        desc.height == 0)
        return {};
    gfx::LockedRect locked;
    if (gfx::Failed(heights->LockRect(0, locked, nullptr, gfx::kLockReadOnly)) || !locked.bits)
        return {};
    // A tightly packed copy lets the source be unlocked before the new texture is made, and gives
    // BumpFromHeights rows without pitch.
    std::vector<uint32_t> pixels(static_cast<std::size_t>(desc.width) * desc.height);
    for (uint32_t y = 0; y < desc.height; ++y)
        std::memcpy(pixels.data() + static_cast<std::size_t>(y) * desc.width,
                    static_cast<const uint8_t*>(locked.bits) + static_cast<std::size_t>(y) * locked.pitch,
                    static_cast<std::size_t>(desc.width) * 4);
    heights->UnlockRect(0);
    return CreateBumpTexture(device, desc.width, desc.height, BumpFromHeights(pixels.data(), desc.width, desc.height));
}

bool WriteHeightFieldTga(const std::string& path, const COceanSpectrum& spectrum, float scale, float min)
{
    const uint32_t n = spectrum.GetN();
    const uint32_t m = spectrum.GetM();
    const std::complex<float>* heights = spectrum.GetHeights();
    if (!heights)
        return false;
    std::vector<uint8_t> pixels(static_cast<std::size_t>(n) * m * 3);
    for (std::size_t i = 0; i < static_cast<std::size_t>(n) * m; ++i) {
        // Heights are wrapped, not clamped: with scale 10 and min -1, a height of 3.25 gives 42,
        // while -1.5 gives -5, stored as 251.
        const uint8_t value = LowByte(static_cast<double>(scale * (heights[i].real() - min)));
        pixels[i * 3] = pixels[i * 3 + 1] = pixels[i * 3 + 2] = value;
    }
    const std::string resolved = ResolvePathForWrite(path);
    return WriteTga24(resolved.c_str(), static_cast<int>(n), static_cast<int>(m), pixels.data()) == 1;
}
