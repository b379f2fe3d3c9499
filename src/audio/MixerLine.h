#pragma once
#include <cstdint>
#include <vector>

#include "platform/sound/MixerBackend.h"

// One mixer line with its volume controls and their values when it was found.
class CMixerLine {
public:
    CMixerLine(platform::sound::MixerBackend& backend, uint32_t mixer, uint32_t lineId);

    // Records the line's volume controls and their current values; a line whose
    // controls cannot be read keeps none.
    void ReadControls();
    // Every control to its start value x factor, truncated.
    void SetVolume(float factor);
    // Every control back to its start value.
    void Restore();
    // False when the mixer refused; the control stays as it was.
    bool SetControl(uint32_t controlId, uint32_t value);

    uint32_t Mixer() const { return m_mixer; }
    uint32_t LineId() const { return m_lineId; }
    const std::vector<uint32_t>& Controls() const { return m_controls; }
    const std::vector<uint32_t>& StartValues() const { return m_startValues; }

private:
    platform::sound::MixerBackend& m_backend;
    uint32_t m_mixer;
    uint32_t m_lineId;
    std::vector<uint32_t> m_controls;
    std::vector<uint32_t> m_startValues;
};
