#pragma once
#include <memory>
#include <string>

#include "chess/ChessTypes.h"
#include "chess/Position.h"
#include "chess/SquareList.h"

namespace chess {
class CChessEngine;
struct PgnMovesReport;
}

// Why a game ended; GetGameResult gives the side to move for every one of them.
enum class GameEndReason {
    kNone = 0,
    kCheckmate,
    kStalemate,
    kRepetition,
    kMaterial,   // kings alone, or with a single knight or bishop
    kFiftyMoves, // 100 half-moves without a capture or a pawn move
};

// "checkmate", "stalemate", "repetition", "insufficient material", "fifty moves", "none".
const char* GameEndReasonName(GameEndReason reason);

// The chess rules and the computer opponent as the game sees them: the position of the
// game in progress with its history, the engine and game files. The engine takes no
// lock; callers serialise every call (no call while a search runs).
class CChessPosition {
public:
    static constexpr int kArenaNameSize = 128;

    CChessPosition();
    ~CChessPosition();
    CChessPosition(const CChessPosition&) = delete;
    CChessPosition& operator=(const CChessPosition&) = delete;

    // Prepares the tables and the engine's settings; answers true.
    bool Initialize();
    // The start position, white to move, empty history.
    bool NewGame();
    // A position from a FEN text, as NewGame does otherwise; false (nothing changed) for a
    // text that is not a sound position.
    bool SetPositionFromFen(const char* fen, std::string* error = nullptr);
    std::string GetFen() const;

    // Type 0..6 (0 empty) and colour 0 white, 1 dark, 2 empty of a square; outside the
    // board 0 and 2.
    int GetPieceType(int file, int rank) const;
    int GetPieceColor(int file, int rank) const;
    bool IsInCheck(int colour) const;
    int SideToMove() const { return m_position.side; }

    // The legal move of the side to move named by a text (standard or long algebraic
    // notation); false, with nothing changed, for an unreadable or illegal text.
    bool ParseLegalMove(const char* text, ChessMove& move);
    // Plays a legal move for the colour of its piece and records its notation; a move
    // that is not legal there is refused and changes nothing.
    bool PlayMove(const ChessMove& move);

    // 2 while the game goes on, else the side to move when it ended.
    int GetGameResult();
    GameEndReason GetGameEndReason();

    // Level 0 (strongest) to 9; answers the level used.
    int SetEngineSkill(int level);
    // Searches for the colour, makes the best move as PlayMove does and returns it; false
    // when the colour has no move.
    bool SearchBestMove(int colour, ChessMove& move);
    // The same search on a copy of a position, which the rules never see: a worker thread
    // searches this way while the game's own position stays the main thread's. The move
    // is not made anywhere.
    bool SearchMoveInCopy(const chess::CBoardPosition& position, int colour, ChessMove& move);
    // Asks a search running on another thread to end soon; it still makes and returns its
    // best move so far. The flag stays until cleared. Safe from any thread.
    void RequestStop(bool stop);

    bool WritePgn(const char* path, const char* arenaName, int mode, float difficulty,
                  float whiteTime, float darkTime);
    // Each out-parameter may be null; arenaName holds kArenaNameSize characters.
    bool ReadPgnHeader(const char* path, char* arenaName, int* mode, float* difficulty,
                       float* whiteTime, float* darkTime);
    bool ReadPgnMoves(const char* path, int* darkToMove, chess::PgnMovesReport* report = nullptr);

    const CSquareList<HistoryEntry>& History() const { return m_position.history; }
    const chess::CBoardPosition& Position() const { return m_position; }
    chess::CChessEngine& Engine() { return *m_engine; }

private:
    chess::CBoardPosition m_position;
    std::unique_ptr<chess::CChessEngine> m_engine;
};

// The one position of the game in progress, built before main and destroyed at exit.
extern CChessPosition g_chessPosition;
