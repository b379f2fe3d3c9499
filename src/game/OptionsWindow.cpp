/*
 * Carries the options between the settings, the script numbers, the controls and the settings
 * file. PublishOptionSettings fills the script numbers from the settings, Open copies them into
 * the controls, Update copies the controls back while the window is visible, and Notify saves the
 * script numbers. These numbers are the shared state, so they must be published before the window
 * opens or saves. Gamma takes another path: it goes to the in-game menu or the scene when its
 * slider moves, and Notify adds only its default when the file lacks the key.
 */
#include "game/OptionsWindow.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

#include "audio/MixerVolume.h"
#include "audio/SoundManager.h"
#include "core/AsciiCase.h"
#include "core/Log.h"
#include "core/PathResolver.h"
#include "core/SettingParsers.h"
#include "game/GameMenu.h"
#include "game/Localization.h"
#include "game/MyrrowenEditBox.h"
#include "game/MyrrowenSlider.h"
#include "gui/GUIImage.h"
#include "gui/GUILabel.h"
#include "scene/IniFile.h"
#include "scene/Scene.h"
#include "script/ComboTracker.h"
#include "script/ScriptHost.h"

namespace {

constexpr const char* kBack = "Back";
constexpr const char* kSettingsFile = "Config.ini";

// The second column decides who saves a key. Notify writes current values for the five rows that
// name this window and only fills gaps for the other seven, so a row given to this window also
// needs an entry in Notify's own list.
const std::array<OptionKey, 12> kOptionKeys = {{
    {"Detail", "CMyrrowenOptions", "0"},
    {"MusicVolume", "CMyrrowenOptions", "0"},
    {"SoundVolume", "CMyrrowenOptions", "0"},
    {"SpecialFX", "CMyrrowenOptions", "true"},
    {"FastMovement", "CMyrrowenOptions", "false"},
    {"AutomaticCamera", "GameMenu", "true"},
    {"ShowBoard", "GameMenu", "true"},
    {"ShowCaptured", "GameMenu", "true"},
    {"ShowGameStatus", "GameMenu", "true"},
    // Without a setting the display keeps its own ramp (the in-game menu's identity gamma).
    {"Gamma", "GameMenu", "0.50"},
    {"PlayerName", "JoinGame", ""},
    {"Host", "JoinGame", ""},
}};

// The result is a view into the caller's text and lives no longer than that. A carriage return is
// dropped at the end only, where a line with a two-character ending leaves one.
std::string_view Trim(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

// A key outside the table has no fallback text, which parses to 0. "Gamma" gives 0.5.
float Fallback(const char* key)
{
    const OptionKey* option = FindOptionKey(key);
    return ParseOptionNumber(option ? option->fallback : "", 0.0f);
}

// A script number as an option value: in [0, 1], the key's fallback when not finite.
float Clamped(float value, const char* key)
{
    // The finite test has to come first: std::clamp hands NaN back unchanged and would turn
    // infinity into a plain 0 or 1.
    return std::isfinite(value) ? std::clamp(value, 0.0f, 1.0f) : Fallback(key);
}

// A script number as a flag: on when, truncated to an integer, it is not 0.
bool IsOn(float value)
{
    // 0.9 truncates to 0 and is off; -1.5 truncates to -1 and is on.
    return std::isfinite(value) && std::trunc(value) != 0.0f;
}

// Two decimals are kept, so 0.456 is saved as "0.46" and reads back as 0.46 at the next start.
std::string Formatted(float value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", static_cast<double>(value));
    return text;
}

// A file that cannot be written takes one log line, not one per key.
bool WriteOptions(qimScene* scene, const std::vector<IniValue>& values)
{
    // Nothing to write counts as success, which also means front() below is reached only with at
    // least one value.
    if (values.empty() || scene->WriteConfigValues(values))
        return true;
    LogMessage(scene->GetConsole(), "Options: failed to write %s to %s", values.front().key.c_str(), kSettingsFile);
    return false;
}

// Whether the settings file's section "OPTIONS" holds the key.
bool FileHasOption(const std::vector<IniSection>& sections, const char* key)
{
    // The search goes on after a matching section without the key, because a file may hold the
    // same section name twice.
    for (const IniSection& section : sections) {
        if (!EqualNoCase(section.name, kOptionsSection))
            continue;
        for (const IniEntry& entry : section.entries)
            if (EqualNoCase(entry.key, key))
                return true;
    }
    return false;
}

} // namespace

const std::array<OptionKey, 12>& OptionKeys()
{
    return kOptionKeys;
}

const OptionKey* FindOptionKey(std::string_view key)
{
    for (const OptionKey& option : kOptionKeys)
        if (EqualNoCase(option.key, key))
            return &option;
    return nullptr;
}

// Example: " +1.5 " is trimmed, loses its plus sign and is clamped to 1, while "0.5x" gives the
// fallback because parsing stops before the end of the text.
float ParseOptionNumber(std::string_view text, float fallback)
{
    text = Trim(text);
    // std::from_chars accepts a minus sign but no plus sign, so a plus is taken off by hand.
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    float value = 0.0f;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // A number too large for a float, such as "1e99", is reported as an error and gives the
    // fallback, not 1. "inf" and "nan" parse without an error, which is why the finite test is
    // needed.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return fallback;
    return std::clamp(value, 0.0f, 1.0f);
}

// A null scene is allowed and gives the table's fallback.
float OptionNumber(qimScene* scene, const char* key)
{
    const float fallback = Fallback(key);
    return scene ? ParseOptionNumber(scene->GetProperty(key), fallback) : fallback;
}

bool OptionFlag(qimScene* scene, const char* key)
{
    const OptionKey* option = FindOptionKey(key);
    // The table's text is itself parsed as a flag first, with false for a key the table does not
    // hold.
    const bool fallback = ParseBool(option ? option->fallback : "", false);
    return scene ? ParseBool(scene->GetProperty(key), fallback) : fallback;
}

void PublishOptionSettings(qimScene* scene, CMixerVolume* mixer)
{
    // Without a script host the function ends here, so the mixer is not set either.
    CScriptHost* lua = scene ? scene->GetScriptHost() : nullptr;
    if (!lua)
        return;
    lua->SetLuaNumber("DETAIL", OptionNumber(scene, "Detail"));
    lua->SetLuaNumber("SPECIALFX", OptionFlag(scene, "SpecialFX") ? 1.0f : 0.0f);
    lua->SetLuaNumber("FASTMOVEMENT", OptionFlag(scene, "FastMovement") ? 1.0f : 0.0f);
    lua->SetLuaNumber("SOUNDVOLUME", OptionNumber(scene, "SoundVolume"));
    lua->SetLuaNumber("MUSICVOLUME", OptionNumber(scene, "MusicVolume"));
    if (mixer) {
        mixer->SetCDVolume(OptionNumber(scene, "MusicVolume"));
        mixer->SetMasterVolume(OptionNumber(scene, "SoundVolume"));
    }
}

CMyrrowenOptions::CMyrrowenOptions(qimScene* scene) : CMyrrowenWindow(scene, 0, 0, 400, 250, "CMyrrowenOptions")
{
    int32_t w = 0, h = 0;
    ViewportSize(scene, w, h);
    SetPosition(w / 2 - 200, h / 2 - 125);
    UseMenuLayout();

    AddChild(MakeTitleLabel(Localize("Options")));
    AddChild(MakeSeparator(scene, 160));
    // The slider names double as script number names: Open and Update look up the control and the
    // number under the same text. Renaming one means renaming it there too.
    AddSliderRow(scene, "DETAIL", "Characters Detail:", 250);
    GUIWindow* effects = MakeRow(0, 0, 200, 20);
    effects->AddChild(CMyrrowenEditBox::MakeCheckBox(scene, 0, 0, "SPECIALFX", true));
    effects->AddChild(MakePlainLabel(25, 0, 200, 17, Localize("Special Effects"), 9, 12, 15, 10));
    AddChild(effects);
    AddChild(MakeSeparator(scene, 200));
    AddSliderRow(scene, "GAMMA", "Gamma:", 200);
    AddChild(MakeSeparator(scene, 200));
    AddSliderRow(scene, "SOUNDVOLUME", "Sound Volume:", 200);
    AddSliderRow(scene, "MUSICVOLUME", "Music Volume:", 200);
    AddChild(MakeSeparator(scene, 200));

    const std::string back = Localize(kBack);
    // The four bytes of "Back" give a button 14 * 6 = 84 pixels wide.
    CMyrrowenEditBox* button = MakeButton(scene, 0, 15, 14 * (static_cast<int32_t>(back.size()) + 2), back);
    AddChild(button);
    BindCommand(kBack, button);
    // -1 lies outside the option range of 0 to 1 and stands for no gamma stored yet.
    m_storedGamma = -1.0f;
}

CMyrrowenOptions::~CMyrrowenOptions()
{
    DeleteControls(this);
}

void CMyrrowenOptions::AddSliderRow(qimScene* scene, const char* name, const char* caption, int32_t labelWidth)
{
    const std::string text = Localize(caption);
    const int32_t x = ControlAfterLabel(text, 200);
    GUIWindow* row = MakeRow(0, 0, x + 150, 20);
    // The label is cut to the slider's left edge when labelWidth is larger, so the two do not
    // overlap.
    row->AddChild(MakePlainLabel(0, 0, std::min(labelWidth, x), 17, text, 9, 12, 15, 10));
    auto* slider = new CMyrrowenSlider(scene, x, 0, 130, 16, name);
    slider->SetValue(0.5f);
    slider->Show();
    row->AddChild(slider);
    AddChild(row);
}

CMyrrowenSlider* CMyrrowenOptions::FindSlider(const char* name)
{
    // Null means either that no control has the name or that the control is of another type;
    // callers have to test for it.
    return dynamic_cast<CMyrrowenSlider*>(FindByName(name));
}

CMyrrowenEditBox* CMyrrowenOptions::FindCheckBox(const char* name)
{
    return dynamic_cast<CMyrrowenEditBox*>(FindByName(name));
}

CMixerVolume* CMyrrowenOptions::Mixer() const
{
    // The process's mixer is looked up at each call and the result may be null, so callers test
    // it.
    return m_mixer ? m_mixer : GetMixerVolume();
}

std::string CMyrrowenOptions::MusicGainCommand(float value)
{
    char line[64];
    // For 0.5 the line reads "Gain CDMUSIC0 0.500000 0 1".
    std::snprintf(line, sizeof line, "Gain %s%d %f 0 1", "CDMUSIC", 0, static_cast<double>(value));
    return line;
}

void CMyrrowenOptions::SetGammaSlider(qimScene* /*scene*/, float value)
{
    CMyrrowenSlider* slider = FindSlider("GAMMA");
    if (slider)
        slider->SetValue(Clamped(value, "Gamma"));
    // The value is stored as given, while the slider gets the clamped one: for 1.4 the stored
    // gamma is 1.4 and the slider is set to 1.
    m_storedGamma = value;
    m_shownGamma = slider ? slider->GetValue() : value;
}

void CMyrrowenOptions::ApplyGamma(qimScene* scene, float value)
{
    // Through the in-game menu, which moves its slider too; the display alone without it.
    if (auto* menu = dynamic_cast<CMyrrowenGameMenu*>(FindTopWindow(scene, "GameMenu")))
        menu->SetGamma(scene, value);
    else
        scene->SetGamma(value);
    // Bringing m_shownGamma up to the slider's value keeps Update from applying the same gamma
    // again in the next frame.
    m_storedGamma = m_shownGamma = value;
}

void CMyrrowenOptions::Open(qimScene* scene)
{
    // The controls are loaded before the window shows. Otherwise the first visible Update would
    // write their old positions over the script numbers.
    if (CScriptHost* lua = scene ? scene->GetScriptHost() : nullptr) {
        static constexpr std::pair<const char*, const char*> kSliders[] = {
            {"MUSICVOLUME", "MusicVolume"}, {"SOUNDVOLUME", "SoundVolume"}, {"DETAIL", "Detail"}};
        for (const auto& [name, key] : kSliders) {
            if (CMyrrowenSlider* slider = FindSlider(name))
                slider->SetValue(Clamped(lua->GetLuaNumber(name), key));
        }
        if (CMyrrowenEditBox* box = FindCheckBox("SPECIALFX"))
            box->SetChecked(IsOn(lua->GetLuaNumber("SPECIALFX")));
    }
    CMyrrowenWindow::Open(scene);
}

void CMyrrowenOptions::BackToMainMenu(qimScene* scene)
{
    Close(scene);
    OpenTopWindow(scene, "MainMenu");
}

void CMyrrowenOptions::Update(qimScene* scene)
{
    CMyrrowenWindow::Update(scene);
    if (!m_visible || !scene)
        return;
    CComboTracker* keys = scene->GetKeyTracker();
    // The key code sits in the low eight bits of the argument and the released state above them.
    if (keys && keys->GetStatus(static_cast<uint32_t>('~') | (CComboTracker::kStateReleased << 8))) {
        BackToMainMenu(scene);
        keys->Reset();
        // Returning here keeps the controls from being applied in the frame that closes the
        // window.
        return;
    }
    if (CMyrrowenSlider* gamma = FindSlider("GAMMA")) {
        const float value = gamma->GetValue();
        // Gamma is applied only on a change, unlike the volumes below. If SetGammaSlider has not
        // been called, m_shownGamma is still -1 and the first visible frame applies the slider's
        // starting value.
        if (value != m_shownGamma)
            ApplyGamma(scene, value);
    }
    CScriptHost* lua = scene->GetScriptHost();
    CMixerVolume* mixer = Mixer();
    // The music volume has three receivers: the script number, the mixer's CD volume and the sound
    // manager's gain. Each is optional and is served without the others.
    if (CMyrrowenSlider* music = FindSlider("MUSICVOLUME")) {
        const float value = music->GetValue();
        if (lua)
            lua->SetLuaNumber("MUSICVOLUME", value);
        if (mixer)
            mixer->SetCDVolume(value);
        if (CSoundManager* sound = GetSoundManager())
            sound->RunCommand(MusicGainCommand(value).c_str());
    }
    if (CMyrrowenSlider* volume = FindSlider("SOUNDVOLUME")) {
        if (lua)
            lua->SetLuaNumber("SOUNDVOLUME", volume->GetValue());
        if (mixer)
            mixer->SetMasterVolume(volume->GetValue());
    }
    if (CMyrrowenSlider* detail = FindSlider("DETAIL"); detail && lua)
        lua->SetLuaNumber("DETAIL", detail->GetValue());
    if (CMyrrowenEditBox* effects = FindCheckBox("SPECIALFX"); effects && lua)
        lua->SetLuaNumber("SPECIALFX", effects->IsChecked() ? 1.0f : 0.0f);
}

bool CMyrrowenOptions::OnCommand(qimScene* scene, const GUIEvent& event)
{
    if (IsCommand(event, kBack))
        BackToMainMenu(scene);
    return CMyrrowenWindow::OnCommand(scene, event);
}

void CMyrrowenOptions::Notify(void* value)
{
    // The cast is unchecked, so the caller must pass a qimScene pointer or null. Without a script
    // host nothing is saved.
    auto* scene = static_cast<qimScene*>(value);
    CScriptHost* lua = scene ? scene->GetScriptHost() : nullptr;
    if (!lua)
        return;
    // Values come from the script numbers and not from the controls, so saving works even if the
    // window was never opened. It also covers FastMovement, which has no control here.
    const std::pair<const char*, std::string> own[] = {
        {"Detail", Formatted(Clamped(lua->GetLuaNumber("DETAIL"), "Detail"))},
        {"MusicVolume", Formatted(Clamped(lua->GetLuaNumber("MUSICVOLUME"), "MusicVolume"))},
        {"SoundVolume", Formatted(Clamped(lua->GetLuaNumber("SOUNDVOLUME"), "SoundVolume"))},
        {"SpecialFX", IsOn(lua->GetLuaNumber("SPECIALFX")) ? "true" : "false"},
        {"FastMovement", IsOn(lua->GetLuaNumber("FASTMOVEMENT")) ? "true" : "false"},
    };
    std::vector<IniValue> values;
    for (const auto& [key, text] : own)
        values.push_back({kOptionsSection, key, text});

    // Keys the other windows write are left to them; one the file still lacks gets its
    // default, so the section always holds all twelve.
    std::vector<IniSection> sections;
    // If sections stays empty, all seven keys of the other windows are added with their defaults.
    ReadIniFile(ResolvePathForWrite(kSettingsFile), sections);
    for (const OptionKey& option : kOptionKeys) {
        // The window's name must equal the table's writer text, or this window's own keys could be
        // added a second time, with their defaults.
        if (!EqualNoCase(option.writer, GetName()) && !FileHasOption(sections, option.key))
            values.push_back({kOptionsSection, option.key, option.fallback});
    }
    // All of them in one write of the file.
    WriteOptions(scene, values);
}
