#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "chess/Evaluate.h"
#include "chess/HashTables.h"
#include "chess/MoveGen.h"
#include "chess/Position.h"
#include "core/Random.h"

namespace chess {

// Depth is counted in sixteenths of a ply.
constexpr int kOnePly = 16;
constexpr int kMaxPly = 256;
constexpr int kMaxIterations = 32;
constexpr int kInfinity = 50000;
constexpr int kMateScore = 32767;
constexpr int kWinningScore = 16383; // above: a mate was found

struct EngineSettings {
    int timeLimitMs = 2000;
    int plyLimit = 32; // never 0: a search would stop after one ply
    int noiseAmplitude = 5;
    int skill = 5;
    int nullMoveEnabled = 1;
    int nullMoveVerification = 0;
    int materialWeight = 128;
    int positionalWeight = 128;
    // Deepest iteration; lower only for tests and tools.
    int maxIterations = kMaxIterations;
};

// The computer opponent: iterative deepening with an aspiration window, principal
// variation search, transposition and pawn tables, null move, extensions, killer moves
// and a quiescence search. All of its state lives here; the process-wide position owns
// one, and a test can make its own.
class CChessEngine {
public:
    using Clock = std::function<int64_t()>; // milliseconds

    CChessEngine();
    ~CChessEngine();
    CChessEngine(const CChessEngine&) = delete;
    CChessEngine& operator=(const CChessEngine&) = delete;

    // Allocates the tables and sets the playing settings.
    bool Initialize();
    // A new game: next table age, empty transposition table, no killer moves.
    void NewGame();
    void AdvanceAge() { m_transposition.AdvanceAge(); }
    // Level 0 (strongest) to 9; answers the level used.
    int SetSkill(int level);

    // Searches the side to move of the position (which stays untouched) and gives the
    // best move; false when the side has no move.
    bool Search(const CBoardPosition& position, ChessMove& best);

    EngineSettings& Settings() { return m_settings; }
    const EngineSettings& Settings() const { return m_settings; }
    void SetClock(Clock clock) { m_clock = std::move(clock); }
    // While set, a running search ends at its next time check (with the best move found
    // so far) and a new one stops after its first result. Safe from any thread.
    void RequestStop(bool stop) { m_stopRequested.store(stop, std::memory_order_relaxed); }
    bool IsStopRequested() const { return m_stopRequested.load(std::memory_order_relaxed); }
    // A fixed noise seed makes the search repeatable; without one each search seeds from
    // the time.
    void SetNoiseSeed(uint32_t seed)
    {
        m_fixedSeed = true;
        m_seed = seed;
    }

    const SearchStats& Stats() const { return m_stats; }
    int CompletedIterations() const { return m_completedIterations; }
    int LastScore() const { return m_lastScore; }
    const MoveList& PrincipalVariation() const { return m_principalVariation; }

    CTranspositionTable& Transposition() { return m_transposition; }
    CPawnTable& PawnTable() { return m_pawns; }
    // The evaluation with this engine's tables and settings.
    int Evaluate(const CBoardPosition& position, int alpha, int beta, int ply);

private:
    int64_t Now() const;
    void CheckTime();
    bool HaveResult() const { return m_principalVariation.count > 0; }

    int SearchRoot(int depth, int alpha, int beta);
    // The first legal move of the side to move; false when it has none.
    bool FirstLegalMove(const CBoardPosition& position, ChessMove& move);
    int AlphaBeta(CBoardPosition& p, int depth, int alpha, int beta, int ply);
    int NullMoveSearch(CBoardPosition& p, int depth, int alpha, int beta, int ply);
    int Quiescence(CBoardPosition& p, int alpha, int beta, int ply);
    void OrderMoves(MoveList& list, const CBoardPosition& p, const ChessMove& hashMove, int ply);
    static int PickNextMove(MoveList& list);
    class MovePicker;
    void PrefetchChild(const CBoardPosition& p, const ChessMove& move) const;
    void UpdateKillers(const ChessMove& move, int ply);
    void ExtractPrincipalVariation(const CBoardPosition& p, MoveList& out, int maxLength);
    void ClearKillers();

    EngineSettings m_settings;
    CTranspositionTable m_transposition;
    CPawnTable m_pawns;
    EvalContext m_eval;
    core::Rand15Generator m_random;
    bool m_fixedSeed = false;
    uint32_t m_seed = 1;
    Clock m_clock;

    const CBoardPosition* m_game = nullptr;
    CBoardPosition m_root;
    CBoardPosition m_pvPosition;
    std::unique_ptr<MoveList[]> m_lists;
    ChessMove m_killers[kMaxPly][2];
    MoveList m_principalVariation;
    MoveList m_extracted;
    SearchStats m_stats;

    enum StopState { kRunning = 0, kFinish = 2 };
    int m_stop = kRunning;
    std::atomic<bool> m_stopRequested{false};
    int m_searchMode = 0;
    int m_countdown = 1000;
    int m_nullPermission = 0;
    int m_iteration = 0;
    int m_completedIterations = 0;
    int m_lastScore = 0;
};

} // namespace chess
