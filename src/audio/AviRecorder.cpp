/*
 * Records uncompressed frames of one fixed size into an AVI file. Open checks the bitmap
 * description and writes complete headers for zero frames. WriteFrame then puts one padded chunk
 * at m_moviEnd and notes its place in m_index, and Close writes the index behind the last whole
 * frame and the headers again with the final counts. m_moviEnd, m_index and m_frameCounter
 * describe the same set of frames, so they have to advance together.
 */
#include "audio/AviRecorder.h"

#include <algorithm>
#include <cstring>

#include "core/Log.h"
#include "core/PathResolver.h"

using namespace avi;

namespace {

// File positions of the fixed header layout.
constexpr uint32_t kHdrlListAt = 12;
// Sizes leave out a chunk's own 8-byte header but count a list's 4-byte type code. With headers of
// 56, 56 and 40 bytes this gives 192, so the movi list starts at 212, its type code at 220 and the
// first frame chunk at 224.
constexpr uint32_t kHdrlSize = 4 + (8 + kMainHeaderSize) + (12 + 8 + kStreamHeaderSize + 8 + kBitmapHeaderSize);
constexpr uint32_t kStrlSize = 4 + (8 + kStreamHeaderSize) + (8 + kBitmapHeaderSize);
constexpr uint32_t kMoviListAt = kHdrlListAt + 8 + kHdrlSize;
constexpr uint32_t kMoviTypeAt = kMoviListAt + 8;
constexpr uint32_t kFirstChunkAt = kMoviTypeAt + 4;

uint8_t* PutChunkHeader(uint8_t* p, uint32_t id, uint32_t size)
{
    PutU32(p, id);
    PutU32(p + 4, size);
    return p + 8;
}

} // namespace

CAviRecorder::CAviRecorder(const char* fileName, const void* bitmapInfo, int32_t framesPerSecond)
    : m_fileName(fileName ? fileName : ""), m_framesPerSecond(framesPerSecond)
{
    if (m_fileName.find("avi") == std::string::npos)
        m_fileName += ".avi";
    if (bitmapInfo)
        m_bitmapInfo = BitmapInfoHeader::FromBytes(static_cast<const uint8_t*>(bitmapInfo));
}

// A recorder destroyed while recording still gets its index and final counts.
CAviRecorder::~CAviRecorder()
{
    Close();
}

void CAviRecorder::Fail(const std::string& status)
{
    m_status = status;
}

int32_t CAviRecorder::Open()
{
    // Closing first completes a recording still in progress, and its result must not linger in the
    // status, so "Ok" is set afterwards.
    Close();
    m_status = "Ok";

    // The stream: uncompressed rows of 24 or 32 bits, one plane, a positive rate.
    const BitmapInfoHeader& bi = m_bitmapInfo;
    // Both dimensions are capped because WriteHeaders also stores them as 16-bit values in the
    // frame rectangle. Signs are tested before the casts to unsigned below.
    const bool formatOk = bi.width > 0 && bi.height > 0 && bi.width <= 0x7FFF && bi.height <= 0x7FFF &&
        bi.planes == 1 && (bi.bitCount == 24 || bi.bitCount == 32) && bi.compression == 0 && m_framesPerSecond > 0;
    const uint64_t stride = formatOk ? DibStride(static_cast<uint32_t>(bi.width), bi.bitCount) : 0;
    const uint64_t frameBytes = stride * static_cast<uint64_t>(bi.height > 0 ? bi.height : 0);
    // One frame must fit together with the headers, its chunk header and a one-entry index. This
    // also keeps the 32-bit casts of the frame size below lossless. A lower limit from
    // SetMaxFileBytes is applied in WriteFrame, not here.
    if (!formatOk || kFirstChunkAt + 8 + frameBytes + 8 + kIndexEntrySize > kMaxFileBytes) {
        Fail("AVI Stream creation failed. Check Bitmap info.");
        return kAviErrBadFormat;
    }

    m_file = OpenResolvedFile(m_fileName, "wb");
    if (!m_file) {
        Fail("AVI Engine failed to initialize. Check filename " + m_fileName +
            ". A disk error occurred while opening the file.");
        return kAviErrFileOpen;
    }

    m_stride = static_cast<uint32_t>(stride);
    m_rowBytes = static_cast<uint32_t>(bi.width) * (bi.bitCount / 8u);
    m_frameBytes = static_cast<uint32_t>(frameBytes);
    // Stored frames are the padded rows, whatever image size the caller computed; no
    // palette follows the 40 bytes.
    m_bitmapInfo.size = kBitmapHeaderSize;
    m_bitmapInfo.sizeImage = m_frameBytes;
    m_bitmapInfo.clrUsed = 0;
    m_bitmapInfo.clrImportant = 0;
    m_frameCounter = 0;
    m_moviEnd = kFirstChunkAt;
    m_full = false;
    m_broken = false;
    m_index.clear();
    // Zeroed once here: WriteFrame copies just the pixel bytes of each row, so the padding stays 0
    // in the file.
    m_frame.assign(m_frameBytes, 0);

    if (!WriteHeaders()) {
        std::fclose(m_file);
        m_file = nullptr;
        Fail("AVI Engine failed to initialize. Check filename " + m_fileName +
            ". A disk error occurred while opening the file.");
        return kAviErrFileOpen;
    }
    return 0;
}

