#pragma once
#include <array>
#include <string>
#include <string_view>

#include "game/MyrrowenWindow.h"

class CMixerVolume;
class CMyrrowenEditBox;
class CMyrrowenSlider;

// One key of the section "OPTIONS" of the settings file: its name, the window that writes
// it at shutdown and the text it reads as when it is absent or cannot be read.
struct OptionKey {
    const char* key;
    const char* writer;
    const char* fallback;
};

inline constexpr const char* kOptionsSection = "OPTIONS";

// The twelve keys, shared by the options window, the in-game menu and the network join
// window, in the order they are written.
const std::array<OptionKey, 12>& OptionKeys();
// The key of that name (any letter case); null when it is not one of the twelve.
const OptionKey* FindOptionKey(std::string_view key);

// A number option: the whole text (blanks around it allowed) read as a number and clamped
// to [0, 1]; the fallback when the text is empty, not a number, has anything after the
// number or is not finite.
float ParseOptionNumber(std::string_view text, float fallback);
// A number or flag option from the settings map, with the table's fallback.
float OptionNumber(qimScene* scene, const char* key);
bool OptionFlag(qimScene* scene, const char* key);
// At start: the script numbers DETAIL, SPECIALFX, FASTMOVEMENT, SOUNDVOLUME and
// MUSICVOLUME from the settings, and the mixer's speaker and CD volumes (when there is one).
void PublishOptionSettings(qimScene* scene, CMixerVolume* mixer);

// The options window ("CMyrrowenOptions"), reached from the main menu: characters' detail,
// special effects, gamma, sound and music volume. While it is open the script numbers, the
// mixer and the display follow its controls every frame; at shutdown it writes its keys of
// the section "OPTIONS" from the script numbers, and the defaults of any of the twelve keys
// the file still lacks.
class CMyrrowenOptions : public CMyrrowenWindow {
public:
    explicit CMyrrowenOptions(qimScene* scene);
    ~CMyrrowenOptions() override;

    // The "GAMMA" slider and the stored gamma (used by the in-game menu).
    void SetGammaSlider(qimScene* scene, float value);
    float GetStoredGamma() const { return m_storedGamma; }
    // The mixer the volumes drive; the process's mixer unless one is set.
    void SetMixer(CMixerVolume* mixer) { m_mixer = mixer; }

    void Open(qimScene* scene) override;
    void Update(qimScene* scene) override;
    bool OnCommand(qimScene* scene, const GUIEvent& event) override;
    // The scene at shutdown: the options go to the settings file.
    void Notify(void* value) override;

    CMyrrowenSlider* FindSlider(const char* name);
    CMyrrowenEditBox* FindCheckBox(const char* name);

    // The sound-manager line that sets the music's gain.
    static std::string MusicGainCommand(float value);

private:
    void AddSliderRow(qimScene* scene, const char* name, const char* caption, int32_t labelWidth);
    void ApplyGamma(qimScene* scene, float value);
    void BackToMainMenu(qimScene* scene);
    CMixerVolume* Mixer() const;

    float m_storedGamma = -1.0f;
    // What the "GAMMA" slider read when the stored gamma was set: the knob snaps to whole
    // pixels, so only a move away from it is a change.
    float m_shownGamma = -1.0f;
    CMixerVolume* m_mixer = nullptr;
};
