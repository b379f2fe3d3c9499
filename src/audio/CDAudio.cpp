/*
 * Plays CD tracks through a replaceable device object. Open must succeed before the playback calls
 * reach the device; it copies the track lengths, so later length queries read the member array.
 */
#include "audio/CDAudio.h"

#include <algorithm>
#include <vector>

using platform::sound::CdMode;

CCDAudio::CCDAudio() : m_device(platform::sound::MakeDefaultCdDevice()) {}

CCDAudio::CCDAudio(std::unique_ptr<platform::sound::CdDevice> device) : m_device(std::move(device))
{
    // A null argument becomes a NullCdDevice, so m_device can be used without a check.
    if (!m_device)
        m_device = std::make_unique<platform::sound::NullCdDevice>();
}

CCDAudio::~CCDAudio()
{
    Close();
}

int32_t CCDAudio::Open()
{
    m_trackCount = 0;
    std::vector<int32_t> lengths;
    if (!m_device->Open(lengths)) {
        m_device->Close();
        m_open = false;
        return 0;
    }
    m_open = true;
    m_trackCount = static_cast<int16_t>(std::min<size_t>(lengths.size(), kMaxTracks));
    // Lengths are clamped to the 16-bit range: 40000 seconds is stored as 32767.
    for (int32_t i = 0; i < m_trackCount; ++i)
        m_trackLengths[i] = static_cast<int16_t>(std::clamp<int32_t>(lengths[static_cast<size_t>(i)], 0, 0x7FFF));
    return m_trackCount;
}

int32_t CCDAudio::Play(int32_t track)
{
    if (!m_open)
        return 0;
    // Ends at the start of the next track. The last track has none, so a refusal falls through to
    // playing without an end; the bound keeps track + 1 from overflowing.
    if (track < INT32_MAX && m_device->Play(track, track + 1))
        return 1;
    return m_device->Play(track, 0) ? 1 : 0;
}

int32_t CCDAudio::Stop()
{
    return m_open && m_device->Stop() ? 1 : 0;
}

int32_t CCDAudio::Pause()
{
    if (!m_open)
        return -1;
    return m_device->Pause() ? 1 : 0;
}

int32_t CCDAudio::Resume()
{
    if (!m_open)
        return -1;
    return m_device->Resume() ? 1 : 0;
}

int32_t CCDAudio::IsPlaying()
{
    return m_open && m_device->Mode() == CdMode::Playing ? 1 : 0;
}

void CCDAudio::Close()
{
    if (m_open)
        m_device->Close();
    m_open = false;
}
