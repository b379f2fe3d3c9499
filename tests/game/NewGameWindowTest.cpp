// The new-game window on a 640 x 480 recording device: its layout, OK and Cancel, the
// arena indices it accepts and the start it runs every frame.
#include <gtest/gtest.h>

#include <string>

#include "FigureStandIns.h"
#include "chess/ChessPosition.h"
#include "chess/Search.h"
#include "game/ChessBoard.h"
#include "game/GameMenu.h"
#include "game/GameWindowTestSupport.h"
#include "game/MyrrowenEditBox.h"
#include "game/MyrrowenList.h"
#include "game/MyrrowenSlider.h"
#include "game/NewGameWindow.h"
#include "gui/GUIImage.h"
#include "gui/GUILabel.h"
#include "gui/GUIManager.h"
#include "scene/LoadedLevel.h"
#include "scene/Scene.h"

namespace {

// MakeWindow() gives a test an open window ready for clicks. SwitchAndMakeBoard() takes the part
// of the level switch, which the tests don't leave to the window. The rest of the set-up, such as
// Scene(), Click(), Frame() and AddPlainWindow(), comes from GameWindowTest.
class NewGameWindowTest : public GameWindowTest {
protected:
    // Open() comes after the manager has the window. Bringing it to the front keeps windows added
    // earlier from covering it, and the layout is settled at once so that a click finds the
    // buttons in their final places.
    CMyrrowenNewGame* MakeWindow()
    {
        auto* window = new CMyrrowenNewGame(&Scene());
        Scene().GetGUIManager()->AddWindow(window);
        window->Open(&Scene());
        Scene().GetGUIManager()->BringWindowToFront(window);
        window->ArrangeChildren();
        return window;
    }
    // What the arena's level script does when the switch runs it.
    CMyrrowenBoard* SwitchAndMakeBoard(const char* level)
    {
        // A helper that returns a value can't use ASSERT_TRUE, which needs a void function, so a
        // failed switch is recorded and the code runs on.
        EXPECT_TRUE(Scene().ActivateLevel(level));
        CLoadedLevel* current = Scene().GetCurrentLevel();
        WriteStandInFigures(dir.Path(), &Scene());
        auto* board = new CMyrrowenBoard(Vec3(), 100.0f);
        board->InitialUpdate(&Scene(), current);
        Scene().InsertObject(board, current, true);
        current->FlushPendingObjects(&Scene());
        return board;
    }
    // The OK button's click, delivered as the GUI manager would, without the pointer.
    void PressOk(CMyrrowenNewGame* window)
    {
        GUIEvent event;
        event.sender = window->FindCommandControl("OK");
        event.code = 1;
        window->OnCommand(&Scene(), event);
    }
    // Reads the log from its beginning at each call, so a count covers the whole test so far.
    std::string Log() { return dir.Read("log.txt"); }
};

} // namespace

TEST_F(NewGameWindowTest, TheArenaLabelPushesTheSelectorRightKeepingItsEnd)
{
    struct Case {
        const char* language; // "" for none
        int32_t labelLength;
        const char* firstArena;
    };
    // The label lengths count the colon: "Arena:" has 6 characters and "Schauplatz:" 11. The case
    // without a language has to run first, since the loop doesn't unload a localization.
    const Case cases[] = {{"", 6, "Desert"}, {"Arena:=Schauplatz:\nDesert=Wueste\n", 11, "Wueste"}};
    for (const Case& c : cases) {
        if (*c.language) {
            WriteText("Language/l.txt", c.language);
            ASSERT_TRUE(LoadLocalization("Language\\l.txt"));
        }
        // This window lives on the stack and isn't handed to the GUI manager, so ArrangeChildren()
        // is called by hand.
        CMyrrowenNewGame window(&Scene());
        window.ArrangeChildren();
        // Centred on the 640 x 480 screen: (640 - 300) / 2 = 170 and (480 - 170) / 2 = 155.
        EXPECT_EQ(window.X(), 170);
        EXPECT_EQ(window.Y(), 155);
        EXPECT_EQ(window.W(), 300);
        EXPECT_EQ(window.H(), 170);

        CMyrrowenList* arenas = window.GetArenaSelector();
        ASSERT_NE(arenas, nullptr);
        const GUIElement* row = arenas->GetParent();
        ASSERT_NE(row, nullptr);
        // With 6 characters the selector starts at 12 * 6 - 7 = 65 and is 185 wide; with 11 it
        // starts at 125 and is 125 wide. Both end at 250.
        EXPECT_EQ(arenas->X() - row->X(), 12 * c.labelLength - 7) << c.language;
        EXPECT_EQ(arenas->X() - row->X() + arenas->W(), 250) << c.language;
        ASSERT_EQ(arenas->GetItemCount(), 10);
        EXPECT_EQ(arenas->GetItem(0)->GetText(), c.firstArena);
        // Unchanged in the second case too: translating "Desert" leaves "Desert 2" alone, so a
        // text is looked up whole.
        EXPECT_EQ(arenas->GetItem(9)->GetText(), "Desert 2");
        EXPECT_EQ(arenas->GetSelectedIndex(), 0);

        ASSERT_EQ(window.GetModeSelector()->GetItemCount(), 3);
        EXPECT_EQ(window.GetModeSelector()->GetItem(1)->GetText(), "Automatic battle");
        EXPECT_EQ(window.GetModeSelector()->GetSelectedIndex(), 0);
        EXPECT_EQ(window.GetDifficultySlider()->GetValue(), 0.5f);
        // OK and Cancel side by side, 16 apart, in a row sized by "Cancel".
        GUIElement* ok = window.FindCommandControl("OK");
        GUIElement* cancel = window.FindCommandControl("Cancel");
        ASSERT_TRUE(ok && cancel);
        EXPECT_EQ(ok->W(), 100);
        EXPECT_EQ(cancel->W(), 14 * 7);
        EXPECT_EQ(cancel->X() - ok->X(), 116);
        EXPECT_EQ(cancel->Y(), ok->Y());
        EXPECT_EQ(ok->GetParent()->W(), 14 * 7 + 150);
    }
}

