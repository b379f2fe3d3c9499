/*
 * Opens an AVI file, picks its first video stream and hands out single frames as 32-bit images
 * with their times. Open walks the RIFF chunks, keeps the stream's format and rate, and builds
 * m_frames, a table of chunk positions and sizes, from the index or else from the movi list.
 * DecodeFrame looks a frame up there, reads its chunk and decodes it. Both share m_file and the
 * header fields, so frames can be had only after an Open that answered Ok. A refused or
 * unsupported file is closed at once.
 */
#include "audio/AviReader.h"

#include <cstdarg>
#include <cstring>
#include <limits>

#include "audio/MotionJpeg.h"
#include "core/Log.h"
#include "core/PathResolver.h"

using namespace avi;

namespace {

// Codes compare as plain numbers, so the lower-case spelling needs a constant of its own;
// CheckVideoFormat accepts both.
constexpr uint32_t kMjpgLower = FourCC('m', 'j', 'p', 'g');

// Calls visit(id, data, size) for each chunk of a list held in memory, stopping when
// visit answers false. False when a chunk runs past the end of the list.
template <typename Visit>
bool WalkChunks(const uint8_t* data, size_t size, Visit&& visit)
{
    // pos never passes size, because each length is checked against what is left; that keeps size
    // - pos from wrapping. Up to 7 bytes left at the end are ignored.
    size_t pos = 0;
    while (size - pos >= 8) {
        const uint32_t id = GetU32(data + pos);
        const uint32_t length = GetU32(data + pos + 4);
        if (length > size - pos - 8)
            return false;
        // Stopping early also answers true, so a visitor that fails has to hand its error out by
        // another way, as ParseHeaderList does with result.
        if (!visit(id, data + pos + 8, static_cast<size_t>(length)))
            return true;
        // A 5-byte chunk at 0 ends at 13 and the next one starts at 14. The last chunk may lack
        // its pad byte.
        size_t next = pos + 8 + length;
        if ((length & 1) && next < size)
            ++next; // chunks start on even positions
        pos = next;
    }
    return true;
}

} // namespace

CAviReader::~CAviReader()
{
    Close();
}

// Puts every field but m_path back to its empty state, so that nothing of one film reaches the
// next. It may be called again on a closed reader.
void CAviReader::Close()
{
    if (m_file)
        std::fclose(m_file);
    m_file = nullptr;
    m_fileSize = 0;
    m_moviTypeAt = 0;
    m_moviEnd = 0;
    m_haveVideo = false;
    m_loggedFrameError = false;
    m_codec = AviCodec::None;
    m_bitmapInfo = BitmapInfoHeader();
    m_streamNumber = 0;
    m_rate = 0;
    m_scale = 0;
    m_microSecPerFrame = 0;
    m_headerTotalFrames = 0;
    m_streamLength = 0;
    m_handler = 0;
    m_frames.clear();
    m_chunk.clear();
}

