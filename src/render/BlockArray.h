#pragma once
// A growable byte array stored as a chain of blocks: the first block holds 4096 bytes and
// each further block twice as many as the one before, so nothing stored ever moves.
// Collapse gives one contiguous copy of everything stored.
#include <cstdint>
#include <memory>
#include <vector>

class CBlockArray {
public:
    CBlockArray() = default;
    CBlockArray(const CBlockArray&) = delete;
    CBlockArray& operator=(const CBlockArray&) = delete;

    // Values are stored in the machine's byte order. Each store first flushes pending bits.
    CBlockArray& StoreByte(uint8_t value);
    CBlockArray& StoreWord(uint16_t value);
    CBlockArray& StoreDword(uint32_t value);
    // Bits are packed most significant first; a byte is stored after eight of them.
    CBlockArray& StoreBit(bool bit);
    // Pads pending bits with zeros and stores their byte.
    CBlockArray& FlushBits();

    // Bytes stored over all blocks.
    uint32_t GetSize() const;
    // A new contiguous copy of everything stored, replacing the previous copy; it lives
    // until the next Collapse or the array's end. Null when nothing is stored.
    const void* Collapse();

    static constexpr uint32_t kFirstBlockBytes = 4096;

private:
    struct Block {
        std::unique_ptr<uint8_t[]> data;
        uint32_t used = 0;
        uint32_t size = 0;
    };
    void Store(const void* value, uint32_t bytes);

    std::vector<Block> m_blocks;
    std::unique_ptr<uint8_t[]> m_collapsed;
    uint8_t m_bits = 0;
    uint32_t m_bitCount = 0;
};