// Rebuilds the whole header block from the current members and writes it at position 0, so there
// are no separate patch positions to maintain. It moves the file position, so writers seek before
// they write.
bool CAviRecorder::WriteHeaders()
{
    const BitmapInfoHeader& bi = m_bitmapInfo;
    const uint32_t frames = m_frameCounter;
    const uint32_t fps = static_cast<uint32_t>(m_framesPerSecond);
    const uint32_t indexBytes = frames * static_cast<uint32_t>(kIndexEntrySize);
    // The index is taken to follow the movi list directly. For one 3x2 frame at 24 bits (24 stored
    // bytes) m_moviEnd is 256, the file ends at 256 + 8 + 16 = 280, and the RIFF size is 272.
    const uint32_t fileEnd = m_moviEnd + 8 + indexBytes;

    uint8_t bytes[kFirstChunkAt] = {};
    uint8_t* p = bytes;
    p = PutChunkHeader(p, kRiff, fileEnd - 8);
    PutU32(p, kAviForm);
    p += 4;
    p = PutChunkHeader(p, kList, kHdrlSize);
    PutU32(p, kHdrl);
    p += 4;

    p = PutChunkHeader(p, kAvih, kMainHeaderSize);
    // Whole division, so 30 frames per second gives 33333. The exact rate is kept by rate and
    // scale in the stream header.
    PutU32(p + 0, 1000000u / fps);                                   // microseconds per frame
    // Bytes per second, multiplied in 64 bits and capped, since a large frame at a high rate can
    // pass the 32-bit field.
    PutU32(p + 4, static_cast<uint32_t>(std::min<uint64_t>(uint64_t(m_frameBytes) * fps, 0xFFFFFFFFu)));
    PutU32(p + 8, 0);                                                // padding granularity
    PutU32(p + 12, kAvifHasIndex);                                   // flags
    PutU32(p + 16, frames);                                          // total frames
    PutU32(p + 20, 0);                                               // initial frames
    PutU32(p + 24, 1);                                               // streams
    PutU32(p + 28, m_frameBytes + 8);                                // suggested buffer size
    PutU32(p + 32, static_cast<uint32_t>(bi.width));
    PutU32(p + 36, static_cast<uint32_t>(bi.height));
    p += kMainHeaderSize; // four reserved words stay 0

    p = PutChunkHeader(p, kList, kStrlSize);
    PutU32(p, kStrl);
    p += 4;
    p = PutChunkHeader(p, kStrh, kStreamHeaderSize);
    PutU32(p + 0, kVids);
    PutU32(p + 4, 0);           // no handler
    PutU32(p + 8, 0);           // flags
    PutU32(p + 12, 0);          // priority, language
    PutU32(p + 16, 0);          // initial frames
    PutU32(p + 20, 1);          // scale
    PutU32(p + 24, fps);        // rate: rate / scale = frames per second
    PutU32(p + 28, 0);          // start
    PutU32(p + 32, frames);     // length
    PutU32(p + 36, m_frameBytes);
    PutU32(p + 40, 0xFFFFFFFFu); // quality: default
    PutU32(p + 44, 0);           // sample size: frames vary
    PutU16(p + 48, 0);           // frame rectangle
    PutU16(p + 50, 0);
    PutU16(p + 52, static_cast<uint16_t>(bi.width));
    PutU16(p + 54, static_cast<uint16_t>(bi.height));
    p += kStreamHeaderSize;
    p = PutChunkHeader(p, kStrf, kBitmapHeaderSize);
    bi.ToBytes(p);
    p += kBitmapHeaderSize;

    // Counts the type code and the frame chunks: 4 with no frames, 256 - 212 - 8 = 36 after one
    // 24-byte frame.
    p = PutChunkHeader(p, kList, m_moviEnd - kMoviListAt - 8);
    PutU32(p, kMovi);

    return std::fseek(m_file, 0, SEEK_SET) == 0 && std::fwrite(bytes, sizeof bytes, 1, m_file) == 1;
}

