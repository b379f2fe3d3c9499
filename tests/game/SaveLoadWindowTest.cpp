// The save, overwrite and load windows in a fresh working folder: the slot lists, typing
// a name, the overwrite question, refused names and headers, a failed write, a save
// waiting for the computer's search, pgn-extract reading a saved game, and a saved game
// loaded and replayed.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "FigureStandIns.h"
#include "chess/ChessPosition.h"
#include "chess/Search.h"
#include "game/ChessBoard.h"
#include "game/GameMenu.h"
#include "game/GameWindowTestSupport.h"
#include "game/LoadGameWindow.h"
#include "game/MyrrowenEditBox.h"
#include "game/MyrrowenPanel.h"
#include "game/OverwriteWindow.h"
#include "game/SaveGameWindow.h"
#include "gui/GUILabel.h"
#include "gui/GUIManager.h"
#include "scene/LoadedLevel.h"
#include "scene/Scene.h"
#include "script/Console.h"

namespace {

namespace fs = std::filesystem;

constexpr int kVkReturn = 13;

// Puts the game menu, the save window and the load window into one scene. The rules live in the
// global g_chessPosition, which outlasts a test, so they are reset both before and after each one.
class SaveLoadWindowTest : public GameWindowTest {
protected:
    void SetUp() override
    {
        GameWindowTest::SetUp();
        menu = Add(new CMyrrowenGameMenu(&Scene()));
        save = Add(new CMyrrowenSaveGame(&Scene()));
        load = Add(new CMyrrowenLoadGame(&Scene()));
        // A limit of 50 milliseconds keeps the computer's search short for the test that waits for
        // it.
        g_chessPosition.Engine().Settings().timeLimitMs = 50;
        g_chessPosition.NewGame();
    }
    void TearDown() override
    {
        g_chessPosition.NewGame();
        GameWindowTest::TearDown();
    }
    // Returns the pointer with its own type, so a window can be made, added and stored in one
    // statement.
    template <class T>
    T* Add(T* window)
    {
        Scene().GetGUIManager()->AddWindow(window);
        return window;
    }

    // The arena "sands" as the current level with a board in single-player mode, and a
    // few moves in the rules.
    CMyrrowenBoard* StartGame()
    {
        // EXPECT is used here because the ASSERT macros need a function that returns void.
        EXPECT_TRUE(Scene().LoadEmptyLevel("sands"));
        EXPECT_TRUE(Scene().ActivateLevel("sands"));
        CLoadedLevel* level = Scene().GetCurrentLevel();
        WriteStandInFigures(dir.Path(), &Scene());
        auto* board = new CMyrrowenBoard(Vec3(), 100.0f);
        board->InitialUpdate(&Scene(), level);
        Scene().InsertObject(board, level, true);
        level->FlushPendingObjects(&Scene());
        board->SetGameMode(CMyrrowenBoard::kSinglePlayer);
        // Five half-moves, so dark is to move. They go into the rules alone, and the figures on
        // the board are not told to walk.
        Play({"e4", "e5", "Nf3", "Nc6", "Bb5"});
        return board;
    }
    // Each text is read against the position left by the move before it, so the order matters. A
    // failed ASSERT leaves this function but not the test that called it.
    static void Play(std::initializer_list<const char*> moves)
    {
        for (const char* text : moves) {
            ChessMove move;
            ASSERT_TRUE(g_chessPosition.ParseLegalMove(text, move)) << text;
            ASSERT_TRUE(g_chessPosition.PlayMove(move)) << text;
        }
    }
    // The save window opened from the paused game.
    void OpenSaveWindow()
    {
        // Tests tell a finished save from a refused one by whether the scene is still paused, so
        // it has to be paused before the window opens.
        Scene().Pause();
        save->RefreshSlots();
        save->Open(&Scene());
    }
    std::vector<std::string> Captions(const std::vector<CMyrrowenEditBox*>& slots)
    {
        std::vector<std::string> out;
        for (CMyrrowenEditBox* slot : slots)
            out.push_back(slot->GetCaption());
        return out;
    }
    // Gives null when no slot has exactly this caption.
    CMyrrowenEditBox* Slot(const std::vector<CMyrrowenEditBox*>& slots, const std::string& caption)
    {
        for (CMyrrowenEditBox* slot : slots) {
            if (slot->GetCaption() == caption)
                return slot;
        }
        return nullptr;
    }
    // Sends the text one character at a time to the slot, which adds it behind what is there. The
    // cast keeps characters above 127 from turning negative.
    void Type(CMyrrowenEditBox* slot, const std::string& text)
    {
        for (char c : text)
            slot->OnChar(static_cast<unsigned char>(c));
    }
    std::string SavedFile(const std::string& name) { return Read("Saved Games/" + name + ".pgn"); }
    std::string Read(const std::string& path)
    {
        // A file that cannot be opened reads as an empty string, so an empty result also stands
        // for a game that was not written.
        std::ifstream in(dir.Path() / path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::string Log() { return dir.Read("log.txt"); }
    size_t SavedCount()
    {
        std::error_code error;
        size_t n = 0;
        // With the error argument, a missing folder gives an empty range and a count of 0 instead
        // of an exception. Everything in the folder counts, not just saved games.
        for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.Path() / "Saved Games", error))
            ++n;
        return n;
    }

