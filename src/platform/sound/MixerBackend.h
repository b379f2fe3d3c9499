#pragma once
// The audio mixer as the volume code sees it: mixer devices with lines, lines with
// volume controls holding one unsigned value each.
#include <cstdint>
#include <vector>

namespace platform::sound {

constexpr uint32_t kComponentSpeakers = 4;        // a destination line
constexpr uint32_t kComponentCompactDisc = 0x1005; // a source line
constexpr uint32_t kVolumeControlMax = 0xFFFF;     // a volume control's full scale

struct MixerLineInfo {
    uint32_t lineId = 0;
    uint32_t componentType = 0;
    bool isSource = false;
};

class MixerBackend {
public:
    virtual ~MixerBackend() = default;
    virtual uint32_t DeviceCount() = 0;
    // Each destination followed by its sources.
    virtual std::vector<MixerLineInfo> Lines(uint32_t mixer) = 0;
    // The ids of a line's volume controls; empty when they cannot be read.
    virtual std::vector<uint32_t> VolumeControls(uint32_t mixer, uint32_t lineId) = 0;
    virtual bool GetControl(uint32_t mixer, uint32_t controlId, uint32_t& value) = 0;
    virtual bool SetControl(uint32_t mixer, uint32_t controlId, uint32_t value) = 0;
};

// The game's own mixer: one device with a speaker line whose control scales the master
// gain of the sound output, and a CD line whose control scales the music. Controls start
// at full scale; a value v gives the gain v / 65535, beyond 1 for values above it. It
// never touches the system's volume and makes no library call until a value is set.
class VirtualMixer : public MixerBackend {
public:
    static constexpr uint32_t kSpeakerLine = 1;
    static constexpr uint32_t kCdLine = 2;
    static constexpr uint32_t kSpeakerVolume = 1;
    static constexpr uint32_t kCdVolume = 2;

    uint32_t DeviceCount() override { return 1; }
    std::vector<MixerLineInfo> Lines(uint32_t mixer) override;
    std::vector<uint32_t> VolumeControls(uint32_t mixer, uint32_t lineId) override;
    bool GetControl(uint32_t mixer, uint32_t controlId, uint32_t& value) override;
    bool SetControl(uint32_t mixer, uint32_t controlId, uint32_t value) override;

private:
    uint32_t m_speaker = kVolumeControlMax;
    uint32_t m_cd = kVolumeControlMax;
};

} // namespace platform::sound
