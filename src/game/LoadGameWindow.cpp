/*
 * Lists the saved games and starts the one the player picks. RefreshSlots fills the panel, a click
 * presses one slot, and the load button hands its caption to StartLoad, which checks name, file,
 * header and moves in turn before it prepares a start. Each failure goes through Refuse, which
 * logs it and shows a message, and the window stays open. On success m_start holds the request,
 * the board's search is stopped and the level "empty" is asked for; Update keeps m_start running.
 */
#include "game/LoadGameWindow.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <memory>

#include "chess/ChessPosition.h"
#include "chess/Pgn.h"
#include "core/AsciiCase.h"
#include "core/Log.h"
#include "core/PathResolver.h"
#include "game/ArenaTable.h"
#include "game/ChessBoard.h"
#include "game/GameMenu.h"
#include "game/GameMessages.h"
#include "game/Localization.h"
#include "game/MyrrowenEditBox.h"
#include "game/MyrrowenPanel.h"
#include "game/SaveGameWindow.h"
#include "gui/GUIManager.h"
#include "scene/Scene.h"

namespace {

constexpr const char* kLoad = "Load";
constexpr const char* kCancel = "Cancel";
constexpr float kMessageSeconds = 4.0f;
// Characters past this length are dropped, not carried over into a next line.
constexpr size_t kMaxTagLine = 1024;
// Blank lines count as well.
constexpr int kMaxHeaderLines = 256;

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};

// The value without surrounding blanks.
std::string Trimmed(const std::string& text)
{
    const size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string::npos)
        return {};
    return text.substr(begin, text.find_last_not_of(" \t") - begin + 1);
}

// The whole text is one number of that type.
template <class T>
bool WholeNumber(const std::string& text, T& value)
{
    const std::string t = Trimmed(text);
    // std::from_chars takes no leading plus sign, so one is stepped over.
    const char* begin = t.data() + (!t.empty() && t[0] == '+' ? 1 : 0);
    const auto [end, error] = std::from_chars(begin, t.data() + t.size(), value);
    // The number must use up the whole text: "12" passes as an integer, "12x" and "1.5" stop early
    // and fail, and a value too large for the type reports an error.
    return !t.empty() && error == std::errc() && end == t.data() + t.size();
}

// The tags of the file's header: name -> raw value, the names in lower case. False when
// the file cannot be opened.
bool ReadTags(const std::string& path, std::vector<std::pair<std::string, std::string>>& tags)
{
    std::unique_ptr<FILE, FileCloser> f(std::fopen(path.c_str(), "rb"));
    if (!f)
        return false;
    std::string line, name, value;
    bool seenTag = false;
    int lines = 0;
    for (int c = 0; c != EOF && lines < kMaxHeaderLines;) {
        line.clear();
        while ((c = std::fgetc(f.get())) != EOF && c != '\n') {
            // Carriage returns are dropped, so files with either line ending read the same.
            if (c != '\r' && line.size() < kMaxTagLine)
                line += static_cast<char>(c);
        }
        ++lines;
        const std::string text = Trimmed(line);
        // Blank lines before the first tag are skipped; the first one after a tag ends the header,
        // and so does a line that does not begin with "[".
        if (text.empty()) {
            if (seenTag)
                break;
            continue;
        }
        if (text[0] != '[')
            break;
        seenTag = true;
        // A tag line that cannot be parsed is left out, so a required tag lost this way counts as
        // missing in ReadHeader.
        if (chess::ParsePgnTag(text, name, value))
            tags.emplace_back(LowerAscii(name), value);
    }
    return true;
}

// The first tag of that name wins. Names are stored in lower case, so the caller must ask in lower
// case. The pointer goes into tags and holds only while that vector is unchanged.
const std::string* FindTag(const std::vector<std::pair<std::string, std::string>>& tags, const char* name)
{
    for (const auto& [tag, value] : tags) {
        if (tag == name)
            return &value;
    }
    return nullptr;
}

} // namespace

