/*
 * Runs a chess game from a set of options without the menus. Begin checks the options and prepares
 * the start, OnBoardReady takes the board, and Update then drives the states once a frame from
 * Starting through ListedMoves and Playing to Finished or Failed. Between steps Watch logs the
 * moves that the shared g_chessPosition has gained and holds the game back through m_restPending
 * until the figures have come to rest. The Lua function StartGame reaches the same Begin through
 * InstallQuickStart.
 */
#include "game/QuickStart.h"

#include <lauxlib.h>
#include <lua.h>

#include <algorithm>
#include <cmath>
#include <iterator>

#include "chess/ChessPosition.h"
#include "chess/Notation.h"
#include "chess/Search.h"
#include "core/Log.h"
#include "core/SettingParsers.h"
#include "game/ArenaTable.h"
#include "game/BoardWindowLink.h"
#include "game/ChessBoard.h"
#include "game/ChessFigure.h"
#include "game/Fader.h"
#include "game/GameApplication.h"
#include "game/GameApplicationLink.h"
#include "game/GameMessages.h"
#include "game/SquareNames.h"
#include "gui/GUIManager.h"
#include "platform/input/Quit.h"
#include "scene/ObjectRegistry.h"
#include "scene/Scene.h"
#include "script/ScriptInterface.h"

namespace {

const char* SideName(bool computer)
{
    return computer ? "computer" : "human";
}

// Lower case only: "e2" passes, "E2" and "i1" fail. The size is tested first, which keeps both
// indexes in range.
bool IsSquareName(std::string_view text)
{
    return text.size() == 2 && text[0] >= 'a' && text[0] <= 'h' && text[1] >= '1' && text[1] <= '8';
}

} // namespace

int32_t GameModeForSides(bool whiteComputer, bool darkComputer)
{
    // White computer against dark human is the one pairing without a mode. CheckQuickStartOptions
    // turns the -1 into an error before Begin uses the mode.
    if (whiteComputer)
        return darkComputer ? CMyrrowenBoard::kAutomatic : -1;
    return darkComputer ? CMyrrowenBoard::kSinglePlayer : CMyrrowenBoard::kTurnByTurn;
}

bool IsLongAlgebraicMove(std::string_view text)
{
    // The length test has to come first: substr(2, 2) throws for a text shorter than two
    // characters, and text[4] exists only at length five.
    if (text.size() != 4 && text.size() != 5)
        return false;
    if (!IsSquareName(text.substr(0, 2)) || !IsSquareName(text.substr(2, 2)))
        return false;
    // Only the form is judged. "e2e5" passes here and is left to ExecuteMove, while "e7e8k" and
    // "e7e8Q" fail on their last letter.
    return text.size() == 4 || std::string_view("qrbn").find(text[4]) != std::string_view::npos;
}

bool SplitMoveList(std::string_view text, std::vector<std::string>& moves, std::string& error)
{
    // Commas and tabs separate words as blanks do, so "e2e4, e7e5" gives two moves and an empty
    // text gives none, with true. On failure the moves before the bad word stay in the list: "e2e4
    // e9" returns false with one move in it.
    moves.clear();
    std::size_t at = 0;
    while (at < text.size()) {
        if (text[at] == ' ' || text[at] == '\t' || text[at] == ',') {
            ++at;
            continue;
        }
        std::size_t end = at;
        while (end < text.size() && text[end] != ' ' && text[end] != '\t' && text[end] != ',')
            ++end;
        const std::string_view word = text.substr(at, end - at);
        if (!IsLongAlgebraicMove(word)) {
            error = "\"" + std::string(word.substr(0, 40)) +
                    "\" is not a move in long algebraic notation (from-square, to-square, an optional q, r, b or n)";
            return false;
        }
        moves.emplace_back(word);
        at = end;
    }
    return true;
}

bool CheckQuickStartOptions(const QuickStartOptions& options, std::string& error)
{
    if (FindArenaByLevelName(options.arena) < 0) {
        error = "unknown arena \"" + options.arena.substr(0, 40) + "\"; the arenas are";
        for (int32_t i = 0; i < kArenaCount; ++i)
            error += std::string(i == 0 ? " " : ", ") + GetArena(i)->levelName;
        return false;
    }
    if (GameModeForSides(options.whiteComputer, options.darkComputer) < 0) {
        error = "the computer plays dark, or both sides: white computer against dark human is no game mode";
        return false;
    }
    if (options.skill < 0 || options.skill > 9) {
        error = "the skill lies in 0..9";
        return false;
    }
    // The options are a plain struct that can be filled without SplitMoveList, so the form of each
    // move is tested here as well. PlayListedMove relies on it when it takes the first two
    // characters as a square.
    for (const std::string& move : options.moves) {
        if (!IsLongAlgebraicMove(move)) {
            error = "\"" + move.substr(0, 40) + "\" is not a move in long algebraic notation";
            return false;
        }
    }
    if (options.maxMoves < 0) {
        error = "the move limit cannot be negative";
        return false;
    }
    return true;
}

