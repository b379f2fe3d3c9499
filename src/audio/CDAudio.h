#pragma once
#include <cstdint>

// The music player: tracks played in order, as a CD would. Embedded in the scene; a
// player that was never opened has no tracks.
class CCDAudio {
public:
    static constexpr int32_t kMaxTracks = 100;

    CCDAudio() = default;
    ~CCDAudio();
    CCDAudio(const CCDAudio&) = delete;
    CCDAudio& operator=(const CCDAudio&) = delete;

    // The track count, or 0 on any failure.
    int32_t Open();
    // 1 when the track started, else 0.
    int32_t Play(int32_t track);
    int32_t Stop();
    // -1 without a device, 1 on success, else 0.
    int32_t Pause();
    int32_t Resume();
    int32_t IsPlaying();
    void Close();

    int16_t GetTrackCount() const { return m_trackCount; }
    // Seconds; 0 outside 1 .. track count.
    int16_t GetTrackLength(int32_t track) const
    {
        return track >= 1 && track <= m_trackCount && track <= kMaxTracks ? m_trackLengths[track - 1] : 0;
    }
    bool IsOpen() const { return m_deviceId != 0; }

private:
    int16_t m_trackCount = 0;
    int16_t m_trackLengths[kMaxTracks] = {};
    uint32_t m_deviceId = 0;
};
