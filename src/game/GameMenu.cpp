/*
 * Runs the in-game menu window, whose sliders and check boxes hold the options while the player
 * changes them. The constructor builds the rows and applies the gamma; Open reloads the volumes
 * and the movement box from the scripts and hides what the board's game mode does not offer. While
 * the menu is visible, Update carries the slider values to the chess engine, the display, the
 * scripts and the mixer, and OnCommand answers the check boxes and buttons. Notify writes part of
 * the options to the configuration.
 */
#include "game/GameMenu.h"

#include <cstdio>
#include <string>

#include "audio/MixerVolume.h"
#include "chess/ChessPosition.h"
#include "core/Log.h"
#include "core/SettingParsers.h"
#include "game/ChessBoard.h"
#include "game/Localization.h"
#include "game/MyrrowenEditBox.h"
#include "game/MyrrowenSlider.h"
#include "game/OptionsWindow.h"
#include "game/SlotWindowLink.h"
#include "gui/GUIImage.h"
#include "gui/GUILabel.h"
#include "gui/GUIManager.h"
#include "scene/IniFile.h"
#include "scene/Scene.h"
#include "script/ComboTracker.h"
#include "script/ScriptHost.h"

namespace {

// These captions are also the command keys: AddButton binds each button under its untranslated
// caption, and Open and OnCommand look it up by the same constant.
constexpr const char* kSaveGame = "Save Game";
constexpr const char* kLoadGame = "Load Game";
constexpr const char* kMainMenu = "Main Menu";
constexpr const char* kContinue = "Continue";

bool Setting(qimScene* scene, const char* key, bool fallback)
{
    return ParseBool(scene ? scene->GetProperty(key).c_str() : "", fallback);
}

GUILabel* RowLabel(int32_t x, int32_t w, const std::string& text)
{
    return MakePlainLabel(x, 0, w, 17, text, 9, 12, 15, 10);
}

void LogMissing(qimScene* scene, const char* window)
{
    LogMessage(scene ? scene->GetConsole() : nullptr, "GUI: window '%s' not found", window);
}

} // namespace

// The skill falls as the difficulty rises, and the cast drops the fraction: 0 gives 9, 0.5 gives
// 4.5 and so 4, and 1 gives 0, which is already reached a little above 8/9.
int32_t CMyrrowenGameMenu::SkillForDifficulty(float difficulty)
{
    return static_cast<int32_t>(9.0f - 9.0f * difficulty);
}

CMyrrowenGameMenu::CMyrrowenGameMenu(qimScene* scene) : CMyrrowenWindow(scene, 0, 0, 300, 370, "GameMenu")
{
    int32_t w = 0, h = 0;
    ViewportSize(scene, w, h);
    // Half of the 300 by 370 window is taken off the middle of the viewport, so 1024 by 768 puts
    // the corner at 362, 199. A change of the window's size has to change these halves too.
    SetPosition(w / 2 - 150, h / 2 - 185);
    UseMenuLayout();

    AddChild(MakeTitleLabel(Localize("Options")));
    AddChild(MakeSeparator(scene, 160));
    AddSliderRow(scene, "DIFFICULTYWINDOW", "DIFFICULTY", "Difficulty:", 0.5f);
    AddCheckRow(scene, "FASTMOVEMENT", "Fast movement", true);
    // The application's camera code finds this box by its name inside the window named GameMenu
    // and takes a missing box as off, so renaming either would stop the automatic camera without
    // an error.
    AddCheckRow(scene, "AUTOMATICCAMERA", "Automatic camera", Setting(scene, "AutomaticCamera", true));
    AddCheckRow(scene, "SHOWBOARD", "Show board", Setting(scene, "ShowBoard", true));
    AddCheckRow(scene, "SHOWCAPTURED", "Show captured", Setting(scene, "ShowCaptured", true));
    AddCheckRow(scene, "SHOWGAMESTATUS", "Show game status", Setting(scene, "ShowGameStatus", true));
    AddChild(MakeSeparator(scene, 100));
    // Without a setting the display keeps its own ramp: 0.5 is the identity (0 would
    // halve every level). A garbled value reads as missing; others are clamped to [0, 1].
    const float gamma = OptionNumber(scene, "Gamma");
    AddSliderRow(scene, "", "GAMMA", "Gamma:", gamma);
    AddChild(MakeSeparator(scene, 100));
    // Both volumes start at a placeholder; Open replaces it with the scripts' number when there is
    // a script host.
    AddSliderRow(scene, "", "SOUNDVOLUME", "Sound:", 0.5f);
    AddSliderRow(scene, "", "MUSICVOLUME", "Music:", 0.5f);
    AddChild(MakeSeparator(scene, 100));
    AddButton(scene, kSaveGame, 12);
    AddButton(scene, kLoadGame, 14);
    AddButton(scene, kMainMenu, 14);
    AddButton(scene, kContinue, 14);

    m_storedGamma = -1.0f;
    // Has to come after the gamma row is added, because SetGamma looks the slider up by name and
    // reads its value back.
    SetGamma(scene, gamma);
    if (CMyrrowenSlider* slider = FindSlider("GAMMA"))
        SyncOptionsGamma(scene, slider->GetValue());
}

