/*
 * Moves pictures into surfaces and textures through one in-memory BGRA form: sources are converted
 * or decoded into it, scaled by Resample, colour-keyed and written out in the target's format. The
 * creators that take image files decode the file, let FitImageToDevice settle size, levels and
 * format, create the texture and hand it to FillFromImage. That step copies stored levels directly
 * when format and size agree, otherwise writes a converted level 0, and leaves the remaining
 * levels to FilterTexture. Textures made from files reach the caller only once they are filled.
 */
#include "platform/gfx/TextureLoading.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/gfx/DxtCodec.h"
#include "platform/gfx/MemoryResources.h"
#include "platform/gfx/PixelFormat.h"

namespace platform::gfx {
namespace {

// Zero and kDefaultValue both mean that the caller left the choice open. The image creators test
// sizes with this first and put in the file's own size, because CheckTextureRequirements would
// turn a default size into 256.
bool IsDefault(uint32_t v) { return v == 0 || v == kDefaultValue; }

// A BGRA picture in memory.
struct Bgra {
    // Rows are packed without padding, so the pitch is width * 4 and pixels must hold width *
    // height * 4 bytes, ordered blue, green, red, alpha.
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> pixels;
    uint8_t* Row(uint32_t y) { return pixels.data() + static_cast<size_t>(y) * width * 4; }
    const uint8_t* Row(uint32_t y) const { return pixels.data() + static_cast<size_t>(y) * width * 4; }
};

// A PixelSurface converts its own pixels; any other surface is locked and converted row by row,
// which needs a format the row converter takes. The rectangle is not checked here: callers test it
// first or pass the whole surface.
Result ReadSurfacePixels(Surface* surface, const Rect& rect, Bgra& out)
{
    out.width = static_cast<uint32_t>(rect.Width());
    out.height = static_cast<uint32_t>(rect.Height());
    out.pixels.assign(static_cast<size_t>(out.width) * out.height * 4, 0);
    if (auto* pixels = dynamic_cast<PixelSurface*>(surface))
        return pixels->ReadBgra(rect, out.pixels.data(), out.width * 4);
    SurfaceDesc desc = surface->GetDesc();
    if (!IsConvertibleColorFormat(desc.format))
        return kErrInvalidCall;
    LockedRect locked;
    // The lock covers just the rectangle, so row y of the result starts y * pitch bytes after
    // locked.bits. The pitch comes from the surface and may exceed the bytes of the row's pixels.
    if (Result r = surface->LockRect(locked, &rect, kLockReadOnly); Failed(r))
        return r;
    for (uint32_t y = 0; y < out.height; ++y)
        ConvertRowToBgra(desc.format, static_cast<const uint8_t*>(locked.bits) + static_cast<size_t>(y) * locked.pitch,
            out.Row(y), out.width);
    surface->UnlockRect();
    return kOk;
}

// The picture must be exactly as large as the rectangle, since the loop takes its row count and
// width from the picture alone. Callers ensure this by resampling to, or building at, the target's
// size.
Result WriteSurfacePixels(Surface* surface, const Rect& rect, const Bgra& in)
{
    if (auto* pixels = dynamic_cast<PixelSurface*>(surface))
        return pixels->WriteBgra(rect, in.pixels.data(), in.width * 4);
    SurfaceDesc desc = surface->GetDesc();
    if (!IsConvertibleColorFormat(desc.format))
        return kErrInvalidCall;
    LockedRect locked;
    if (Result r = surface->LockRect(locked, &rect, 0); Failed(r))
        return r;
    for (uint32_t y = 0; y < in.height; ++y)
        ConvertRowFromBgra(desc.format, in.Row(y), static_cast<uint8_t*>(locked.bits) + static_cast<size_t>(y) * locked.pitch,
            in.width);
    return surface->UnlockRect();
}

// Scales a picture: nearest texel for point filtering, else the mean of the texels each
// target pixel covers (a box over exact halvings).
Bgra Resample(const Bgra& src, uint32_t width, uint32_t height, uint32_t filter)
{
    // With equal sizes the filter has no say, so a load that only converts the format keeps each
    // texel's value.
    if (src.width == width && src.height == height)
        return src;
    Bgra out;
    out.width = width;
    out.height = height;
    out.pixels.resize(static_cast<size_t>(width) * height * 4);
    // Linear, triangle, box, 0 and kDefaultValue all take the averaging path. The mask stops extra
    // high bits from hiding a request for point filtering.
    bool point = (filter & kFilterMask) == kFilterNone || (filter & kFilterMask) == kFilterPoint;
    double sx = static_cast<double>(src.width) / width, sy = static_cast<double>(src.height) / height;
    for (uint32_t y = 0; y < height; ++y) {
        uint8_t* row = out.Row(y);
        for (uint32_t x = 0; x < width; ++x) {
            if (point) {
                // The centre of the target texel picks the source texel: from 8 to 4 texels wide,
                // x = 1 gives 1.5 * 2 = 3. The clamp keeps rounding from stepping past the last
                // texel.
                uint32_t px = std::min(src.width - 1, static_cast<uint32_t>((x + 0.5) * sx));
                uint32_t py = std::min(src.height - 1, static_cast<uint32_t>((y + 0.5) * sy));
                std::memcpy(row + x * 4, src.Row(py) + px * 4, 4);
                continue;
            }
            // The covered span is widened to whole texels, and each counts fully. From 5 to 2
            // texels wide, sx is 2.5: x = 0 averages texels 0 to 2 and x = 1 averages texels 2 to
            // 4, so texel 2 counts in both.
            uint32_t x0 = static_cast<uint32_t>(std::floor(x * sx)), y0 = static_cast<uint32_t>(std::floor(y * sy));
            // When enlarging, a span can be narrower than a texel, so it is kept at least one
            // texel long. From 2 to 4 texels wide, x = 1 covers 0.5 to 1.0 and takes texel 0
            // alone.
            uint32_t x1 = std::max(x0 + 1, static_cast<uint32_t>(std::ceil((x + 1) * sx)));
            uint32_t y1 = std::max(y0 + 1, static_cast<uint32_t>(std::ceil((y + 1) * sy)));
            x1 = std::min(x1, src.width);
            y1 = std::min(y1, src.height);
            // Moving the start below the clamped end leaves at least one texel in the box, so n
            // cannot be 0 in the division below as long as the source is not empty.
            x0 = std::min(x0, x1 - 1);
            y0 = std::min(y0, y1 - 1);
            uint32_t sum[4] = {0, 0, 0, 0}, n = 0;
            for (uint32_t yy = y0; yy < y1; ++yy)
                for (uint32_t xx = x0; xx < x1; ++xx, ++n)
                    for (int c = 0; c < 4; ++c)
                        sum[c] += src.Row(yy)[xx * 4 + c];
            // Adding n / 2 rounds to the nearest value: a sum of 10 over 4 texels gives 12 / 4 =
            // 3, where plain division gives 2. Alpha is averaged on its own and does not weight
            // the colours.
            for (int c = 0; c < 4; ++c)
                row[x * 4 + c] = static_cast<uint8_t>((sum[c] + n / 2) / n);
        }
    }
    return out;
}

// All four channels must match exactly: the key 0xFFFF00FF clears opaque magenta but not the same
// colour with alpha 254. Callers run this after Resample, so the key is compared with the scaled
// colours.
void ApplyColorKey(Bgra& picture, uint32_t colorKey)
{
    if (colorKey == 0)
        return;
    for (size_t i = 0; i < picture.pixels.size(); i += 4) {
        const uint8_t* p = &picture.pixels[i];
        if (Argb(p[3], p[2], p[1], p[0]) == colorKey)
            std::memset(&picture.pixels[i], 0, 4);
    }
}

Rect SurfaceRect(Surface* surface, const Rect* rect)
{
    // A given rectangle is returned unchecked; the loaders test it with RectInside before they
    // touch pixels.
    if (rect)
        return *rect;
    SurfaceDesc d = surface->GetDesc();
    return WholeRect(d.width, d.height);
}

// Level `level` of face `face` of a 2D or cube texture.
Result LevelSurface(BaseTexture* texture, uint32_t face, uint32_t level, Ref<Surface>& out)
{
    // A 2D texture ignores the face number. FaceCount reports one face for it, so loops over faces
    // visit it once.
    if (auto* t = dynamic_cast<Texture*>(texture))
        return t->GetSurfaceLevel(level, out);
    if (auto* c = dynamic_cast<CubeTexture*>(texture))
        return c->GetCubeMapSurface(static_cast<CubeFace>(face), level, out);
    return kErrInvalidCall;
}

// A texture that is neither 2D nor cube also counts as one face here; LevelSurface is what refuses
// it, on the first pass of the loop.
uint32_t FaceCount(BaseTexture* texture) { return dynamic_cast<CubeTexture*>(texture) ? 6 : 1; }

// Level 0 of one face of a decoded image as BGRA.
Bgra ImagePixels(const TextureImage& image, uint32_t face)
{
    Bgra out;
    out.width = image.info.width;
    out.height = image.info.height;
    out.pixels.resize(static_cast<size_t>(out.width) * out.height * 4);
    const std::vector<uint8_t>& data = image.Level(face, 0);
    // Block data is decoded as a whole level because each block spans four rows of pixels. Other
    // formats are converted row by row, with stored rows following each other at FormatRowBytes.
    if (IsCompressedFormat(image.format)) {
        DecodeDxtLevel(image.format, data.data(), FormatRowBytes(image.format, out.width), out.width, out.height,
            out.pixels.data(), out.width * 4);
    } else {
        uint32_t rowBytes = FormatRowBytes(image.format, out.width);
        for (uint32_t y = 0; y < out.height; ++y)
            ConvertRowToBgra(image.format, data.data() + static_cast<size_t>(y) * rowBytes, out.Row(y), out.width);
    }
    return out;
}

// Copies stored levels of the image as they are (same format and size).
Result CopyRawLevel(Surface* surface, const TextureImage& image, uint32_t face, uint32_t level)
{
    // Nothing here compares the surface with the image: FillFromImage must have matched format and
    // size first, or the copy would run over the wrong number of bytes.
    LockedRect locked;
    if (Result r = surface->LockRect(locked, nullptr, 0); Failed(r))
        return r;
    uint32_t w = image.LevelWidth(level), h = image.LevelHeight(level);
    // Rows of a block format are rows of 4 x 4 blocks, so a 16 x 16 DXT1 level is 4 rows of 32
    // bytes. Copying row by row bridges a surface pitch larger than the stored row.
    uint32_t rowBytes = FormatRowBytes(image.format, w), rows = FormatRowCount(image.format, h);
    const std::vector<uint8_t>& data = image.Level(face, level);
    for (uint32_t y = 0; y < rows; ++y)
        std::memcpy(static_cast<uint8_t*>(locked.bits) + static_cast<size_t>(y) * locked.pitch,
            data.data() + static_cast<size_t>(y) * rowBytes, rowBytes);
    return surface->UnlockRect();
}

// Fills every face of a new texture from the image.
Result FillFromImage(BaseTexture* texture, const TextureImage& image, uint32_t filter, uint32_t mipFilter,
    uint32_t colorKey)
{
    // Level 0 of face 0 stands for all faces when format and size are compared with the image.
    Ref<Surface> top;
    if (Result r = LevelSurface(texture, 0, 0, top); Failed(r))
        return r;
    SurfaceDesc desc = top->GetDesc();
    uint32_t levels = texture->GetLevelCount();
    // A colour key needs decoded pixels, so it rules out the raw copy for plain formats. Block
    // formats keep their stored data whether or not a key is given.
    bool raw = desc.format == image.format && desc.width == image.info.width && desc.height == image.info.height &&
               (colorKey == 0 || IsCompressedFormat(image.format));
    // Only stored levels can be copied: a texture of 9 levels and an image of 4 gives 4. When
    // pixels are converted, just level 0 comes from the image.
    uint32_t copied = raw ? std::min(levels, image.levels) : 1;
    for (uint32_t face = 0; face < FaceCount(texture); ++face) {
        for (uint32_t level = 0; level < copied; ++level) {
            Ref<Surface> surface;
            if (Result r = LevelSurface(texture, face, level, surface); Failed(r))
                return r;
            if (raw) {
                if (Result r = CopyRawLevel(surface.Get(), image, face, level); Failed(r))
                    return r;
                continue;
            }
            // Reached for level 0 alone, since copied is 1 without a raw copy. This is why desc,
            // which describes the top level, gives the right size here.
            Bgra pixels = Resample(ImagePixels(image, face), desc.width, desc.height, filter);
            ApplyColorKey(pixels, colorKey);
            if (Result r = WriteSurfacePixels(surface.Get(), WholeRect(desc.width, desc.height), pixels); Failed(r))
                return r;
        }
    }
    // Filtering starts at the last level written: with 4 of 9 levels copied, level 3 is the source
    // for levels 4 to 8. Block textures from FitImageToDevice do not get here, because it keeps
    // their level count within the stored levels.
    if (copied < levels)
        return FilterTexture(texture, copied - 1, mipFilter);
    return kOk;
}

// The format a texture from this image gets: block formats only when the image's own
// blocks can be copied, since the helpers do not compress.
Format ChooseFormat(Format wanted, const TextureImage& image)
{
    // The wanted format is taken as it is, even a block format; FitImageToDevice decides later
    // whether the image can fill it.
    return IsDefault(static_cast<uint32_t>(wanted)) ? image.format : wanted;
}

bool NeedsPlainFormat(Format format, const TextureImage& image, uint32_t width, uint32_t height, uint32_t levels)
{
    // Take a 256 x 256 DXT1 file with one stored level. A full chain of 9 levels exceeds it, so
    // the answer is true and a plain format is used; a request for one level at the same size
    // keeps DXT1.
    return IsCompressedFormat(format) && (format != image.format || width != image.info.width ||
                                             height != image.info.height || levels > image.levels);
}

Format PlainFormat(const TextureImage& image)
{
    // Block formats get an alpha channel whatever their kind, since even DXT1 can hold transparent
    // texels. The two tests joined by || together form the condition of the ?: operator.
    return FormatHasAlpha(image.format) || IsCompressedFormat(image.format) ? Format::A8R8G8B8 : Format::X8R8G8B8;
}

// The size, levels and format the device takes for a texture from this image. A block
// format the image's own blocks cannot fill gives way to a plain one, checked afresh from
// the size asked for. A cube's faces are square: its height follows its width.
Result FitImageToDevice(Device& device, const TextureImage& image, uint32_t usage, Pool pool, bool square,
    uint32_t& width, uint32_t& height, uint32_t& levels, Format& format)
{
    // The check overwrites its arguments, so the request is saved for a possible second round.
    const uint32_t askedWidth = width, askedHeight = height, askedLevels = levels;
    if (Result r = CheckTextureRequirements(device, &width, &height, &levels, usage, &format, pool); Failed(r))
        return r;
    if (!NeedsPlainFormat(format, image, width, square ? width : height, levels))
        return kOk;
    // The first round may have changed size and level count while working with the block format.
    // The second result needs no NeedsPlainFormat test, because the substitutes for both plain
    // formats include no block format.
    width = askedWidth, height = askedHeight, levels = askedLevels;
    format = PlainFormat(image);
    return CheckTextureRequirements(device, &width, &height, &levels, usage, &format, pool);
}

} // namespace

Result LoadSurfaceFromMemory(Surface* dest, const Rect* destRect, const void* src, Format srcFormat,
    uint32_t srcPitch, const Rect& srcRect, uint32_t filter, uint32_t colorKey)
{
    // An empty source is refused because Resample needs at least one texel to read. The length of
    // the buffer is not known here, so the caller must make sure that srcRect lies within it.
    if (!dest || !src || srcRect.left < 0 || srcRect.top < 0 || srcRect.Width() <= 0 || srcRect.Height() <= 0)
        return kErrInvalidCall;
    bool compressed = IsCompressedFormat(srcFormat);
    if (!IsConvertibleColorFormat(srcFormat) && !compressed)
        return kErrInvalidCall;
    Rect target = SurfaceRect(dest, destRect);
    SurfaceDesc dd = dest->GetDesc();
    if (!RectInside(target, dd.width, dd.height))
        return kErrInvalidCall;
    Bgra pixels;
    pixels.width = static_cast<uint32_t>(srcRect.Width());
    pixels.height = static_cast<uint32_t>(srcRect.Height());
    pixels.pixels.resize(static_cast<size_t>(pixels.width) * pixels.height * 4);
    const auto* bytes = static_cast<const uint8_t*>(src);
    if (compressed) {
        // Whole blocks from the rectangle's block origin.
        if ((srcRect.left | srcRect.top) & 3)
            return kErrInvalidCall;
        // Decoding runs from the picture's origin to the rectangle's right and bottom edges, then
        // the wanted part is cut out. For a rectangle from (4, 8) to (12, 16), 12 x 16 pixels are
        // decoded and 8 x 8 copied, starting at row 8, byte 16.
        uint32_t w = static_cast<uint32_t>(srcRect.right), h = static_cast<uint32_t>(srcRect.bottom);
        Bgra whole;
        whole.width = w;
        whole.height = h;
        whole.pixels.resize(static_cast<size_t>(w) * h * 4);
        DecodeDxtLevel(srcFormat, bytes, srcPitch, w, h, whole.pixels.data(), w * 4);
        for (uint32_t y = 0; y < pixels.height; ++y)
            std::memcpy(pixels.Row(y), whole.Row(y + static_cast<uint32_t>(srcRect.top)) + srcRect.left * 4,
                static_cast<size_t>(pixels.width) * 4);
    } else {
        // The offsets count from the origin of the whole source picture, so src must point there
        // and not at the rectangle's first pixel.
        uint32_t bpp = FormatBytesPerPixel(srcFormat);
        for (uint32_t y = 0; y < pixels.height; ++y)
            ConvertRowToBgra(srcFormat,
                bytes + static_cast<size_t>(y + static_cast<uint32_t>(srcRect.top)) * srcPitch +
                    static_cast<size_t>(srcRect.left) * bpp,
                pixels.Row(y), pixels.width);
    }
    Bgra scaled = Resample(pixels, static_cast<uint32_t>(target.Width()), static_cast<uint32_t>(target.Height()), filter);
    ApplyColorKey(scaled, colorKey);
    return WriteSurfacePixels(dest, target, scaled);
}

Result LoadSurfaceFromSurface(Surface* dest, const Rect* destRect, Surface* src, const Rect* srcRect,
    uint32_t filter, uint32_t colorKey)
{
    if (!dest || !src)
        return kErrInvalidCall;
    Rect from = SurfaceRect(src, srcRect), to = SurfaceRect(dest, destRect);
    SurfaceDesc sd = src->GetDesc(), dd = dest->GetDesc();
    if (!RectInside(from, sd.width, sd.height) || !RectInside(to, dd.width, dd.height))
        return kErrInvalidCall;
    // The source is read completely into this buffer before the target is written, so both may be
    // the same surface, even with overlapping rectangles.
    Bgra pixels;
    if (Result r = ReadSurfacePixels(src, from, pixels); Failed(r))
        return r;
    Bgra scaled = Resample(pixels, static_cast<uint32_t>(to.Width()), static_cast<uint32_t>(to.Height()), filter);
    ApplyColorKey(scaled, colorKey);
    return WriteSurfacePixels(dest, to, scaled);
}

Result FilterTexture(BaseTexture* texture, uint32_t sourceLevel, uint32_t filter)
{
    if (!texture)
        return kErrInvalidCall;
    uint32_t levels = texture->GetLevelCount();
    // Must come before the range test, which would refuse kDefaultValue.
    if (IsDefault(sourceLevel))
        sourceLevel = 0;
    // The last level is a valid source: there is nothing below it to build, and the call succeeds
    // without writing.
    if (sourceLevel >= levels)
        return kErrInvalidCall;
    // kFilterNone does not skip the work; Resample treats it as nearest texel, so the lower levels
    // are still written.
    uint32_t mode = IsDefault(filter) ? kFilterBox : filter;
    for (uint32_t face = 0; face < FaceCount(texture); ++face) {
        Ref<Surface> previous;
        if (Result r = LevelSurface(texture, face, sourceLevel, previous); Failed(r))
            return r;
        SurfaceDesc pd = previous->GetDesc();
        Bgra pixels;
        if (Result r = ReadSurfacePixels(previous.Get(), WholeRect(pd.width, pd.height), pixels); Failed(r))
            return r;
        for (uint32_t level = sourceLevel + 1; level < levels; ++level) {
            Ref<Surface> surface;
            if (Result r = LevelSurface(texture, face, level, surface); Failed(r))
                return r;
            SurfaceDesc d = surface->GetDesc();
            // Each level is made from the one before it, as held in memory and not as read back
            // from the surface. Rounding in a format with few bits per channel therefore does not
            // add up down the chain.
            pixels = Resample(pixels, d.width, d.height, mode);
            if (Result r = WriteSurfacePixels(surface.Get(), WholeRect(d.width, d.height), pixels); Failed(r))
                return r;
        }
    }
    return kOk;
}

Result FillTexture(Texture* texture, const TextureFill& fill)
{
    // An empty std::function would throw when called, so it is refused up front.
    if (!texture || !fill)
        return kErrInvalidCall;
    // The function is called afresh for every level; lower levels are not filtered from level 0.
    // It can use the texel size to suit its result to the level.
    for (uint32_t level = 0; level < texture->GetLevelCount(); ++level) {
        Ref<Surface> surface;
        if (Result r = texture->GetSurfaceLevel(level, surface); Failed(r))
            return r;
        SurfaceDesc d = surface->GetDesc();
        Bgra pixels;
        pixels.width = d.width;
        pixels.height = d.height;
        pixels.pixels.resize(static_cast<size_t>(d.width) * d.height * 4);
        Vector2 size{1.0f / static_cast<float>(d.width), 1.0f / static_cast<float>(d.height)};
        // Infinities and NaN become 0 before the clamp, because std::clamp lets NaN through and
        // std::lround has no defined result for it. A value of 0.5 gives 127.5, which rounds to
        // 128.
        auto byte = [](float v) {
            return static_cast<uint8_t>(std::lround(std::clamp(std::isfinite(v) ? v : 0.0f, 0.0f, 1.0f) * 255.0f));
        };
        for (uint32_t y = 0; y < d.height; ++y)
            for (uint32_t x = 0; x < d.width; ++x) {
                // Adding 0.5 aims at the texel's centre: in a level 4 texels wide, the columns get
                // 0.125, 0.375, 0.625 and 0.875.
                ColorValue c = fill({(static_cast<float>(x) + 0.5f) * size.x, (static_cast<float>(y) + 0.5f) * size.y}, size);
                uint8_t* p = pixels.Row(y) + x * 4;
                p[0] = byte(c.b);
                p[1] = byte(c.g);
                p[2] = byte(c.r);
                p[3] = byte(c.a);
            }
        if (Result r = WriteSurfacePixels(surface.Get(), WholeRect(d.width, d.height), pixels); Failed(r))
            return r;
    }
    return kOk;
}

Result CreateTextureChecked(Device& device, uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
    Format format, Pool pool, Ref<Texture>& out)
{
    // A failed check leaves the caller with null and not with an earlier texture. The adjusted
    // values stay local, so a caller that needs the real size has to ask the texture.
    out = nullptr;
    if (Result r = CheckTextureRequirements(device, &width, &height, &levels, usage, &format, pool); Failed(r))
        return r;
    return device.CreateTexture(width, height, levels, usage, format, pool, out);
}

Result GetImageInfoFromFileInMemory(const void* bytes, size_t size, ImageInfo& out)
{
    return ReadTextureImageInfo(bytes, size, out) ? kOk : kErrInvalidCall;
}

Result CreateTextureFromFileInMemory(Device& device, const void* bytes, size_t size, Ref<Texture>& out)
{
    // The defaults mean the file's size and format, a full mip chain and box filtering; the final
    // 0 turns colour keying off.
    return CreateTextureFromFileInMemoryEx(device, bytes, size, kDefaultValue, kDefaultValue, kDefaultValue, 0,
        Format::Unknown, Pool::Managed, kDefaultValue, kDefaultValue, 0, nullptr, out);
}

Result CreateTextureFromFileInMemoryEx(Device& device, const void* bytes, size_t size, uint32_t width,
    uint32_t height, uint32_t mipLevels, uint32_t usage, Format format, Pool pool, uint32_t filter,
    uint32_t mipFilter, uint32_t colorKey, ImageInfo* info, Ref<Texture>& out)
{
    out = nullptr;
    TextureImage image;
    if (!DecodeTextureImage(bytes, size, image))
        return kErrInvalidCall;
    // Filled in before the device is involved, so the caller learns what the file held even if
    // creating the texture fails.
    if (info)
        *info = image.info;
    uint32_t w = IsDefault(width) ? image.info.width : width;
    uint32_t h = IsDefault(height) ? image.info.height : height;
    uint32_t levels = IsDefault(mipLevels) ? 0 : mipLevels;
    Format f = ChooseFormat(format, image);
    // FitImageToDevice adjusts these in place, and the texture must be created from them, not from
    // the request. FillFromImage then reads the real size back from the surface.
    uint32_t checkW = w, checkH = h, checkLevels = levels;
    Format checkFormat = f;
    if (Result r = FitImageToDevice(device, image, usage, pool, false, checkW, checkH, checkLevels, checkFormat);
        Failed(r))
        return r;
    Ref<Texture> texture;
    if (Result r = device.CreateTexture(checkW, checkH, checkLevels, usage, checkFormat, pool, texture); Failed(r))
        return r;
    if (Result r = FillFromImage(texture.Get(), image, filter, mipFilter, colorKey); Failed(r))
        return r;
    // Handed over only now, so a failed fill leaves out null and the partly filled texture is
    // released with the local reference.
    out = std::move(texture);
    return kOk;
}

Result CreateCubeTextureFromFileInMemoryEx(Device& device, const void* bytes, size_t size, uint32_t edge,
    uint32_t mipLevels, uint32_t usage, Format format, Pool pool, uint32_t filter, uint32_t mipFilter,
    uint32_t colorKey, ImageInfo* info, Ref<CubeTexture>& out)
{
    out = nullptr;
    TextureImage image;
    std::string error;
    // A plain picture is not refused loudly here: callers fall back to a 2D texture.
    ImageInfo header;
    // The header is checked first, which turns a plain picture away before its pixels are decoded.
    if (!ReadTextureImageInfo(bytes, size, header) || header.resourceType != ResourceType::CubeTexture)
        return kErrInvalidCall;
    // The decoded image is tested as well, because FillFromImage will ask it for all six faces.
    if (!DecodeTextureImage(bytes, size, image) || !image.IsCube())
        return kErrInvalidCall;
    if (info)
        *info = image.info;
    uint32_t e = IsDefault(edge) ? image.info.width : edge;
    uint32_t levels = IsDefault(mipLevels) ? 0 : mipLevels;
    Format f = ChooseFormat(format, image);
    uint32_t checkE = e, checkH = e, checkLevels = levels;
    Format checkFormat = f;
    // Passing true makes the block check compare the image with a width x width face. checkH only
    // serves the requirements check; the cube is created from checkE.
    if (Result r = FitImageToDevice(device, image, usage, pool, true, checkE, checkH, checkLevels, checkFormat);
        Failed(r))
        return r;
    Ref<CubeTexture> texture;
    if (Result r = device.CreateCubeTexture(checkE, checkLevels, usage, checkFormat, pool, texture); Failed(r))
        return r;
    if (Result r = FillFromImage(texture.Get(), image, filter, mipFilter, colorKey); Failed(r))
        return r;
    out = std::move(texture);
    return kOk;
}

} // namespace platform::gfx
