#pragma once
// A drive for tests: a disc of given track lengths that records what it was asked.
#include <string>
#include <vector>

#include "platform/sound/CdDevice.h"

namespace platform::sound {

class FakeCdDevice : public CdDevice {
public:
    explicit FakeCdDevice(std::vector<int32_t> trackSeconds, bool hasDisc = true)
        : m_tracks(std::move(trackSeconds)), m_hasDisc(hasDisc)
    {
    }

    bool Open(std::vector<int32_t>& trackSeconds) override;
    bool Play(int32_t from, int32_t to) override;
    bool Stop() override;
    bool Pause() override;
    bool Resume() override;
    CdMode Mode() override { return m_mode; }
    void Close() override;
    void SetGain(float gain) override { m_gain = gain; }
    float GetGain() const override { return m_gain; }

    // Every call as text ("open", "play 3 4", "play 3 end", "stop", ...).
    std::vector<std::string> calls;

private:
    std::vector<int32_t> m_tracks;
    bool m_hasDisc;
    bool m_open = false;
    CdMode m_mode = CdMode::NotReady;
    float m_gain = 1.0f;
};

} // namespace platform::sound
