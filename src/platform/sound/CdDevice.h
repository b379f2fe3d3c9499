#pragma once
// The music player's drive: a disc of numbered tracks that plays, pauses and stops.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform::sound {

enum class CdMode { NotReady, Stopped, Playing, Paused };

class CdDevice {
public:
    virtual ~CdDevice() = default;
    // The length of each track in whole seconds; false when there is no disc.
    virtual bool Open(std::vector<int32_t>& trackSeconds) = 0;
    // Plays tracks from `from` up to the start of `to` (1-based); to = 0 plays to the
    // end of the disc. False when a track number is out of range or playing fails.
    virtual bool Play(int32_t from, int32_t to) = 0;
    virtual bool Stop() = 0;
    virtual bool Pause() = 0;
    virtual bool Resume() = 0;
    virtual CdMode Mode() = 0;
    virtual void Close() = 0;
    // Output gain, 1 = as recorded.
    virtual void SetGain(float gain) = 0;
    virtual float GetGain() const = 0;
};

// No drive: nothing opens.
class NullCdDevice : public CdDevice {
public:
    bool Open(std::vector<int32_t>& trackSeconds) override;
    bool Play(int32_t, int32_t) override { return false; }
    bool Stop() override { return false; }
    bool Pause() override { return false; }
    bool Resume() override { return false; }
    CdMode Mode() override { return CdMode::NotReady; }
    void Close() override {}
    void SetGain(float gain) override { m_gain = gain; }
    float GetGain() const override { return m_gain; }

private:
    float m_gain = 1.0f;
};

// The drive the game uses: the music folder's tracks.
std::unique_ptr<CdDevice> MakeDefaultCdDevice();

} // namespace platform::sound
