#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "audio/AviFormat.h"
#include "audio/VideoPlayback.h"

enum class AviOpenResult {
    Ok,
    Missing,     // no such file
    Refused,     // not an AVI file, or one whose sizes, counts or offsets do not hold
    Unsupported, // frames coded in a way this reader cannot decode
};

enum class AviCodec {
    None,
    Dib,   // uncompressed rows of 24 or 32 bits
    Mjpeg, // one JPEG picture per frame
};

// Reads the first video stream of an AVI file: uncompressed or motion-JPEG frames. The
// headers and the index are checked against the file when it is opened; a file that
// does not hold together is refused with a log line. Frames are read from the file
// when they are asked for.
class CAviReader : public IVideoFrameSource {
public:
    static constexpr int32_t kMaxDimension = 16384;
    static constexpr uint32_t kMaxFrames = 1u << 22;
    static constexpr uint32_t kMaxHeaderBytes = 1u << 20;

    CAviReader() = default;
    ~CAviReader() override;
    CAviReader(const CAviReader&) = delete;
    CAviReader& operator=(const CAviReader&) = delete;

    // path in the data spelling ('\' or '/', any letter case).
    AviOpenResult Open(std::string_view path);
    void Close();
    bool IsOpen() const { return m_file != nullptr; }

    AviCodec Codec() const { return m_codec; }
    const avi::BitmapInfoHeader& GetBitmapInfo() const { return m_bitmapInfo; }
    int32_t Width() const { return m_bitmapInfo.width; }
    int32_t Height() const { return m_bitmapInfo.height < 0 ? -m_bitmapInfo.height : m_bitmapInfo.height; }
    // The stream's rate and scale (rate / scale frames per second), the main header's
    // microseconds per frame and frame total, the stream header's length.
    uint32_t Rate() const { return m_rate; }
    uint32_t Scale() const { return m_scale; }
    uint32_t MicroSecPerFrame() const { return m_microSecPerFrame; }
    uint32_t HeaderTotalFrames() const { return m_headerTotalFrames; }
    uint32_t StreamLength() const { return m_streamLength; }
    uint32_t StreamNumber() const { return m_streamNumber; }

    uint32_t FrameCount() const override { return static_cast<uint32_t>(m_frames.size()); }
    uint64_t FrameTime(uint32_t index) const override;
    // The frame's bytes as the file stores them (uncompressed frames: padded rows,
    // bottom-up unless the height is negative). False when the chunk does not match
    // the index or cannot be read.
    bool ReadFrameData(uint32_t index, std::vector<uint8_t>& out);
    bool DecodeFrame(uint32_t index, platform::gfx::Image& out) override;

private:
    struct Frame {
        uint64_t chunkAt; // the frame chunk's header
        uint32_t id;
        uint32_t size;
    };

    AviOpenResult Refuse(const char* format, ...) __attribute__((format(printf, 2, 3)));
    bool ReadAt(uint64_t position, void* buffer, size_t bytes);
    // Reads the 8-byte header of the chunk at `position` into `header`; refused when it
    // cannot be read or its data runs past `end` (`container` names what ends there).
    AviOpenResult ReadChunkHeader(uint64_t position, uint64_t end, const char* container, uint8_t* header,
        uint32_t& id, uint32_t& length);
    AviOpenResult ParseHeaderList(const uint8_t* data, size_t size);
    AviOpenResult CheckVideoFormat();
    AviOpenResult FramesFromIndex(uint64_t indexAt, uint32_t indexSize, bool& used);
    AviOpenResult FramesFromMovi(uint64_t begin, uint64_t end, int depth);
    AviOpenResult AddFrame(uint64_t chunkAt, uint32_t id, uint32_t size);
    bool IsFrameId(uint32_t id) const;
    void FrameError(uint32_t index, const char* what);

    std::string m_path;
    std::FILE* m_file = nullptr;
    uint64_t m_fileSize = 0;
    uint64_t m_moviTypeAt = 0; // the movi list's type code
    uint64_t m_moviEnd = 0;
    bool m_haveVideo = false;
    bool m_loggedFrameError = false;
    AviCodec m_codec = AviCodec::None;
    avi::BitmapInfoHeader m_bitmapInfo;
    uint32_t m_streamNumber = 0;
    uint32_t m_rate = 0;
    uint32_t m_scale = 0;
    uint32_t m_microSecPerFrame = 0;
    uint32_t m_headerTotalFrames = 0;
    uint32_t m_streamLength = 0;
    uint32_t m_handler = 0;
    std::vector<Frame> m_frames;
    std::vector<uint8_t> m_chunk;
};
