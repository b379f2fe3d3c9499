/*
 * Plays one side of a network game by polling. Each frame Update finds the network and the level's
 * board, logs moves not yet written, then passes a series of checks before it asks the board for a
 * search. OnNetworkAiMoveDone goes along with that request and flips the turn, so the turn check
 * in Update holds back further requests until the other side has moved. InstallNetworkComputer
 * adds the element to the GUI manager once per name.
 */
#include "game/NetworkComputer.h"

#include <algorithm>

#include "chess/ChessPosition.h"
#include "chess/Notation.h"
#include "chess/Search.h"
#include "core/Log.h"
#include "game/ChessBoard.h"
#include "game/GameApplication.h"
#include "game/GameApplicationLink.h"
#include "game/GameMessages.h"
#include "game/MyrrowenNetwork.h"
#include "game/NetworkDispatch.h"
#include "game/NetworkWindowSupport.h"
#include "game/QuickStart.h"
#include "gui/GUIManager.h"
#include "scene/ObjectRegistry.h"
#include "scene/Scene.h"

namespace {

// The computer's move is played: the turn passes to the other player.
void OnNetworkAiMoveDone(CMyrrowenFigure* /*figure*/, int32_t /*file*/, int32_t /*rank*/)
{
    if (CMyrrowenBoard* board = GetAiMoveDoneBoard()) {
        board->SetWhiteToMove(!board->IsWhiteToMove());
        board->RelinkBoardWindow();
    }
}

} // namespace

CNetworkComputer::CNetworkComputer(int32_t skill) : m_skill(std::clamp(skill, 0, 9))
{
    SetName(kName);
}

void CNetworkComputer::LogNewMoves(qimScene* scene, CMyrrowenBoard* board)
{
    // The worker owns the rules while it searches.
    if (board->IsAiBusy())
        return;
    const auto& history = g_chessPosition.History();
    // m_logged is both the index of the next unwritten move and, once raised, its printed number:
    // history entry 0 is logged as move 1.
    while (m_logged < static_cast<int32_t>(history.Count())) {
        char text[8] = {};
        chess::MoveToLongAlgebraic(history[static_cast<uint32_t>(m_logged)].move, text);
        ++m_logged;
        LogMessage(GameLog(scene), "Network move %d: %s", m_logged, text);
    }
}

void CNetworkComputer::Update(qimScene* scene)
{
    GUIElement::Update(scene);
    CMyrrowenNetwork* network = m_network ? m_network : GameNetwork(scene);
    CMyrrowenBoard* board = FindLevelBoard(scene);
    if (!network || !board || board->GetGameMode() != CMyrrowenBoard::kNetwork || !network->IsGameStarted())
        return;
    const uint32_t handle = ObjectToHandle(board);
    // A different handle means a different board, so logging starts again from the first move.
    if (handle != m_board) {
        m_board = handle;
        m_logged = 0;
    }
    LogNewMoves(scene, board);

    // This peer's turn, nothing moving, nobody thinking, the game running.
    const bool host = network->IsHost();
    // White is the host's side: with white to move the host continues and the joiner returns; with
    // dark to move it is the reverse.
    if (board->IsWhiteToMove() != host || !board->AreFiguresIdle() || scene->IsPaused())
        return;
    // A request passes through several states before its move is played, and a second one must not
    // start in any of them.
    if (board->IsAiRequestArmed() || board->IsAiBusy() || board->IsAiMoveReady())
        return;
    CMyrrowenApplication* application = GetGameApplication(scene);
    if ((application && application->GetGameOverCountdown() > 0.0f) || g_chessPosition.GetGameResult() != 2)
        return;
    const float scale = SettingTimeScale(scene->GetProperty("TimeScale"));
    // A faster game shortens the search: scale 4 gives 2000 / 4 = 500 ms, while scale 100 would
    // give 20 and is raised to 50.
    g_chessPosition.Engine().Settings().timeLimitMs =
        std::max(static_cast<int32_t>(static_cast<float>(kThinkingMs) / scale), 50);
    g_chessPosition.SetEngineSkill(m_skill);
    // Set before the request, because the callback's own arguments carry no board.
    SetAiMoveDoneBoard(board);
    // The board wakes its worker by itself in the other modes only.
    board->RequestAiMove(host ? 0 : 1, &OnNetworkAiMoveDone);
    board->WakeAiThread();
    ++m_requested;
}

CNetworkComputer* InstallNetworkComputer(qimScene* scene, int32_t skill)
{
    if (!scene)
        return nullptr;
    GUIManager* gui = scene->GetGUIManager();
    auto* computer = dynamic_cast<CNetworkComputer*>(gui->FindWindowByName(CNetworkComputer::kName));
    // An element found here keeps the skill it was made with; the skill argument counts only for a
    // new one.
    if (!computer) {
        computer = new CNetworkComputer(skill);
        gui->AddWindow(computer);
    }
    return computer;
}
