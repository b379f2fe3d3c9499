// The game driven from its main menu by clicks and keys that come through the program's
// message pump, with a screenshot of every window on the way (arena-shots/click-through
// in the build folder).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "ClickThroughSupport.h"
#include "game/TutorialWindow.h"
#include "gui/GUIElement.h"
#include "gui/GUILabel.h"
#include "platform/input/Keyboard.h"
#include "platform/window/Messages.h"
#include "scene/Scene.h"
#include "script/Console.h"

namespace gfx = platform::gfx;
namespace input = platform::input;

namespace {

// Bright pixels (text, white or in its hover colour) inside the element's rectangle.
int BrightPixels(const gfx::Image& image, const GUIElement* element)
{
    const GUIRect r = element->GetRect();
    int n = 0;
    for (int32_t y = std::max(r.y, 0); y < r.y + r.h && y < static_cast<int32_t>(image.height); ++y) {
        for (int32_t x = std::max(r.x, 0); x < r.x + r.w && x < static_cast<int32_t>(image.width); ++x) {
            const uint8_t* p = image.Pixel(static_cast<uint32_t>(x), static_cast<uint32_t>(y));
            n += std::max({p[0], p[1], p[2]}) > 150 ? 1 : 0;
        }
    }
    return n;
}

class ClickThroughPixelTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(game.Boot()) << game.Failure() << "\n" << game.Log(); }

    // Frames until only the named window of the game's windows below is shown.
    bool ShowsOnly(const char* name)
    {
        static constexpr const char* kWindows[] = {"MainMenu", "TutorialWindow", "CreditsWindow", "GameMenu"};
        return game.FramesUntil([&] {
            for (const char* window : kWindows) {
                if (game.IsShown(window) != (std::string(window) == name))
                    return false;
            }
            return true;
        });
    }

    // A shot, with the text of the element's caption in it.
    void ExpectShotWithText(const std::string& shot, const GUIElement* element)
    {
        gfx::Image image;
        ASSERT_TRUE(game.Shot(shot, &image)) << game.Failure();
        ASSERT_NE(element, nullptr) << shot;
        EXPECT_GT(BrightPixels(image, element), 8) << shot;
    }

    ClickThroughGame game;
};

} // namespace