    CMyrrowenGameMenu* menu = nullptr;
    CMyrrowenSaveGame* save = nullptr;
    CMyrrowenLoadGame* load = nullptr;
};

} // namespace

TEST_F(SaveLoadWindowTest, TheSlotsListTheSavedGamesAndANewSlotInEditing)
{
    for (const char* name : {"gamma", "alpha", "beta", "game.old"})
        WriteText(std::string("Saved Games/") + name + ".pgn", "[Arena \"sands\"]\n");
    WriteText("Saved Games/notes.txt", "not a game");
    OpenSaveWindow();
    // Sorted by name with the new slot last; "game.old" comes before "gamma" because e sorts
    // before m. Just the final ".pgn" is cut off, and the text file is left out.
    const std::vector<std::string> expected = {"alpha", "beta", "game.old", "gamma", "New Saved Game"};
    EXPECT_EQ(Captions(save->GetSlots()), expected);
    for (CMyrrowenEditBox* slot : save->GetSlots()) {
        EXPECT_EQ(slot->IsEditing(), slot == save->GetSlots().back()) << slot->GetCaption();
        EXPECT_STREQ(slot->GetCommand(), CMyrrowenSaveGame::kSlotTag);
        EXPECT_EQ(slot->W(), 220);
        EXPECT_EQ(slot->H(), 17);
        const auto& listeners = Scene().GetConsole()->Listeners();
        EXPECT_NE(std::find(listeners.begin(), listeners.end(), slot), listeners.end());
    }
    // Five slots of 17 with spacing 4 fit: the panel as high as its content.
    EXPECT_EQ(save->GetPanel()->H(), save->GetPanel()->ContentHeight());
    EXPECT_LT(save->GetPanel()->H(), CMyrrowenSaveGame::kMaxPanelHeight);
    EXPECT_EQ(save->GetPanel()->W(), 230);
    EXPECT_EQ(save->Y(), 240 - save->H() / 2);

    // The load list has the same games, none chosen; a rebuild after more saves scrolls.
    load->RefreshSlots();
    EXPECT_EQ(Captions(load->GetSlots()), std::vector<std::string>(expected.begin(), expected.end() - 1));
    // The files are empty and still listed, so the list goes by file names and not by what the
    // files hold. Fourteen slots need 14 * 17 + 13 * 4 = 290, and the panel stops at its maximum
    // height.
    for (int i = 0; i < 10; ++i)
        WriteText("Saved Games/more" + std::to_string(i) + ".pgn", "");
    load->RefreshSlots();
    EXPECT_EQ(load->GetSlots().size(), 14u);
    EXPECT_EQ(load->GetPanel()->H(), CMyrrowenSaveGame::kMaxPanelHeight);
    // Slots of the shorter list are reused, and the extra ones listen no more.
    save->RefreshSlots();
    load->RefreshSlots();
    EXPECT_EQ(save->GetSlots().size(), 15u);
}

