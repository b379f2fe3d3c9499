/*
 * Runs the start of a game as a small state machine driven by Update. PrepareStart stores the
 * request and makes an empty level; m_pendingLevel stays set while SwitchToLevel waits for that
 * level, and is cleared when the switch is requested, which raises m_levelStarted for the next
 * frame. SetUpBoards then finds the boards the level made and sends them through SetUpNewGame or
 * SetUpLoadedGame, chosen by whether the request names a PGN file. A level that is not ready, a
 * board that cannot play or an unreadable save leads back to the main menu. Windows are looked up
 * by name and skipped when missing.
 */
#include "game/GameStart.h"

#include <algorithm>
#include <cmath>

#include "chess/ChessPosition.h"
#include "core/Log.h"
#include "core/PathResolver.h"
#include "game/BoardWindowLink.h"
#include "game/ChessBoard.h"
#include "game/ErrorMessageWindow.h"
#include "game/GameApplication.h"
#include "game/GameApplicationLink.h"
#include "game/GameMenu.h"
#include "game/GameMessages.h"
#include "game/Localization.h"
#include "game/NetworkWindowLinks.h"
#include "game/SaveGameWindow.h"
#include "gui/GUIElement.h"
#include "scene/LoadedLevel.h"
#include "scene/ObjectRegistry.h"
#include "scene/Scene.h"
#include "script/ScriptHost.h"

namespace {

void OpenWindow(qimScene* scene, const char* name, bool open)
{
    if (GUIElement* window = FindGameWindow(scene, name)) {
        if (open)
            window->Open(scene);
        else
            window->Close(scene);
    }
}

// A saved time or difficulty as the windows take it: finite and within range.
float Bounded(float value, float low, float high, float fallback)
{
    // isfinite comes first because std::clamp would let a NaN through. For the range 0 to 1 and
    // fallback 0.5, 1.7 becomes 1, while NaN and infinity become 0.5.
    return std::isfinite(value) ? std::clamp(value, low, high) : fallback;
}

void ClearChat(qimScene* scene)
{
    if (auto* chat = dynamic_cast<CNetworkChatLink*>(FindOwnTopWindow(scene, "Chat")))
        chat->ClearHistory();
}

} // namespace

bool CGameStart::PrepareStart(qimScene* scene, const Request& request)
{
    // m_levelStarted covers the time between the switch and the board set-up, when IsPending is
    // already false; a new request accepted then would replace the one SetUpBoards is about to
    // read.
    if (!scene || IsPending() || m_levelStarted || request.level.empty())
        return false;
    const bool loaded = !request.pgnPath.empty();
    if (!loaded)
        OpenWindow(scene, "NewGame", false);
    if (!scene->LoadEmptyLevel(request.level.c_str()))
        return false;
    // A saved game leaves the running game at once; its arena starts afresh.
    if (loaded)
        scene->RequestLevelSwitch("empty");
    m_request = request;
    m_pendingLevel = request.level;
    m_levelStarted = false;
    m_complete = false;
    m_gaveUp = false;
    m_boardFailure.clear();
    // Counted now so that SetUpBoards can ask for errors raised after this point and not blame
    // this arena for an older script's failure.
    m_scriptErrors = scene ? scene->GetScriptHost()->GetChunkErrorCount() : 0;
    m_waited = 0.0f;
    m_boards.clear();
    if (CMyrrowenApplication* application = GetGameApplication(scene)) {
        application->SetFaderOpaque();
        application->StartFadeOut();
    }
    OpenWindow(scene, "LoadingBanner", true);
    m_startDelay = loaded ? kLoadDelay : kStartDelay;
    return true;
}