CMyrrowenGameMenu::~CMyrrowenGameMenu()
{
    DeleteControls(this);
}


void CMyrrowenGameMenu::AddCheckRow(qimScene* scene, const char* name, const char* caption, bool checked)
{
    GUIWindow* row = MakeRow(0, 0, 230, 20);
    row->AddChild(CMyrrowenEditBox::MakeCheckBox(scene, 0, 0, name, checked));
    const std::string text = Localize(caption);
    // The label's width allows 10 units for each byte of the translated text and one more: a text
    // of 10 bytes gets 110.
    row->AddChild(RowLabel(25, 10 * (static_cast<int32_t>(text.size()) + 1), text));
    AddChild(row);
}

GUIWindow* CMyrrowenGameMenu::AddSliderRow(qimScene* scene, const char* rowName, const char* name,
                                           const char* caption, float value)
{
    const std::string text = Localize(caption);
    const int32_t x = ControlAfterLabel(text, 120);
    // The extra 130 is the slider's own width, so the row ends where the slider does. Only the
    // difficulty row is given a name, which lets Open hide label and slider together.
    GUIWindow* row = MakeRow(0, 0, x + 130, 20, rowName);
    row->AddChild(RowLabel(0, x, text));
    auto* slider = new CMyrrowenSlider(scene, x, 0, 130, 16, name);
    slider->SetValue(value);
    slider->Show();
    row->AddChild(slider);
    AddChild(row);
    return row;
}

void CMyrrowenGameMenu::AddButton(qimScene* scene, const char* caption, int32_t advance)
{
    auto* button = new CMyrrowenEditBox(scene, 0, 15, 250, 20, Localize(caption).c_str());
    button->SetGlyphSize(15, 18);
    button->SetGlyphAdvance(advance);
    button->Show();
    AddChild(button);
    // Binding the untranslated caption keeps the command the same in every interface language;
    // only the text on the button is localized.
    BindCommand(caption, button);
}

CMyrrowenSlider* CMyrrowenGameMenu::FindSlider(const char* name)
{
    // Null covers both a name that is not found and a control of another class, so callers need a
    // single test.
    return dynamic_cast<CMyrrowenSlider*>(FindByName(name));
}

CMyrrowenEditBox* CMyrrowenGameMenu::FindCheckBox(const char* name)
{
    return dynamic_cast<CMyrrowenEditBox*>(FindByName(name));
}

bool CMyrrowenGameMenu::IsChecked(const char* name, bool missing)
{
    CMyrrowenEditBox* box = FindCheckBox(name);
    return box ? box->IsChecked() : missing;
}

void CMyrrowenGameMenu::SetGamma(qimScene* scene, float value)
{
    CMyrrowenSlider* slider = FindSlider("GAMMA");
    if (slider)
        slider->SetValue(value);
    m_storedGamma = value;
    // The value is read back from the slider because Update compares against what the slider
    // returns. If SetValue altered the number, keeping the requested one would look like a change
    // on every frame.
    m_shownGamma = slider ? slider->GetValue() : value;
    if (scene)
        scene->SetGamma(value);
}

float CMyrrowenGameMenu::GetDifficulty()
{
    CMyrrowenSlider* slider = FindSlider("DIFFICULTY");
    return slider ? slider->GetValue() : 0.5f;
}

void CMyrrowenGameMenu::SetDifficulty(float value)
{
    if (CMyrrowenSlider* slider = FindSlider("DIFFICULTY"))
        slider->SetValue(value);
}