TEST_F(SaveLoadWindowTest, TypingANameAndEnterSavesUnderIt)
{
    CMyrrowenBoard* board = StartGame();
    menu->SetDifficulty(0.25f);
    OpenSaveWindow();
    CMyrrowenEditBox* slot = save->GetSlots().back();
    // The slot starts with the caption "New Saved Game" and typing adds to it, which explains the
    // file name below.
    Type(slot, "abc");
    slot->OnKey(kVkReturn);
    Frame();
    const std::string text = SavedFile("New Saved Gameabc");
    ASSERT_FALSE(text.empty());
    EXPECT_TRUE(fs::is_regular_file(dir.Path() / "Saved Games" / "New Saved Gameabc.pgn"));
    EXPECT_NE(text.find("[Arena \"sands\"]"), std::string::npos) << text;
    // Mode 0 is single player, set by StartGame, and the difficulty comes from the game menu.
    EXPECT_NE(text.find("[Mode \"0\"]"), std::string::npos);
    EXPECT_NE(text.find("[Difficulty \"0.25\"]"), std::string::npos);
    EXPECT_NE(text.find("1. e4 e5 2. Nf3 Nc6 3. Bb5"), std::string::npos);
    // A successful save closes the window and lets the game run again.
    EXPECT_FALSE(save->IsVisible());
    EXPECT_FALSE(Scene().IsPaused());
    EXPECT_NE(Log().find("Saving game: New Saved Gameabc"), std::string::npos);
    (void)board;
}

TEST_F(SaveLoadWindowTest, AnExistingSlotIsOverwrittenOnlyAfterYes)
{
    StartGame();
    // The old content is not a readable game. For the question it matters only that a file of this
    // name exists.
    WriteText("Saved Games/alpha.pgn", "old");
    OpenSaveWindow();
    // The click moves the editing from the new slot to this one, and Save takes its name from the
    // slot in editing.
    Click(Slot(save->GetSlots(), "alpha"));
    ASSERT_TRUE(Slot(save->GetSlots(), "alpha")->IsEditing());
    EXPECT_FALSE(save->GetSlots().back()->IsEditing());
    Click(save->FindCommandControl("Save"));
    auto* overwrite = dynamic_cast<CMyrrowenOverwrite*>(Scene().GetGUIManager()->FindWindowByName("Overwrite"));
    ASSERT_NE(overwrite, nullptr);
    EXPECT_TRUE(overwrite->IsVisible());
    EXPECT_FALSE(save->IsVisible());
    EXPECT_EQ(overwrite->GetQuestionLabel()->GetText(), "Would you like to overwrite existing game 'alpha' ?");
    EXPECT_EQ(overwrite->GetPendingName(), "alpha");
    EXPECT_TRUE(Scene().IsPaused());

    // Cancel: back to the same list, the file kept.
    Click(overwrite->FindCommandControl("Cancel"));
    EXPECT_FALSE(overwrite->IsVisible());
    EXPECT_TRUE(save->IsVisible());
    EXPECT_TRUE(Slot(save->GetSlots(), "alpha")->IsEditing());
    EXPECT_EQ(SavedFile("alpha"), "old");
    EXPECT_TRUE(Scene().IsPaused());

    // Yes: written, and the game goes on.
    Click(save->FindCommandControl("Save"));
    ASSERT_TRUE(overwrite->IsVisible());
    Click(overwrite->FindCommandControl("Yes"));
    EXPECT_FALSE(overwrite->IsVisible());
    EXPECT_NE(SavedFile("alpha").find("[Arena \"sands\"]"), std::string::npos);
    EXPECT_FALSE(Scene().IsPaused());
}