TEST_F(ClickThroughPixelTest, FromTheMainMenuToTheTutorialAndTheCreditsAndBack)
{
    // The program starts to the logo and the main menu.
    ASSERT_TRUE(ShowsOnly("MainMenu")) << game.Log();
    EXPECT_TRUE(game.IsShown("LOGO"));
    EXPECT_NE(game.Log().find("Engine: First frame drawn at "), std::string::npos) << game.Log();
    game.Frames(2);
    ExpectShotWithText("01-main-menu", game.Control("MainMenu", "NEW GAME"));

    // The tutorial: its first page, the next one, and back to the main menu.
    ASSERT_TRUE(game.Click("MainMenu", "TUTORIAL")) << game.Failure();
    ASSERT_TRUE(ShowsOnly("TutorialWindow")) << game.Log();
    auto* tutorial = dynamic_cast<CMyrrowenTutorial*>(game.Window("TutorialWindow"));
    ASSERT_NE(tutorial, nullptr);
    game.Frames(2);
    const std::string firstTitle = tutorial->GetTitleLabel()->GetText();
    EXPECT_FALSE(firstTitle.empty());
    ExpectShotWithText("02-tutorial", tutorial->GetTitleLabel());
    ASSERT_TRUE(game.Click("TutorialWindow", "Next")) << game.Failure();
    ASSERT_TRUE(game.FramesUntil([&] { return tutorial->GetTitleLabel()->GetText() != firstTitle; }, 10));
    game.Frames(2);
    ExpectShotWithText("03-tutorial-next-page", tutorial->GetTitleLabel());
    // A drag on the window's body moves the window.
    const GUIRect before = tutorial->GetRect();
    ASSERT_TRUE(game.DragFromTo(before.x + 40, before.y + 12, before.x + 80, before.y + 32)) << game.Failure();
    EXPECT_EQ(tutorial->X(), before.x + 40);
    EXPECT_EQ(tutorial->Y(), before.y + 20);
    ASSERT_TRUE(game.Click("TutorialWindow", "Cancel")) << game.Failure();
    ASSERT_TRUE(ShowsOnly("MainMenu")) << game.Log();

    // The credits, left by their button and then by Escape.
    ASSERT_TRUE(game.Click("MainMenu", "CREDITS")) << game.Failure();
    ASSERT_TRUE(ShowsOnly("CreditsWindow")) << game.Log();
    game.Frames(2);
    ExpectShotWithText("04-credits", game.Control("CreditsWindow", "Back"));
    ASSERT_TRUE(game.Click("CreditsWindow", "Back")) << game.Failure();
    ASSERT_TRUE(ShowsOnly("MainMenu")) << game.Log();
    ASSERT_TRUE(game.Click("MainMenu", "CREDITS")) << game.Failure();
    ASSERT_TRUE(ShowsOnly("CreditsWindow")) << game.Log();
    ASSERT_TRUE(game.PressKey(input::kVkEscape)) << game.Failure();
    ASSERT_TRUE(ShowsOnly("MainMenu")) << game.Log();

    // Keys with a modifier and typed text: Ctrl and the key left of 1 open the console,
    // a typed line with Enter runs.
    Console* console = game.Scene().GetConsole();
    ASSERT_TRUE(game.PressKey(input::kVkOem3, platform::window::kModControl)) << game.Failure();
    ASSERT_TRUE(console->IsOpen());
    ASSERT_TRUE(game.Type("print(\"typed through the pump\")")) << game.Failure();
    ASSERT_TRUE(game.PressKey(input::kVkReturn)) << game.Failure();
    EXPECT_NE(game.Log().find("\ntyped through the pump"), std::string::npos) << game.Log();
    ASSERT_TRUE(game.PressKey(input::kVkOem3, platform::window::kModControl)) << game.Failure();
    EXPECT_FALSE(console->IsOpen());
    EXPECT_TRUE(game.IsShown("MainMenu"));
    EXPECT_FALSE(game.HasQuit());

    // To complete once the game's windows are wired into the application (each step
    // keeps its shot):
    //
    // New game: "sands" in single-player mode at skill 4.
    //   ASSERT_TRUE(game.Click("MainMenu", "NEW GAME"));
    //   ASSERT_TRUE(ShowsOnly("NewGame"));                       // add "NewGame" to kWindows
    //   game.Shot("05-new-game");
    //   ASSERT_TRUE(game.Click("NewGame", "OK"));
    //   game.SetTimeScale(8);                                     // the fade and the loading
    //   ASSERT_TRUE(game.FramesUntil([&] {
    //       CMyrrowenApplication* app = GetGameApplication(&game.Scene());
    //       return app->GetCurrentBoard() && app->GetFader()->GetAlpha() == 0.0f; }, 2000));
    //   CMyrrowenBoard* board = GetGameApplication(&game.Scene())->GetCurrentBoard();
    //   EXPECT_EQ(current level name, "sands"); EXPECT_EQ(board game mode, 0);
    //   EXPECT_EQ(engine skill, 4);  EXPECT_TRUE(game.IsShown("ChessBoard"));
    //   game.Shot("06-sands");
    //
    // A move by two clicks on the 2D board, played in 3D.
    //   centre of e2 and e4 on "ChessBoard" (the board window's square-to-pixel mapping);
    //   ASSERT_TRUE(game.ClickAt(e2x, e2y)); ASSERT_TRUE(game.ClickAt(e4x, e4y));
    //   the e2 pawn figure leaves idle, then rests on e4 (board->FindFigureAtSquareName("e4"));
    //   the log holds "Move 1: e2e4"; "Game Status" lists the move;
    //   game.Shot("07-move-e2e4");  (the computer answers at skill 4: wait for move 2)
    //
    // The game menu pauses.
    //   ASSERT_TRUE(game.PressKey(input::kVkEscape));
    //   ASSERT_TRUE(game.FramesUntil([&] { return game.IsShown("GameMenu"); }));
    //   EXPECT_TRUE(game.Scene().IsPaused());  game.Shot("08-game-menu");
    //
    // Save writes a PGN that pgn-extract reads.
    //   ASSERT_TRUE(game.Click("GameMenu", "Save Game"));  ShowsOnly("SaveGame");
    //   game.Shot("09-save-game");
    //   ASSERT_TRUE(game.Type("click")); ASSERT_TRUE(game.PressKey(input::kVkReturn));
    //   file: game.Folder().Path() / "Saved Games" / "New Saved Gameclick.pgn";
    //   std::system("pgn-extract -s <file> ...") exits 0 and finds one game with e4.
    //
    // Load replays it.
    //   from the game menu: ASSERT_TRUE(game.Click("GameMenu", "Load Game"));
    //   click the slot "New Saved Gameclick" (game.Control("LoadGame", ...)), then "Load";
    //   after the fade the board holds the saved moves (history, figures on their squares);
    //   game.Shot("10-loaded");
    //
    // The end-game window returns to the main menu.
    //   Escape, then game.Click("GameMenu", "Main Menu") -> "EndGame" shown; game.Shot("11-end-game");
    //   game.Click("EndGame", "Yes") -> ShowsOnly("MainMenu"), no board; game.Shot("12-back");
    //
    // Exit: game.Click("MainMenu", "EXIT") -> "Quit" shown, game.Shot("13-quit");
    //   game.Click("Quit", "Yes") -> game.HasQuit() with code 0.
}