int32_t CAviRecorder::WriteFrame(const void* pixels)
{
    if (!m_file || m_broken || !pixels)
        return kAviErrNotOpen;
    // Reserves room for this chunk and for an index with one more entry, so that Close can still
    // add the index within the limit.
    const uint64_t after =
        uint64_t(m_moviEnd) + 8 + m_frameBytes + 8 + kIndexEntrySize * (uint64_t(m_frameCounter) + 1);
    if (after > m_maxFileBytes) {
        // m_full limits the log to one line per recording; the size test itself runs again on each
        // call.
        if (!m_full)
            LogMessage(GetLogConsole(), "AVI file %s is full: no more frames recorded", m_fileName.c_str());
        m_full = true;
        Fail("AVI file size limit reached.");
        return kAviErrBadSize;
    }

    const uint8_t* source = static_cast<const uint8_t*>(pixels);
    const uint32_t rows = static_cast<uint32_t>(m_bitmapInfo.height);
    // Spreads the tightly packed rows to the stored stride: at 3 pixels of 24 bits, 9 bytes are
    // copied to every 12th byte.
    for (uint32_t y = 0; y < rows; ++y)
        std::memcpy(&m_frame[size_t(y) * m_stride], source + size_t(y) * m_rowBytes, m_rowBytes);

    uint8_t header[8];
    PutChunkHeader(header, FrameChunkId(0, false), m_frameBytes);
    // Stored rows are whole 4-byte words, so the chunk length is even and needs no RIFF pad byte.
    const bool written = std::fseek(m_file, static_cast<long>(m_moviEnd), SEEK_SET) == 0 &&
        std::fwrite(header, sizeof header, 1, m_file) == 1 &&
        (m_frameBytes == 0 || std::fwrite(m_frame.data(), m_frameBytes, 1, m_file) == 1);
    if (!written) {
        // The partial chunk is overwritten by the index when the file is closed.
        m_broken = true;
        LogMessage(GetLogConsole(), "AVI file %s: a frame could not be written", m_fileName.c_str());
        Fail("A disk error occurred while writing the file.");
        return kAviErrFileWrite;
    }
    // Reached after the whole chunk is written; a failed write leaves these three as they were.
    // Offsets count from the movi type code, so the first frame gets 224 - 220 = 4 and a second
    // one after 24 bytes gets 36.
    m_index.push_back({m_moviEnd - kMoviTypeAt, m_frameBytes});
    m_moviEnd += 8 + m_frameBytes;
    ++m_frameCounter;
    return 0;
}

void CAviRecorder::Close()
{
    if (!m_file)
        return;
    std::vector<uint8_t> index(8 + m_index.size() * kIndexEntrySize);
    uint8_t* p = PutChunkHeader(index.data(), kIdx1, static_cast<uint32_t>(m_index.size() * kIndexEntrySize));
    for (const IndexEntry& entry : m_index) {
        PutU32(p, FrameChunkId(0, false));
        PutU32(p + 4, kAviifKeyFrame);
        PutU32(p + 8, entry.offset);
        PutU32(p + 12, entry.size);
        p += kIndexEntrySize;
    }
    // The final headers are written after the index succeeds; otherwise the zero-frame headers
    // from Open stay in place.
    const bool ok = std::fseek(m_file, static_cast<long>(m_moviEnd), SEEK_SET) == 0 &&
        std::fwrite(index.data(), index.size(), 1, m_file) == 1 && WriteHeaders();
    // fclose comes first in the test so that the file is closed even after an earlier failure. Its
    // own result counts too, because buffered data may reach the disk only then.
    if (std::fclose(m_file) != 0 || !ok) {
        LogMessage(GetLogConsole(), "AVI file %s could not be completed", m_fileName.c_str());
        Fail("A disk error occurred while writing the file.");
    }
    m_file = nullptr;
    m_frame.clear();
    m_frame.shrink_to_fit();
}