bool CMyrrowenGameMenu::IsBoardShown() { return IsChecked("SHOWBOARD", true); }
bool CMyrrowenGameMenu::IsCapturedShown() { return IsChecked("SHOWCAPTURED", true); }
bool CMyrrowenGameMenu::IsGameStatusShown() { return IsChecked("SHOWGAMESTATUS", true); }

void CMyrrowenGameMenu::SyncOptionsGamma(qimScene* scene, float value)
{
    if (auto* options = dynamic_cast<CMyrrowenOptions*>(FindTopWindow(scene, "CMyrrowenOptions")))
        options->SetGammaSlider(scene, value);
}

void CMyrrowenGameMenu::Open(qimScene* scene)
{
    // The controls must be loaded before the menu shows: once it is visible, Update writes the
    // sliders to the scripts each frame, and stale positions would overwrite volumes set
    // elsewhere.
    CScriptHost* lua = scene ? scene->GetScriptHost() : nullptr;
    if (lua) {
        if (CMyrrowenSlider* slider = FindSlider("MUSICVOLUME"))
            slider->SetValue(lua->GetLuaNumber("MUSICVOLUME"));
        if (CMyrrowenSlider* slider = FindSlider("SOUNDVOLUME"))
            slider->SetValue(lua->GetLuaNumber("SOUNDVOLUME"));
        // The box shows the setting, ticked or not.
        if (CMyrrowenEditBox* box = FindCheckBox("FASTMOVEMENT"))
            box->SetChecked(static_cast<int32_t>(lua->GetLuaNumber("FASTMOVEMENT")) != 0);
    }
    if (m_board) {
        const int32_t mode = m_board->GetGameMode();
        auto openOrClose = [scene](GUIElement* control, bool open) {
            if (!control)
                return;
            if (open)
                control->Open(scene);
            else
                control->Close(scene);
        };
        // Saving is offered in single-player and turn-by-turn games, loading in every mode but
        // network, and the difficulty in single-player only. Without a board the three keep the
        // state they had.
        openOrClose(FindCommandControl(kSaveGame), mode == CMyrrowenBoard::kSinglePlayer ||
                                                       mode == CMyrrowenBoard::kTurnByTurn);
        openOrClose(FindCommandControl(kLoadGame), mode != CMyrrowenBoard::kNetwork);
        openOrClose(FindByName("DIFFICULTYWINDOW"), mode == CMyrrowenBoard::kSinglePlayer);
    }
    // Hidden controls leave no gap.
    SetSize(m_w, ArrangeChildren() + 32);
    CMyrrowenWindow::Open(scene);
}

void CMyrrowenGameMenu::Update(qimScene* scene)
{
    CMyrrowenWindow::Update(scene);
    // The rules take no lock: the skill changes only while no search runs, which the main
    // thread alone can start. One chosen during a search reaches the next, open or not.
    const bool searching = m_board && m_board->IsAiBusy();
    // A menu seen during a search leaves the pending flag set, so the first update after the
    // search applies the slider's value at that moment, even if the menu has been closed
    // meanwhile. This is why the block stands before the return for a hidden menu.
    if (!searching && (m_visible || m_skillPending)) {
        g_chessPosition.SetEngineSkill(SkillForDifficulty(GetDifficulty()));
        m_skillPending = false;
    } else if (searching && m_visible) {
        m_skillPending = true;
    }
    if (!m_visible || !scene)
        return;
    CComboTracker* keys = scene->GetKeyTracker();
    // The key sits in the low byte of the code and its state in the bits from 8 up.
    if (keys && keys->GetStatus(static_cast<uint32_t>('~') | (CComboTracker::kStateReleased << 8))) {
        Close(scene);
        scene->Resume();
        keys->Reset();
        return;
    }
    if (CMyrrowenSlider* gamma = FindSlider("GAMMA")) {
        const float value = gamma->GetValue();
        // An exact float comparison is enough, since both numbers come from the same slider. The
        // display and the options window are touched only when it has moved.
        if (value != m_shownGamma) {
            SyncOptionsGamma(scene, value);
            SetGamma(scene, value);
        }
    }
    if (CScriptHost* lua = scene->GetScriptHost()) {
        if (CMyrrowenSlider* slider = FindSlider("MUSICVOLUME"))
            lua->SetLuaNumber("MUSICVOLUME", slider->GetValue());
        if (CMyrrowenSlider* slider = FindSlider("SOUNDVOLUME"))
            lua->SetLuaNumber("SOUNDVOLUME", slider->GetValue());
        // Heard at once, not only when the options window next opens.
        if (CMixerVolume* mixer = GetMixerVolume()) {
            // The mixer takes the numbers from the scripts, not from the sliders, so it still gets
            // a volume if a slider is missing.
            mixer->SetCDVolume(lua->GetLuaNumber("MUSICVOLUME"));
            mixer->SetMasterVolume(lua->GetLuaNumber("SOUNDVOLUME"));
        }
    }
}

