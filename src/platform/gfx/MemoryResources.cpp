/*
 * Keeps buffer bytes and mip level images in main memory and enforces the lock rules on them. A
 * lock checks its range, records it with the flags and returns a pointer into the stored bytes;
 * the matching unlock hands that record back, so the caller learns what may have changed. Textures
 * hold one image per face and level, each with its own lock, and convert rectangles to and from
 * BGRA. Level bytes can be dropped and later restored as zeros, with sizes and pitches kept in
 * between.
 */
#include "platform/gfx/MemoryResources.h"

#include <algorithm>
#include <cstring>

#include "platform/gfx/DxtCodec.h"
#include "platform/gfx/PixelFormat.h"

namespace platform::gfx {

// A failed call leaves the pointer null and the lock state as it was. A second lock is refused
// until Unlock, because there is room for only one recorded span.
Result BufferMemory::Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags)
{
    if (!data)
        return kErrInvalidCall;
    *data = nullptr;
    if (m_locked)
        return kErrInvalidCall;
    uint32_t total = Size();
    if (offset > total)
        return kErrInvalidCall;
    // With 100 bytes and offset 40, size 0 becomes 60. An offset equal to the total passes and
    // gives an empty span.
    if (size == 0)
        size = total - offset;
    // Written as a subtraction because offset + size could wrap around in 32 bits; offset <= total
    // is already known.
    if (size > total - offset)
        return kErrInvalidCall;
    m_locked = true;
    m_span = {offset, size, flags};
    *data = m_bytes.data() + offset;
    return kOk;
}

Result BufferMemory::Unlock(LockSpan& span)
{
    if (!m_locked)
        return kErrInvalidCall;
    m_locked = false;
    span = m_span;
    return kOk;
}

// Halves the larger edge, rounding down, until it reaches 1: 256x64 gives 9 levels, 5x3 gives 3
// (5, 2, 1).
uint32_t FullMipCount(uint32_t width, uint32_t height)
{
    uint32_t levels = 1;
    uint32_t size = std::max(width, height);
    while (size > 1) {
        size /= 2;
        ++levels;
    }
    return levels;
}

// The sign and order tests come first, so right and bottom are positive by the time they are cast
// to unsigned. Right and bottom are exclusive and may equal the size.
bool RectInside(const Rect& rect, uint32_t width, uint32_t height)
{
    return rect.left >= 0 && rect.top >= 0 && rect.left < rect.right && rect.top < rect.bottom &&
           static_cast<uint32_t>(rect.right) <= width && static_cast<uint32_t>(rect.bottom) <= height;
}

Rect WholeRect(uint32_t width, uint32_t height)
{
    return {0, 0, static_cast<int32_t>(width), static_cast<int32_t>(height)};
}

// All checks run before any member changes, so a refused call keeps the earlier contents.
bool TextureMemory::Init(Format format, uint32_t width, uint32_t height, uint32_t levels, uint32_t faces)
{
    if (width == 0 || height == 0 || faces == 0)
        return false;
    if (FormatBytesPerPixel(format) == 0 && !IsCompressedFormat(format))
        return false;
    uint32_t full = FullMipCount(width, height);
    // Too long a chain is shortened, not refused: 8x8 with 10 levels gets 4.
    if (levels == 0 || levels > full)
        levels = full;
    m_format = format;
    m_levels = levels;
    m_faces = faces;
    m_images.clear();
    m_images.resize(static_cast<size_t>(levels) * faces);
    for (uint32_t face = 0; face < faces; ++face) {
        uint32_t w = width, h = height;
        for (uint32_t level = 0; level < levels; ++level) {
            LevelImage& image = m_images[face * levels + level];
            image.width = w;
            image.height = h;
            image.pitch = FormatRowBytes(format, w);
            image.rows = FormatRowCount(format, h);
            image.bytes.assign(static_cast<size_t>(image.pitch) * image.rows, 0);
            // Each edge stops at 1 on its own: 8x2 goes on as 4x1, 2x1, 1x1.
            w = std::max(1u, w / 2);
            h = std::max(1u, h / 2);
        }
    }
    return true;
}

LevelImage* TextureMemory::Level(uint32_t face, uint32_t level)
{
    if (face >= m_faces || level >= m_levels)
        return nullptr;
    return &m_images[face * m_levels + level];
}

const LevelImage* TextureMemory::Level(uint32_t face, uint32_t level) const
{
    if (face >= m_faces || level >= m_levels)
        return nullptr;
    return &m_images[face * m_levels + level];
}

// Each level of each face locks independently. The rectangle is kept in the image for Unlock; a
// null one means the whole level.
Result TextureMemory::Lock(uint32_t face, uint32_t level, LockedRect& out, const Rect* rect, uint32_t flags)
{
    out = {};
    LevelImage* image = Level(face, level);
    if (!image || image->locked || !m_holdsBytes)
        return kErrInvalidCall;
    Rect r = rect ? *rect : WholeRect(image->width, image->height);
    if (!RectInside(r, image->width, image->height))
        return kErrInvalidCall;
    // Or-ing the edges tests both at once for a multiple of 4. Right and bottom are free, since
    // small levels can end inside a block.
    if (IsCompressedFormat(m_format) && ((r.left | r.top) & 3))
        return kErrInvalidCall; // block formats lock whole blocks
    size_t offset;
    // For block formats the pitch covers a row of 4x4 blocks. Left 8, top 4 lies one pitch down
    // and two blocks in.
    if (IsCompressedFormat(m_format))
        offset = static_cast<size_t>(r.top / 4) * image->pitch + FormatRowBytes(m_format, static_cast<uint32_t>(r.left));
    else
        offset = static_cast<size_t>(r.top) * image->pitch + static_cast<size_t>(r.left) * FormatBytesPerPixel(m_format);
    image->locked = true;
    image->lockFlags = flags;
    image->lockRect = r;
    out.pitch = static_cast<int32_t>(image->pitch);
    out.bits = image->bytes.data() + offset;
    return kOk;
}

