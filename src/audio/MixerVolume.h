#pragma once
#include <memory>
#include <vector>

#include "audio/MixerLine.h"
#include "platform/sound/MixerBackend.h"

// The speaker and music volumes, as factors of the values found at start-up; the
// destructor puts every line back as it was found. The process has one, built among
// the start-up objects on the game's virtual mixer.
class CMixerVolume {
public:
    // On the game's virtual mixer, or on the backend given.
    CMixerVolume();
    explicit CMixerVolume(std::unique_ptr<platform::sound::MixerBackend> backend);
    ~CMixerVolume();
    CMixerVolume(const CMixerVolume&) = delete;
    CMixerVolume& operator=(const CMixerVolume&) = delete;

    void SetMasterVolume(float factor);
    void SetCDVolume(float factor);

    const std::vector<std::unique_ptr<CMixerLine>>& SpeakerLines() const { return m_speakerLines; }
    const std::vector<std::unique_ptr<CMixerLine>>& CDLines() const { return m_cdLines; }

private:
    void Enumerate();
    void AddLine(uint32_t mixer, const platform::sound::MixerLineInfo& line);

    std::unique_ptr<platform::sound::MixerBackend> m_backend;
    std::vector<std::unique_ptr<CMixerLine>> m_cdLines;
    std::vector<std::unique_ptr<CMixerLine>> m_speakerLines;
};

// The process-wide mixer object; null before start-up and after exit.
CMixerVolume* GetMixerVolume();
