/*
 * Refuses a picture whose header declares more pixels than its bytes could hold, before any
 * decoding. CheckPictureSize picks a checker by file kind; the checker reads the declared size,
 * passes it through CheckEdges, works out the least number of bytes such a picture can take and
 * hands that to CheckBytes. The products are formed in 64 bits from 32-bit or smaller fields.
 * Failures go through Fail, which leaves the reason in `error`; on success `error` stays
 * untouched.
 */
#include <algorithm>
#include <cstring>

#include "platform/gfx/PictureDecoders.h"

namespace platform::gfx {
namespace {

uint32_t Le16(const uint8_t* p) { return static_cast<uint32_t>(p[0] | (p[1] << 8)); }
uint32_t Le32(const uint8_t* p) { return Le16(p) | (Le16(p + 2) << 16); }
uint32_t Be16(const uint8_t* p) { return static_cast<uint32_t>((p[0] << 8) | p[1]); }
uint32_t Be32(const uint8_t* p) { return (Be16(p) << 16) | Be16(p + 2); }

// Returns false so that a checker can set the reason and leave in one statement.
bool Fail(std::string& error, std::string reason)
{
    error = std::move(reason);
    return false;
}

std::string SizeText(uint64_t width, uint64_t height) { return std::to_string(width) + " x " + std::to_string(height); }

// Must run before the byte estimates: CheckBmp subtracts 1 from the height, which would wrap for
// zero.
bool CheckEdges(const char* kind, uint64_t width, uint64_t height, std::string& error)
{
    if (width == 0 || height == 0 || width > kMaxImageEdge || height > kMaxImageEdge)
        return Fail(error, std::string(kind) + " size " + SizeText(width, height) + " out of range");
    return true;
}

// `what`: the part of the file counted, when not all of it.
bool CheckBytes(const char* kind, uint64_t width, uint64_t height, uint64_t need, uint64_t have, std::string& error,
    const std::string& what = "bytes")
{
    // An exact fit passes, since `need` is a lower bound and not a prediction of the file size.
    if (need > have)
        return Fail(error, std::string(kind) + " of " + SizeText(width, height) + " needs at least " +
                               std::to_string(need) + " " + what + ", the file has " + std::to_string(have));
    return true;
}

bool CheckTga(const uint8_t* b, size_t size, std::string& error)
{
    if (size < 18)
        return Fail(error, "TGA header incomplete");
    const uint32_t width = Le16(b + 12), height = Le16(b + 14);
    if (!CheckEdges("TGA", width, height, error))
        return false;
    const bool indexed = b[1] != 0, runs = b[2] >= 8;
    // Bits per pixel rounded up to whole bytes, so 15 gives 2 and 24 gives 3; a depth of 0 counts
    // as 1.
    const uint64_t pixelBytes = std::max(1, (b[16] + 7) / 8);
    uint64_t need = 18 + uint64_t{b[0]};
    if (indexed) // the palette, after the bytes its start field skips
        need += Le16(b + 3) + uint64_t{Le16(b + 5)} * ((b[7] + 7) / 8);
    const uint64_t pixels = uint64_t{width} * height;
    // A run packet is one header byte plus one pixel and covers at most 128 pixels: 300 pixels of
    // 3 bytes need 3 packets of 4 bytes, 12 in all.
    need += runs ? (pixels + 127) / 128 * (1 + pixelBytes) : pixels * pixelBytes;
    return CheckBytes("TGA", width, height, need, size, error);
}

bool CheckBmp(const char* kind, const uint8_t* b, size_t size, std::string& error)
{
    // 30 bytes reach to the end of the bit count at offset 28, the furthest field read below.
    if (size < 30)
        return Fail(error, std::string(kind) + " header incomplete");
    const uint32_t headerSize = Le32(b + 14);
    uint64_t width = 0, height = 0, bits = 0;
    if (headerSize == 12) { // 16-bit fields
        width = Le16(b + 18);
        height = Le16(b + 20);
        bits = Le16(b + 24);
    } else {
        width = Le32(b + 18);
        // Widened to 64 bits before the sign is dropped, because the lowest 32-bit value has no
        // positive counterpart in 32 bits.
        const int64_t rows = static_cast<int32_t>(Le32(b + 22)); // negative: rows top-down
        height = static_cast<uint64_t>(rows < 0 ? -rows : rows);
        bits = Le16(b + 28);
    }
    if (!CheckEdges(kind, width, height, error))
        return false;
    // Rows padded to four bytes; the last row's padding may be missing.
    const uint64_t rowBytes = (width * bits + 31) / 32 * 4;
    // At 3 x 2 pixels of 24 bits with a 40-byte header, the first row takes 12 bytes and the last
    // only 9, so 14 + 40 + 12 + 9 = 75.
    const uint64_t need = 14 + uint64_t{headerSize} + rowBytes * (height - 1) + (width * bits + 7) / 8;
    return CheckBytes(kind, width, height, need, size, error);
}

bool CheckPng(const uint8_t* b, size_t size, std::string& error)
{
    // 33 bytes are the 8-byte signature plus a whole header chunk: 12 bytes of length, type and
    // checksum around 13 of data.
    if (size < 33 || Be32(b + 8) != 13 || std::memcmp(b + 12, "IHDR", 4) != 0)
        return Fail(error, "PNG header incomplete");
    const uint32_t width = Be32(b + 16), height = Be32(b + 20);
    if (!CheckEdges("PNG", width, height, error))
        return false;
    const uint64_t depth = b[24];
    uint64_t channels = 1;
    switch (b[25]) {
    case 2: channels = 3; break;
    case 4: channels = 2; break;
    case 6: channels = 4; break;
    default: break; // grey, palette, or a type the decoder refuses
    }
    // The compressed data of every data chunk, up to the end chunk.
    uint64_t data = 0;
    // `pos` never passes `size`, so the subtractions cannot wrap: both tests run before it
    // advances over the 12 framing bytes and the chunk data.
    for (size_t pos = 8;;) {
        if (size - pos < 12)
            return Fail(error, "PNG cut short before its end chunk");
        const uint32_t length = Be32(b + pos);
        if (length > size - pos - 12)
            return Fail(error, "PNG chunk runs past the end of the file");
        const uint8_t* type = b + pos + 4;
        if (std::memcmp(type, "IDAT", 4) == 0)
            data += length;
        pos += 12 + size_t{length};
        if (std::memcmp(type, "IEND", 4) == 0)
            break;
    }
    // Each row has a filter byte; deflate codes at most 258 bytes in two bits.
    const uint64_t raw = uint64_t{height} * (1 + (uint64_t{width} * channels * depth + 7) / 8);
    // 1032 is 258 bytes times the four two-bit codes in a byte. 100 x 100 pixels of 8-bit RGB
    // unpack to 301 x 100 = 30100 bytes and so need at least 30.
    return CheckBytes("PNG", width, height, (raw + 1031) / 1032, data, error, "bytes of compressed data");
}

bool CheckJpeg(const uint8_t* b, size_t size, std::string& error)
{
    // The segments up to the frame header.
    size_t pos = 2;
    uint8_t marker = 0;
    size_t length = 0;
    for (;;) {
        if (size - pos < 4)
            return Fail(error, "JPEG ends before its frame header");
        if (b[pos] != 0xFF)
            return Fail(error, "JPEG segments out of order");
        marker = b[pos + 1];
        // Fill bytes may precede a marker, so step by one: the second 0xFF may itself introduce
        // the marker.
        if (marker == 0xFF) {
            ++pos;
            continue;
        }
        // These markers stand alone, with no length field to read.
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {
            pos += 2;
            continue;
        }
        if (marker == 0xD9 || marker == 0xDA)
            return Fail(error, "JPEG has no frame header before its data");
        length = Be16(b + pos + 2);
        // The length counts its own two bytes, so less than 2 is malformed.
        if (length < 2 || length > size - pos - 2)
            return Fail(error, "JPEG segment runs past the end of the file");
        // Frame headers share this range with the Huffman table (C4), reserved (C8) and arithmetic
        // conditioning (CC) markers, which are skipped like other segments.
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC)
            break;
        pos += 2 + length;
    }
    // Baseline, extended and progressive Huffman coding: at least one bit per block.
    if (marker > 0xC2)
        return Fail(error, "JPEG coding process not supported");
    const uint8_t* frame = b + pos + 4;
    // The length covers 8 fixed bytes, itself included, and 3 per component; it is tested before
    // the count at frame[5] is read.
    const uint32_t components = length >= 8 ? frame[5] : 0;
    if (components == 0 || length < 8 + 3 * size_t{components})
        return Fail(error, "JPEG frame header incomplete");
    const uint32_t height = Be16(frame + 1), width = Be16(frame + 3);
    if (!CheckEdges("JPEG", width, height, error))
        return false;
    uint64_t hMax = 1, vMax = 1;
    for (uint32_t c = 0; c < components; ++c) {
        hMax = std::max<uint64_t>(hMax, frame[7 + 3 * c] >> 4);
        vMax = std::max<uint64_t>(vMax, frame[7 + 3 * c] & 15);
    }
    uint64_t blocks = 0;
    for (uint32_t c = 0; c < components; ++c) {
        // Each component is scaled by its sampling factors against the largest ones, with a zero
        // factor taken as 1. For 640 x 480 with 2x2 luma and two 1x1 chroma components this gives
        // 4800 + 1200 + 1200 = 7200 blocks, hence at least 900 bytes.
        const uint64_t h = std::max(1, frame[7 + 3 * c] >> 4), v = std::max(1, frame[7 + 3 * c] & 15);
        const uint64_t columns = (width * h + hMax - 1) / hMax, rows = (height * v + vMax - 1) / vMax;
        blocks += (columns + 7) / 8 * ((rows + 7) / 8);
    }
    return CheckBytes("JPEG", width, height, (blocks + 7) / 8, size, error);
}

} // namespace

// `kind` is trusted to match the bytes; a DIB must already carry the 14-byte BMP file header,
// because CheckBmp reads its fields from behind it.
bool CheckPictureSize(ImageFileFormat kind, const uint8_t* bytes, size_t size, std::string& error)
{
    switch (kind) {
    case ImageFileFormat::Tga: return CheckTga(bytes, size, error);
    case ImageFileFormat::Bmp: return CheckBmp("BMP", bytes, size, error);
    case ImageFileFormat::Dib: return CheckBmp("DIB", bytes, size, error);
    case ImageFileFormat::Png: return CheckPng(bytes, size, error);
    case ImageFileFormat::Jpg: return CheckJpeg(bytes, size, error);
    default: return Fail(error, "not a picture file");
    }
}

} // namespace platform::gfx
