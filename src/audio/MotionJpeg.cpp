#include "audio/MotionJpeg.h"

#include <climits>
#include <string>

#include "platform/gfx/TextureImage.h"

namespace {

// The standard Huffman tables of JPEG (luminance and chrominance, DC and AC): per table
// its class and id, the code counts for lengths 1 to 16, and the values.
const uint8_t kDcCounts[2][16] = {
    {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0},
    {0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0},
};
const uint8_t kDcValues[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
const uint8_t kAcCounts[2][16] = {
    {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d},
    {0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77},
};
const uint8_t kAcLuminanceValues[162] = {
    0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61, 0x07, 0x22, 0x71,
    0x14, 0x32, 0x81, 0x91, 0xa1, 0x08, 0x23, 0x42, 0xb1, 0xc1, 0x15, 0x52, 0xd1, 0xf0, 0x24, 0x33, 0x62, 0x72,
    0x82, 0x09, 0x0a, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x34, 0x35, 0x36, 0x37,
    0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59,
    0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x83,
    0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a, 0xa2, 0xa3,
    0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3,
    0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe1, 0xe2,
    0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa,
};
const uint8_t kAcChrominanceValues[162] = {
    0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07, 0x61, 0x71, 0x13, 0x22,
    0x32, 0x81, 0x08, 0x14, 0x42, 0x91, 0xa1, 0xb1, 0xc1, 0x09, 0x23, 0x33, 0x52, 0xf0, 0x15, 0x62, 0x72, 0xd1,
    0x0a, 0x16, 0x24, 0x34, 0xe1, 0x25, 0xf1, 0x17, 0x18, 0x19, 0x1a, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x35, 0x36,
    0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58,
    0x59, 0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a,
    0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a,
    0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba,
    0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda,
    0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa,
};

void AppendTable(std::vector<uint8_t>& out, uint8_t classAndId, const uint8_t* counts, const uint8_t* values,
    size_t valueCount)
{
    out.push_back(classAndId);
    out.insert(out.end(), counts, counts + 16);
    out.insert(out.end(), values, values + valueCount);
}

std::vector<uint8_t> StandardTablesSegment()
{
    std::vector<uint8_t> body;
    AppendTable(body, 0x00, kDcCounts[0], kDcValues, sizeof kDcValues);
    AppendTable(body, 0x10, kAcCounts[0], kAcLuminanceValues, sizeof kAcLuminanceValues);
    AppendTable(body, 0x01, kDcCounts[1], kDcValues, sizeof kDcValues);
    AppendTable(body, 0x11, kAcCounts[1], kAcChrominanceValues, sizeof kAcChrominanceValues);
    const size_t length = body.size() + 2;
    std::vector<uint8_t> segment = {0xFF, 0xC4, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)};
    segment.insert(segment.end(), body.begin(), body.end());
    return segment;
}

constexpr size_t kNoScan = static_cast<size_t>(-1);

// A table segment's body: one or more tables, each of class 0 or 1, id 0 to 3, at most
// 256 codes, and values for all of them.
bool HuffmanSegmentIsSound(const uint8_t* body, size_t length)
{
    if (length == 0)
        return false;
    while (length > 0) {
        if (length < 17 || body[0] >> 4 > 1 || (body[0] & 15) > 3)
            return false;
        size_t codes = 0;
        for (int i = 1; i <= 16; ++i)
            codes += body[i];
        if (codes > 256 || 17 + codes > length)
            return false;
        body += 17 + codes;
        length -= 17 + codes;
    }
    return true;
}

// Walks a picture's segments and scans from its start of image. False when a segment
// runs past the data, a Huffman table segment is malformed, or the frame is coded in
// another way than sequential Huffman coding (the only kind motion-JPEG films use; the
// decoder's other paths are not exposed to films). firstScan is the position of the
// first start-of-scan marker (kNoScan when there is none); sawTables tells whether a
// Huffman table segment comes before it.
bool WalkSegments(const uint8_t* data, size_t size, size_t& firstScan, bool& sawTables)
{
    firstScan = kNoScan;
    sawTables = false;
    if (!data || size < 4 || data[0] != 0xFF || data[1] != 0xD8)
        return false;
    size_t pos = 2;
    while (size - pos >= 2) {
        if (data[pos] != 0xFF)
            return false;
        const uint8_t marker = data[pos + 1];
        if (marker == 0xFF) { // fill byte
            ++pos;
            continue;
        }
        if (marker == 0xD9) // end of image
            return true;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) { // no length follows
            pos += 2;
            continue;
        }
        if (size - pos < 4)
            return false;
        const size_t length = static_cast<size_t>(data[pos + 2]) << 8 | data[pos + 3];
        if (length < 2 || length > size - pos - 2)
            return false;
        const bool frameStart = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frameStart && marker != 0xC0 && marker != 0xC1)
            return false; // progressive, lossless or arithmetic coding
        if (marker == 0xC4) {
            if (!HuffmanSegmentIsSound(data + pos + 4, length - 2))
                return false;
            if (firstScan == kNoScan)
                sawTables = true;
        }
        pos += 2 + length;
        if (marker == 0xDA) {
            if (firstScan == kNoScan)
                firstScan = pos - 2 - length;
            // Entropy-coded data up to the next marker: stuffed zeros and restart markers
            // belong to it.
            while (size - pos >= 2 &&
                !(data[pos] == 0xFF && data[pos + 1] != 0x00 && data[pos + 1] != 0xFF &&
                    !(data[pos + 1] >= 0xD0 && data[pos + 1] <= 0xD7)))
                ++pos;
            if (size - pos < 2)
                return true; // no end-of-image marker: the decoder stops at the data's end
        }
    }
    return true;
}

} // namespace

bool JpegLacksHuffmanTables(const uint8_t* data, size_t size)
{
    size_t scan = kNoScan;
    bool sawTables = false;
    return WalkSegments(data, size, scan, sawTables) && scan != kNoScan && !sawTables;
}

std::vector<uint8_t> WithStandardHuffmanTables(const uint8_t* data, size_t size)
{
    if (!data)
        return {};
    size_t scan = kNoScan;
    bool sawTables = false;
    if (!WalkSegments(data, size, scan, sawTables) || scan == kNoScan || sawTables)
        return std::vector<uint8_t>(data, data + size);
    const std::vector<uint8_t> tables = StandardTablesSegment();
    std::vector<uint8_t> out;
    out.reserve(size + tables.size());
    out.insert(out.end(), data, data + scan);
    out.insert(out.end(), tables.begin(), tables.end());
    out.insert(out.end(), data + scan, data + size);
    return out;
}

bool DecodeJpeg(const uint8_t* data, size_t size, platform::gfx::Image& out)
{
    size_t scan = kNoScan;
    bool sawTables = false;
    if (size > static_cast<size_t>(INT_MAX) || !WalkSegments(data, size, scan, sawTables) || scan == kNoScan)
        return false;
    const std::vector<uint8_t> complete = WithStandardHuffmanTables(data, size);
    platform::gfx::TextureImage picture;
    std::string error;
    if (!platform::gfx::DecodeTextureImage(complete.data(), complete.size(), picture, &error) ||
        picture.info.imageFileFormat != platform::gfx::ImageFileFormat::Jpg ||
        picture.format != platform::gfx::Format::X8R8G8B8 || picture.data.empty())
        return false;
    // Pixels B, G, R, X in rows top-down: the frame's layout already.
    out.width = picture.info.width;
    out.height = picture.info.height;
    out.bgra = std::move(picture.data.front());
    return out.bgra.size() == size_t(out.width) * out.height * 4;
}
