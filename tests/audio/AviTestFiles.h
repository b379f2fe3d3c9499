/*
 * Builds small AVI films in memory from a description, and offers what tests need to damage,
 * locate and store them. A test fills an AviLayout, makes frames to fit it and passes it to
 * BuildAvi, which nests chunks inside lists from the innermost outward, because each size stands
 * in front of the content it measures. The resulting bytes can be patched in place at positions
 * found by code and then written to disk. Layout fields that affect the frame size must be set
 * before the frames are made, as nothing here brings the two back into step.
 */
#pragma once
// AVI files built byte by byte, for the cases the recorder never writes: other codecs,
// other stream orders, index variants, damaged files.
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "audio/AviFormat.h"

namespace avitest {

using Bytes = std::vector<uint8_t>;

// The defaults describe a valid film of 4 x 2 pixels at 25 frames per second, so a test sets only
// what it is about. Nothing is checked, which lets a layout contradict itself.
struct AviLayout {
    int32_t width = 4;
    // Negative means rows stored top-down; DibFrame uses the absolute value for the size.
    int32_t height = 2;
    uint16_t bitCount = 24;
    uint32_t compression = 0;
    uint32_t rate = 25;
    uint32_t scale = 1;
    // Goes to the main header and is not derived from rate and scale: 40000 matches 25 / 1, and
    // stays as it is when a test changes those.
    uint32_t microSecPerFrame = 40000;
    // Stored exactly as given, at any length, including empty ones.
    std::vector<Bytes> frames;
    bool compressedIds = false;     // "##dc" instead of "##db"
    bool index = true;              // write idx1
    bool absoluteOffsets = false;   // index offsets from the file's start
    bool recLists = false;          // each frame inside a LIST 'rec '
    bool audioStreamFirst = false;  // stream 0 is sound, the video is stream 1
};

// Low byte first, as RIFF files store numbers: 0x01020304 is appended as 04 03 02 01.
inline void Put32(Bytes& b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
inline void Put16(Bytes& b, uint16_t v)
{
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
// Overwrites four bytes and never grows the buffer. There is no bounds check, so at + 4 must not
// go past the end.
inline void Set32(Bytes& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
inline uint32_t Get32(const Bytes& b, size_t at)
{
    return avi::GetU32(&b[at]);
}

// A chunk: code, size, data, pad byte.
inline Bytes Chunk(uint32_t id, const Bytes& data)
{
    Bytes b;
    Put32(b, id);
    Put32(b, static_cast<uint32_t>(data.size()));
    b.insert(b.end(), data.begin(), data.end());
    // Chunks start at even positions. The pad byte is not counted in the size: 7 bytes of data
    // give a size of 7 and a chunk of 16 bytes.
    if (data.size() & 1)
        b.push_back(0);
    return b;
}
// A list is a chunk whose data begins with its type, so its size counts those 4 bytes and the type
// sits 8 bytes into the result.
inline Bytes List(uint32_t type, const Bytes& content)
{
    Bytes data;
    Put32(data, type);
    data.insert(data.end(), content.begin(), content.end());
    return Chunk(avi::kList, data);
}

// Gives 56 bytes. Tests patch fields by their place here: type at 0, scale at 20, rate at 24,
// length at 32.
inline Bytes StreamHeader(uint32_t type, uint32_t scale, uint32_t rate, uint32_t length)
{
    Bytes h;
    Put32(h, type);
    Put32(h, 0); // handler
    Put32(h, 0); // flags
    Put32(h, 0); // priority, language
    Put32(h, 0); // initial frames
    Put32(h, scale);
    Put32(h, rate);
    Put32(h, 0); // start
    Put32(h, length);
    Put32(h, 0);
    Put32(h, 0xFFFFFFFFu);
    Put32(h, 0);
    for (int i = 0; i < 4; ++i)
        Put16(h, 0);
    return h;
}

inline Bytes BuildAvi(const AviLayout& layout)
{
    const uint32_t frameCount = static_cast<uint32_t>(layout.frames.size());
    // The main header's 14 fields, 56 bytes. Tests patch the frame time at 0, the total frames at
    // 16 and the stream count at 24.
    Bytes avih;
    Put32(avih, layout.microSecPerFrame);
    for (int i = 0; i < 3; ++i)
        Put32(avih, 0);
    Put32(avih, frameCount);
    Put32(avih, 0);
    Put32(avih, layout.audioStreamFirst ? 2 : 1);
    Put32(avih, 0);
    Put32(avih, static_cast<uint32_t>(layout.width));
    Put32(avih, static_cast<uint32_t>(layout.height));
    for (int i = 0; i < 4; ++i)
        Put32(avih, 0);

    avi::BitmapInfoHeader bi;
    bi.width = layout.width;
    bi.height = layout.height;
    bi.bitCount = layout.bitCount;
    bi.compression = layout.compression;
    Bytes strf(avi::kBitmapHeaderSize);
    bi.ToBytes(strf.data());

    Bytes headers = Chunk(avi::kAvih, avih);
    // Streams are numbered by the order of their lists, so the sound list must come first to be
    // stream 0.
    if (layout.audioStreamFirst) {
        Bytes wave(16, 0);
        Bytes strl = Chunk(avi::kStrh, StreamHeader(avi::FourCC('a', 'u', 'd', 's'), 1, 22050, 0));
        const Bytes f = Chunk(avi::kStrf, wave);
        strl.insert(strl.end(), f.begin(), f.end());
        const Bytes list = List(avi::kStrl, strl);
        headers.insert(headers.end(), list.begin(), list.end());
    }
    Bytes strl = Chunk(avi::kStrh, StreamHeader(avi::kVids, layout.scale, layout.rate, frameCount));
    const Bytes f = Chunk(avi::kStrf, strf);
    strl.insert(strl.end(), f.begin(), f.end());
    const Bytes list = List(avi::kStrl, strl);
    headers.insert(headers.end(), list.begin(), list.end());
    const Bytes hdrl = List(avi::kHdrl, headers);

    // The stream number is part of the frame chunk code, so with sound first the frames are stream
    // 1's in the movi list and in the index alike.
    const uint32_t stream = layout.audioStreamFirst ? 1 : 0;
    const uint32_t frameId = avi::FrameChunkId(stream, layout.compressedIds);
    // movi content, with each frame chunk's position inside it (from the type code).
    Bytes movi;
    std::vector<uint32_t> offsets;
    if (layout.audioStreamFirst) {
        const Bytes sound = Chunk(avi::FourCC('0', '0', 'w', 'b'), Bytes(10, 0x55));
        movi.insert(movi.end(), sound.begin(), sound.end());
    }
    for (const Bytes& frame : layout.frames) {
        Bytes chunk = Chunk(frameId, frame);
        if (layout.recLists) {
            // The extra 12 are the rec list's own code, size and type, since the index points at
            // the frame chunk inside. The first frame is then at 4 + 0 + 12 = 16; without rec
            // lists it is at 4, or at 22 after the 18-byte sound chunk.
            offsets.push_back(static_cast<uint32_t>(4 + movi.size() + 12));
            chunk = List(avi::kRec, chunk);
        } else {
            offsets.push_back(static_cast<uint32_t>(4 + movi.size()));
        }
        movi.insert(movi.end(), chunk.begin(), chunk.end());
    }
    const Bytes moviList = List(avi::kMovi, movi);
    // 12 bytes for the RIFF code, its size and the form type, then the whole header list, then 8
    // for the movi list's code and size.
    const uint32_t moviTypeAt = static_cast<uint32_t>(12 + hdrl.size() + 8);

    Bytes body;
    Put32(body, avi::kAviForm);
    body.insert(body.end(), hdrl.begin(), hdrl.end());
    body.insert(body.end(), moviList.begin(), moviList.end());
    if (layout.index) {
        Bytes idx;
        for (size_t i = 0; i < layout.frames.size(); ++i) {
            Put32(idx, frameId);
            Put32(idx, avi::kAviifKeyFrame);
            // Adding the position of the movi type turns an offset counted from that code into one
            // counted from the start of the file.
            Put32(idx, offsets[i] + (layout.absoluteOffsets ? moviTypeAt : 0));
            Put32(idx, static_cast<uint32_t>(layout.frames[i].size()));
        }
        const Bytes chunk = Chunk(avi::kIdx1, idx);
        body.insert(body.end(), chunk.begin(), chunk.end());
    }
    return Chunk(avi::kRiff, body);
}

// Uncompressed frames of the layout's size whose every byte tells the frame apart.
inline Bytes DibFrame(const AviLayout& layout, uint8_t mark)
{
    // The stride includes row padding: 4 pixels of 24 bits take 12 bytes, and two rows make 24.
    const size_t bytes = size_t(avi::DibStride(uint32_t(layout.width), layout.bitCount)) *
        size_t(layout.height < 0 ? -layout.height : layout.height);
    Bytes frame(bytes);
    for (size_t i = 0; i < bytes; ++i)
        frame[i] = static_cast<uint8_t>(mark + i);
    return frame;
}

// Position of the first occurrence of a four-character code at or after from.
inline size_t Find(const Bytes& b, uint32_t code, size_t from = 0)
{
    // Written as i + 4 <= size so that a buffer under four bytes does not wrap round. Every byte
    // position is tried, not just chunk starts, so pixel data could match as well.
    for (size_t i = from; i + 4 <= b.size(); ++i)
        if (avi::GetU32(&b[i]) == code)
            return i;
    return std::string::npos;
}

inline void WriteFile(const std::string& path, const Bytes& bytes)
{
    // Binary mode keeps line-end bytes unchanged. An older file of that name is replaced, and the
    // stream closes on return, so the file can be opened straight away.
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline Bytes ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace avitest
