#pragma once
#include <cstdint>

#include "chess/ChessTypes.h"
#include "chess/SquareList.h"

namespace chess {

// The squares of one kind of piece of one colour. The order is kept exactly across make
// and take-back, so move generation does not depend on what was searched before.
struct PieceList {
    uint8_t count = 0;
    uint8_t squares[15] = {};
};

// Most pieces of one kind a side can hold (two and eight promotions).
constexpr int kMaxPiecesPerList = 15;

// The position: board, piece lists, castling state, en-passant square, half-move clock,
// material, key and the history of the moves made. Making and taking back a move keeps
// every part in step incrementally. The search works on copies of it.
class CBoardPosition {
public:
    CBoardPosition();

    int32_t side = kWhite;
    uint8_t board[128];
    PieceList lists[14];
    uint8_t slot[128];     // index of the piece on a square within its list
    uint8_t castling = 0;
    int32_t enPassant = kNoSquare;
    int32_t clock = 0;
    int32_t material[2] = {0, 0};
    uint64_t key = 0;
    int32_t plyOffset = 0; // plies played before the history began (from a FEN)
    CSquareList<HistoryEntry> history;

    // Empty board, white to move, no history.
    void Clear();
    void SetStartPosition();
    // Lists, material and key from the board bytes (after the board was written).
    void RebuildFromBoard();
    uint64_t ComputeKey() const;

    // Changes the side to move, keeping the key in step.
    void SetSideToMove(int color);

    // Makes a move of the side to move; the move must come from the generators.
    void MakeMove(const ChessMove& move);
    // Takes back the last history entry (a move or a null move); false when empty.
    bool UnmakeMove();
    void MakeNullMove();
    void UnmakeNullMove();

    bool IsAttacked(int square, int byColor) const;
    // Square of a piece of byColor attacking square, else 136.
    int FindAttacker(int square, int byColor) const;
    bool IsInCheck(int color) const { return IsAttacked(KingSquare(color), color ^ 1); }
    int KingSquare(int color) const { return lists[ListIndex(kKing, color)].squares[0]; }
    int Count(int type, int color) const { return lists[ListIndex(type, color)].count; }
    // Material of a colour beyond its pawns.
    int PieceMaterial(int color) const { return material[color] - 100 * Count(kPawn, color); }

    // How often the position occurred: n is the number of plies made inside the current
    // search (0 outside one). Matches within the search go to searchCount, earlier ones
    // (and the current position when n is 0) to gameCount.
    void CountRepetitions(int n, int& gameCount, int& searchCount) const;
    int GameRepetitions() const;

    // Four bits per count: white P N B R Q from the lowest nibble, then dark P N B R Q.
    uint64_t MaterialSignature() const;
    // Kings alone, or kings and a single knight or bishop.
    bool IsBareMaterial() const;

    // Board, lists, slots, material and key agree (for tests and tools).
    bool IsConsistent() const;

private:
    void AddPiece(int square, uint8_t piece);
    void RemovePiece(int square);
    void InsertPieceAt(int square, uint8_t piece, int listSlot);
};

} // namespace chess