// The name is checked in three places, the test of the name itself, SaveAs and WriteGame, so a
// caller that skips the window is refused as well.
TEST_F(SaveLoadWindowTest, NamesThatCannotNameASavedGameWriteNothing)
{
    StartGame();
    // Path separators, the two dot names, the empty name, control characters including 0x7f, and a
    // name of 65 characters, one more than the longest allowed.
    const std::string cases[] = {"../x", "a/b", "a\\b", "..", ".", "", std::string("a\nb"), std::string("tab\t"),
                                 std::string("\x7f"), std::string(65, 'n')};
    for (const std::string& name : cases) {
        EXPECT_FALSE(CMyrrowenSaveGame::IsValidSlotName(name)) << name;
        EXPECT_FALSE(save->SaveAs(&Scene(), name)) << name;
        EXPECT_FALSE(save->WriteGame(&Scene(), name)) << name;
    }
    // A window's name would be found in the window's place.
    EXPECT_FALSE(save->SaveAs(&Scene(), "gamemenu"));
    EXPECT_TRUE(CMyrrowenSaveGame::IsValidSlotName(std::string(64, 'n')));
    EXPECT_TRUE(CMyrrowenSaveGame::IsValidSlotName("game.old"));
    EXPECT_EQ(SavedCount(), 0u);
    // Joined to the folder, "../x" would have ended up beside it as x.pgn, and "a/b" would have
    // needed a folder named a.
    EXPECT_FALSE(fs::exists(dir.Path() / "x.pgn"));
    EXPECT_FALSE(fs::exists(dir.Path() / "Saved Games" / "a"));

    // Typed (the slot takes '/'): refused with a message, the window open for a better name.
    Log();
    OpenSaveWindow();
    CMyrrowenEditBox* slot = save->GetSlots().back();
    Type(slot, "/x");
    slot->OnKey(kVkReturn);
    Frame();
    EXPECT_TRUE(save->IsVisible());
    EXPECT_TRUE(slot->IsEditing());
    EXPECT_TRUE(Scene().IsPaused());
    EXPECT_NE(Log().find("Refused saved game name [New Saved Game/x]"), std::string::npos);
    EXPECT_EQ(SavedCount(), 0u);
}

TEST_F(SaveLoadWindowTest, AFailedWriteIsToldAndTheWindowStays)
{
    StartGame();
    // A plain file takes the folder's name, so neither the folder nor a file in it can be made.
    WriteText("Saved Games", "a file where the folder should be");
    OpenSaveWindow();
    CMyrrowenEditBox* slot = save->GetSlots().back();
    slot->OnKey(kVkReturn);
    Frame();
    EXPECT_NE(Log().find("Failed to write Saved Games/New Saved Game.pgn"), std::string::npos) << Log();
    // After a failure the window stays open and the game paused, so the player can try again.
    EXPECT_TRUE(save->IsVisible());
    EXPECT_TRUE(Scene().IsPaused());
}

TEST_F(SaveLoadWindowTest, ASaveWaitsForTheComputersMove)
{
    CMyrrowenBoard* board = StartGame();
    // The number of half-moves before the search, five after StartGame. The end of the test
    // compares with it.
    const uint32_t plies = g_chessPosition.History().Count();
    board->RequestAiMove(1, nullptr);
    board->WakeAiThread();
    ASSERT_TRUE(board->IsAiBusy());
    Scene().Pause();
    // Goes past the window and its question straight to writing. While the search runs, the name
    // is just kept: no file appears and the pause stays.
    save->WriteAndResume(&Scene(), "during");
    EXPECT_EQ(save->GetDeferredName(), "during");
    EXPECT_TRUE(SavedFile("during").empty());
    EXPECT_TRUE(Scene().IsPaused());
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Each frame gives the waiting save a chance to finish, and the sleep leaves time to the
    // search thread. The limit of 20 seconds turns a save that never finishes into a failed test
    // and not an endless one.
    while (!save->GetDeferredName().empty() && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        Frame();
    }
    ASSERT_TRUE(save->GetDeferredName().empty());
    EXPECT_FALSE(board->IsAiBusy()) << Log();
    // The file holds the game as the rules had it, dark to move; the computer's move is
    // played into the rules once the game runs again.
    const std::string text = SavedFile("during");
    EXPECT_NE(text.find("3. Bb5 *"), std::string::npos) << text << Log();
    EXPECT_FALSE(Scene().IsPaused());
    // The found move reaches the rules through the board's Update, so a few frames are allowed for
    // it. The count then goes from 5 to 6.
    for (int frame = 0; frame < 5 && g_chessPosition.History().Count() == plies; ++frame)
        board->Update(&Scene());
    EXPECT_EQ(g_chessPosition.History().Count(), plies + 1);
}

