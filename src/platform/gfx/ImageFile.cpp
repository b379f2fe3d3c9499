/*
 * Brings a device surface into main memory as tightly packed B, G, R, A rows and writes such
 * pixels out as picture files. A capture fetches the back buffer, copies it into a lockable image
 * surface and copies the locked rows into an Image. The writers need no device: they take a filled
 * Image, check that its byte vector covers width x height, drop alpha and report failure as false.
 */
#include "platform/gfx/ImageFile.h"

#include <cstdio>
#include <cstring>

#include "platform/gfx/PixelFormat.h"

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#endif
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace platform::gfx {

uint32_t Image::Argb(uint32_t x, uint32_t y) const
{
    const uint8_t* p = Pixel(x, y);
    // The namespace qualifier is needed: a plain Argb would find this member, not the free packing
    // function. Bytes lie B, G, R, A, so alpha is p[3].
    return gfx::Argb(p[3], p[2], p[1], p[0]);
}

Result ReadSurface(Device& device, Surface* surface, Image& out)
{
    if (!surface)
        return kErrInvalidCall;
    SurfaceDesc desc = surface->GetDesc();
    Ref<Surface> copy;
    // The source is never locked itself. Copying into A8R8G8B8 also means only one pixel layout
    // has to be read below.
    if (Result r = device.CreateImageSurface(desc.width, desc.height, Format::A8R8G8B8, copy); Failed(r))
        return r;
    if (Result r = device.CopyRects(surface, nullptr, 0, copy.Get(), nullptr); Failed(r))
        return r;
    LockedRect locked;
    if (Result r = copy->LockRect(locked, nullptr, kLockReadOnly); Failed(r))
        return r;
    out.width = desc.width;
    out.height = desc.height;
    out.bgra.resize(static_cast<size_t>(desc.width) * desc.height * 4);
    // Row by row, because the locked pitch may exceed width * 4 while the output has no gaps.
    for (uint32_t y = 0; y < desc.height; ++y)
        std::memcpy(&out.bgra[static_cast<size_t>(y) * desc.width * 4],
            static_cast<const uint8_t*>(locked.bits) + static_cast<size_t>(y) * static_cast<uint32_t>(locked.pitch),
            static_cast<size_t>(desc.width) * 4);
    copy->UnlockRect();
    return kOk;
}

Result CaptureBackBuffer(Device& device, Image& out)
{
    Ref<Surface> back;
    if (Result r = device.GetBackBuffer(0, back); Failed(r))
        return r;
    return ReadSurface(device, back.Get(), out);
}

bool WriteTga24(const std::string& path, const Image& image)
{
    // The header stores each size in 16 bits, low byte first: 800 is 0x0320, written as 0x20,
    // 0x03.
    if (image.width == 0 || image.height == 0 || image.width > 0xFFFF || image.height > 0xFFFF ||
        image.bgra.size() < static_cast<size_t>(image.width) * image.height * 4)
        return false;
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    uint8_t header[18] = {};
    header[2] = 2; // uncompressed true colour
    header[12] = static_cast<uint8_t>(image.width & 0xFF);
    header[13] = static_cast<uint8_t>(image.width >> 8);
    header[14] = static_cast<uint8_t>(image.height & 0xFF);
    header[15] = static_cast<uint8_t>(image.height >> 8);
    header[16] = 24;
    header[17] = 0; // rows bottom-up
    bool ok = std::fwrite(header, 1, sizeof header, file) == sizeof header;
    std::vector<uint8_t> row(static_cast<size_t>(image.width) * 3);
    // Counts down to match the bottom-up header: height 2 writes row 1, then row 0.
    for (uint32_t y = image.height; ok && y-- > 0;) {
        const uint8_t* src = image.Pixel(0, y);
        for (uint32_t x = 0; x < image.width; ++x) {
            row[x * 3 + 0] = src[x * 4 + 0];
            row[x * 3 + 1] = src[x * 4 + 1];
            row[x * 3 + 2] = src[x * 4 + 2];
        }
        ok = std::fwrite(row.data(), 1, row.size(), file) == row.size();
    }
    // Closing comes first in the expression so that it also happens after a failed write; buffered
    // data may fail only here.
    ok = (std::fclose(file) == 0) && ok;
    if (!ok)
        std::remove(path.c_str());
    return ok;
}

bool WritePng24(const std::string& path, const Image& image)
{
    // The width bound keeps the row stride w * 3 within an int.
    if (image.width == 0 || image.height == 0 || image.width > 0x7FFFFFFF / 4 || image.height > 0x7FFFFFFF ||
        image.bgra.size() < static_cast<size_t>(image.width) * image.height * 4)
        return false;
    std::vector<uint8_t> rgb(static_cast<size_t>(image.width) * image.height * 3);
    // PNG wants R, G, B, so bytes 0 and 2 trade places.
    for (size_t i = 0, n = static_cast<size_t>(image.width) * image.height; i < n; ++i) {
        rgb[i * 3 + 0] = image.bgra[i * 4 + 2];
        rgb[i * 3 + 1] = image.bgra[i * 4 + 1];
        rgb[i * 3 + 2] = image.bgra[i * 4 + 0];
    }
    const int w = static_cast<int>(image.width);
    return stbi_write_png(path.c_str(), w, static_cast<int>(image.height), 3, rgb.data(), w * 3) != 0;
}

} // namespace platform::gfx
