/*
 * Presents two fixed lines on mixer 0 and turns their control values into gains, the speaker's for
 * the master and the CD's for the music. The raw values are stored here, so a read returns exactly
 * what was set, not a number worked back from the gain.
 */
#include "platform/sound/MixerBackend.h"

#include "platform/sound/AudioContext.h"

namespace platform::sound {

std::vector<MixerLineInfo> VirtualMixer::Lines(uint32_t mixer)
{
    if (mixer != 0)
        return {};
    return {{kSpeakerLine, kComponentSpeakers, false}, {kCdLine, kComponentCompactDisc, true}};
}

std::vector<uint32_t> VirtualMixer::VolumeControls(uint32_t mixer, uint32_t lineId)
{
    if (mixer != 0)
        return {};
    // Line ids and control ids both use 1 and 2 but are separate sets; this maps one to the other.
    if (lineId == kSpeakerLine)
        return {kSpeakerVolume};
    if (lineId == kCdLine)
        return {kCdVolume};
    return {};
}

bool VirtualMixer::GetControl(uint32_t mixer, uint32_t controlId, uint32_t& value)
{
    if (mixer != 0 || (controlId != kSpeakerVolume && controlId != kCdVolume))
        return false;
    value = controlId == kSpeakerVolume ? m_speaker : m_cd;
    return true;
}

bool VirtualMixer::SetControl(uint32_t mixer, uint32_t controlId, uint32_t value)
{
    // Divided as floats: 32768 gives about 0.5, where integer division would give 0.
    const float gain = static_cast<float>(value) / static_cast<float>(kVolumeControlMax);
    if (mixer != 0)
        return false;
    if (controlId == kSpeakerVolume) {
        m_speaker = value;
        SetMasterGain(gain);
        return true;
    }
    if (controlId == kCdVolume) {
        m_cd = value;
        SetMusicGain(gain);
        return true;
    }
    return false;
}

} // namespace platform::sound