Result TextureMemory::Unlock(uint32_t face, uint32_t level, Rect& rect, uint32_t& flags)
{
    LevelImage* image = Level(face, level);
    if (!image || !image->locked)
        return kErrInvalidCall;
    image->locked = false;
    rect = image->lockRect;
    flags = image->lockFlags;
    return kOk;
}

bool TextureMemory::AnyLocked() const
{
    return std::any_of(m_images.begin(), m_images.end(), [](const LevelImage& i) { return i.locked; });
}

// A locked level blocks the whole call, because its caller still holds a pointer into the bytes.
bool TextureMemory::DropBytes()
{
    if (AnyLocked())
        return false;
    // Swapping with an empty vector releases the storage; clear() would keep the capacity.
    for (LevelImage& image : m_images)
        std::vector<uint8_t>().swap(image.bytes);
    m_holdsBytes = false;
    return true;
}

// Does nothing while bytes are held, so a repeated call cannot wipe pixels.
void TextureMemory::RestoreBytes()
{
    if (m_holdsBytes)
        return;
    for (LevelImage& image : m_images)
        image.bytes.assign(static_cast<size_t>(image.pitch) * image.rows, 0);
    m_holdsBytes = true;
}

SurfaceDesc TextureMemory::LevelDesc(uint32_t level, uint32_t usage, Pool pool) const
{
    SurfaceDesc d;
    const LevelImage* image = Level(0, level);
    d.format = m_format;
    d.type = ResourceType::Surface;
    d.usage = usage;
    d.pool = pool;
    // An unknown level leaves width, height and size at their defaults. The sizes are known even
    // after DropBytes.
    if (image) {
        d.width = image->width;
        d.height = image->height;
        d.size = image->pitch * image->rows;
    }
    return d;
}

Result TextureMemory::ReadBgra(uint32_t face, uint32_t level, const Rect& rect, uint8_t* out, uint32_t pitch) const
{
    // Dropped bytes count as a missing level, so the call fails further down.
    const LevelImage* image = m_holdsBytes ? Level(face, level) : nullptr;
    if (image && IsCompressedFormat(m_format) && RectInside(rect, image->width, image->height)) {
        // Block formats read through a decoded copy of the level.
        std::vector<uint8_t> decoded(static_cast<size_t>(image->width) * image->height * 4);
        // The whole level is decoded even for a small rectangle, so the rectangle needs no block
        // alignment here.
        DecodeDxtLevel(m_format, image->bytes.data(), image->pitch, image->width, image->height, decoded.data(),
            image->width * 4);
        for (int32_t y = rect.top; y < rect.bottom; ++y)
            std::memcpy(out + static_cast<size_t>(y - rect.top) * pitch,
                decoded.data() + (static_cast<size_t>(y) * image->width + static_cast<uint32_t>(rect.left)) * 4,
                static_cast<size_t>(rect.Width()) * 4);
        return kOk;
    }
    if (!image || !RectInside(rect, image->width, image->height) || !IsConvertibleColorFormat(m_format))
        return kErrInvalidCall;
    uint32_t bpp = FormatBytesPerPixel(m_format);
    for (int32_t y = rect.top; y < rect.bottom; ++y) {
        const uint8_t* src = image->bytes.data() + static_cast<size_t>(y) * image->pitch + static_cast<size_t>(rect.left) * bpp;
        // Output rows count from the rectangle's top: with top 10 and pitch 64, row 12 lands at
        // byte 128.
        ConvertRowToBgra(m_format, src, out + static_cast<size_t>(y - rect.top) * pitch, static_cast<uint32_t>(rect.Width()));
    }
    return kOk;
}

// The reverse of ReadBgra, but without a block format path: a format the row converter does not
// handle is refused. Pixels outside the rectangle keep their values.
Result TextureMemory::WriteBgra(uint32_t face, uint32_t level, const Rect& rect, const uint8_t* in, uint32_t pitch)
{
    LevelImage* image = m_holdsBytes ? Level(face, level) : nullptr;
    if (!image || !RectInside(rect, image->width, image->height) || !IsConvertibleColorFormat(m_format))
        return kErrInvalidCall;
    uint32_t bpp = FormatBytesPerPixel(m_format);
    for (int32_t y = rect.top; y < rect.bottom; ++y) {
        uint8_t* dst = image->bytes.data() + static_cast<size_t>(y) * image->pitch + static_cast<size_t>(rect.left) * bpp;
        ConvertRowFromBgra(m_format, in + static_cast<size_t>(y - rect.top) * pitch, dst, static_cast<uint32_t>(rect.Width()));
    }
    return kOk;
}

} // namespace platform::gfx