float SettingTimeScale(const std::string& setting)
{
    const float scale = ParseFloat(setting, 1.0f);
    // A value out of range becomes 1 and is not clamped: 200 gives 1, not 100. NaN fails both
    // comparisons and gives 1 too. The result is at least 0.01, so OnBoardReady can divide by it.
    return scale >= 0.01f && scale <= 100.0f ? scale : 1.0f;
}

CQuickStart::CQuickStart()
{
    SetName(kName);
    // The callback holds this, so the object must stay at its address for as long as m_start can
    // call it.
    m_start.SetBoardReady([this](qimScene* scene, CMyrrowenBoard* board) { OnBoardReady(scene, board); });
}

CMyrrowenBoard* CQuickStart::GetBoard() const
{
    // The board is kept as a handle and looked up on each call. Null, when the lookup yields no
    // board, is how Update notices that the board has gone.
    return dynamic_cast<CMyrrowenBoard*>(ObjectFromHandle(m_board));
}

bool CQuickStart::Begin(qimScene* scene, const QuickStartOptions& options, std::string& error)
{
    if (!scene) {
        error = "no scene";
        return false;
    }
    if (!CheckQuickStartOptions(options, error))
        return false;
    // Only a start still under way blocks another one. During ListedMoves or Playing a new Begin
    // goes through and resets the progress of the game before.
    if (m_start.IsPending() || m_state == State::Starting) {
        error = "another game is starting";
        return false;
    }
    CGameStart::Request request;
    request.level = options.arena;
    m_finalMode = GameModeForSides(options.whiteComputer, options.darkComputer);
    // The listed moves are played as between two players; the sides take over after.
    request.mode = options.moves.empty() ? m_finalMode : CMyrrowenBoard::kTurnByTurn;
    // For the difficulty below, skill 0 gives 8.5 / 9, about 0.94, and skill 4 gives 0.5. Skill 9
    // gives about -0.06, which the clamp raises to 0.
    request.skill = options.skill;
    // The game menu's slider, placed mid-way in the skill's band.
    request.difficulty = std::clamp((8.5f - static_cast<float>(options.skill)) / 9.0f, 0.0f, 1.0f);
    if (!m_start.PrepareStart(scene, request)) {
        error = "the arena \"" + options.arena + "\" cannot be made";
        return false;
    }
    // Straight into the game: the menus stay closed.
    if (GUIElement* menu = FindGameWindow(scene, "MainMenu"))
        menu->Close(scene);
    m_options = options;
    // OnBoardReady accepts a board only while the state is Starting and m_board is 0, so both are
    // set here, before Update first drives m_start for this game.
    m_state = State::Starting;
    m_failure.clear();
    m_board = 0;
    m_nextMove = 0;
    m_logged = 0;
    m_animated = 0;
    m_restPending = 0;
    m_sawMotion = false;
    m_motionFrames = 0;
    m_stillFrames = 0;
    m_living.clear();
    m_quietFrame = false;
    LogMessage(GameLog(scene), "Quick start: arena %s, white %s, dark %s, skill %d, %zu listed moves",
               options.arena.c_str(), SideName(options.whiteComputer), SideName(options.darkComputer), options.skill,
               options.moves.size());
    return true;
}

void CQuickStart::OnBoardReady(qimScene* scene, CMyrrowenBoard* board)
{
    // One board plays: the first the level holds.
    if (m_state != State::Starting || m_board != 0)
        return;
    m_board = ObjectToHandle(board);
    const float scale = SettingTimeScale(scene->GetProperty("TimeScale"));
    // Thinking time shrinks as the scene runs faster: 2000 ms at scale 1 and 500 ms at scale 4. At
    // scale 100 the 20 ms that result are raised to the floor of 50.
    const auto thinking = static_cast<int32_t>(static_cast<float>(kThinkingMs) / scale);
    g_chessPosition.Engine().Settings().timeLimitMs = std::max(thinking, 50);
    // The baseline for the first move: Watch finds the killed figures by comparing this list with
    // the one taken once the move is at rest.
    m_living = LivingFigures(board);
    m_state = State::ListedMoves;
}

