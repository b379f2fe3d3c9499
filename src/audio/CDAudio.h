#pragma once
#include <cstdint>
#include <memory>

#include "platform/sound/CdDevice.h"

// The music player: tracks played in order, as a CD would. Embedded in the scene; a
// player that was never opened has no tracks.
class CCDAudio {
public:
    static constexpr int32_t kMaxTracks = 100;

    // On the game's drive (the music folder), or on the one given.
    CCDAudio();
    explicit CCDAudio(std::unique_ptr<platform::sound::CdDevice> device);
    ~CCDAudio();
    CCDAudio(const CCDAudio&) = delete;
    CCDAudio& operator=(const CCDAudio&) = delete;

    // The track count, or 0 on any failure.
    int32_t Open();
    // Plays the track alone, or the last track to the end; 1 when it started, else 0.
    int32_t Play(int32_t track);
    // 1 on success, else 0.
    int32_t Stop();
    // -1 without a device, 1 on success, else 0.
    int32_t Pause();
    int32_t Resume();
    // 1 while playing, else 0.
    int32_t IsPlaying();
    void Close();

    int16_t GetTrackCount() const { return m_trackCount; }
    // Seconds; 0 outside 1 .. track count.
    int16_t GetTrackLength(int32_t track) const
    {
        return track >= 1 && track <= m_trackCount && track <= kMaxTracks ? m_trackLengths[track - 1] : 0;
    }
    bool IsOpen() const { return m_open; }
    platform::sound::CdDevice& Device() { return *m_device; }
    // Another drive in place of this one (a fake in tests); the player closes first.
    void SetDevice(std::unique_ptr<platform::sound::CdDevice> device)
    {
        Close();
        if (device)
            m_device = std::move(device);
    }

private:
    std::unique_ptr<platform::sound::CdDevice> m_device;
    int16_t m_trackCount = 0;
    int16_t m_trackLengths[kMaxTracks] = {};
    bool m_open = false;
};
