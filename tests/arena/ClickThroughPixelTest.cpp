// The game driven from its main menu by clicks and keys that come through the program's
// message pump, with a screenshot of every window on the way (arena-shots/click-through
// in the build folder).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ClickThroughSupport.h"
#include "chess/ChessPosition.h"
#include "chess/Search.h"
#include "game/BoardWindow.h"
#include "game/ChessBoard.h"
#include "game/ChessFigure.h"
#include "game/Fader.h"
#include "game/GameApplication.h"
#include "game/GameApplicationLink.h"
#include "game/LoadGameWindow.h"
#include "game/MyrrowenEditBox.h"
#include "game/TutorialWindow.h"
#include "gui/GUIElement.h"
#include "gui/GUIImage.h"
#include "gui/GUILabel.h"
#include "gui/MessageEngine.h"
#include "platform/input/Keyboard.h"
#include "platform/window/Messages.h"
#include "scene/LoadedLevel.h"
#include "scene/Scene.h"
#include "script/Console.h"

namespace fs = std::filesystem;
namespace gfx = platform::gfx;
namespace input = platform::input;

namespace {

// Bright pixels (text, white or in its hover colour) inside the element's rectangle.
int BrightPixels(const gfx::Image& image, const GUIElement* element)
{
    // The rectangle is compared directly with image coordinates, so an element's position and the
    // pixels of the shot must share one origin and one scale.
    const GUIRect r = element->GetRect();
    int n = 0;
    // Both loops are clipped to the picture, so an element partly outside it is counted by its
    // visible part. With r.y = -5 and r.h = 20 the rows 0 to 14 are read; a rectangle wholly
    // outside gives 0.
    for (int32_t y = std::max(r.y, 0); y < r.y + r.h && y < static_cast<int32_t>(image.height); ++y) {
        for (int32_t x = std::max(r.x, 0); x < r.x + r.w && x < static_cast<int32_t>(image.width); ++x) {
            const uint8_t* p = image.Pixel(static_cast<uint32_t>(x), static_cast<uint32_t>(y));
            // The strongest of the three channels decides, so coloured text counts as well as
            // white: (200, 40, 40) is bright, while (150, 150, 150) is not, because the limit
            // itself is excluded.
            n += std::max({p[0], p[1], p[2]}) > 150 ? 1 : 0;
        }
    }
    return n;
}

// GoogleTest builds a new fixture for each test, so both tests boot their own game and start from
// the main menu. The helpers poll the game's state frame by frame instead of sleeping, and a wait
// that runs out is reported through the caller's assertion.
class ClickThroughPixelTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so the tests can rely on a booted
    // game.
    void SetUp() override { ASSERT_TRUE(game.Boot()) << game.Failure() << "\n" << game.Log(); }

