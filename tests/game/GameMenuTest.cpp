/*
 * Puts the in-game menu through its states and checks what its controls show and change. Each test
 * builds a menu, sets a source the menu reads (the linked board's mode, the settings file or a
 * script number), then opens it or acts on its controls. Results are read back from control
 * visibility, window height, the rewritten settings file, the display's gamma ramp, script numbers
 * and the scene's pause state. Order matters: settings are loaded before a menu is constructed,
 * and modes and script numbers are set before Open.
 */
#include <gtest/gtest.h>

#include <string>

#include "game/ChessBoard.h"
#include "game/GameMenu.h"
#include "game/GameWindowTestSupport.h"
#include "game/MyrrowenEditBox.h"
#include "game/MyrrowenSlider.h"
#include "script/ComboTracker.h"
#include "script/ScriptHost.h"

namespace {

class GameMenuTest : public GameWindowTest {
protected:
    CMyrrowenGameMenu* MakeMenu()
    {
        // The tests don't delete this menu; it is handed to the scene's GUI manager, and the
        // returned pointer is only for access.
        auto* menu = new CMyrrowenGameMenu(&Scene());
        Scene().GetGUIManager()->AddWindow(menu);
        return menu;
    }
    // A name the menu doesn't contain reads as not shown, just like a hidden control. The mode 0
    // case expects all three optional controls visible, which proves that their names exist.
    bool Shown(CMyrrowenGameMenu* menu, const char* name)
    {
        GUIElement* control = menu->FindByName(name);
        return control && control->IsVisible();
    }
};

} // namespace

TEST_F(GameMenuTest, OpenHidesWhatTheGameModeDoesNotOffer)
{
    CMyrrowenGameMenu* menu = MakeMenu();
    CMyrrowenBoard board(Vec3(), 100.0f);
    menu->LinkBoard(&board);
    struct Case {
        int32_t mode;
        bool save, load, difficulty;
    };
    const Case cases[] = {{0, true, true, true}, {1, false, true, false}, {2, true, true, false},
                          {3, false, false, false}};
    // Indexed by game mode, so the modes in the table must stay within 0 to 3.
    int32_t heights[4] = {};
    for (const Case& c : cases) {
        board.SetGameMode(c.mode);
        menu->Open(&Scene());
        EXPECT_EQ(Shown(menu, "Save Game"), c.save) << c.mode;
        EXPECT_EQ(Shown(menu, "Load Game"), c.load) << c.mode;
        EXPECT_EQ(Shown(menu, "DIFFICULTYWINDOW"), c.difficulty) << c.mode;
        EXPECT_TRUE(Shown(menu, "Continue"));
        EXPECT_EQ(menu->W(), 300);
        heights[c.mode] = menu->H();
        menu->Close(&Scene());
    }
    // Each hidden control takes its height and one spacing with it.
    EXPECT_EQ(heights[0] - heights[3], 2 * (20 + 4) + (20 + 4));
    // Mode 1 hides the save button and the difficulty window: two controls of 20 plus 4 spacing,
    // so 48 less than mode 0.
    EXPECT_EQ(heights[0] - heights[1], 2 * (20 + 4));
    EXPECT_EQ(heights[0] - heights[2], 20 + 4);
}

