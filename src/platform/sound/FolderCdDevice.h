#pragma once
// A music folder as a disc: files "trackNN.ogg" or "trackNN.wav" (any letter case) are
// the tracks in number order, streamed through the shared OpenAL context by a thread of
// their own.
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/sound/CdDevice.h"
#include "platform/sound/TrackDecoder.h"

namespace platform::sound {

class FolderCdDevice : public CdDevice {
public:
    explicit FolderCdDevice(std::string folder);
    ~FolderCdDevice() override;

    // No folder or no tracks in it: no disc.
    bool Open(std::vector<int32_t>& trackSeconds) override;
    bool Play(int32_t from, int32_t to) override;
    bool Stop() override;
    bool Pause() override;
    bool Resume() override;
    CdMode Mode() override;
    void Close() override;
    void SetGain(float gain) override;
    float GetGain() const override;

    // The track files found by the last Open, in track order.
    std::vector<std::string> TrackFiles() const;

private:
    static constexpr int kBufferCount = 4;
    static constexpr size_t kBufferFrames = 8192;

    void Run();
    void Service();
    bool Fill(uint32_t buffer);
    void StopLocked();

    std::string m_folder;
    std::vector<std::string> m_files;
    bool m_open = false;
    bool m_haveContext = false;
    uint32_t m_source = 0;
    uint32_t m_buffers[kBufferCount] = {};
    float m_gain = 1.0f;
    float m_appliedGain = 1.0f; // on the source: gain x the mixer's music gain

    // Playback, under m_mutex.
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::thread m_thread;
    bool m_quit = false;
    bool m_streaming = false; // a play is under way (queued data or more to decode)
    bool m_paused = false;
    std::unique_ptr<TrackDecoder> m_decoder;
    int32_t m_track = 0;   // 1-based track being decoded
    int32_t m_lastTrack = 0; // last track to play
    std::vector<int16_t> m_scratch;
};

} // namespace platform::sound