    // Frames until only the named window of the game's windows below is shown.
    bool ShowsOnly(const char* name)
    {
        // Windows outside this list, such as LOGO, ChessBoard or Captured, have no influence on
        // the result and are checked separately. A name that is not in the list, the empty one
        // included, is satisfied only when every window listed here is hidden, so a misspelt name
        // turns into that check.
        static constexpr const char* kWindows[] = {"MainMenu", "TutorialWindow", "CreditsWindow", "GameMenu",
                                                   "NewGame",  "SaveGame",       "LoadGame",      "EndGame",
                                                   "Quit",     "CMyrrowenOptions"};
        return game.FramesUntil([&] {
            for (const char* window : kWindows) {
                // The comparison goes both ways: the named window must be shown and the others
                // hidden. Building a std::string compares the characters; two const char pointers
                // would compare addresses.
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
        // An ASSERT in a helper returns from the helper only. The failure is recorded, but the
        // calling test goes on with its next step.
        ASSERT_TRUE(game.Shot(shot, &image)) << game.Failure();
        // This must come before BrightPixels, which dereferences the element without a check.
        // Callers pass the result of a lookup straight in.
        ASSERT_NE(element, nullptr) << shot;
        // At least 9 bright pixels are needed, so a few stray ones don't pass for a caption. The
        // test tells that something bright is drawn there, not that the wording is right.
        EXPECT_GT(BrightPixels(image, element), 8) << shot;
    }

    CMyrrowenApplication* Application() { return GetGameApplication(&game.Scene()); }

    // A game running in its arena: the board set up, the fade over, the board window shown.
    bool GameRuns()
    {
        CMyrrowenApplication* app = Application();
        CLoadedLevel* level = game.Scene().GetCurrentLevel();
        // The order of the conditions matters: application, level and board are each tested for
        // null before they are used, since this is polled while the arena is still being loaded.
        // The alpha must be exactly 0, so the last step of the fade is waited for too.
        return app && level && level->GetFileName() == "sands" && app->GetCurrentBoard() &&
               app->GetCurrentBoard()->AreFiguresBuilt() && app->GetFader()->GetAlpha() == 0.0f &&
               game.IsShown("ChessBoard");
    }

    // Every figure at rest and the computer not thinking.
    bool BoardAtRest(CMyrrowenBoard* board)
    {
        // A computer move that is ready but not yet played counts as unrest. Without that last
        // condition the board could seem quiet between the end of the search and the start of the
        // figure's walk.
        return board->AreFiguresIdle() && !board->IsAiBusy() && !board->IsAiMoveReady();
    }

    // The centre of a square on the 2D board window, from the board picture's place.
    void SquareCentre(const char* square, int32_t& x, int32_t& y)
    {
        // The result goes out through x and y because ASSERT needs a function returning void. If
        // the window is missing, both keep their old values.
        auto* window = dynamic_cast<CMyrrowenBoardWindow*>(game.Window("ChessBoard"));
        ASSERT_NE(window, nullptr);
        const GUIRect b = window->GetBoardImage()->GetRect();
        // The square is two characters, a file from 'a' to 'h' and a rank from '1' to '8', which
        // become 0 to 7. Nothing checks the range.
        const int32_t file = square[0] - 'a';
        const int32_t rank = square[1] - '1';
        // Screen rows count downwards, so rank 1 is the bottom row unless the board is flipped;
        // flipping mirrors the columns as well. Unflipped, e2 (file 4, rank 1) is column 4, row 6.
        const int32_t column = window->IsFlipped() ? 7 - file : file;
        const int32_t row = window->IsFlipped() ? rank : 7 - rank;
        // A square's centre lies an odd number of sixteenths along the board. For e2 on a board
        // 160 pixels wide and high that is 9 * 160 / 16 = 90 across and 13 * 160 / 16 = 130 down.
        // Multiplying before dividing keeps the rounding below one pixel.
        x = b.x + (2 * column + 1) * b.w / 16;
        y = b.y + (2 * row + 1) * b.h / 16;
    }

    // The text the game's message line shows now.
    std::string MessageText()
    {
        // Without a message engine the loop runs over an empty vector and the text is empty, so
        // callers see a mismatch instead of a null access.
        auto* engine = dynamic_cast<MessageEngine*>(game.Window("MessageEngine"));
        std::string text;
        for (const MessageEngine::Letter& letter : engine ? engine->Letters() : std::vector<MessageEngine::Letter>{})
            text += static_cast<char>(letter.character);
        return text;
    }

    ClickThroughGame game;
};

// Debian installs pgn-extract in /usr/games.
fs::path FindPgnExtract()
{
    // The fixed folders are searched before those of PATH, so a copy installed there wins over one
    // that PATH names.
    std::vector<fs::path> dirs = {"/usr/games", "/usr/bin", "/usr/local/bin"};
    if (const char* path = std::getenv("PATH")) {
        std::stringstream list(path);
        for (std::string dir; std::getline(list, dir, ':');) {
            // An empty PATH entry, as between two colons, is skipped; as a path it would mean the
            // current folder.
            if (!dir.empty())
                dirs.emplace_back(dir);
        }
    }
    for (const fs::path& dir : dirs) {
        // The overload with an error code doesn't throw, so a folder that is missing or can't be
        // read just counts as having no program.
        std::error_code error;
        if (fs::is_regular_file(dir / "pgn-extract", error))
            return dir / "pgn-extract";
    }
    // An empty path means not found; the caller must test for it before building a command.
    return {};
}

std::string ReadText(const fs::path& path)
{
    // A file that can't be opened yields an empty string, so a caller's search in it fails without
    // an exception.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

// The steps build on each other: ASSERT guards what later steps need, EXPECT checks details whose
// failure still lets the rest run.
TEST_F(ClickThroughPixelTest, FromTheMainMenuToTheTutorialAndTheCreditsAndBack)
{
    // The program starts to the logo and the main menu.
    ASSERT_TRUE(ShowsOnly("MainMenu")) << game.Log();
    EXPECT_TRUE(game.IsShown("LOGO"));
    EXPECT_NE(game.Log().find("Engine: First frame drawn at "), std::string::npos) << game.Log();
    // ShowsOnly returns as soon as the windows' states agree. Further frames are run before the
    // shot so that the picture shows the settled window.
    game.Frames(2);
    ExpectShotWithText("01-main-menu", game.Control("MainMenu", "NEW GAME"));

    // The tutorial: its first page, the next one, and back to the main menu.
    ASSERT_TRUE(game.Click("MainMenu", "TUTORIAL")) << game.Failure();
    ASSERT_TRUE(ShowsOnly("TutorialWindow")) << game.Log();
    auto* tutorial = dynamic_cast<CMyrrowenTutorial*>(game.Window("TutorialWindow"));
    ASSERT_NE(tutorial, nullptr);
    game.Frames(2);
    // The title is copied, because the wait below compares it with whatever the same label holds
    // after the page has turned.
    const std::string firstTitle = tutorial->GetTitleLabel()->GetText();
    EXPECT_FALSE(firstTitle.empty());
    ExpectShotWithText("02-tutorial", tutorial->GetTitleLabel());
    ASSERT_TRUE(game.Click("TutorialWindow", "Next")) << game.Failure();
    ASSERT_TRUE(game.FramesUntil([&] { return tutorial->GetTitleLabel()->GetText() != firstTitle; }, 10));
    game.Frames(2);
    ExpectShotWithText("03-tutorial-next-page", tutorial->GetTitleLabel());
    // A drag on the window's body moves the window.
    const GUIRect before = tutorial->GetRect();
    // The pointer travels 80 - 40 = 40 pixels right and 32 - 12 = 20 down, and the window must
    // move by exactly that much. The old rectangle was copied before the drag to serve as the
    // reference.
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
    // The leading line break tells the output from the typed command: in the command a quotation
    // mark stands before these words, not the start of a line.
    EXPECT_NE(game.Log().find("\ntyped through the pump"), std::string::npos) << game.Log();
    ASSERT_TRUE(game.PressKey(input::kVkOem3, platform::window::kModControl)) << game.Failure();
    EXPECT_FALSE(console->IsOpen());
    EXPECT_TRUE(game.IsShown("MainMenu"));
    EXPECT_FALSE(game.HasQuit());
}

// One long session in which each stage starts where the last one left off, so stages can't be
// reordered freely. The FEN taken before saving is the reference for both later loads, and the
// board pointer is fetched again after each arena start.
TEST_F(ClickThroughPixelTest, ANewGameAMoveSaveLoadAndBackToTheMainMenu)
{
    ASSERT_TRUE(ShowsOnly("MainMenu")) << game.Log();
    // The clocks of the arena run eight times as fast; the computer thinks briefly.
    game.SetTimeScale(8.0f);
    // These settings belong to the global chess position, not to the fixture's game object. They
    // are set before the arena starts, so that the computer's first reply already obeys the limit.
    g_chessPosition.Engine().Settings().timeLimitMs = 200;

    // Options from the main menu, and back.
    ASSERT_TRUE(game.Click("MainMenu", "OPTIONS")) << game.Failure();
    ASSERT_TRUE(ShowsOnly("CMyrrowenOptions")) << game.Log();
    game.Frames(2);
    ExpectShotWithText("05-options", game.Control("CMyrrowenOptions", "Back"));
    ASSERT_TRUE(game.Click("CMyrrowenOptions", "Back")) << game.Failure();
    ASSERT_TRUE(ShowsOnly("MainMenu")) << game.Log();

    // New game with the window's defaults: "sands", a player against the computer, skill 4.
    ASSERT_TRUE(game.Click("MainMenu", "NEW GAME")) << game.Failure();
    ASSERT_TRUE(ShowsOnly("NewGame")) << game.Log();
    game.Frames(2);
    ExpectShotWithText("06-new-game", game.Control("NewGame", "OK"));
    ASSERT_TRUE(game.Click("NewGame", "OK")) << game.Failure();
    ASSERT_TRUE(game.FramesUntil([&] { return GameRuns(); }, 2000)) << game.Log();
    // GameRuns has just confirmed that application and board exist, so neither needs a null check
    // here.
    CMyrrowenBoard* board = Application()->GetCurrentBoard();
    EXPECT_EQ(board->GetGameMode(), CMyrrowenBoard::kSinglePlayer);
    EXPECT_EQ(g_chessPosition.Engine().Settings().skill, 4);
    EXPECT_TRUE(game.IsShown("Captured"));
    EXPECT_TRUE(game.IsShown("Game Status"));
    EXPECT_FALSE(game.IsShown("LOGO"));
    EXPECT_FALSE(game.Scene().IsPaused());
    // The empty name asks that all the menu windows be hidden; the board window isn't among those
    // examined and may stay.
    ASSERT_TRUE(ShowsOnly("")) << game.Log();
    // The whole text must match, so a line that is still incomplete or an older message keeps the
    // wait going.
    EXPECT_TRUE(game.FramesUntil([&] { return MessageText() == "Your turn"; }, 100)) << MessageText();
    game.Frames(2);
    ASSERT_TRUE(game.Shot("07-sands")) << game.Failure();

    // e2 then e4 clicked on the 2D board: the pawn walks there in 3D and the computer answers.
    CMyrrowenFigure* pawn = board->FindFigureAtSquareName("e2");
    // This pointer is kept through the move to show afterwards that the very same figure stands on
    // e4, not a new one put there.
    ASSERT_NE(pawn, nullptr);
    int32_t x = 0, y = 0;
    SquareCentre("e2", x, y);
    ASSERT_TRUE(game.ClickAt(x, y)) << game.Failure();
    SquareCentre("e4", x, y);
    ASSERT_TRUE(game.ClickAt(x, y)) << game.Failure();
    // Mode 0 is the resting state, as the check after the move confirms. Seeing it change first
    // proves that the pawn really walks, which the final position alone would not.
    ASSERT_TRUE(game.FramesUntil([&] { return pawn->GetMode() != 0; }, 60)) << game.Log();
    // The count of 2 is White's move plus the computer's reply. The history can reach it while a
    // figure is still walking, so the board must be at rest too.
    ASSERT_TRUE(game.FramesUntil([&] { return g_chessPosition.History().Count() == 2 && BoardAtRest(board); }, 3000))
        << game.Log();
    EXPECT_EQ(board->FindFigureAtSquareName("e4"), pawn);
    EXPECT_EQ(pawn->GetMode(), 0);
    EXPECT_EQ(board->FindFigureAtSquareName("e2"), nullptr);
    EXPECT_TRUE(board->IsWhiteToMove());
    game.Frames(2);
    ASSERT_TRUE(game.Shot("08-after-e2e4")) << game.Failure();

    // Escape: the game menu, the game paused.
    ASSERT_TRUE(game.PressKey(input::kVkEscape)) << game.Failure();
    ASSERT_TRUE(ShowsOnly("GameMenu")) << game.Log();
    EXPECT_TRUE(game.Scene().IsPaused());
    game.Frames(2);
    ExpectShotWithText("09-game-menu", game.Control("GameMenu", "Continue"));

    // Save: a name typed after "New Saved Game" and Enter; pgn-extract reads the file.
    const std::string savedFen = g_chessPosition.GetFen();
    ASSERT_TRUE(game.Click("GameMenu", "Save Game")) << game.Failure();
    ASSERT_TRUE(ShowsOnly("SaveGame")) << game.Log();
    // The box already holds "New Saved Game" and typing adds to its end, so the file is named "New
    // Saved Gameclick.pgn", without a space.
    ASSERT_TRUE(game.Type("click")) << game.Failure();
    game.Frames(2);
    ExpectShotWithText("10-save-game", game.Control("SaveGame", "Save"));
    ASSERT_TRUE(game.PressKey(input::kVkReturn)) << game.Failure();
    const fs::path saved = game.Folder().Path() / "Saved Games" / "New Saved Gameclick.pgn";
    ASSERT_TRUE(game.FramesUntil([&] { return fs::exists(saved); }, 20)) << game.Log();
    ASSERT_TRUE(ShowsOnly("")) << game.Log();
    EXPECT_FALSE(game.Scene().IsPaused());
    const fs::path program = FindPgnExtract();
    // A missing tool fails the test instead of skipping it, so the check of the saved file can't
    // silently drop out.
    ASSERT_FALSE(program.empty()) << "pgn-extract is not installed (Debian package pgn-extract)";
    const fs::path extracted = game.Folder().Path() / "extracted.pgn";
    const fs::path diagnostics = game.Folder().Path() / "pgn-extract.log";
    // The option -Wlalg has the moves written in long algebraic notation, so e4 comes out as e2e4,
    // the text searched for below. The single quotes keep paths with spaces, such as "Saved
    // Games", together in the shell.
    const std::string command = "'" + program.string() + "' -s -Wlalg -o'" + extracted.string() + "' -l'" +
                                diagnostics.string() + "' '" + saved.string() + "' >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    // If no output was written this is empty, the search fails, and the tool's own log is printed
    // with the failure.
    const std::string rewritten = ReadText(extracted);
    EXPECT_NE(rewritten.find("e2e4"), std::string::npos) << rewritten << ReadText(diagnostics);

    // Load from the game menu: the slot, then Load; the arena starts again with the saved game.
    ASSERT_TRUE(game.PressKey(input::kVkEscape)) << game.Failure();
    ASSERT_TRUE(ShowsOnly("GameMenu")) << game.Log();
    ASSERT_TRUE(game.Click("GameMenu", "Load Game")) << game.Failure();
    ASSERT_TRUE(ShowsOnly("LoadGame")) << game.Log();
    auto* load = dynamic_cast<CMyrrowenLoadGame*>(game.Window("LoadGame"));
    ASSERT_NE(load, nullptr);
    CMyrrowenEditBox* slot = nullptr;
    for (CMyrrowenEditBox* candidate : load->GetSlots()) {
        if (candidate->GetCaption() == "New Saved Gameclick")
            slot = candidate;
    }
    // No slot with that caption leaves the pointer null, which stops the test here before the
    // rectangle is read.
    ASSERT_NE(slot, nullptr);
    const GUIRect r = slot->GetRect();
    ASSERT_TRUE(game.ClickAt(r.x + r.w / 2, r.y + r.h / 2)) << game.Failure();
    EXPECT_TRUE(slot->IsPressed());
    game.Frames(2);
    ExpectShotWithText("11-load-game", slot);
    ASSERT_TRUE(game.Click("LoadGame", "Load")) << game.Failure();
    // GameRuns alone could still be true of the game being replaced, so the load's own start must
    // be complete as well.
    ASSERT_TRUE(game.FramesUntil([&] { return load->GetStart().IsComplete() && GameRuns(); }, 2000)) << game.Log();
    board = Application()->GetCurrentBoard();
    EXPECT_EQ(g_chessPosition.GetFen(), savedFen);
    // A FEN describes a position but not the moves that led to it, so the history is checked
    // separately: both half-moves must have been restored.
    EXPECT_EQ(g_chessPosition.History().Count(), 2u);
    ASSERT_NE(board->FindFigureAtSquareName("e4"), nullptr);
    // The figure is looked up afresh and judged by its kind. The pawn pointer from before the load
    // belongs to the earlier board and must not be used any more.
    EXPECT_EQ(board->FindFigureAtSquareName("e4")->GetKind(), CMyrrowenFigure::kPawn);
    EXPECT_EQ(board->FindFigureAtSquareName("e2"), nullptr);
    EXPECT_EQ(board->GetGameMode(), CMyrrowenBoard::kSinglePlayer);
    game.Frames(2);
    ASSERT_TRUE(game.Shot("12-loaded")) << game.Failure();

    // The game menu's Main Menu asks first; Yes leaves the arena.
    ASSERT_TRUE(game.PressKey(input::kVkEscape)) << game.Failure();
    ASSERT_TRUE(ShowsOnly("GameMenu")) << game.Log();
    ASSERT_TRUE(game.Click("GameMenu", "Main Menu")) << game.Failure();
    ASSERT_TRUE(ShowsOnly("EndGame")) << game.Log();
    game.Frames(2);
    ExpectShotWithText("13-end-game", game.Control("EndGame", "Yes"));
    ASSERT_TRUE(game.Click("EndGame", "Yes")) << game.Failure();
    ASSERT_TRUE(ShowsOnly("MainMenu")) << game.Log();
    // The menu can be up before the level is gone, so this is a wait of its own.
    ASSERT_TRUE(game.FramesUntil([&] { return game.Scene().GetCurrentLevel() == nullptr; }, 20)) << game.Log();
    for (const char* window : {"ChessBoard", "Captured", "Game Status"})
        EXPECT_FALSE(game.IsShown(window)) << window;
    EXPECT_TRUE(game.IsShown("LOGO"));
    // The fade must be over before the shot, since a darkened picture could push the caption below
    // the brightness limit.
    ASSERT_TRUE(game.FramesUntil([&] { return Application()->GetFader()->GetAlpha() == 0.0f; }, 200));
    ExpectShotWithText("14-main-menu-again", game.Control("MainMenu", "NEW GAME"));

    // From the main menu again: the saved game loaded, then a new game in the same arena
    // (the game runs: the turn is announced).
    ASSERT_TRUE(game.Click("MainMenu", "LOAD GAME")) << game.Failure();
    ASSERT_TRUE(ShowsOnly("LoadGame")) << game.Log();
    // Clearing the pointer makes the search count: otherwise the slot found earlier would satisfy
    // the null check even if the list no longer had the save.
    slot = nullptr;
    for (CMyrrowenEditBox* candidate : load->GetSlots()) {
        if (candidate->GetCaption() == "New Saved Gameclick")
            slot = candidate;
    }
    ASSERT_NE(slot, nullptr);
    const GUIRect r2 = slot->GetRect();
    ASSERT_TRUE(game.ClickAt(r2.x + r2.w / 2, r2.y + r2.h / 2)) << game.Failure();
    ASSERT_TRUE(game.Click("LoadGame", "Load")) << game.Failure();
    ASSERT_TRUE(game.FramesUntil([&] { return load->GetStart().IsComplete() && GameRuns(); }, 2000)) << game.Log();
    EXPECT_EQ(g_chessPosition.GetFen(), savedFen);
    ASSERT_TRUE(ShowsOnly("")) << game.Log();
    EXPECT_FALSE(game.IsShown("LOGO"));
    game.Frames(2);
    ASSERT_TRUE(game.Shot("14b-loaded-from-main-menu")) << game.Failure();
    ASSERT_TRUE(game.PressKey(input::kVkEscape)) << game.Failure();
    ASSERT_TRUE(ShowsOnly("GameMenu")) << game.Log();
    ASSERT_TRUE(game.Click("GameMenu", "Main Menu")) << game.Failure();
    // The confirming window is not awaited separately here; the click's own result shows whether
    // the button could be reached.
    ASSERT_TRUE(game.Click("EndGame", "Yes")) << game.Failure();
    ASSERT_TRUE(ShowsOnly("MainMenu")) << game.Log();
    ASSERT_TRUE(game.Click("MainMenu", "NEW GAME")) << game.Failure();
    ASSERT_TRUE(game.Click("NewGame", "OK")) << game.Failure();
    ASSERT_TRUE(game.FramesUntil([&] { return GameRuns(); }, 2000)) << game.Log();
    board = Application()->GetCurrentBoard();
    // An empty history, a figure on e2 and none on e4 together show that nothing of the loaded
    // game has carried over into the new one.
    EXPECT_EQ(g_chessPosition.History().Count(), 0u);
    EXPECT_NE(board->FindFigureAtSquareName("e2"), nullptr);
    EXPECT_EQ(board->FindFigureAtSquareName("e4"), nullptr);
    EXPECT_TRUE(board->IsWhiteToMove());
    EXPECT_TRUE(game.FramesUntil([&] { return MessageText() == "Your turn"; }, 100)) << MessageText();
    game.Frames(2);
    ASSERT_TRUE(game.Shot("14c-new-game-again")) << game.Failure();
    ASSERT_TRUE(game.PressKey(input::kVkEscape)) << game.Failure();
    ASSERT_TRUE(ShowsOnly("GameMenu")) << game.Log();
    ASSERT_TRUE(game.Click("GameMenu", "Main Menu")) << game.Failure();
    ASSERT_TRUE(game.Click("EndGame", "Yes")) << game.Failure();
    ASSERT_TRUE(ShowsOnly("MainMenu")) << game.Log();

    // Exit asks; No keeps the program.
    ASSERT_TRUE(game.Click("MainMenu", "EXIT")) << game.Failure();
    ASSERT_TRUE(ShowsOnly("Quit")) << game.Log();
    game.Frames(2);
    ExpectShotWithText("15-quit", game.Control("Quit", "No"));
    ASSERT_TRUE(game.Click("Quit", "No")) << game.Failure();
    ASSERT_TRUE(ShowsOnly("MainMenu")) << game.Log();
    // The menu being back doesn't by itself prove that no quit was requested, so this is asked
    // explicitly.
    EXPECT_FALSE(game.HasQuit());
}
