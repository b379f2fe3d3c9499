/*
 * Sorts the lines of every mixer device into compact disc sources and speaker destinations, then
 * passes each volume factor to one of the two groups. The process-wide object is created and
 * deleted by callbacks registered with the start-up table, so GetMixerVolume follows their timing.
 * Construction enumerates the lines, and each line reads its start values there, before a factor
 * can change them.
 */
#include "audio/MixerVolume.h"

#include "core/Startup.h"

using platform::sound::MixerLineInfo;

namespace {

CMixerVolume* g_mixerVolume = nullptr;

// Built with the start-up objects, restored and freed at exit.
const bool g_registered = [] {
    RegisterStartup(
        EStartupRow::MixerVolumes, [] { g_mixerVolume = new CMixerVolume(); },
        [] {
            delete g_mixerVolume;
            g_mixerVolume = nullptr;
        });
    return true;
}();

} // namespace

CMixerVolume* GetMixerVolume()
{
    (void)g_registered;
    return g_mixerVolume;
}

CMixerVolume::CMixerVolume() : CMixerVolume(std::make_unique<platform::sound::VirtualMixer>()) {}

CMixerVolume::CMixerVolume(std::unique_ptr<platform::sound::MixerBackend> backend) : m_backend(std::move(backend))
{
    Enumerate();
}

CMixerVolume::~CMixerVolume()
{
    // The lines write through a reference to the backend. This body runs before the members are
    // destroyed, and m_backend, declared first, is destroyed after both lists.
    for (const auto& line : m_cdLines)
        line->Restore();
    for (const auto& line : m_speakerLines)
        line->Restore();
}

void CMixerVolume::Enumerate()
{
    // Without a backend both lists stay empty, and the volume setters do nothing.
    if (!m_backend)
        return;
    const uint32_t mixers = m_backend->DeviceCount();
    for (uint32_t mixer = 0; mixer < mixers; ++mixer) {
        for (const MixerLineInfo& line : m_backend->Lines(mixer))
            AddLine(mixer, line);
    }
}

void CMixerVolume::AddLine(uint32_t mixer, const MixerLineInfo& line)
{
    std::vector<std::unique_ptr<CMixerLine>>* list = nullptr;
    if (line.isSource && line.componentType == platform::sound::kComponentCompactDisc)
        list = &m_cdLines;
    else if (!line.isSource && line.componentType == platform::sound::kComponentSpeakers)
        list = &m_speakerLines;
    if (!list)
        return;
    auto kept = std::make_unique<CMixerLine>(*m_backend, mixer, line.lineId);
    kept->ReadControls();
    list->push_back(std::move(kept));
}

void CMixerVolume::SetMasterVolume(float factor)
{
    for (const auto& line : m_speakerLines)
        line->SetVolume(factor);
}

void CMixerVolume::SetCDVolume(float factor)
{
    for (const auto& line : m_cdLines)
        line->SetVolume(factor);
}