TEST_F(GameMenuTest, TheDifficultySliderGivesTheEngineSkill)
{
    struct Case {
        float difficulty;
        int32_t skill;
    };
    // The skills equal 9 * (1 - difficulty) with the fraction dropped: 0.25 gives 6.75 and so 6,
    // 0.99 gives 0.09 and so 0. A higher slider value therefore means a smaller skill number.
    const Case cases[] = {{0.0f, 9}, {0.5f, 4}, {1.0f, 0}, {0.25f, 6}, {0.99f, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(CMyrrowenGameMenu::SkillForDifficulty(c.difficulty), c.skill) << c.difficulty;

    CMyrrowenGameMenu* menu = MakeMenu();
    EXPECT_EQ(menu->GetDifficulty(), 0.5f);
    menu->SetDifficulty(1.0f);
    EXPECT_EQ(menu->GetDifficulty(), 1.0f);
}

TEST_F(GameMenuTest, SettingsRoundTripThroughTheSettingsFile)
{
    WriteText("Config.ini", "[OPTIONS]\nShowBoard=false\nGamma=0.25\n");
    ASSERT_TRUE(Scene().LoadConfigIni("Config.ini"));
    CMyrrowenGameMenu* menu = MakeMenu();
    EXPECT_FALSE(menu->IsBoardShown());
    EXPECT_TRUE(menu->IsCapturedShown()); // missing keys read as checked
    EXPECT_TRUE(menu->IsGameStatusShown());
    EXPECT_TRUE(menu->FindCheckBox("AUTOMATICCAMERA")->IsChecked());
    EXPECT_FLOAT_EQ(menu->FindSlider("GAMMA")->GetValue(), 30.0f / 122.0f); // trunc(122 * 0.25)
    // The slider can only hold whole steps, here 30 / 122 or about 0.246. The stored value stays
    // apart from it, so that saving writes 0.25 again instead of drifting with each round trip.
    EXPECT_FLOAT_EQ(menu->GetStoredGamma(), 0.25f);

    menu->FindCheckBox("SHOWCAPTURED")->SetChecked(false);
    // SetChecked changes the box; the file is read only after Notify, by which time the menu must
    // have saved its settings.
    menu->Notify(&Scene());
    const std::string written = dir.Read("Config.ini");
    // The keys absent from the file at the start are written too, with their checked defaults.
    for (const char* line : {"ShowBoard=false", "ShowCaptured=false", "ShowGameStatus=true", "AutomaticCamera=true",
                             "Gamma=0.25"})
        EXPECT_NE(written.find(line), std::string::npos) << line << "\n" << written;

    // The next start reads them back.
    ASSERT_TRUE(Scene().LoadConfigIni("Config.ini"));
    // This second menu lives on the stack and is not given to the GUI manager, so the end of the
    // test body destroys it.
    CMyrrowenGameMenu again(&Scene());
    EXPECT_FALSE(again.IsBoardShown());
    EXPECT_FALSE(again.IsCapturedShown());
    EXPECT_TRUE(again.IsGameStatusShown());
}

TEST_F(GameMenuTest, WithoutSettingsEverythingIsCheckedAndTheDisplayKeepsItsRamp)
{
    CMyrrowenGameMenu* menu = MakeMenu();
    for (const char* box : {"FASTMOVEMENT", "AUTOMATICCAMERA", "SHOWBOARD", "SHOWCAPTURED", "SHOWGAMESTATUS"})
        EXPECT_TRUE(menu->FindCheckBox(box)->IsChecked()) << box;
    EXPECT_EQ(menu->FindSlider("GAMMA")->GetValue(), 0.5f);
    // The ramp applied is the identity, not a halved one.
    gfx::GammaRamp ramp{};
    device()->GetGammaRamp(ramp);
    // Entry i of an identity ramp is i * 256. A ramp scaled by the slider's 0.5 would hold 128
    // here.
    EXPECT_EQ(ramp.red[1], 256);
    EXPECT_EQ(ramp.green[255], 255 * 256);
    EXPECT_EQ(menu->FindSlider("SOUNDVOLUME")->GetValue(), 0.5f);
}

TEST_F(GameMenuTest, TheCheckBoxesShowTheGameWindowsAndTheWayOutResumes)
{
    CMyrrowenGameMenu* menu = MakeMenu();
    // The menu gets no pointer to this window; the name is what connects the check box to it.
    GUIWindow* board = AddPlainWindow("ChessBoard");
    board->Open(&Scene());
    // Paused first, so that the check after "Continue" proves a resume.
    Scene().Pause();
    menu->Open(&Scene());
    Scene().GetGUIManager()->BringWindowToFront(menu);
    menu->ArrangeChildren();

    CMyrrowenEditBox* showBoard = menu->FindCheckBox("SHOWBOARD");
    Click(showBoard);
    EXPECT_FALSE(showBoard->IsChecked());
    EXPECT_FALSE(board->IsVisible());
    Click(showBoard);
    EXPECT_TRUE(board->IsVisible());

    // The fast-movement box shows the setting when the menu opens, ticked or not, and a
    // click changes the setting.
    CScriptHost* lua = Scene().GetScriptHost();
    CMyrrowenEditBox* fast = menu->FindCheckBox("FASTMOVEMENT");
    // Going 0, 1, 0 makes Open both tick and clear the box, and leaves the setting at 0 for the
    // two clicks that follow.
    for (float setting : {0.0f, 1.0f, 0.0f}) {
        lua->SetLuaNumber("FASTMOVEMENT", setting);
        menu->Open(&Scene());
        EXPECT_EQ(fast->IsChecked(), setting != 0.0f) << setting;
    }
    Click(fast);
    EXPECT_EQ(lua->GetLuaNumber("FASTMOVEMENT"), 1.0f);
    Click(fast);
    EXPECT_EQ(lua->GetLuaNumber("FASTMOVEMENT"), 0.0f);

    // The volumes follow the sliders while the menu is open.
    menu->FindSlider("MUSICVOLUME")->SetValue(1.0f);
    Frame();
    EXPECT_EQ(lua->GetLuaNumber("MUSICVOLUME"), 1.0f);

    // "Main Menu" without an end-game window keeps the menu open.
    Click(menu->FindByName("Main Menu"));
    EXPECT_TRUE(menu->IsVisible());

    Click(menu->FindByName("Continue"));
    EXPECT_FALSE(menu->IsVisible());
    EXPECT_FALSE(Scene().IsPaused());
}

TEST_F(GameMenuTest, EscapeClosesTheMenuAndResumes)
{
    CMyrrowenGameMenu* menu = MakeMenu();
    CComboTracker* keys = Scene().GetKeyTracker();
    ASSERT_NE(keys, nullptr);
    keys->AddCombo(0x1B, '~');
    Scene().Pause();
    // The box and the script number disagree on purpose: Open must take the number's side.
    menu->FindCheckBox("FASTMOVEMENT")->SetChecked(false);
    Scene().GetScriptHost()->SetLuaNumber("FASTMOVEMENT", 1.0f);
    menu->Open(&Scene());
    EXPECT_TRUE(menu->FindCheckBox("FASTMOVEMENT")->IsChecked());
    // The release goes straight to the key tracker, where the combo must already be registered;
    // the menu reacts during the next frame.
    keys->OnKeyUp(0x1B, 1, 1, false);
    Frame();
    EXPECT_FALSE(menu->IsVisible());
    EXPECT_FALSE(Scene().IsPaused());
}
