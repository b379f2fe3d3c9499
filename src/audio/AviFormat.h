#pragma once
// The pieces of a RIFF AVI file the recorder writes and the film reader reads: chunk
// codes, the bitmap description of a video frame and little-endian field access.
#include <cstddef>
#include <cstdint>
#include <string>

namespace avi {

// A four-character code as stored: the first character in the lowest byte.
constexpr uint32_t FourCC(char a, char b, char c, char d)
{
    return static_cast<uint32_t>(static_cast<uint8_t>(a)) | static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8 |
        static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24;
}

constexpr uint32_t kRiff = FourCC('R', 'I', 'F', 'F');
constexpr uint32_t kAviForm = FourCC('A', 'V', 'I', ' ');
constexpr uint32_t kList = FourCC('L', 'I', 'S', 'T');
constexpr uint32_t kHdrl = FourCC('h', 'd', 'r', 'l');
constexpr uint32_t kAvih = FourCC('a', 'v', 'i', 'h');
constexpr uint32_t kStrl = FourCC('s', 't', 'r', 'l');
constexpr uint32_t kStrh = FourCC('s', 't', 'r', 'h');
constexpr uint32_t kStrf = FourCC('s', 't', 'r', 'f');
constexpr uint32_t kMovi = FourCC('m', 'o', 'v', 'i');
constexpr uint32_t kRec = FourCC('r', 'e', 'c', ' ');
constexpr uint32_t kIdx1 = FourCC('i', 'd', 'x', '1');
constexpr uint32_t kVids = FourCC('v', 'i', 'd', 's');
constexpr uint32_t kMjpg = FourCC('M', 'J', 'P', 'G');

// Main header flag: the file has an idx1 index. Index entry flag: a key frame.
constexpr uint32_t kAvifHasIndex = 0x10;
constexpr uint32_t kAviifKeyFrame = 0x10;

// Sizes of the fixed records.
constexpr size_t kMainHeaderSize = 56;
constexpr size_t kStreamHeaderSize = 56;
constexpr size_t kBitmapHeaderSize = 40;
constexpr size_t kIndexEntrySize = 16;

// The chunk code of stream n's frames: "00db" for uncompressed, "00dc" for compressed.
constexpr uint32_t FrameChunkId(uint32_t stream, bool compressed)
{
    return FourCC(static_cast<char>('0' + stream / 10 % 10), static_cast<char>('0' + stream % 10), 'd',
        compressed ? 'c' : 'b');
}

// The 40-byte bitmap description of a frame, in the order the file stores it.
struct BitmapInfoHeader {
    uint32_t size = kBitmapHeaderSize;
    int32_t width = 0;
    int32_t height = 0; // positive: rows bottom-up
    uint16_t planes = 1;
    uint16_t bitCount = 24;
    uint32_t compression = 0; // 0: uncompressed, else a four-character code
    uint32_t sizeImage = 0;
    int32_t xPelsPerMeter = 0;
    int32_t yPelsPerMeter = 0;
    uint32_t clrUsed = 0;
    uint32_t clrImportant = 0;

    // Field by field from 40 little-endian bytes, and back.
    static BitmapInfoHeader FromBytes(const uint8_t* bytes);
    void ToBytes(uint8_t* bytes) const;
};

// Bytes of one stored row: whole 32-bit words.
constexpr uint32_t DibStride(uint32_t width, uint32_t bitCount)
{
    return static_cast<uint32_t>((static_cast<uint64_t>(width) * bitCount + 31) / 32 * 4);
}

inline uint16_t GetU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline uint32_t GetU32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
        static_cast<uint32_t>(p[3]) << 24;
}
inline void PutU16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void PutU32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// A code as text for log lines ("00db"); bytes outside printable ASCII show as '?'.
std::string FourCCText(uint32_t code);

} // namespace avi