TEST_F(NewGameWindowTest, OkWithTheDefaultsStartsTheDesertOnceInSinglePlayerAtSkillFour)
{
    // The start shows the window of this name, so it is added before OK is clicked.
    GUIWindow* banner = AddPlainWindow("LoadingBanner");
    CMyrrowenNewGame* window = MakeWindow();
    Click(window->FindCommandControl("OK"));
    ASSERT_TRUE(window->IsStartPending());
    const CGameStart::Request& request = window->GetGameStart().GetRequest();
    EXPECT_EQ(request.level, "sands");
    EXPECT_EQ(request.mode, CMyrrowenBoard::kSinglePlayer);
    // The skill falls as the slider rises: 0.5 gives 4 here, and 0.0 gives 9 in the last test.
    EXPECT_EQ(request.skill, 4);
    EXPECT_EQ(request.difficulty, 0.5f);
    EXPECT_FALSE(request.darkStarts);
    EXPECT_FALSE(window->IsVisible());
    EXPECT_TRUE(banner->IsVisible());
    // The level is requested at the click itself, long before the switch; an arena that wasn't
    // chosen stays at 0.
    EXPECT_EQ(Scene().GetLevelState("sands"), 1);

    // A second OK while the first is pending starts nothing, whatever is chosen now.
    window->GetArenaSelector()->SetSelectedIndex(1);
    // The first OK has hidden the window, so the event goes straight to OnCommand() instead of
    // through a click.
    PressOk(window);
    EXPECT_EQ(window->GetGameStart().GetRequest().level, "sands");
    EXPECT_EQ(Scene().GetLevelState("forest"), 0);
    EXPECT_EQ(Count(Log(), "Loading empty level"), 1u);
}

TEST_F(NewGameWindowTest, TheUpArrowWrapsToTheLastArenaAndCancelGoesBack)
{
    // Added before the new-game window, so it can be last in the manager's list after Cancel only
    // if Cancel moved it there.
    GUIWindow* mainMenu = AddPlainWindow("MainMenu");
    CMyrrowenNewGame* window = MakeWindow();
    CMyrrowenList* arenas = window->GetArenaSelector();
    Click(arenas->UpArrow());
    EXPECT_EQ(arenas->GetSelectedIndex(), 9);
    EXPECT_EQ(arenas->GetItem(9)->GetText(), "Desert 2");

    Click(window->FindCommandControl("Cancel"));
    EXPECT_FALSE(window->IsVisible());
    EXPECT_TRUE(mainMenu->IsVisible());
    EXPECT_EQ(Scene().GetGUIManager()->GetWindows().back(), mainMenu);
    EXPECT_FALSE(window->IsStartPending());
}

