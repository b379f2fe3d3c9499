/*
 * Checks how the options travel between Config.ini, the script numbers, the controls of two
 * windows and the sound mixer. Start() writes a settings file, loads it and publishes its values
 * to the scripts and the mixer; the tests then build the windows, move controls or script numbers,
 * and read back what was written. Saving takes the volumes, detail and switches from the script
 * numbers, while an open options window writes its controls into those numbers. Gamma is
 * different: the options window and the game menu hand it to each other. The mixer is a fake whose
 * control values the tests read directly.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "audio/MixerVolume.h"
#include "core/PathResolver.h"
#include "game/GameMenu.h"
#include "game/GameWindowTestSupport.h"
#include "game/MyrrowenEditBox.h"
#include "game/MyrrowenSlider.h"
#include "game/OptionsWindow.h"
#include "gui/GUIManager.h"
#include "scene/IniFile.h"
#include "script/ComboTracker.h"
#include "script/ScriptHost.h"

namespace {

// One mixer with a speaker line and a CD line, one volume control each, starting at 1000.
class TwoLineMixer : public platform::sound::MixerBackend {
public:
    static constexpr uint32_t kSpeaker = 10, kCd = 20;
    // Points to the fixture's map, so a test sees each written volume without asking the mixer.
    std::map<uint32_t, uint32_t>* values;

    explicit TwoLineMixer(std::map<uint32_t, uint32_t>* v) : values(v) { *values = {{kSpeaker, 1000}, {kCd, 1000}}; }
    uint32_t DeviceCount() override { return 1; }
    std::vector<platform::sound::MixerLineInfo> Lines(uint32_t) override
    {
        return {{1, platform::sound::kComponentSpeakers, false}, {2, platform::sound::kComponentCompactDisc, true}};
    }
    std::vector<uint32_t> VolumeControls(uint32_t, uint32_t line) override
    {
        // Lines are told apart by the ids that Lines() hands out: 1 is the speaker line, and any
        // other id gets the CD control.
        return {line == 1 ? kSpeaker : kCd};
    }
    bool GetControl(uint32_t, uint32_t control, uint32_t& value) override
    {
        // at() throws for a control id that isn't in the map, so a wrong id fails the test instead
        // of reading as 0.
        value = values->at(control);
        return true;
    }
    bool SetControl(uint32_t, uint32_t control, uint32_t value) override
    {
        (*values)[control] = value;
        return true;
    }
};

class OptionsWindowTest : public GameWindowTest {
protected:
    // The options window, then the in-game menu, as the application builds them.
    CMyrrowenOptions* MakeOptions()
    {
        auto* options = new CMyrrowenOptions(&Scene());
        // The fake mixer is set before the manager gets the window, so the window's volume changes
        // land in the controls map.
        options->SetMixer(&mixer);
        Scene().GetGUIManager()->AddWindow(options);
        return options;
    }
    CMyrrowenGameMenu* MakeMenu()
    {
        auto* menu = new CMyrrowenGameMenu(&Scene());
        Scene().GetGUIManager()->AddWindow(menu);
        return menu;
    }
    // Call it before MakeOptions(), as the windows take their start values from what is loaded
    // here. A failed ASSERT_TRUE leaves only this helper; the test itself goes on.
    void Start(const std::string& config)
    {
        WriteText("Config.ini", config);
        ASSERT_TRUE(Scene().LoadConfigIni("Config.ini"));
        PublishOptionSettings(&Scene(), &mixer);
    }
    // The section "OPTIONS" of the settings file as written.
    std::map<std::string, std::string> WrittenOptions()
    {
        std::vector<IniSection> sections;
        // Reads the file from disk rather than the scene's loaded copy, so it shows what was
        // really saved. The name is in lower case although Start() writes "Config.ini";
        // ResolvePathForRead() finds the file.
        EXPECT_TRUE(ReadIniFile(ResolvePathForRead("config.ini"), sections));
        std::map<std::string, std::string> keys;
        for (const IniSection& section : sections)
            if (section.name == "OPTIONS")
                for (const IniEntry& entry : section.entries)
                    keys[entry.key] = entry.value;
        return keys;
    }
    float Number(const char* name) { return Scene().GetScriptHost()->GetLuaNumber(name); }

    // Declared before the mixer, whose backend fills this map on construction and keeps a pointer
    // to it. Members are built in this order and destroyed in reverse, so the map outlives the
    // mixer.
    std::map<uint32_t, uint32_t> controls;
    CMixerVolume mixer{std::make_unique<TwoLineMixer>(&controls)};
};

constexpr float kPixel = 1.0f / 122.0f; // one knob step of a 130-pixel slider

} // namespace

TEST_F(OptionsWindowTest, WithoutAnOptionsSectionTheDefaultsHoldAndShutdownWritesAllTwelveKeys)
{
    Start("[Game]\nStartLevel=sands\n");
    EXPECT_EQ(Number("DETAIL"), 0.0f);
    EXPECT_EQ(Number("SOUNDVOLUME"), 0.0f);
    EXPECT_EQ(Number("MUSICVOLUME"), 0.0f);
    EXPECT_EQ(Number("SPECIALFX"), 1.0f);
    EXPECT_EQ(Number("FASTMOVEMENT"), 0.0f);
    // A volume of 0 reaches the mixer when the settings are published, before any window exists:
    // the control goes from 1000 to 0.
    EXPECT_EQ(controls[TwoLineMixer::kSpeaker], 0u);
    EXPECT_EQ(controls[TwoLineMixer::kCd], 0u);

    CMyrrowenOptions* options = MakeOptions();
    MakeMenu();
    options->Open(&Scene());
    EXPECT_EQ(options->FindSlider("SOUNDVOLUME")->GetValue(), 0.0f);
    EXPECT_EQ(options->FindSlider("DETAIL")->GetValue(), 0.0f);
    EXPECT_TRUE(options->FindCheckBox("SPECIALFX")->IsChecked());

    // Removing the GUI makes the options window save without a call to Notify() from the test.
    Scene().GetGUIManager()->OnRemove(&Scene()); // shutdown
    const auto written = WrittenOptions();
    // Finding each known key once and 12 keys in total also rules out stray ones.
    ASSERT_EQ(OptionKeys().size(), 12u);
    for (const OptionKey& option : OptionKeys())
        EXPECT_EQ(written.count(option.key), 1u) << option.key;
    EXPECT_EQ(written.size(), 12u);
    EXPECT_EQ(written.at("Detail"), "0.00");
    EXPECT_EQ(written.at("MusicVolume"), "0.00");
    EXPECT_EQ(written.at("SpecialFX"), "true");
    EXPECT_EQ(written.at("FastMovement"), "false");
    EXPECT_EQ(written.at("Gamma"), "0.50");
    EXPECT_EQ(written.at("PlayerName"), "");
    // Untouched sections stay.
    EXPECT_NE(dir.Read("Config.ini").find("StartLevel=sands"), std::string::npos);
}

TEST_F(OptionsWindowTest, AKeyAnotherWindowAlreadyWroteIsKept)
{
    // Host is one of the twelve keys, so the count stays at 12; its value must survive instead of
    // being replaced by a default.
    Start("[OPTIONS]\nHost=example.test\n");
    CMyrrowenOptions* options = MakeOptions();
    options->Notify(&Scene());
    const auto written = WrittenOptions();
    EXPECT_EQ(written.size(), 12u);
    EXPECT_EQ(written.at("Host"), "example.test");
}

TEST_F(OptionsWindowTest, NumbersAreReadWholeAndClamped)
{
    struct Case {
        const char* text;
        float value;
    };
    // The fallback 0.9 is no case's proper result, so it marks a refused text. Blanks around a
    // number and a plus sign are accepted, and finite numbers outside 0..1 are clamped. Trailing
    // letters, a decimal comma, "nan" and "inf" are refused, so "inf" gives 0.9 and not 1.0.
    const Case cases[] = {{"0.50", 0.5f}, {" 0.25 ", 0.25f}, {"+0.75", 0.75f}, {"1", 1.0f}, {"1.5", 1.0f},
                          {"1e30", 1.0f},  {"-0.3", 0.0f},   {"", 0.9f},       {"abc", 0.9f}, {"0.5abc", 0.9f},
                          {"nan", 0.9f},   {"inf", 0.9f},    {"0,5", 0.9f}};
    for (const Case& c : cases)
        EXPECT_EQ(ParseOptionNumber(c.text, 0.9f), c.value) << '"' << c.text << '"';
}

TEST_F(OptionsWindowTest, SavedValuesComeBackAndGarbledOnesGetTheirDefaults)
{
    // A number out of range is clamped, so SoundVolume=7 becomes 1.0, while text that can't be
    // read gives the default. "yes" isn't accepted as a switch value, so FastMovement stays off.
    Start("[OPTIONS]\nMusicVolume=0.50\nSoundVolume=7\nDetail=lots\nSpecialFX=maybe\nFastMovement=yes\n"
          "Gamma=dark\n");
    EXPECT_EQ(Number("MUSICVOLUME"), 0.5f);
    EXPECT_EQ(Number("SOUNDVOLUME"), 1.0f);
    EXPECT_EQ(Number("DETAIL"), 0.0f);
    EXPECT_EQ(Number("SPECIALFX"), 1.0f);
    EXPECT_EQ(Number("FASTMOVEMENT"), 0.0f);
    // Volumes scale the value the control started with: 0.5 * 1000 = 500, and the clamped 1.0
    // leaves 1000.
    EXPECT_EQ(controls[TwoLineMixer::kCd], 500u);
    EXPECT_EQ(controls[TwoLineMixer::kSpeaker], 1000u);

    CMyrrowenOptions* options = MakeOptions();
    CMyrrowenGameMenu* menu = MakeMenu();
    EXPECT_EQ(menu->GetStoredGamma(), CMyrrowenGameMenu::kIdentityGamma);
    options->Open(&Scene());
    EXPECT_EQ(options->FindSlider("MUSICVOLUME")->GetValue(), 0.5f);
    // One frame with the window open lets its controls write their values back, which must not
    // alter what is saved next.
    Frame();
    options->Notify(&Scene());
    const auto written = WrittenOptions();
    EXPECT_EQ(written.at("MusicVolume"), "0.50");
    EXPECT_EQ(written.at("SoundVolume"), "1.00");
    EXPECT_EQ(written.at("Detail"), "0.00");
    EXPECT_EQ(written.at("SpecialFX"), "true");
    EXPECT_EQ(written.at("FastMovement"), "false");
}

TEST_F(OptionsWindowTest, NotifyWritesTheScriptNumbersEvenWhenScriptsChangedThem)
{
    // The window stays closed here; an open one would overwrite the script numbers with its
    // controls.
    CMyrrowenOptions* options = MakeOptions();
    CScriptHost* lua = Scene().GetScriptHost();
    lua->SetLuaNumber("DETAIL", 2.0f);
    lua->SetLuaNumber("MUSICVOLUME", 0.333f);
    lua->SetLuaNumber("SOUNDVOLUME", NAN);
    lua->SetLuaNumber("SPECIALFX", 0.7f); // truncates to 0
    // A switch counts as on for any whole number other than 0, so -1 is saved as "true" while 0.7,
    // cut to 0, is "false".
    lua->SetLuaNumber("FASTMOVEMENT", -1.0f);
    options->Notify(&Scene());
    const auto written = WrittenOptions();
    EXPECT_EQ(written.at("Detail"), "1.00");
    EXPECT_EQ(written.at("MusicVolume"), "0.33");
    EXPECT_EQ(written.at("SoundVolume"), "0.00");
    EXPECT_EQ(written.at("SpecialFX"), "false");
    EXPECT_EQ(written.at("FastMovement"), "true");
}

TEST_F(OptionsWindowTest, AFailedWriteIsLogged)
{
    // A folder in the file's place: nothing can be written there.
    std::filesystem::create_directories(dir.Path() / "config.ini");
    // NewLog() returns what was logged since its last call; this call drops the earlier text so
    // that the next returns just the messages of the failed write.
    NewLog();
    CMyrrowenOptions* options = MakeOptions();
    options->Notify(&Scene());
    const std::string logged = NewLog();
    EXPECT_NE(logged.find("Options: failed to write Detail to Config.ini"), std::string::npos) << logged;
    // Twelve keys are due, but the failure is reported once, for Detail.
    EXPECT_EQ(Count(logged, "failed to write"), 1u);
}

TEST_F(OptionsWindowTest, TheGammaSliderFollowsTheGameMenuBothWays)
{
    Start("[OPTIONS]\nGamma=0.25\n");
    CMyrrowenOptions* options = MakeOptions();
    CMyrrowenGameMenu* menu = MakeMenu();
    // The menu, built after the options window, hands it the start gamma.
    EXPECT_FLOAT_EQ(options->GetStoredGamma(), menu->FindSlider("GAMMA")->GetValue());
    // 0.25 * 122 = 30.5 falls between two knob steps, so the slider can't hold it exactly and one
    // pixel of difference is allowed.
    EXPECT_NEAR(options->FindSlider("GAMMA")->GetValue(), 0.25f, kPixel);

    options->Open(&Scene());
    options->FindSlider("GAMMA")->SetValue(0.75f);
    Frame();
    EXPECT_NEAR(menu->FindSlider("GAMMA")->GetValue(), 0.75f, kPixel);
    EXPECT_FLOAT_EQ(menu->GetStoredGamma(), options->FindSlider("GAMMA")->GetValue());
    // Closed before the menu's slider moves, so the new value can come only from the menu.
    options->Close(&Scene());

    menu->Open(&Scene());
    menu->FindSlider("GAMMA")->SetValue(0.4f);
    Frame();
    EXPECT_NEAR(options->FindSlider("GAMMA")->GetValue(), 0.4f, kPixel);
    EXPECT_FLOAT_EQ(options->GetStoredGamma(), menu->FindSlider("GAMMA")->GetValue());

    // Steps where setting a slider to another's reading lands a pixel lower: the knob the
    // player placed stays, and nothing creeps while both windows are open.
    options->Open(&Scene());
    for (int k : {1, 2, 63, 64}) {
        // Half a pixel beyond step k, away from the edge where rounding could tip it. The slider
        // drops the fraction: for k = 63 it is set to 63.5 / 122 and reads 63 / 122.
        options->FindSlider("GAMMA")->SetValue(static_cast<float>(k) * kPixel + kPixel / 2);
        Frame();
        const float optionsGamma = options->FindSlider("GAMMA")->GetValue();
        EXPECT_FLOAT_EQ(optionsGamma, static_cast<float>(k) / 122.0f) << k;
        // The menu's knob may sit a pixel lower than the options' one, so it is compared with its
        // own earlier reading; its stored gamma must still equal the options' value.
        const float menuGamma = menu->FindSlider("GAMMA")->GetValue();
        for (int frame = 0; frame < 3; ++frame)
            Frame();
        EXPECT_EQ(options->FindSlider("GAMMA")->GetValue(), optionsGamma) << k;
        EXPECT_EQ(menu->FindSlider("GAMMA")->GetValue(), menuGamma) << k;
        EXPECT_FLOAT_EQ(menu->GetStoredGamma(), optionsGamma) << k;
    }
}

TEST_F(OptionsWindowTest, WhileOpenTheControlsDriveTheNumbersAndTheMixer)
{
    Start("[OPTIONS]\n");
    CMyrrowenOptions* options = MakeOptions();
    GUIWindow* mainMenu = AddPlainWindow("MainMenu");
    CComboTracker* keys = Scene().GetKeyTracker();
    ASSERT_NE(keys, nullptr);
    // Registers the Escape key with the tracker; without a combo for it, the key release further
    // down would have nothing to report to the window.
    keys->AddCombo(0x1B, '~');
    options->Open(&Scene());
    Scene().GetGUIManager()->BringWindowToFront(options);
    options->ArrangeChildren();

    options->FindSlider("SOUNDVOLUME")->SetValue(0.5f);
    options->FindSlider("MUSICVOLUME")->SetValue(0.25f);
    options->FindSlider("DETAIL")->SetValue(1.0f);
    Click(options->FindCheckBox("SPECIALFX"));
    EXPECT_FALSE(options->FindCheckBox("SPECIALFX")->IsChecked());
    EXPECT_EQ(Number("SOUNDVOLUME"), 0.5f);
    // Start() has already taken this control to 0, since the volumes default to 0. 500 is
    // therefore half of the 1000 read at first, not of the current value, and a volume can rise
    // again after being silenced.
    EXPECT_EQ(controls[TwoLineMixer::kSpeaker], 500u); // at once, from the start value
    EXPECT_NEAR(Number("MUSICVOLUME"), 0.25f, kPixel);
    // One knob step is 1000 / 122, about 8.2 units, so 10 allows for a slider that is one step
    // off: step 30 gives about 246.
    EXPECT_NEAR(controls[TwoLineMixer::kCd], 250u, 10u);
    EXPECT_EQ(Number("DETAIL"), 1.0f);
    EXPECT_EQ(Number("SPECIALFX"), 0.0f);
    EXPECT_EQ(CMyrrowenOptions::MusicGainCommand(0.5f), "Gain CDMUSIC0 0.500000 0 1");

    // Escape goes back to the main menu and keeps the new volume.
    keys->OnKeyUp(0x1B, 1, 1, false);
    Frame();
    EXPECT_FALSE(options->IsVisible());
    EXPECT_TRUE(mainMenu->IsVisible());
    EXPECT_EQ(controls[TwoLineMixer::kSpeaker], 500u);

    // So does "Back"; a closed window applies nothing.
    mainMenu->Close(&Scene());
    options->Open(&Scene());
    Scene().GetGUIManager()->BringWindowToFront(options);
    Click(options->FindByName("Back"));
    EXPECT_FALSE(options->IsVisible());
    EXPECT_TRUE(mainMenu->IsVisible());
    // The slider still stands at 1.0, so a closed window that went on applying its controls would
    // turn this 0.2 back into 1.0.
    Scene().GetScriptHost()->SetLuaNumber("DETAIL", 0.2f);
    Frame();
    EXPECT_EQ(Number("DETAIL"), 0.2f);
}
