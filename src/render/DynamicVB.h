#pragma once
// A streaming vertex buffer used as a ring: writers append behind the last lock without
// waiting for the device, and the buffer is discarded when it is full or when a new draw
// pass begins.
#include <cstdint>

#include "platform/gfx/Device.h"

class CDynamicVB {
public:
    CDynamicVB() = default;
    ~CDynamicVB();

    CDynamicVB(const CDynamicVB&) = delete;
    CDynamicVB& operator=(const CDynamicVB&) = delete;

    // Makes a buffer of count vertices of the stride in the default pool, write-only on top
    // of the usage given. True when the buffer was made; otherwise it stays null and every
    // lock answers null.
    bool Create12(platform::gfx::Device* device, uint32_t fvf, uint32_t usage, uint32_t count);
    bool Create24(platform::gfx::Device* device, uint32_t fvf, uint32_t usage, uint32_t count);
    bool Create32(platform::gfx::Device* device, uint32_t fvf, uint32_t usage, uint32_t count);
    bool Create36(platform::gfx::Device* device, uint32_t fvf, uint32_t usage, uint32_t count);
    bool Create40(platform::gfx::Device* device, uint32_t fvf, uint32_t usage, uint32_t count);

    // Locks room for count vertices of 40, 32 or 24 bytes. Answers the write pointer and
    // the index of the first vertex, or null (start 0) when count exceeds the capacity,
    // there is no buffer or the device refuses the lock. A pending restart or a lock that
    // no longer fits discards and starts again at 0; otherwise the lock appends.
    void* Lock(uint32_t count, uint32_t& start) { return LockStride(count, 40, start); }
    void* Lock32(uint32_t count, uint32_t& start) { return LockStride(count, 32, start); }
    void* Lock24(uint32_t count, uint32_t& start) { return LockStride(count, 24, start); }
    // Ends an outstanding lock.
    void Unlock();

    // The next lock discards (the start of every draw pass).
    void Restart() { m_restart = true; }
    // Gives the buffer back to the device; locks answer null from then on.
    void Release();

    platform::gfx::VertexBuffer* GetBuffer() const { return m_buffer.Get(); }
    const platform::gfx::VertexBufferDesc& GetDesc() const { return m_desc; }
    uint32_t GetFVF() const { return m_desc.fvf; }
    uint32_t GetCapacity() const { return m_capacity; }
    uint32_t GetWritePosition() const { return m_writePosition; }
    bool IsLocked() const { return m_locked; }
    bool IsRestartPending() const { return m_restart; }

private:
    bool Create(platform::gfx::Device* device, uint32_t fvf, uint32_t usage, uint32_t count, uint32_t stride);
    void* LockStride(uint32_t count, uint32_t stride, uint32_t& start);

    platform::gfx::Ref<platform::gfx::VertexBuffer> m_buffer;
    uint32_t m_writePosition = 0;
    bool m_locked = false;
    bool m_restart = true;
    platform::gfx::VertexBufferDesc m_desc;
    uint32_t m_capacity = 0;
};