void CQuickStart::Update(qimScene* scene)
{
    GUIElement::Update(scene);
    if (!scene)
        return;
    // This branch returns even when the board has just become ready, so the first listed move is
    // left to a later frame. A start that completes without having handed over a board counts as a
    // failure, or the state would stay at Starting.
    if (m_state == State::Starting) {
        m_start.Update(scene);
        if (m_start.HasGivenUp())
            Fail(scene, "the arena \"" + m_options.arena + "\" never became ready");
        else if (m_start.IsComplete() && !m_start.GetBoardFailure().empty())
            Fail(scene, "the game in the arena \"" + m_options.arena + "\" cannot start: " +
                            m_start.GetBoardFailure());
        else if (m_start.IsComplete() && m_board == 0)
            Fail(scene, "the arena \"" + m_options.arena + "\" has no chess board");
        return;
    }
    if (m_state != State::ListedMoves && m_state != State::Playing)
        return;

    CMyrrowenBoard* board = GetBoard();
    // The level can change between frames. A board that is gone, or whose level is no longer the
    // current one, ends the game as finished, not as failed.
    if (!board || !board->GetLevel() || board->GetLevel() != scene->GetCurrentLevel()) {
        Finish(scene, "the game was left");
        return;
    }
    Watch(scene, board);
    // Watch may have finished the game just now, so the state is tested again before another move
    // is made.
    if (m_state != State::ListedMoves && m_state != State::Playing)
        return;
    // Nothing happens while a figure still walks or fights, or the computer thinks.
    if (!board->AreFiguresIdle() || m_restPending != 0)
        return;
    // Tested only once the figures are at rest, so the last move is shown to its end. Each side's
    // move counts as one: a limit of 2 stops after one move by white and one by dark. The last
    // argument ends the program even without exitAtEnd.
    if (m_options.maxMoves > 0 && m_logged >= m_options.maxMoves) {
        Finish(scene, "the move limit was reached", true);
        return;
    }
    if (m_state == State::ListedMoves) {
        // The first move waits until the arena has faded in.
        CMyrrowenApplication* application = GetGameApplication(scene);
        if (m_nextMove == 0 && application && application->GetFader() && application->GetFader()->GetAlpha() > 0.0f)
            return;
        // An empty list also arrives with m_nextMove at 0, so handing over waits for the fade just
        // as a first move does.
        if (m_nextMove < m_options.moves.size())
            PlayListedMove(scene, board);
        else
            HandOver(scene, board);
        return;
    }
    // Two players: the moves have run out; one frame more lets the board announce the
    // turn and test for the end.
    if (m_finalMode == CMyrrowenBoard::kTurnByTurn && m_options.exitAtEnd) {
        // The first pass through here sets the flag and the next one finishes, unless Watch has
        // seen the end of the game before that.
        if (m_quietFrame)
            Finish(scene, "the listed moves were played");
        m_quietFrame = true;
    }
}

// Plays one entry of the list. LogNewMoves then makes the move pending at once, so that Update
// holds the next entry back until these figures are at rest.
void CQuickStart::PlayListedMove(qimScene* scene, CMyrrowenBoard* board)
{
    const std::string& text = m_options.moves[m_nextMove];
    const int number = static_cast<int>(m_nextMove) + 1;
    // Advanced before the move is tried. A refusal leads to Fail, which leaves the ListedMoves
    // state, so no entry after a refused one is played.
    ++m_nextMove;
    // As a peer's move: the figure on the from-square moves, without asking for the
    // promotion piece, and the side to move changes when the move was made.
    CMyrrowenFigure* figure = board->FindFigureAtSquareName(text.substr(0, 2));
    bool played = false;
    if (figure) {
        // Switched off around ExecuteMove alone and back on whatever its result, so that a player
        // who takes over later can be asked again.
        board->SetPromotionChoiceAllowed(false);
        played = board->ExecuteMove(figure, text, true);
        if (played)
            board->SetWhiteToMove(!board->IsWhiteToMove());
        board->SetPromotionChoiceAllowed(true);
    }
    if (CBoardWindowLink* window = FindBoardWindow(scene, "ChessBoard"))
        window->RebuildFigureIcons();
    if (!figure)
        Fail(scene, "listed move " + std::to_string(number) + " (" + text + ") refused: no figure on " +
                        text.substr(0, 2));
    else if (!played)
        Fail(scene, "listed move " + std::to_string(number) + " (" + text + ") refused: not a legal move");
    else
        LogNewMoves(scene);
}

