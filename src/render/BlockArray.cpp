/*
 * Appends values and single bits to the last block of a chain and copies the chain into one piece
 * on request. The value stores call FlushBits first, so a value starts on a whole byte behind the
 * padded bits. Bits still pending are counted by neither GetSize nor Collapse, so FlushBits has to
 * come before them.
 */
#include "render/BlockArray.h"

#include <cstring>

void CBlockArray::Store(const void* value, uint32_t bytes)
{
    // A value is not split over two blocks: with 4094 of 4096 bytes used, a dword opens a block of
    // 8192 and two bytes stay unused.
    if (m_blocks.empty() || m_blocks.back().size - m_blocks.back().used < bytes) {
        Block block;
        block.size = m_blocks.empty() ? kFirstBlockBytes : m_blocks.back().size * 2;
        block.data = std::make_unique<uint8_t[]>(block.size);
        m_blocks.push_back(std::move(block));
    }
    Block& block = m_blocks.back();
    uint8_t* at = block.data.get() + block.used;
    std::memcpy(at, value, bytes);
    block.used += bytes;
}

CBlockArray& CBlockArray::StoreByte(uint8_t value)
{
    FlushBits();
    Store(&value, 1);
    return *this;
}

CBlockArray& CBlockArray::StoreWord(uint16_t value)
{
    FlushBits();
    Store(&value, 2);
    return *this;
}

CBlockArray& CBlockArray::StoreDword(uint32_t value)
{
    FlushBits();
    Store(&value, 4);
    return *this;
}

CBlockArray& CBlockArray::StoreBit(bool bit)
{
    m_bits = static_cast<uint8_t>((m_bits << 1) | (bit ? 1 : 0));
    if (++m_bitCount == 8) {
        const uint8_t byte = m_bits;
        m_bits = 0;
        m_bitCount = 0;
        Store(&byte, 1);
    }
    return *this;
}

CBlockArray& CBlockArray::FlushBits()
{
    // Pending bits 101 take five zeros and become 0xA0; StoreBit clears the count at the eighth
    // bit, which ends the loop.
    while (m_bitCount != 0)
        StoreBit(false);
    return *this;
}

uint32_t CBlockArray::GetSize() const
{
    uint32_t size = 0;
    for (const Block& block : m_blocks)
        size += block.used;
    return size;
}

const void* CBlockArray::Collapse()
{
    const uint32_t size = GetSize();
    m_collapsed.reset();
    if (size == 0)
        return nullptr;
    m_collapsed = std::make_unique<uint8_t[]>(size);
    uint8_t* at = m_collapsed.get();
    for (const Block& block : m_blocks) {
        std::memcpy(at, block.data.get(), block.used);
        at += block.used;
    }
    return m_collapsed.get();
}