// Has a separate program read the file, so the format is checked by something other than the
// game's own reader.
TEST_F(SaveLoadWindowTest, PgnExtractReadsASavedGame)
{
    fs::path program;
    for (const char* candidate : {"/usr/games/pgn-extract", "/usr/bin/pgn-extract", "/usr/local/bin/pgn-extract"}) {
        if (fs::is_regular_file(candidate))
            program = candidate;
    }
    // Without the program the test fails and is not skipped.
    ASSERT_FALSE(program.empty()) << "pgn-extract is not installed (Debian package pgn-extract)";
    StartGame();
    ASSERT_TRUE(save->WriteGame(&Scene(), "interop"));
    const fs::path input = dir.Path() / "Saved Games" / "interop.pgn";
    const fs::path output = dir.Path() / "out.pgn";
    const fs::path log = dir.Path() / "peer.log";
    // Asks for quiet work and for moves written as start and target squares, so "Nf3" comes out as
    // "g1f3". The quotes are needed because the folder name contains a space.
    const std::string command = "'" + program.string() + "' -s -Wuci -o'" + output.string() + "' -l'" +
                                log.string() + "' '" + input.string() + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const std::string text = Read("out.pgn");
    size_t at = 0;
    for (const char* move : {"e2e4", "e7e5", "g1f3", "b8c6", "f1b5"}) {
        // Each search starts where the last move was found, so the moves must also come in the
        // right order.
        at = text.find(move, at);
        ASSERT_NE(at, std::string::npos) << move << " in\n" << text << Read("peer.log");
    }
    EXPECT_NE(text.find("[Arena \"sands\"]"), std::string::npos) << text;
}

TEST_F(SaveLoadWindowTest, LoadSlotsAreChosenOneAtATime)
{
    for (const char* name : {"one", "two"})
        WriteText(std::string("Saved Games/") + name + ".pgn", "");
    load->RefreshSlots();
    load->SetReturnWindow("MainMenu");
    load->Open(&Scene());
    CMyrrowenEditBox* one = Slot(load->GetSlots(), "one");
    CMyrrowenEditBox* two = Slot(load->GetSlots(), "two");
    Click(one);
    EXPECT_TRUE(one->IsPressed());
    Click(two);
    EXPECT_FALSE(one->IsPressed());
    EXPECT_TRUE(two->IsPressed());
    // Cancel goes back to the window that opened it.
    GUIWindow* mainMenu = AddPlainWindow("MainMenu");
    Click(load->FindCommandControl("Cancel"));
    EXPECT_FALSE(load->IsVisible());
    EXPECT_TRUE(mainMenu->IsVisible());
}

