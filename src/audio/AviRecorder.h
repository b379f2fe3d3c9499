#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "audio/AviFormat.h"

// Result codes of the recorder (negative; 0 is success).
constexpr int32_t kAviErrBadFormat = static_cast<int32_t>(0x80044066u);
constexpr int32_t kAviErrBadSize = static_cast<int32_t>(0x8004406Bu);
constexpr int32_t kAviErrNotOpen = static_cast<int32_t>(0x8004406Cu);
constexpr int32_t kAviErrFileWrite = static_cast<int32_t>(0x8004406Eu);
constexpr int32_t kAviErrFileOpen = static_cast<int32_t>(0x8004406Fu);

// Writes recorded frames into an uncompressed AVI file: one video stream "vids", scale 1
// and rate = frames per second, frames as "00db" chunks in the movi list, an idx1 index,
// the sizes and counts patched in when the file is closed.
class CAviRecorder {
public:
    // RIFF sizes are 32 bits; a recording stops growing at this file size.
    static constexpr uint32_t kMaxFileBytes = 1u << 30;

    // bitmapInfo: the 40-byte bitmap description of every frame (read field by field).
    // ".avi" is appended when the name does not contain "avi".
    CAviRecorder(const char* fileName, const void* bitmapInfo, int32_t framesPerSecond);
    ~CAviRecorder();
    CAviRecorder(const CAviRecorder&) = delete;
    CAviRecorder& operator=(const CAviRecorder&) = delete;

    // Creates the file and writes its headers: 0 when ready to record, otherwise a
    // failure code with the reason in the status text.
    int32_t Open();
    // One key frame at the frame counter: height rows of width pixels, 3 bytes each (4
    // at 32 bits per pixel), rows one after the other in the order they are stored
    // (bottom-up). The recorder pads each row to whole words. 0 when written.
    int32_t WriteFrame(const void* pixels);
    // Writes the index, patches the sizes and closes the file. Safe to call twice.
    void Close();

    const std::string& GetFileName() const { return m_fileName; }
    // "Ok" after a successful Open, otherwise the last error.
    const std::string& GetStatus() const { return m_status; }
    const avi::BitmapInfoHeader& GetBitmapInfo() const { return m_bitmapInfo; }
    int32_t GetFrameRate() const { return m_framesPerSecond; }
    // Frames written so far: the next frame's sample position.
    uint32_t GetFrameCounter() const { return m_frameCounter; }
    bool IsOpen() const { return m_file != nullptr; }
    // A lower size limit than kMaxFileBytes (tests).
    void SetMaxFileBytes(uint32_t bytes) { m_maxFileBytes = bytes < kMaxFileBytes ? bytes : kMaxFileBytes; }

private:
    struct IndexEntry {
        uint32_t offset; // from the movi list's type code
        uint32_t size;
    };

    bool WriteHeaders();
    void Fail(const std::string& status);

    std::string m_fileName;
    avi::BitmapInfoHeader m_bitmapInfo;
    int32_t m_framesPerSecond = 0;
    std::string m_status;

    std::FILE* m_file = nullptr;
    uint32_t m_frameCounter = 0;
    uint32_t m_frameBytes = 0; // stored bytes of one frame (padded rows)
    uint32_t m_rowBytes = 0;   // bytes of one row as handed in
    uint32_t m_stride = 0;     // bytes of one stored row
    uint32_t m_moviEnd = 0;    // file position after the last whole frame
    uint32_t m_maxFileBytes = kMaxFileBytes;
    bool m_full = false;       // the size limit stopped the recording
    bool m_broken = false;     // a write failed: nothing more is added
    std::vector<IndexEntry> m_index;
    std::vector<uint8_t> m_frame;
};
