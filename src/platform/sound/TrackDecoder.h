#pragma once
// A music file decoded piece by piece into 16-bit frames: Ogg Vorbis or WAV.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace platform::sound {

class TrackDecoder {
public:
    virtual ~TrackDecoder() = default;
    int32_t Channels() const { return m_channels; }
    int32_t Rate() const { return m_rate; }
    double Seconds() const { return m_seconds; }
    // Up to frames interleaved frames into out; 0 at the end.
    virtual size_t Read(int16_t* out, size_t frames) = 0;

protected:
    int32_t m_channels = 0;
    int32_t m_rate = 0;
    double m_seconds = 0;
};

// By the file's extension (".ogg" or ".wav", any case); null when the file cannot be
// decoded or has other than one or two channels.
std::unique_ptr<TrackDecoder> OpenTrackDecoder(const std::string& path);

} // namespace platform::sound