CMyrrowenLoadGame::CMyrrowenLoadGame(qimScene* scene) : CMyrrowenWindow(scene, 0, 0, 300, 350, "LoadGame")
{
    int32_t w = 0, h = 0;
    ViewportSize(scene, w, h);
    SetPosition(w / 2 - 150, h / 2 - 175);
    UseMenuLayout();
    m_panel = BuildSlotWindow(scene, this, "Load Game", "LOADGAMESLOTS", kLoad);
}

CMyrrowenLoadGame::~CMyrrowenLoadGame()
{
    // The panel lets go of the slots before DeleteSlots takes the pool; DeleteControls comes last,
    // when the panel holds no slot any more.
    m_panel->ClearChildren();
    DeleteSlots(m_scene, m_pool);
    m_shown.clear();
    DeleteControls(this);
}

// Takes the values from the position's own reader and uses the raw tags only to prove that all
// five are there and that the numbers are well formed. The header is filled at the very end, so a
// refusal leaves it untouched, and reason then says what was wrong.
bool CMyrrowenLoadGame::ReadHeader(const std::string& path, Header& header, std::string& reason)
{
    char arena[CChessPosition::kArenaNameSize] = {};
    int mode = 0;
    float difficulty = 0.5f, whiteTime = 0.0f, darkTime = 0.0f;
    if (!g_chessPosition.ReadPgnHeader(path.c_str(), arena, &mode, &difficulty, &whiteTime, &darkTime)) {
        reason = "cannot be read";
        return false;
    }
    // The reader takes what it can: a cut or garbled header must not pass for a sound one.
    std::vector<std::pair<std::string, std::string>> tags;
    if (!ReadTags(path, tags)) {
        reason = "cannot be read";
        return false;
    }
    for (const char* name : {"arena", "mode", "difficulty", "whitetime", "darktime"}) {
        const std::string* value = FindTag(tags, name);
        if (!value) {
            reason = std::string("no ") + name + " tag";
            return false;
        }
        bool number = true;
        if (std::string(name) == "mode") {
            int32_t n = 0;
            number = WholeNumber(*value, n);
        } else if (std::string(name) != "arena") {
            float x = 0.0f;
            // A difficulty of "0.7x" ends as "bad difficulty tag". std::from_chars also reads
            // "inf" and "nan", hence the test for a finite value.
            number = WholeNumber(*value, x) && std::isfinite(x);
        }
        if (!number) {
            reason = std::string("bad ") + name + " tag";
            return false;
        }
    }
    if (FindArenaByLevelName(arena) < 0) {
        reason = std::string("unknown arena [") + arena + "]";
        return false;
    }
    if (mode < CMyrrowenBoard::kSinglePlayer || mode > CMyrrowenBoard::kTurnByTurn) {
        reason = "mode " + std::to_string(mode) + " out of range";
        return false;
    }
    for (float clock : {whiteTime, darkTime}) {
        if (!std::isfinite(clock) || clock < 0.0f || clock > kMaxClock) {
            reason = "clock out of range";
            return false;
        }
    }
    header.arena = arena;
    header.mode = mode;
    // A difficulty outside the range is pulled in rather than refused: 1.7 becomes 1.
    header.difficulty = std::isfinite(difficulty) ? std::clamp(difficulty, 0.0f, 1.0f) : 0.5f;
    header.whiteTime = whiteTime;
    header.darkTime = darkTime;
    return true;
}

void CMyrrowenLoadGame::RefreshSlots()
{
    FillSlotPanel(m_scene, m_panel, CMyrrowenSaveGame::ListSavedGames(), kSlotTag, true, m_pool, m_shown);
    LayOutSlotWindow(m_scene, this, m_panel);
}

// The result is false every time, so StartLoad can refuse with one return statement. The player
// sees one general message; the reason goes only to the log.
bool CMyrrowenLoadGame::Refuse(qimScene* scene, const std::string& path, const std::string& reason)
{
    LogMessage(GameLog(scene), "Failed to read %s", path.c_str());
    if (!reason.empty())
        LogMessage(GameLog(scene), "Saved game %s: %s", path.c_str(), reason.c_str());
    ShowGameMessage(scene, "This saved game cannot be loaded", kMessageSeconds);
    return false;
}

