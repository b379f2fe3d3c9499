/*
 * Imitates a disc drive without sound: each command adds its text to the log before it is checked,
 * so refused ones are recorded too. No time passes here, so Playing lasts until another call
 * changes it.
 */
#include "platform/sound/FakeCdDevice.h"

namespace platform::sound {

bool FakeCdDevice::Open(std::vector<int32_t>& trackSeconds)
{
    calls.push_back("open");
    trackSeconds.clear();
    if (!m_hasDisc)
        return false;
    trackSeconds = m_tracks;
    m_open = true;
    m_mode = CdMode::Stopped;
    return true;
}

bool FakeCdDevice::Play(int32_t from, int32_t to)
{
    calls.push_back("play " + std::to_string(from) + " " + (to == 0 ? std::string("end") : std::to_string(to)));
    const int32_t count = static_cast<int32_t>(m_tracks.size());
    // `to` is exclusive. With 5 tracks, Play(3, 5) covers tracks 3 and 4 and Play(3, 3) is refused
    // as empty; track 5 can be included only with `to` = 0.
    if (!m_open || from < 1 || from > count || to < 0 || to > count || (to != 0 && to <= from))
        return false;
    m_mode = CdMode::Playing;
    return true;
}

bool FakeCdDevice::Stop()
{
    calls.push_back("stop");
    if (!m_open)
        return false;
    m_mode = CdMode::Stopped;
    return true;
}

bool FakeCdDevice::Pause()
{
    calls.push_back("pause");
    if (!m_open)
        return false;
    if (m_mode == CdMode::Playing)
        m_mode = CdMode::Paused;
    return true;
}

bool FakeCdDevice::Resume()
{
    calls.push_back("resume");
    if (!m_open)
        return false;
    if (m_mode == CdMode::Paused)
        m_mode = CdMode::Playing;
    return true;
}

void FakeCdDevice::Close()
{
    calls.push_back("close");
    m_open = false;
    m_mode = CdMode::NotReady;
}

} // namespace platform::sound
