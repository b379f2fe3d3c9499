#pragma once
// Memory that backs buffers, texture levels and surfaces in both devices, with the lock
// rules they share.
#include <cstdint>
#include <vector>

#include "platform/gfx/Device.h"

namespace platform::gfx {

struct LockSpan {
    uint32_t offset = 0, size = 0, flags = 0;
};

// Bytes of a vertex or index buffer with one outstanding lock at most.
class BufferMemory {
public:
    explicit BufferMemory(uint32_t size) : m_bytes(size) {}
    // Checks the range (size 0 = to the end) and hands out a pointer into the bytes.
    Result Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags);
    // Ends the lock; `span` receives what was locked.
    Result Unlock(LockSpan& span);
    bool Locked() const { return m_locked; }
    uint32_t Size() const { return static_cast<uint32_t>(m_bytes.size()); }
    const uint8_t* Bytes() const { return m_bytes.data(); }
    uint8_t* Bytes() { return m_bytes.data(); }

private:
    std::vector<uint8_t> m_bytes;
    bool m_locked = false;
    LockSpan m_span;
};

// One mip level of one face: rows top-down, `pitch` bytes apart.
struct LevelImage {
    uint32_t width = 0, height = 0, pitch = 0, rows = 0;
    std::vector<uint8_t> bytes;
    bool locked = false;
    uint32_t lockFlags = 0;
    Rect lockRect;
};

// Levels (and faces) of a texture or a single surface.
class TextureMemory {
public:
    // `levels` 0 makes a full chain down to 1x1. False for a format without a size.
    bool Init(Format format, uint32_t width, uint32_t height, uint32_t levels, uint32_t faces);
    Format GetFormat() const { return m_format; }
    uint32_t LevelCount() const { return m_levels; }
    uint32_t FaceCount() const { return m_faces; }
    LevelImage* Level(uint32_t face, uint32_t level);
    const LevelImage* Level(uint32_t face, uint32_t level) const;
    Result Lock(uint32_t face, uint32_t level, LockedRect& out, const Rect* rect, uint32_t flags);
    // Ends the lock; `rect` and `flags` receive what was locked.
    Result Unlock(uint32_t face, uint32_t level, Rect& rect, uint32_t& flags);
    bool AnyLocked() const;
    // A level of face 0 described as a surface.
    SurfaceDesc LevelDesc(uint32_t level, uint32_t usage, Pool pool) const;

    // Frees every level's bytes, keeping the sizes; false (nothing freed) while a level
    // is locked. Restore gives them back zeroed.
    bool DropBytes();
    void RestoreBytes();
    bool HoldsBytes() const { return m_holdsBytes; }

    // Pixels of a rectangle as BGRA rows (`pitch` bytes apart) and back.
    Result ReadBgra(uint32_t face, uint32_t level, const Rect& rect, uint8_t* out, uint32_t pitch) const;
    Result WriteBgra(uint32_t face, uint32_t level, const Rect& rect, const uint8_t* in, uint32_t pitch);

private:
    Format m_format = Format::Unknown;
    uint32_t m_levels = 0, m_faces = 0;
    std::vector<LevelImage> m_images; // face-major
    bool m_holdsBytes = true;
};

// Number of levels of a full chain for a size.
uint32_t FullMipCount(uint32_t width, uint32_t height);
// Rect inside a w x h area, non-empty.
bool RectInside(const Rect& rect, uint32_t width, uint32_t height);
Rect WholeRect(uint32_t width, uint32_t height);

// A surface whose pixels the device can read and write as BGRA, so that copies work
// between every kind of surface.
class PixelSurface : public Surface {
public:
    virtual Result ReadBgra(const Rect& rect, uint8_t* out, uint32_t pitch) = 0;
    virtual Result WriteBgra(const Rect& rect, const uint8_t* in, uint32_t pitch) = 0;
};

} // namespace platform::gfx