bool CMyrrowenLoadGame::StartLoad(qimScene* scene, const std::string& name)
{
    const std::string wanted = std::string(CMyrrowenSaveGame::kFolder) + "\\" + name + ".pgn";
    if (!CMyrrowenSaveGame::IsValidSlotName(name))
        return Refuse(scene, wanted, "not a saved game's name");
    const std::string path = ResolvePathForRead(wanted);
    if (path.empty())
        return Refuse(scene, wanted, "no such file");
    Header header;
    std::string reason;
    if (!ReadHeader(path, header, reason))
        return Refuse(scene, path, reason);
    if (m_start.IsPending())
        return Refuse(scene, path, "a start is already under way");
    // The moves are read once before anything changes: a file cut short or holding a
    // move that cannot be played is refused rather than loaded as a shorter game.
    {
        // The trial replay fills a position of its own, so the running game's rules stay as they
        // are.
        CChessPosition check;
        chess::PgnMovesReport report;
        if (!check.ReadPgnMoves(path.c_str(), nullptr, &report))
            return Refuse(scene, path, "its moves cannot be read");
        // The reader has logged where the moves stop.
        if (report.tooLong)
            return Refuse(scene, path,
                          "it is too long (more than " + std::to_string(chess::kMaxReplayPlies) + " half-moves)");
        if (!report.complete)
            return Refuse(scene, path, "its moves are damaged");
    }

    CGameStart::Request request;
    request.level = header.arena;
    request.mode = header.mode;
    request.skill = CMyrrowenGameMenu::SkillForDifficulty(header.difficulty);
    request.pgnPath = path;
    request.difficulty = header.difficulty;
    request.whiteTime = header.whiteTime;
    request.darkTime = header.darkTime;
    // This is the last step that can refuse; from here on the running game is given up.
    if (!m_start.PrepareStart(scene, request))
        return Refuse(scene, path, "the arena cannot be made");
    // The running game ends here: its search must not touch the rules the replay fills.
    CMyrrowenBoard* board = FindCurrentBoard(scene);
    if (board) {
        board->StopAiSearch();
        board->DumpBoardToLog(scene);
    }
    LogMessage(GameLog(scene), "PGN header loaded - arena: %s mode: %d diff: %f", header.arena.c_str(),
               header.mode, static_cast<double>(header.difficulty));
    m_header = header;
    m_path = path;
    Close(scene);
    if (scene)
        scene->RequestLevelSwitch("empty");
    return true;
}

void CMyrrowenLoadGame::Update(qimScene* scene)
{
    CMyrrowenWindow::Update(scene);
    m_start.Update(scene);
}

bool CMyrrowenLoadGame::OnCommand(qimScene* scene, const GUIEvent& event)
{
    auto* slot = dynamic_cast<CMyrrowenEditBox*>(event.sender);
    // The command text alone is not enough: the sender must also be among the shown slots, which
    // leaves out pooled ones not in use.
    const bool isSlot = slot && event.command && std::string(event.command) == kSlotTag &&
                        std::find(m_shown.begin(), m_shown.end(), slot) != m_shown.end();
    if (IsCommand(event, kCancel)) {
        // When no window of that name is found, this one just closes.
        if (GUIElement* back = FindOwnTopWindow(scene, m_returnWindow.c_str())) {
            back->Open(scene);
            scene->GetGUIManager()->BringWindowToFront(back);
        }
        Close(scene);
    } else if (IsCommand(event, kLoad) && m_visible) {
        auto chosen = std::find_if(m_shown.begin(), m_shown.end(), [](CMyrrowenEditBox* s) { return s->IsPressed(); });
        // A refused game leaves the window open for another choice.
        if (chosen != m_shown.end() && StartLoad(scene, (*chosen)->GetCaption()) && scene)
            scene->Resume();
    } else if (isSlot && event.code == 1 && m_visible) {
        // Pressing one slot releases the rest, so the search for a pressed slot above finds the
        // one clicked last.
        for (CMyrrowenEditBox* other : m_shown)
            other->SetPressed(other == slot);
    }
    return CMyrrowenWindow::OnCommand(scene, event);
}