void CQuickStart::HandOver(qimScene* scene, CMyrrowenBoard* board)
{
    // Set before the test for an ended game, otherwise Update would call HandOver again on later
    // frames.
    m_state = State::Playing;
    // A game the listed moves have ended stays with its end.
    if (g_chessPosition.GetGameResult() != 2)
        return;
    // With listed moves the board was started in kTurnByTurn and changes to the mode asked for
    // only now. Without them the start was already requested in m_finalMode.
    if (board->GetGameMode() != m_finalMode)
        board->SetGameMode(m_finalMode);
    // This happens after an odd number of listed moves, such as e2e4 alone. The board is
    // registered before the search is requested, so that it is known by the time OnAiMoveDone is
    // called.
    if (m_finalMode == CMyrrowenBoard::kSinglePlayer && !board->IsWhiteToMove()) {
        // Dark to move against the player: the computer answers at once.
        SetAiMoveDoneBoard(board);
        board->RequestAiMove(1, &OnAiMoveDone);
    }
    if (!m_options.moves.empty())
        LogMessage(GameLog(scene), "Quick start: the listed moves are played; white %s, dark %s",
                   SideName(m_options.whiteComputer), SideName(m_options.darkComputer));
}

// Collects handles, not pointers, because m_living is kept from one move to the next and a figure
// may be deleted in between.
std::vector<uint32_t> CQuickStart::LivingFigures(CMyrrowenBoard* board) const
{
    std::vector<uint32_t> living;
    for (int32_t side = 0; side < 2; ++side) {
        for (CMyrrowenFigure* figure : board->GetFigureSet(side).all) {
            if (figure->IsRenderable() && figure->GetMode() != CMyrrowenFigure::kKilled)
                living.push_back(ObjectToHandle(figure));
        }
    }
    return living;
}

void CQuickStart::LogNewMoves(qimScene* scene)
{
    CMyrrowenBoard* board = GetBoard();
    // The worker owns the rules while it searches.
    if (!board || board->IsAiBusy())
        return;
    const auto& history = g_chessPosition.History();
    while (m_logged < static_cast<int32_t>(history.Count())) {
        // m_logged is both the number of moves logged and the index of the next entry. At 2, with
        // three entries in the history, entry 2 is read and logged as move 3.
        const HistoryEntry& entry = history[static_cast<uint32_t>(m_logged)];
        char text[8] = {};
        chess::MoveToLongAlgebraic(entry.move, text);
        ++m_logged;
        // m_restPending holds a single move, so one still open when another entry turns up is
        // written off before its place is taken.
        if (m_restPending != 0)
            LogMessage(GameLog(scene), "Move %d: no figure moved", m_restPending);
        LogMessage(GameLog(scene), "Move %d: %s (%s)", m_logged, text, entry.text);
        m_restPending = m_logged;
        m_sawMotion = false;
        m_motionFrames = 0;
        m_stillFrames = 0;
    }
}

void CQuickStart::Watch(qimScene* scene, CMyrrowenBoard* board)
{
    // Comes first, so that a move made since the last frame is already pending when the figures
    // are looked at below.
    LogNewMoves(scene);

    bool moving = false;
    for (int32_t side = 0; side < 2 && !moving; ++side) {
        for (CMyrrowenFigure* figure : board->GetFigureSet(side).all) {
            // Any mode but kIdle counts as motion, so a killed figure keeps the move open for as
            // long as it is renderable.
            if (figure->IsRenderable() && figure->GetMode() != CMyrrowenFigure::kIdle) {
                moving = true;
                break;
            }
        }
    }
    if (m_restPending != 0 && moving) {
        m_sawMotion = true;
        ++m_motionFrames;
    }
    // A move whose figures never stir (a figure without its script) is let go after a
    // while, so that the game goes on.
    // At rest means the figures themselves: the computer may already think about its answer.
    const bool still = !moving && !scene->IsPaused();
    // The counter stands last in the condition and grows only when the tests before it hold. With
    // kStillFrames at 30, the 31st still frame lets the move go.
    if (m_restPending != 0 && !m_sawMotion && still && ++m_stillFrames > kStillFrames) {
        LogMessage(GameLog(scene), "Move %d: no figure moved", m_restPending);
        m_restPending = 0;
    }
    if (m_restPending != 0 && m_sawMotion && still) {
        ++m_animated;
        LogMessage(GameLog(scene), "Move %d: figures at rest after %d frames", m_restPending, m_motionFrames);
        const std::vector<uint32_t> living = LivingFigures(board);
        for (uint32_t handle : m_living) {
            // Alive at the last rest but not now means killed by this move. The object itself may
            // be gone already, hence the fallback for its name.
            if (std::find(living.begin(), living.end(), handle) == living.end()) {
                CSceneObject* figure = ObjectFromHandle(handle);
                LogMessage(GameLog(scene), "Move %d: %s killed", m_restPending,
                           figure ? figure->GetName().c_str() : "a figure");
            }
        }
        // Replaced only here. After a move let go without motion the older list stands, so a
        // figure lost in that move is reported with the next one that comes to rest.
        m_living = living;
        int32_t pieces = 0;
        for (int32_t rank = 0; rank < 8; ++rank)
            for (int32_t file = 0; file < 8; ++file)
                pieces += g_chessPosition.GetPieceType(file, rank) != 0 ? 1 : 0;
        // Compares the scene with the rules: with 31 pieces left, 31 figures should stand. A
        // difference is only logged, and the game goes on.
        if (pieces != static_cast<int32_t>(living.size()))
            LogMessage(GameLog(scene), "Move %d: %zu figures stand for %d pieces", m_restPending, living.size(),
                       pieces);
        m_restPending = 0;
    }

    // The end of the game: the board has started the countdown back to the menu.
    CMyrrowenApplication* application = GetGameApplication(scene);
    // Tested even while a move is pending, so the end is noticed before the last figures have come
    // to rest. Finish gets no reason because the line has just been logged.
    if (application && application->GetGameOverCountdown() > 0.0f) {
        LogMessage(GameLog(scene), "Game over after %d moves: the end of the game has begun", m_logged);
        Finish(scene, nullptr);
    }
}