// Logs the reason, closes the file and answers Refused, so that a caller can return the call
// itself. The text is built before Close, since the arguments may come from fields that Close
// resets. Reasons longer than 255 characters are cut.
AviOpenResult CAviReader::Refuse(const char* format, ...)
{
    char reason[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(reason, sizeof reason, format, args);
    va_end(args);
    LogMessage(GetLogConsole(), "AVI file %s refused: %s", m_path.c_str(), reason);
    Close();
    return AviOpenResult::Refused;
}

bool CAviReader::ReadAt(uint64_t position, void* buffer, size_t bytes)
{
    // The position is tested before the subtraction, which would wrap for a position past the end
    // of the file.
    if (!m_file || position > m_fileSize || bytes > m_fileSize - position)
        return false;
    // fread answers 0 for an item of no bytes, which the test below would take for a failure.
    if (bytes == 0)
        return true;
    // The cast to long loses nothing: position is at most m_fileSize, which came from ftell as a
    // long. Reading one item of the full length makes a short read fail.
    return std::fseek(m_file, static_cast<long>(position), SEEK_SET) == 0 &&
        std::fread(buffer, bytes, 1, m_file) == 1;
}

// Reads the 8 bytes of code and length, and refuses the file when the chunk would pass end. The
// caller must have made sure that at least 8 bytes lie between position and end, or the
// subtraction wraps. After anything but Ok the file is closed, so callers return at once.
AviOpenResult CAviReader::ReadChunkHeader(uint64_t position, uint64_t end, const char* container, uint8_t* header,
    uint32_t& id, uint32_t& length)
{
    if (!ReadAt(position, header, 8))
        return Refuse("it cannot be read");
    id = GetU32(header);
    length = GetU32(header + 4);
    if (length > end - position - 8)
        return Refuse("chunk '%s' at %llu runs past the end of %s", FourCCText(id).c_str(),
            static_cast<unsigned long long>(position), container);
    return AviOpenResult::Ok;
}

AviOpenResult CAviReader::Open(std::string_view path)
{
    Close();
    m_path = std::string(path);
    m_file = OpenResolvedFile(path, "rb");
    if (!m_file)
        return AviOpenResult::Missing;
    if (std::fseek(m_file, 0, SEEK_END) != 0)
        return Refuse("it cannot be read");
    const long size = std::ftell(m_file);
    if (size < 0)
        return Refuse("it cannot be read");
    m_fileSize = static_cast<uint64_t>(size);

    uint8_t head[12];
    if (!ReadAt(0, head, sizeof head) || GetU32(head) != kRiff || GetU32(head + 8) != kAviForm)
        return Refuse("not a RIFF AVI file");
    // Widened to 64 bits before the sum counts, as a length near 4 GB plus 8 would overflow 32.
    // Bytes of the file after riffEnd are not looked at.
    const uint64_t riffEnd = 8 + uint64_t(GetU32(head + 4));
    if (riffEnd > m_fileSize)
        return Refuse("truncated: the RIFF chunk needs %llu bytes, the file has %llu",
            static_cast<unsigned long long>(riffEnd), static_cast<unsigned long long>(m_fileSize));

    bool haveHeaders = false, haveMovi = false, haveIndex = false;
    uint64_t indexAt = 0;
    uint32_t indexSize = 0;
    uint64_t pos = 12;
    while (riffEnd - pos >= 8) {
        uint8_t chunk[12];
        uint32_t id = 0, length = 0;
        if (const AviOpenResult header = ReadChunkHeader(pos, riffEnd, "the file", chunk, id, length);
            header != AviOpenResult::Ok)
            return header;
        if (id == kList) {
            if (length < 4 || !ReadAt(pos + 8, chunk + 8, 4))
                return Refuse("list at %llu has no type", static_cast<unsigned long long>(pos));
            const uint32_t type = GetU32(chunk + 8);
            // Only the first header list, the first movi list and the first index count; later
            // ones are skipped like unknown chunks.
            if (type == kHdrl && !haveHeaders) {
                // The limit comes before the allocation, so a damaged length cannot ask for a huge
                // buffer. The 4 bytes taken off are the list type, already read.
                if (length > kMaxHeaderBytes)
                    return Refuse("header list of %u bytes", length);
                std::vector<uint8_t> headers(length - 4);
                if (!ReadAt(pos + 12, headers.data(), headers.size()))
                    return Refuse("it cannot be read");
                const AviOpenResult parsed = ParseHeaderList(headers.data(), headers.size());
                if (parsed != AviOpenResult::Ok)
                    return parsed;
                haveHeaders = true;
            } else if (type == kMovi && !haveMovi) {
                // Kept at the type code and not at the first chunk behind it, because index
                // offsets are counted from here.
                m_moviTypeAt = pos + 8;
                m_moviEnd = pos + 8 + length;
                haveMovi = true;
            }
        } else if (id == kIdx1 && !haveIndex) {
            // The index is only noted here: AddFrame needs the codec, the stream number and the
            // movi bounds, which are settled after the walk.
            indexAt = pos + 8;
            indexSize = length;
            haveIndex = true;
        }
        uint64_t next = pos + 8 + length;
        if ((length & 1) && next < riffEnd)
            ++next;
        pos = next;
    }

    if (!haveHeaders || !m_haveVideo)
        return Refuse("no video stream");
    if (!haveMovi)
        return Refuse("no movi list");
    // Has to run before any frame is added, since it sets the codec by which AddFrame checks frame
    // sizes.
    const AviOpenResult format = CheckVideoFormat();
    if (format != AviOpenResult::Ok)
        return format;

    bool indexed = false;
    if (haveIndex) {
        const AviOpenResult fromIndex = FramesFromIndex(indexAt, indexSize, indexed);
        if (fromIndex != AviOpenResult::Ok)
            return fromIndex;
    }
    // Reached without an index, or with one that names no frame of this stream or whose offsets do
    // not fit. The list's chunks start 4 bytes on, behind the type code.
    if (!indexed) {
        m_frames.clear();
        const AviOpenResult scanned = FramesFromMovi(m_moviTypeAt + 4, m_moviEnd, 0);
        if (scanned != AviOpenResult::Ok)
            return scanned;
    }
    if (m_frames.empty())
        return Refuse("no frames");
    return AviOpenResult::Ok;
}

// Takes the main header and the first video stream from the header list in memory. Values are
// copied into the fields, as the buffer is gone once Open has moved on.
AviOpenResult CAviReader::ParseHeaderList(const uint8_t* data, size_t size)
{
    AviOpenResult result = AviOpenResult::Ok;
    bool haveMainHeader = false;
    uint32_t streamIndex = 0;

    auto parseStream = [&](const uint8_t* list, size_t listSize) {
        const uint8_t* strh = nullptr;
        const uint8_t* strf = nullptr;
        size_t strhSize = 0, strfSize = 0;
        const bool whole = WalkChunks(list, listSize, [&](uint32_t id, const uint8_t* p, size_t n) {
            if (id == kStrh && !strh) {
                strh = p;
                strhSize = n;
            } else if (id == kStrf && !strf) {
                strf = p;
                strfSize = n;
            }
            return true;
        });
        if (!whole)
            return Refuse("stream list %u runs past its end", streamIndex);
        // 48 bytes cover the fields read below, the last of which ends at 36, so a header without
        // the final 8 of its 56 bytes still passes.
        if (!strh || strhSize < 48)
            return Refuse("stream %u has no stream header", streamIndex);
        // Sound and other streams, and video streams after the first, are passed over without an
        // error.
        if (GetU32(strh) != kVids || m_haveVideo)
            return AviOpenResult::Ok;
        if (!strf || strfSize < kBitmapHeaderSize)
            return Refuse("video stream %u has no bitmap description", streamIndex);
        // Frame codes have room for two digits: stream 100 would give "00" in FrameChunkId and be
        // taken for stream 0.
        if (streamIndex > 99)
            return Refuse("video stream number %u", streamIndex);
        m_haveVideo = true;
        m_streamNumber = streamIndex;
        m_handler = GetU32(strh + 4);
        m_scale = GetU32(strh + 20);
        m_rate = GetU32(strh + 24);
        m_streamLength = GetU32(strh + 32);
        m_bitmapInfo = BitmapInfoHeader::FromBytes(strf);
        return AviOpenResult::Ok;
    };

    const bool whole = WalkChunks(data, size, [&](uint32_t id, const uint8_t* p, size_t n) {
        if (id == kAvih && !haveMainHeader) {
            if (n < kMainHeaderSize) {
                result = Refuse("main header of %zu bytes", n);
                return false;
            }
            haveMainHeader = true;
            m_microSecPerFrame = GetU32(p);
            m_headerTotalFrames = GetU32(p + 16);
        } else if (id == kList && n >= 4 && GetU32(p) == kStrl) {
            result = parseStream(p + 4, n - 4);
            // Streams of every kind are counted, because the number is part of the chunk codes:
            // with sound first and video second, the frames are "01db" or "01dc".
            ++streamIndex;
            if (result != AviOpenResult::Ok)
                return false;
        }
        return true;
    });
    // Tested before whole, which is also true when the visitor stopped on an error; Refuse has
    // then already logged and closed.
    if (result != AviOpenResult::Ok)
        return result;
    if (!whole)
        return Refuse("header list runs past its end");
    if (!haveMainHeader)
        return Refuse("no main header");
    return AviOpenResult::Ok;
}

AviOpenResult CAviReader::CheckVideoFormat()
{
    const BitmapInfoHeader& bi = m_bitmapInfo;
    // A negative height means rows stored top-down, so the limit is applied on both sides of zero.
    if (bi.width <= 0 || bi.width > kMaxDimension || bi.height == 0 || bi.height > kMaxDimension ||
        bi.height < -kMaxDimension)
        return Refuse("frame size %d x %d", bi.width, bi.height);
    if (bi.compression == 0 && (bi.bitCount == 24 || bi.bitCount == 32)) {
        m_codec = AviCodec::Dib;
    } else if (bi.compression == kMjpg || bi.compression == kMjpgLower) {
        m_codec = AviCodec::Mjpeg;
    } else {
        // The text is made and logged before Close, because bi refers to m_bitmapInfo, which Close
        // resets.
        const std::string coding =
            bi.compression == 0 ? std::to_string(bi.bitCount) + "-bit rows" : "'" + FourCCText(bi.compression) + "'";
        LogMessage(GetLogConsole(), "AVI file %s: frames coded as %s cannot be played", m_path.c_str(),
            coding.c_str());
        Close();
        return AviOpenResult::Unsupported;
    }
    // With either value missing, both are replaced from the main header: 40000 microseconds a
    // frame becomes 1000000 / 40000, 25 frames a second.
    if (m_rate == 0 || m_scale == 0) {
        if (m_microSecPerFrame == 0)
            return Refuse("no frame rate");
        m_rate = 1000000;
        m_scale = m_microSecPerFrame;
    }
    return AviOpenResult::Ok;
}

// Both endings are accepted whatever the codec, so a file that marks compressed frames "db" still
// plays.
bool CAviReader::IsFrameId(uint32_t id) const
{
    return id == FrameChunkId(m_streamNumber, false) || id == FrameChunkId(m_streamNumber, true);
}

AviOpenResult CAviReader::AddFrame(uint64_t chunkAt, uint32_t id, uint32_t size)
{
    const uint32_t number = static_cast<uint32_t>(m_frames.size());
    if (number >= kMaxFrames)
        return Refuse("more than %u frames", kMaxFrames);
    // The first two tests keep the subtractions after them from wrapping. The 8 bytes are the
    // chunk's own header.
    if (chunkAt < m_moviTypeAt + 4 || chunkAt > m_moviEnd || m_moviEnd - chunkAt < 8 ||
        size > m_moviEnd - chunkAt - 8)
        return Refuse("frame %u lies outside the movi list", number);
    // Rows 5 pixels wide at 24 bits take 16 bytes, so 3 of them need 48; DecodeFrame relies on
    // this minimum. An empty frame is allowed and keeps its place in the table, so that later
    // frames keep their times.
    if (m_codec == AviCodec::Dib && size != 0) {
        const uint64_t needed = uint64_t(DibStride(static_cast<uint32_t>(Width()), m_bitmapInfo.bitCount)) *
            static_cast<uint32_t>(Height());
        if (size < needed)
            return Refuse("frame %u holds %u bytes, %llu needed", number, size,
                static_cast<unsigned long long>(needed));
    }
    m_frames.push_back({chunkAt, id, size});
    return AviOpenResult::Ok;
}

// Fills m_frames from the index, in the index's order. With used left false and Ok returned,
// nothing was added and Open walks the movi list.
AviOpenResult CAviReader::FramesFromIndex(uint64_t indexAt, uint32_t indexSize, bool& used)
{
    used = false;
    if (indexSize / kIndexEntrySize > kMaxFrames)
        return Refuse("index of %u bytes", indexSize);
    std::vector<uint8_t> index(indexSize);
    if (!ReadAt(indexAt, index.data(), index.size()))
        return Refuse("it cannot be read");
    // Rounds down: 40 bytes give 2 entries and the last 8 are ignored.
    const size_t count = indexSize / kIndexEntrySize;

    // Offsets count from the movi list's type code, or in some files from the file's
    // start: the first frame's chunk header tells which.
    size_t first = 0;
    while (first < count && !IsFrameId(GetU32(&index[first * kIndexEntrySize])))
        ++first;
    if (first == count)
        return AviOpenResult::Ok;
    const uint8_t* entry = &index[first * kIndexEntrySize];
    const uint64_t offset = GetU32(entry + 8);
    bool found = false;
    uint64_t base = 0;
    // With the movi type code at 2000 and the first frame's chunk at 2004, the entry holds 4 in
    // one kind of file and 2004 in the other. The base at which the frame's own code is found is
    // taken; a position outside the file just fails the read.
    for (const uint64_t candidate : {m_moviTypeAt, uint64_t(0)}) {
        uint8_t header[8];
        if (ReadAt(candidate + offset, header, sizeof header) && GetU32(header) == GetU32(entry)) {
            base = candidate;
            found = true;
            break;
        }
    }
    if (!found)
        return AviOpenResult::Ok; // an index that does not fit: the movi list is walked instead

    for (size_t i = first; i < count; ++i) {
        entry = &index[i * kIndexEntrySize];
        const uint32_t id = GetU32(entry);
        if (!IsFrameId(id))
            continue;
        // Once a base is found, a bad entry refuses the file instead of falling back to the walk.
        // Only the first entry was compared with its chunk; ReadFrameData compares the others when
        // they are read.
        const AviOpenResult added = AddFrame(base + GetU32(entry + 8), id, GetU32(entry + 12));
        if (added != AviOpenResult::Ok)
            return added;
    }
    used = true;
    return AviOpenResult::Ok;
}

AviOpenResult CAviReader::FramesFromMovi(uint64_t begin, uint64_t end, int depth)
{
    uint64_t pos = begin;
    while (end - pos >= 8) {
        uint8_t chunk[12];
        uint32_t id = 0, length = 0;
        if (const AviOpenResult header = ReadChunkHeader(pos, end, "its list", chunk, id, length);
            header != AviOpenResult::Ok)
            return header;
        // Frames may be grouped in "rec " lists, which are entered one level deep only, so damaged
        // nesting cannot drive the recursion. Other lists are stepped over. The length of at least
        // 4 keeps the inner begin from passing its end.
        if (id == kList && depth == 0 && length >= 4 && ReadAt(pos + 8, chunk + 8, 4) &&
            GetU32(chunk + 8) == kRec) {
            const AviOpenResult inner = FramesFromMovi(pos + 12, pos + 8 + length, depth + 1);
            if (inner != AviOpenResult::Ok)
                return inner;
        } else if (IsFrameId(id)) {
            const AviOpenResult added = AddFrame(pos, id, length);
            if (added != AviOpenResult::Ok)
                return added;
        }
        uint64_t next = pos + 8 + length;
        if ((length & 1) && next < end)
            ++next;
        pos = next;
    }
    return AviOpenResult::Ok;
}

uint64_t CAviReader::FrameTime(uint32_t index) const
{
    if (m_rate == 0)
        return 0;
    // With a rate of 30000 and a scale of 1001, frame 30 starts at 1001000 microseconds. The
    // product is taken in double, as it can exceed 64 bits; the limit just under 2^64 avoids a
    // cast out of range.
    const double microseconds = double(index) * double(m_scale) * 1e6 / double(m_rate);
    return microseconds >= 1.8e19 ? std::numeric_limits<uint64_t>::max() : static_cast<uint64_t>(microseconds);
}

void CAviReader::FrameError(uint32_t index, const char* what)
{
    // One line per film: a damaged film would otherwise fill the log at the frame rate.
    if (m_loggedFrameError)
        return;
    // Close clears the flag, so a film opened later gets a line of its own.
    m_loggedFrameError = true;
    LogMessage(GetLogConsole(), "AVI file %s: frame %u %s", m_path.c_str(), index, what);
}

bool CAviReader::ReadFrameData(uint32_t index, std::vector<uint8_t>& out)
{
    if (!m_file || index >= m_frames.size())
        return false;
    const Frame& frame = m_frames[index];
    uint8_t header[8];
    // The header is read again and compared with the table, which catches index entries that point
    // at another chunk or give another size.
    if (!ReadAt(frame.chunkAt, header, sizeof header) || GetU32(header) != frame.id ||
        GetU32(header + 4) != frame.size) {
        FrameError(index, "does not match the index");
        return false;
    }
    out.resize(frame.size);
    if (!ReadAt(frame.chunkAt + 8, out.data(), frame.size)) {
        FrameError(index, "cannot be read");
        return false;
    }
    return true;
}

bool CAviReader::DecodeFrame(uint32_t index, platform::gfx::Image& out)
{
    // m_chunk is a member so that its memory serves one frame after another. An empty frame
    // answers false without a log line and leaves out as it was, so a caller can go on showing the
    // last picture.
    if (!ReadFrameData(index, m_chunk) || m_chunk.empty())
        return false;
    const uint32_t width = static_cast<uint32_t>(Width());
    const uint32_t height = static_cast<uint32_t>(Height());

    if (m_codec == AviCodec::Mjpeg) {
        if (!DecodeJpeg(m_chunk.data(), m_chunk.size(), out)) {
            FrameError(index, "cannot be decoded");
            return false;
        }
        // Callers may count on the stream's size in every image they get; on this failure out can
        // already hold the picture of the other size.
        if (out.width != width || out.height != height) {
            FrameError(index, "has another size than its stream");
            return false;
        }
        return true;
    }

    // Uncompressed: the sizes were checked when the file was opened.
    const uint32_t bytesPerPixel = m_bitmapInfo.bitCount / 8u;
    const size_t stride = DibStride(width, m_bitmapInfo.bitCount);
    const bool bottomUp = m_bitmapInfo.height > 0;
    out.width = width;
    out.height = height;
    out.bgra.resize(size_t(width) * height * 4);
    for (uint32_t y = 0; y < height; ++y) {
        // The image is built top row first: with 3 rows stored bottom-up, y = 0 reads row 2. The
        // stride includes the padding at the end of each row.
        const uint8_t* row = m_chunk.data() + (bottomUp ? height - 1 - y : y) * stride;
        uint8_t* target = &out.bgra[size_t(y) * width * 4];
        for (uint32_t x = 0; x < width; ++x, row += bytesPerPixel, target += 4) {
            // The file's byte order already matches bgra. The fourth byte of 32-bit pixels is not
            // used, and each pixel is made opaque.
            target[0] = row[0];
            target[1] = row[1];
            target[2] = row[2];
            target[3] = 255;
        }
    }
    return true;
}
