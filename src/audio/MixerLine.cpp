/*
 * Scales the volume controls of one mixer line relative to the values they had when read.
 * ReadControls fills two parallel vectors, ids and start values, which SetVolume and Restore walk
 * by the same index; before it has run, both do nothing.
 */
#include "audio/MixerLine.h"

#include <cmath>
#include <limits>

CMixerLine::CMixerLine(platform::sound::MixerBackend& backend, uint32_t mixer, uint32_t lineId)
    : m_backend(backend), m_mixer(mixer), m_lineId(lineId)
{
}

void CMixerLine::ReadControls()
{
    m_controls.clear();
    m_startValues.clear();
    for (const uint32_t control : m_backend.VolumeControls(m_mixer, m_lineId)) {
        uint32_t value = 0;
        // A control that cannot be read enters neither vector, so index i means the same control
        // in both.
        if (!m_backend.GetControl(m_mixer, control, value))
            continue;
        m_controls.push_back(control);
        m_startValues.push_back(value);
    }
}

void CMixerLine::SetVolume(float factor)
{
    for (size_t i = 0; i < m_controls.size(); ++i) {
        // Based on the start value, not the current one, so calls do not compound: 40000 at 0.5
        // gives 20000 however often it is set.
        const double wanted = static_cast<double>(m_startValues[i]) * factor;
        // Truncated; out of the unsigned range (or not a number) it saturates.
        uint32_t value = 0;
        if (wanted >= static_cast<double>(std::numeric_limits<uint32_t>::max()))
            value = std::numeric_limits<uint32_t>::max();
        else if (wanted > 0)
            value = static_cast<uint32_t>(wanted);
        SetControl(m_controls[i], value);
    }
}

void CMixerLine::Restore()
{
    for (size_t i = 0; i < m_controls.size(); ++i)
        SetControl(m_controls[i], m_startValues[i]);
}

bool CMixerLine::SetControl(uint32_t controlId, uint32_t value)
{
    return m_backend.SetControl(m_mixer, controlId, value);
}