void CGameStart::Update(qimScene* scene)
{
    if (!scene)
        return;
    const float dt = scene->GetFrameTime();
    if (IsPending()) {
        m_waited += dt;
        // State 3 ends the wait at once, without using up the 30 seconds.
        if (m_waited >= kLevelWaitLimit || scene->GetLevelState(m_pendingLevel.c_str()) == 3) {
            GiveUp(scene);
            return;
        }
    }
    // Frames of 0.25 seconds take the 0.5 second delay to 0.25 and then to 0, which passes. The
    // counter keeps falling afterwards, so later frames pass too.
    m_startDelay -= dt;
    if (m_startDelay > 0.0f)
        return;
    // Tested before SwitchToLevel below, which sets the flag: the boards are thus set up one
    // Update later, when the requested switch has had its chance to run the level's scripts.
    if (m_levelStarted) {
        SetUpBoards(scene);
        m_levelStarted = false;
        // Says that the set-up has run, not that it succeeded: it is set even when FailBoard was
        // called.
        m_complete = true;
    }
    if (IsPending())
        SwitchToLevel(scene);
}

void CGameStart::GiveUp(qimScene* scene)
{
    LogMessage(GameLog(scene), "Level [%s] was not ready after %.1f seconds: start abandoned", m_pendingLevel.c_str(),
               static_cast<double>(m_waited));
    // Clearing the name ends IsPending and lets PrepareStart accept another request; the log line
    // above still needs it.
    m_pendingLevel.clear();
    m_gaveUp = true;
    OpenWindow(scene, "LoadingBanner", false);
    if (CMyrrowenApplication* application = GetGameApplication(scene)) {
        application->ReturnToMainMenu(scene);
    } else {
        OpenWindow(scene, "LOGO", true);
        OpenWindow(scene, "MainMenu", true);
    }
}

void CGameStart::SwitchToLevel(qimScene* scene)
{
    CMyrrowenApplication* application = GetGameApplication(scene);
    const bool loaded = IsLoadedGame();
    // In another state the method returns with m_pendingLevel untouched, so the next Update tries
    // again until the time limit.
    if (scene->GetLevelState(m_pendingLevel.c_str()) != 1)
        return;
    // A new game switches behind a black screen only (a saved game does not wait for
    // it); without the application there is no fader to wait for.
    if (!loaded && application && !application->IsFaderOpaque())
        return;
    if (loaded)
        LogMessage(GameLog(scene), "Starting loaded game");
    else
        LogMessage(GameLog(scene), "%s", Localize("Starting level").c_str());
    scene->RequestLevelSwitch(m_pendingLevel.c_str());
    m_levelStarted = true;
    m_pendingLevel.clear();
    OpenWindow(scene, "LOGO", false);
    scene->Resume();
    if (application)
        application->ResetMenuCamera(!loaded && m_request.mode == CMyrrowenBoard::kNetwork && m_request.joiningPeer);
    if (auto* menu = dynamic_cast<CMyrrowenGameMenu*>(FindGameWindow(scene, "GameMenu"))) {
        OpenWindow(scene, "ChessBoard", menu->IsBoardShown());
        OpenWindow(scene, "Captured", menu->IsCapturedShown());
        OpenWindow(scene, "Game Status", menu->IsGameStatusShown());
        menu->SetDifficulty(Bounded(m_request.difficulty, 0.0f, 1.0f, 0.5f));
    }
    if (application)
        application->StartFadeIn();
    OpenWindow(scene, "LoadingBanner", false);
    ClearChat(scene);
}

void CGameStart::SetUpBoards(qimScene* scene)
{
    m_boards.clear();
    // A countdown still running from an earlier game would end this one.
    SetGameOverCountdown(scene, 0.0f);
    CLoadedLevel* level = scene->GetCurrentLevel();
    if (!level)
        return;
    // A board object's handlers may insert objects: walk the boards found first.
    std::vector<uint32_t> found;
    for (int32_t i = 0; i < level->GetObjectCount(); ++i) {
        CSceneObject* object = level->GetObject(i);
        if (object && object->GetClassId() == kClassChessBoard)
            found.push_back(ObjectToHandle(object));
    }
    for (uint32_t handle : found) {
        // Resolved at its own turn: a handler run for an earlier board may have removed this one,
        // and the handle then gives no board.
        auto* board = dynamic_cast<CMyrrowenBoard*>(ObjectFromHandle(handle));
        if (!board)
            continue;
        // The worker must not search while the rules are reset or replayed.
        board->StopAiSearch();
        std::string reason;
        if (!board->CheckFigures(scene, reason)) {
            FailBoard(scene, reason);
            return;
        }
        if (IsLoadedGame())
            SetUpLoadedGame(scene, board);
        else
            SetUpNewGame(scene, board);
        ClearChat(scene);
        m_boards.push_back(handle);
        if (m_boardReady)
            m_boardReady(scene, board);
    }
    if (!m_boards.empty() || !m_boardFailure.empty())
        return;
    LogMessage(GameLog(scene), "No chess board in level [%s]", m_request.level.c_str());
    // The arena's scripts failed (an error, a loop stopped by the time budget): said in
    // the error window rather than a silent arena without a game.
    const std::string error = scene->GetScriptHost()->GetChunkErrorAfter(m_scriptErrors);
    if (!error.empty())
        FailBoard(scene, "the arena's script failed: " + error);
}