TEST_F(SaveLoadWindowTest, RefusedSavedGamesChangeNothing)
{
    // The other texts are cut from this one by counting from its end, where "1. e4 *" and the line
    // break take 8 characters. A change to that ending shifts the cuts.
    const std::string good = "[Arena \"forest\"]\n[Mode \"2\"]\n[Difficulty \"0.50\"]\n[WhiteTime \"12\"]\n"
                             "[DarkTime \"7\"]\n\n1. e4 *\n";
    struct Case {
        const char* name;
        std::string text;
    };
    // The first 40 characters end right behind the word Difficulty, before its value. Taking 4
    // from the end leaves "1. e", and taking 6 leaves "1." for the new moves to follow. Taking 3
    // keeps "1. e4", after which Ke3 is illegal. The binary text is given its length because it
    // begins with a zero byte.
    const Case cases[] = {
        {"arena", "[Arena \"../../x\"]\n[Mode \"0\"]\n[Difficulty \"0.5\"]\n[WhiteTime \"0\"]\n[DarkTime \"0\"]\n"},
        {"unknown", "[Arena \"moon\"]\n[Mode \"0\"]\n[Difficulty \"0.5\"]\n[WhiteTime \"0\"]\n[DarkTime \"0\"]\n"},
        {"mode", "[Arena \"sands\"]\n[Mode \"7\"]\n[Difficulty \"0.5\"]\n[WhiteTime \"0\"]\n[DarkTime \"0\"]\n"},
        {"nan", "[Arena \"sands\"]\n[Mode \"0\"]\n[Difficulty \"0.5\"]\n[WhiteTime \"nan\"]\n[DarkTime \"0\"]\n"},
        {"negative", "[Arena \"sands\"]\n[Mode \"0\"]\n[Difficulty \"0.5\"]\n[WhiteTime \"0\"]\n[DarkTime \"-3\"]\n"},
        {"huge", "[Arena \"sands\"]\n[Mode \"1\"]\n[Difficulty \"0.5\"]\n[WhiteTime \"1e30\"]\n[DarkTime \"0\"]\n"},
        {"truncated", good.substr(0, 40)},
        {"empty", ""},
        {"binary", std::string("\0\x01\xff[", 4)},
        // Moves cut short or spoilt: refused, never loaded as a shorter game.
        {"cut", good.substr(0, good.size() - 4)},
        {"cutmove", good.substr(0, good.size() - 6) + " e4 e5 2. Nf"},
        {"illegal", good.substr(0, good.size() - 3) + " e5 2. Ke3 Nc6 *\n"},
        // 10,000 moves of knights going out and back: every one legal, the game too long.
        {"long", good.substr(0, good.size() - 8) + [] {
             std::string moves;
             // Each round adds four full moves and returns to the starting position. 2500 rounds
             // make 20,000 half-moves, above the limit of 12,000.
             for (int i = 0; i < 2500; ++i)
                 moves += std::to_string(4 * i + 1) + ". Nf3 Nf6 " + std::to_string(4 * i + 2) + ". Ng1 Ng8 " +
                          std::to_string(4 * i + 3) + ". Nc3 Nc6 " + std::to_string(4 * i + 4) + ". Nb1 Nb8\n";
             return moves + "*\n";
         }()},
    };
    for (const Case& c : cases)
        WriteText(std::string("Saved Games/") + c.name + ".pgn", c.text);
    WriteText("Saved Games/good.pgn", good);
    Play({"d4"});
    // Taken after a move, so a refused load that reset or changed the rules would show as a
    // different position.
    const std::string fen = g_chessPosition.GetFen();
    load->RefreshSlots();
    load->Open(&Scene());
    Scene().Pause();
    for (const Case& c : cases) {
        // Chosen as a click does (some are scrolled out of view).
        for (CMyrrowenEditBox* slot : load->GetSlots())
            slot->SetPressed(slot->GetCaption() == c.name);
        Click(load->FindCommandControl("Load"));
        EXPECT_TRUE(load->IsVisible()) << c.name;
        // A refusal must leave no trace: the window open, no start pending, no level switch and
        // the pause kept.
        EXPECT_FALSE(load->GetStart().IsPending()) << c.name;
        EXPECT_EQ(Scene().GetPendingSwitch(), nullptr) << c.name;
        EXPECT_TRUE(Scene().IsPaused()) << c.name;
        EXPECT_NE(Log().find(std::string("Failed to read Saved Games/") + c.name + ".pgn"), std::string::npos)
            << c.name;
    }
    EXPECT_NE(Log().find("Saved Games/illegal.pgn: move 2 (Ke3) cannot be read"), std::string::npos) << Log();
    EXPECT_NE(Log().find("Saved Games/cut.pgn: move 1 (e) cannot be read"), std::string::npos) << Log();
    EXPECT_NE(Log().find("Saved game Saved Games/long.pgn: it is too long (more than 12000 half-moves)"),
              std::string::npos)
        << Log().substr(Log().size() > 3000 ? Log().size() - 3000 : 0);
    // These go past the list, so StartLoad has to refuse a path, a missing game and an empty name
    // by itself.
    for (const char* name : {"../good", "missing", ""})
        EXPECT_FALSE(load->StartLoad(&Scene(), name)) << name;
    EXPECT_EQ(g_chessPosition.GetFen(), fen);
    // The arena named in one of the refused headers was not even begun to load.
    EXPECT_EQ(Scene().GetLevelState("moon"), 0);

    // A sound header: read, and the arena's start begun.
    CMyrrowenLoadGame::Header header;
    std::string reason;
    ASSERT_TRUE(CMyrrowenLoadGame::ReadHeader("Saved Games/good.pgn", header, reason)) << reason;
    EXPECT_EQ(header.arena, "forest");
    EXPECT_EQ(header.mode, 2);
    EXPECT_EQ(header.whiteTime, 12.0f);
    EXPECT_EQ(header.darkTime, 7.0f);
    WriteText("Saved Games/hard.pgn", "[Arena \"cave\"]\n[Mode \"0\"]\n[Difficulty \"3.5\"]\n[WhiteTime \"0\"]\n"
                                      "[DarkTime \"0\"]\n");
    ASSERT_TRUE(CMyrrowenLoadGame::ReadHeader("Saved Games/hard.pgn", header, reason)) << reason;
    // A difficulty above the range is lowered from 3.5 to 1 and the game accepted, while a mode or
    // a clock time out of range refuses the whole file.
    EXPECT_EQ(header.difficulty, 1.0f);
}

