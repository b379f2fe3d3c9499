#include "game/GameStart.h"

#include "chess/ChessPosition.h"
#include "core/Log.h"
#include "game/BoardWindowLink.h"
#include "game/ChessBoard.h"
#include "game/GameApplication.h"
#include "game/GameApplicationLink.h"
#include "game/GameMessages.h"
#include "game/Localization.h"
#include "gui/GUIElement.h"
#include "scene/LoadedLevel.h"
#include "scene/ObjectRegistry.h"
#include "scene/Scene.h"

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

} // namespace

bool CGameStart::PrepareStart(qimScene* scene, const Request& request)
{
    if (!scene || IsPending() || request.level.empty())
        return false;
    OpenWindow(scene, "NewGame", false);
    if (!scene->LoadEmptyLevel(request.level.c_str()))
        return false;
    m_request = request;
    m_pendingLevel = request.level;
    m_levelStarted = false;
    m_complete = false;
    m_boards.clear();
    if (CMyrrowenApplication* application = GetGameApplication(scene)) {
        application->SetFaderOpaque();
        application->StartFadeOut();
    }
    OpenWindow(scene, "LoadingBanner", true);
    m_startDelay = kStartDelay;
    return true;
}

void CGameStart::Update(qimScene* scene)
{
    if (!scene)
        return;
    m_startDelay -= scene->GetFrameTime();
    if (m_startDelay > 0.0f)
        return;
    if (m_levelStarted) {
        SetUpBoards(scene);
        m_levelStarted = false;
        m_complete = true;
    }
    if (IsPending())
        SwitchToLevel(scene);
}

void CGameStart::SwitchToLevel(qimScene* scene)
{
    CMyrrowenApplication* application = GetGameApplication(scene);
    // Behind a black screen only; without the application there is no fader to wait for.
    if (scene->GetLevelState(m_pendingLevel.c_str()) != 1 || (application && !application->IsFaderOpaque()))
        return;
    LogMessage(GameLog(scene), "%s", Localize("Starting level").c_str());
    scene->RequestLevelSwitch(m_pendingLevel.c_str());
    m_levelStarted = true;
    m_pendingLevel.clear();
    OpenWindow(scene, "LOGO", false);
    scene->Resume();
    if (application)
        application->ResetMenuCamera(m_request.mode == CMyrrowenBoard::kNetwork && m_request.joiningPeer);
    // TODO: the game menu's show check boxes open or close "ChessBoard", "Captured" and
    // "Game Status", and its difficulty slider takes the start's (game windows).
    if (application)
        application->StartFadeIn();
    OpenWindow(scene, "LoadingBanner", false);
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
        auto* board = dynamic_cast<CMyrrowenBoard*>(ObjectFromHandle(handle));
        if (!board)
            continue;
        if (m_request.skill >= 0)
            g_chessPosition.SetEngineSkill(m_request.skill);
        board->ResetFigures();
        board->SetGameMode(m_request.mode);
        board->SetWhiteToMove(!m_request.darkStarts);
        board->RelinkBoardWindow();
        if (CBoardWindowLink* status = FindBoardWindow(scene, "Game Status")) {
            status->LinkBoard(board);
            status->RefreshMoveList();
        }
        // TODO: the status window's clocks back to 0 and the chat's history emptied
        // (game windows, network windows).
        m_boards.push_back(handle);
        if (m_boardReady)
            m_boardReady(scene, board);
    }
    if (m_boards.empty())
        LogMessage(GameLog(scene), "No chess board in level [%s]", m_request.level.c_str());
}