void CGameStart::FailBoard(qimScene* scene, const std::string& reason)
{
    m_boardFailure = reason;
    LogMessage(GameLog(scene), "Game: %s; the game cannot start", reason.c_str());
    if (CMyrrowenApplication* application = GetGameApplication(scene))
        application->ReturnToMainMenu(scene);
    ShowErrorWindow(scene, Localize("The game cannot start:") + " " + reason);
}

void CGameStart::SetUpNewGame(qimScene* scene, CMyrrowenBoard* board)
{
    // A negative skill leaves the engine as it is; 0 is a real value, the strongest.
    if (m_request.skill >= 0)
        g_chessPosition.SetEngineSkill(m_request.skill);
    board->ResetFigures();
    board->SetGameMode(m_request.mode);
    board->SetWhiteToMove(!m_request.darkStarts);
    board->RelinkBoardWindow();
    if (CBoardWindowLink* status = FindBoardWindow(scene, "Game Status")) {
        status->LinkBoard(board);
        status->SetClocks(0.0f, 0.0f);
        status->RefreshMoveList();
    }
}

void CGameStart::SetUpLoadedGame(qimScene* scene, CMyrrowenBoard* board)
{
    const float difficulty = Bounded(m_request.difficulty, 0.0f, 1.0f, 0.5f);
    // The default 0.5 gives trunc(9 - 4.5) = 4, the same as the default skill of a new game's
    // request.
    g_chessPosition.SetEngineSkill(CMyrrowenGameMenu::SkillForDifficulty(difficulty));
    board->ResetFigures();
    const std::string resolved = ResolvePathForRead(m_request.pgnPath);
    const std::string& path = resolved.empty() ? m_request.pgnPath : resolved;
    int darkToMove = 0;
    const bool read = g_chessPosition.ReadPgnMoves(path.c_str(), &darkToMove);
    if (!read) {
        // The file was checked when it was chosen; gone or spoilt since, nothing starts:
        // back to the main menu with the load window's message.
        LogMessage(GameLog(scene), "Failed to read %s", m_request.pgnPath.c_str());
        ShowGameMessage(scene, "This saved game cannot be loaded", 5.0f);
        if (CMyrrowenApplication* application = GetGameApplication(scene))
            application->ReturnToMainMenu(scene);
        return;
    }
    // The replay ran in g_chessPosition; this brings the figures to the squares it ended with.
    board->PlaceFiguresFromPosition(scene);
    board->SetGameMode(m_request.mode);
    const bool whiteToMove = g_chessPosition.SideToMove() == 0;
    board->SetWhiteToMove(whiteToMove);
    // The computer plays dark in single player. A save with dark to move has no player's move to
    // set off the search, so it is started here, after the board for the callback has been set.
    if (m_request.mode == CMyrrowenBoard::kSinglePlayer && !whiteToMove) {
        SetAiMoveDoneBoard(board);
        board->RequestAiMove(1, &OnAiMoveDone);
    }
    board->RelinkBoardWindow();
    if (CBoardWindowLink* status = FindBoardWindow(scene, "Game Status")) {
        status->LinkBoard(board);
        status->RefreshMoveList();
        // The cap of 1.0e7 seconds is about 115 days; a saved time that is not finite starts at 0.
        status->SetClocks(Bounded(m_request.whiteTime, 0.0f, 1.0e7f, 0.0f),
                          Bounded(m_request.darkTime, 0.0f, 1.0e7f, 0.0f));
    }
}
