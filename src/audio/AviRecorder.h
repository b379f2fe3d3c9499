#pragma once
#include <cstdint>
#include <string>

// Writes the recorded frames into an uncompressed AVI file.
class CAviRecorder {
public:
    // bitmapInfo: the 40-byte bitmap description of every frame.
    CAviRecorder(const char* fileName, const void* bitmapInfo, int32_t framesPerSecond);
    ~CAviRecorder();

    bool Open();
    // One key frame of width x height x 3 bytes at the running frame index.
    bool WriteFrame(const void* pixels);
    void Close();
};
