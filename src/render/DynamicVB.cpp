/*
 * Streams vertices through one default-pool buffer. The sized creators pass their stride to a
 * common routine that resets the write position; each lock then appends behind the last one or
 * discards and starts at vertex 0. Positions count vertices, not bytes, so a buffer must be locked
 * with the stride it was made for. Only one outstanding lock is remembered, so each needs its
 * unlock before the next.
 */
#include "render/DynamicVB.h"

namespace gfx = platform::gfx;

CDynamicVB::~CDynamicVB()
{
    Release();
}

bool CDynamicVB::Create12(gfx::Device* device, uint32_t fvf, uint32_t usage, uint32_t count)
{
    return Create(device, fvf, usage, count, 12);
}

bool CDynamicVB::Create24(gfx::Device* device, uint32_t fvf, uint32_t usage, uint32_t count)
{
    return Create(device, fvf, usage, count, 24);
}

bool CDynamicVB::Create32(gfx::Device* device, uint32_t fvf, uint32_t usage, uint32_t count)
{
    return Create(device, fvf, usage, count, 32);
}

bool CDynamicVB::Create36(gfx::Device* device, uint32_t fvf, uint32_t usage, uint32_t count)
{
    return Create(device, fvf, usage, count, 36);
}

bool CDynamicVB::Create40(gfx::Device* device, uint32_t fvf, uint32_t usage, uint32_t count)
{
    return Create(device, fvf, usage, count, 40);
}

bool CDynamicVB::Create(gfx::Device* device, uint32_t fvf, uint32_t usage, uint32_t count, uint32_t stride)
{
    Release();
    m_writePosition = 0;
    m_locked = false;
    m_restart = true;
    m_desc = gfx::VertexBufferDesc();
    m_desc.usage = usage | gfx::kUsageWriteOnly;
    m_desc.pool = gfx::Pool::Default;
    m_desc.size = count * stride;
    m_desc.fvf = fvf;
    // Set even when creation fails, which is why a lock tests the buffer as well as the capacity.
    m_capacity = count;
    if (!device)
        return false;
    gfx::Ref<gfx::VertexBuffer> buffer;
    if (gfx::Failed(device->CreateVertexBuffer(m_desc.size, m_desc.usage, fvf, gfx::Pool::Default, buffer)))
        return false;
    m_buffer = std::move(buffer);
    return m_buffer != nullptr;
}

void CDynamicVB::Release()
{
    if (m_buffer && m_locked)
        m_buffer->Unlock();
    m_locked = false;
    m_buffer.Reset();
}

void* CDynamicVB::LockStride(uint32_t count, uint32_t stride, uint32_t& start)
{
    start = 0;
    if (count > m_capacity || !m_buffer)
        return nullptr;
    uint32_t position = m_writePosition;
    uint32_t flags = gfx::kLockNoOverwrite;
    // With capacity 100 and position 80, a count of 20 ends exactly at 100 and appends; a count of
    // 30 would reach 110, so it discards and starts at 0.
    if (m_restart || position + count > m_capacity) {
        position = 0;
        flags = gfx::kLockDiscard;
    }
    void* data = nullptr;
    if (gfx::Failed(m_buffer->Lock(position * stride, count * stride, &data, flags)) || !data)
        return nullptr;
    // Committed only once the device has handed out the memory.
    m_restart = false;
    m_locked = true;
    start = position;
    m_writePosition = position + count;
    return data;
}

void CDynamicVB::Unlock()
{
    if (!m_locked)
        return;
    if (m_buffer)
        m_buffer->Unlock();
    m_locked = false;
}