void CMyrrowenGameMenu::ShowWindow(qimScene* scene, const char* window, bool show)
{
    GUIElement* found = FindTopWindow(scene, window);
    if (!found) {
        LogMissing(scene, window);
        return;
    }
    if (show)
        found->Open(scene);
    else
        found->Close(scene);
}

bool CMyrrowenGameMenu::OnCommand(qimScene* scene, const GUIEvent& event)
{
    if (event.code == 1 && event.sender) {
        static constexpr std::pair<const char*, const char*> kShown[] = {
            {"SHOWBOARD", "ChessBoard"}, {"SHOWCAPTURED", "Captured"}, {"SHOWGAMESTATUS", "Game Status"}};
        for (const auto& [box, window] : kShown) {
            if (IsCommand(event, box))
                ShowWindow(scene, window, IsChecked(box, true));
        }
        if (IsCommand(event, "FASTMOVEMENT") && scene)
            scene->GetScriptHost()->SetLuaNumber("FASTMOVEMENT", IsChecked("FASTMOVEMENT", false) ? 1.0f : 0.0f);
        if (IsCommand(event, kMainMenu)) {
            // The menu closes only if the EndGame window could be opened; otherwise it stays up
            // and the player keeps a way on.
            if (OpenTopWindow(scene, "EndGame"))
                Close(scene);
            else
                LogMissing(scene, "EndGame");
        }
        if (IsCommand(event, kContinue)) {
            Close(scene);
            if (scene)
                scene->Resume();
        }
        for (const char* command : {kSaveGame, kLoadGame}) {
            if (!IsCommand(event, command))
                continue;
            // This compares pointers, not text, which works because the loop's list holds the very
            // constants being compared.
            const bool save = command == kSaveGame;
            const char* name = save ? "SaveGame" : "LoadGame";
            GUIElement* window = FindTopWindow(scene, name);
            if (!window) {
                LogMissing(scene, name);
                continue;
            }
            // The slots are refreshed before their window opens. Only the load window is told to
            // return to this menu.
            if (auto* slots = dynamic_cast<CSlotWindowLink*>(window)) {
                slots->RefreshSlots();
                if (!save)
                    slots->SetReturnWindow("GameMenu");
            }
            OpenTopWindow(scene, name);
            Close(scene);
        }
    }
    // The base class receives every event, including those handled above and those that have just
    // closed the menu.
    return CMyrrowenWindow::OnCommand(scene, event);
}

void CMyrrowenGameMenu::Notify(void* value)
{
    // The argument must have been passed as a qimScene pointer, since a cast from void cannot
    // check the type.
    auto* scene = static_cast<qimScene*>(value);
    if (!scene)
        return;
    // A missing box is written as true, the same default the constructor and the IsShown methods
    // use.
    auto flag = [this](const char* name) { return IsChecked(name, true) ? "true" : "false"; };
    CMyrrowenSlider* gamma = FindSlider("GAMMA");
    char text[32];
    // Two decimals are kept, so a slider at 0.537 is stored as 0.54 and comes back slightly moved.
    std::snprintf(text, sizeof text, "%.2f", gamma ? gamma->GetValue() : 0.0f);
    // One write of the file for all of them.
    if (!scene->WriteConfigValues({{"OPTIONS", "AutomaticCamera", flag("AUTOMATICCAMERA")},
                                   {"OPTIONS", "ShowBoard", flag("SHOWBOARD")},
                                   {"OPTIONS", "ShowCaptured", flag("SHOWCAPTURED")},
                                   {"OPTIONS", "ShowGameStatus", flag("SHOWGAMESTATUS")},
                                   {"OPTIONS", "Gamma", text}}))
        LogMessage(scene->GetConsole(), "%s", "Game menu: the settings could not be written to Config.ini");
}