TEST_F(NewGameWindowTest, ArenaIndicesAndModesFromOutsideAreChecked)
{
    CMyrrowenNewGame* window = MakeWindow();
    struct Refused {
        int32_t arena, mode;
    };
    // The first three pairs have an arena outside 0..9, the last two a good arena with a bad mode.
    // A refusal must leave nothing pending, because a pending start makes a later OK do nothing.
    for (const Refused& c : {Refused{-1, -1}, Refused{10, -1}, Refused{1000000, 3}, Refused{0, 4}, Refused{0, -2}}) {
        EXPECT_FALSE(window->PrepareStart(&Scene(), c.arena, c.mode, false)) << c.arena << " " << c.mode;
        EXPECT_FALSE(window->IsStartPending());
    }
    EXPECT_NE(Log().find("New game: no arena 10 (0..9)"), std::string::npos) << Log();
    EXPECT_NE(Log().find("New game: no game mode 4"), std::string::npos);

    // The network's start: the last arena in network mode, seen from dark's side by
    // the peer that joined.
    window->SetJoinedSession(true);
    ASSERT_TRUE(window->PrepareStart(&Scene(), 9, CMyrrowenBoard::kNetwork, false));
    const CGameStart::Request& request = window->GetGameStart().GetRequest();
    // The captions are not the level names: arena 9 is shown as "Desert 2" and loads "desert",
    // while arena 0 is shown as "Desert" and loads "sands".
    EXPECT_EQ(request.level, "desert");
    EXPECT_EQ(request.mode, CMyrrowenBoard::kNetwork);
    EXPECT_TRUE(request.joiningPeer);
}

TEST_F(NewGameWindowTest, TheSwitchComesAfterHalfASecondAndTheBoardIsSetUpTheFrameAfter)
{
    auto* menu = new CMyrrowenGameMenu(&Scene());
    Scene().GetGUIManager()->AddWindow(menu);
    menu->FindCheckBox("SHOWCAPTURED")->SetChecked(false);
    GUIWindow* boardWindow = AddPlainWindow("ChessBoard");
    GUIWindow* captured = AddPlainWindow("Captured");
    // Opened beforehand, so that finding it hidden after the switch proves that the unchecked
    // SHOWCAPTURED box closed it.
    captured->Open(&Scene());
    GUIWindow* status = AddPlainWindow("Game Status");

    CMyrrowenNewGame* window = MakeWindow();
    // The selector's index is used as the board's game mode without translation, so the order of
    // its items has to match the board's constants.
    window->GetModeSelector()->SetSelectedIndex(CMyrrowenBoard::kAutomatic);
    window->GetDifficultySlider()->SetValue(0.0f);
    Click(window->FindCommandControl("OK"));
    ASSERT_TRUE(window->IsStartPending());

    // The window's own update runs the start, from the frame of the click on: 0.05 s a
    // frame.
    const float dt = Scene().GetFrameTime();
    int frames = 1;
    // The limit of 100 frames, 5 s at this frame time, ends the loop if the switch never comes.
    while (!Scene().GetPendingSwitch() && frames < 100) {
        Frame();
        ++frames;
        // The 0.01 absorbs rounding in the sum of frames. With a delay of 0.5 s, frame 9 (0.45 s)
        // must still have no switch, frame 10 (0.50 s) may have one, and by the limit below frame
        // 11 (0.55 s) is the last allowed.
        if (static_cast<float>(frames) * dt < CGameStart::kStartDelay - 0.01f) {
            ASSERT_EQ(Scene().GetPendingSwitch(), nullptr) << frames;
        }
    }
    ASSERT_NE(Scene().GetPendingSwitch(), nullptr);
    EXPECT_LE(static_cast<float>(frames) * dt, CGameStart::kStartDelay + dt + 0.01f);
    EXPECT_EQ(*Scene().GetPendingSwitch(), "sands");
    // Two stages: the start stops pending once the switch is requested, but is complete only after
    // the new level's board has been set up.
    EXPECT_FALSE(window->IsStartPending());
    // At the switch the game windows follow the game menu's boxes and its slider takes
    // the window's difficulty.
    EXPECT_TRUE(boardWindow->IsVisible());
    EXPECT_FALSE(captured->IsVisible());
    EXPECT_TRUE(status->IsVisible());
    EXPECT_EQ(menu->GetDifficulty(), 0.0f);
    EXPECT_FALSE(window->GetGameStart().IsComplete());

    // The pending switch is carried out by hand here, which supplies the board that the next
    // Frame() sets up.
    CMyrrowenBoard* board = SwitchAndMakeBoard("sands");
    Frame();
    ASSERT_TRUE(window->GetGameStart().IsComplete());
    EXPECT_EQ(board->GetGameMode(), CMyrrowenBoard::kAutomatic);
    EXPECT_EQ(g_chessPosition.Engine().Settings().skill, 9);
    EXPECT_TRUE(board->IsWhiteToMove());
    EXPECT_NE(Log().find("Starting level"), std::string::npos);
}