void CQuickStart::Finish(qimScene* scene, const char* why, bool exit)
{
    // From here on Update does no more than its base class until Begin is called again, even if
    // the program keeps running.
    m_state = State::Finished;
    if (why)
        LogMessage(GameLog(scene), "Quick start: %s after %d moves", why, m_logged);
    if (m_options.exitAtEnd || exit)
        platform::PostQuitMessage(0);
}

void CQuickStart::Fail(qimScene* scene, const std::string& reason)
{
    m_state = State::Failed;
    // Kept for GetFailure until the next successful Begin clears it.
    m_failure = reason;
    LogMessage(GameLog(scene), "Quick start: %s", reason.c_str());
    if (m_options.exitOnFailure)
        platform::PostQuitMessage(kFailureExitCode);
}

namespace {

bool ParseSide(const std::string& word, bool& computer)
{
    if (word == "human") {
        computer = false;
        return true;
    }
    if (word == "computer") {
        computer = true;
        return true;
    }
    return false;
}

int LuaStartGame(lua_State* L)
{
    qimScene* scene = ScriptScene();
    if (!scene)
        return 0;
    QuickStartOptions options;
    options.arena = luaL_checkstring(L, 1);
    std::string error;
    // Sides left out default to a human as white and the computer as dark. The && stops at the
    // first bad word, and one message serves for both sides.
    bool ok = ParseSide(ArgString(L, 2, "human"), options.whiteComputer) &&
              ParseSide(ArgString(L, 3, "computer"), options.darkComputer);
    if (!ok)
        error = "a side is \"human\" or \"computer\"";
    options.skill = ArgInt(L, 4, options.skill);
    if (ok)
        ok = SplitMoveList(ArgString(L, 5, ""), options.moves, error);
    CQuickStart* start = InstallQuickStart(scene);
    if (ok && start)
        ok = start->Begin(scene, options, error);
    if (!ok)
        LogMessage(GameLog(scene), "StartGame: %s", error.c_str());
    // The script gets true or false, with the reason for a refusal in the log. Without a scene the
    // function returns no value at all.
    PushFlag(L, ok);
    return 1;
}

// The table has no closing null entry; its length is passed through std::size instead.
const luaL_Reg kQuickStartFunctions[] = {
    {"StartGame", &LuaStartGame},
};

} // namespace

CQuickStart* InstallQuickStart(qimScene* scene)
{
    if (!scene)
        return nullptr;
    GUIManager* gui = scene->GetGUIManager();
    auto* start = dynamic_cast<CQuickStart*>(gui->FindWindowByName(CQuickStart::kName));
    // The Lua function is registered in the same branch that creates the element, so later calls
    // return the existing one without registering again.
    if (!start) {
        start = new CQuickStart();
        gui->AddWindow(start);
        RegisterLuaFunctions(scene->GetScriptHost()->GetState(), kQuickStartFunctions,
                             std::size(kQuickStartFunctions));
    }
    return start;
}