TEST_F(SaveLoadWindowTest, ASavedGameLoadsAndReplaysTheSamePosition)
{
    StartGame();
    // Seven half-moves in all, with dark to move.
    Play({"a6", "Ba4"});
    menu->SetDifficulty(0.75f);
    ASSERT_TRUE(save->WriteGame(&Scene(), "replay"));
    const std::string fen = g_chessPosition.GetFen();
    // Clears the rules, so the final comparison can succeed only if the moves come back from the
    // file.
    g_chessPosition.NewGame();

    load->RefreshSlots();
    load->SetReturnWindow("GameMenu");
    load->Open(&Scene());
    Scene().Pause();
    Click(Slot(load->GetSlots(), "replay"));
    Click(load->FindCommandControl("Load"));
    EXPECT_FALSE(load->IsVisible());
    EXPECT_FALSE(Scene().IsPaused());
    // Load only begins the start and keeps what the header said in a request. The moves are
    // replayed later, once the arena has a board.
    ASSERT_TRUE(load->GetStart().IsPending());
    const CGameStart::Request& request = load->GetStart().GetRequest();
    EXPECT_EQ(request.level, "sands");
    EXPECT_EQ(request.mode, CMyrrowenBoard::kSinglePlayer);
    EXPECT_EQ(request.difficulty, 0.75f);
    EXPECT_EQ(request.skill, 2);
    EXPECT_EQ(fs::path(request.pgnPath).filename(), "replay.pgn");
    ASSERT_NE(Scene().GetPendingSwitch(), nullptr);
    // The start goes through the level "empty" first and asks for the arena in a later frame.
    EXPECT_EQ(*Scene().GetPendingSwitch(), "empty");
    EXPECT_NE(Log().find("PGN header loaded - arena: sands mode: 0 diff: 0.75"), std::string::npos);

    // The frames of the start, until it asks for the arena.
    for (int i = 0; i < 200 && !load->GetStart().IsLevelStarted(); ++i)
        Frame();
    ASSERT_TRUE(load->GetStart().IsLevelStarted());
    ASSERT_NE(Scene().GetPendingSwitch(), nullptr);
    EXPECT_EQ(*Scene().GetPendingSwitch(), "sands");
    // The arena's script makes its board again; the next frame replays the game.
    ASSERT_TRUE(Scene().ActivateLevel("sands"));
    Frame();
    EXPECT_TRUE(load->GetStart().IsComplete());
    // The notation covers the side to move, castling rights and move counters as well as the
    // figures, so equality means more than the same picture on the board.
    EXPECT_EQ(g_chessPosition.GetFen(), fen);
}
