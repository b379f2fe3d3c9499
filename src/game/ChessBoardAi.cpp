// The board object: the computer's worker thread and its hand-over to the main thread.
//
// The main thread arms a request, wakes the worker once the figures are idle and later
// takes the move; the worker waits, pauses 500 ms, searches and hands the move back under
// the lock. Each request carries the generation it was made in and a copy of the game's
// position, which is all the worker searches: stopping a search starts a new generation,
// and a move of an older one is dropped. The worker never touches the game's rules, Lua
// or the scene.
#include <chrono>

#include "chess/ChessPosition.h"
#include "game/ChessBoard.h"
#include "platform/ThreadPriority.h"

namespace {

CMyrrowenBoard* g_aiMoveDoneBoard = nullptr;

} // namespace

void CMyrrowenBoard::RequestAiMove(int32_t side, AiDoneCallback callback)
{
    m_aiCallback = callback;
    m_aiSide = side;
    m_aiRequestArmed = true;
    std::lock_guard<std::mutex> lock(m_aiLock);
    m_aiMoveReady = false;
}

void CMyrrowenBoard::WakeAiThread()
{
    {
        std::lock_guard<std::mutex> lock(m_aiLock);
        m_aiRequest.side = m_aiSide == 1 ? 1 : 0;
        m_aiRequest.mode = m_mode;
        m_aiRequest.skill = m_aiRequest.side == 0 ? m_whiteSkill : m_darkSkill;
        m_aiRequest.generation = m_aiGeneration;
        m_aiRequest.position = g_chessPosition.Position();
        m_aiSignalled = true;
        m_aiBusy = true;
    }
    m_aiWake.notify_all();
    m_aiRequestArmed = false;
    m_playAiMoveNextFrame = true;
}

void CMyrrowenBoard::StopAiSearch()
{
    {
        std::unique_lock<std::mutex> lock(m_aiLock);
        ++m_aiGeneration;
        m_aiMoveReady = false;
        if (m_aiSignalled) {
            // Woken but not started yet: the request is simply withdrawn.
            m_aiSignalled = false;
            m_aiBusy = false;
        }
        if (m_aiBusy) {
            g_chessPosition.RequestStop(true);
            m_aiWake.notify_all();
            m_aiIdle.wait(lock, [this] { return !m_aiBusy; });
            g_chessPosition.RequestStop(false);
        }
    }
    m_aiRequestArmed = false;
}

void CMyrrowenBoard::AiThreadProc(CMyrrowenBoard* board)
{
    // Best effort: the search should only take time nobody else wants.
    platform::SetCurrentThreadIdlePriority();
    std::unique_lock<std::mutex> lock(board->m_aiLock);
    for (;;) {
        board->m_aiWake.wait(lock, [board] { return board->m_aiSignalled || board->m_aiQuit; });
        if (board->m_aiQuit)
            return;
        board->m_aiSignalled = false;
        const AiRequest request = board->m_aiRequest;
        auto withdrawn = [board, &request] {
            return board->m_aiQuit || board->m_aiGeneration != request.generation;
        };
        // A pause first, so the figures of the player's move keep their frame rate.
        board->m_aiWake.wait_for(lock, std::chrono::milliseconds(kAiDelayMs), withdrawn);
        if (withdrawn()) {
            board->m_aiBusy = false;
            board->m_aiIdle.notify_all();
            continue;
        }
        lock.unlock();
        if (request.mode == kAutomatic)
            g_chessPosition.SetEngineSkill(request.skill);
        ChessMove move;
        const bool found = g_chessPosition.SearchMoveInCopy(request.position, request.side, move);
        board->SignalAiMoveDone(request, found, move);
        lock.lock();
    }
}

void CMyrrowenBoard::SignalAiMoveDone(const AiRequest& request, bool found, const ChessMove& move)
{
    {
        std::lock_guard<std::mutex> lock(m_aiLock);
        // A side without a move delivers nothing: the game is over, which the frame loop
        // finds out by itself.
        if (found && !m_aiQuit && request.generation == m_aiGeneration) {
            m_aiMove = move;
            m_aiMoveReady = true;
        }
        m_aiBusy = false;
    }
    m_aiIdle.notify_all();
}

bool CMyrrowenBoard::TakeAiMove(ChessMove& move)
{
    std::lock_guard<std::mutex> lock(m_aiLock);
    if (!m_aiMoveReady)
        return false;
    m_aiMoveReady = false;
    move = m_aiMove;
    return true;
}

bool CMyrrowenBoard::IsAiBusy() const
{
    std::lock_guard<std::mutex> lock(m_aiLock);
    return m_aiBusy;
}

bool CMyrrowenBoard::IsAiMoveReady() const
{
    std::lock_guard<std::mutex> lock(m_aiLock);
    return m_aiMoveReady;
}

void OnAiMoveDone(CMyrrowenFigure* /*figure*/, int32_t /*file*/, int32_t /*rank*/)
{
    CMyrrowenBoard* board = g_aiMoveDoneBoard;
    if (!board)
        return;
    board->SetWhiteToMove(true);
    board->RelinkBoardWindow();
}

void SetAiMoveDoneBoard(CMyrrowenBoard* board)
{
    g_aiMoveDoneBoard = board;
}

CMyrrowenBoard* GetAiMoveDoneBoard()
{
    return g_aiMoveDoneBoard;
}
