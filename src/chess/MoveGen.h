#pragma once
#include <cstdint>

#include "chess/ChessTypes.h"
#include "chess/Position.h"

namespace chess {

// Room for every pseudo-legal move of a position with at most 16 pieces a side.
constexpr int kMaxMoves = 256;

struct MoveList {
    int count = 0;
    ChessMove moves[kMaxMoves];

    void Clear() { count = 0; }
    void Add(int from, int to, uint8_t flags, uint8_t piece)
    {
        if (count < kMaxMoves) {
            ChessMove& m = moves[count++];
            m.key = 0;
            m.from = from;
            m.to = to;
            m.flags = flags;
            m.piece = piece;
        }
    }
    void Add(const ChessMove& move) { Add(move.from, move.to, move.flags, move.piece); }
    ChessMove& operator[](int i) { return moves[i]; }
    const ChessMove& operator[](int i) const { return moves[i]; }
    const ChessMove* begin() const { return moves; }
    const ChessMove* end() const { return moves + count; }
};

// Pseudo-legal generators; each appends to the list. Captures hold every pawn promotion.
void GenerateCaptures(const CBoardPosition& position, int color, MoveList& list);
void GenerateQuiets(const CBoardPosition& position, int color, MoveList& list);
// Captures, then quiet moves.
void GenerateMoves(const CBoardPosition& position, int color, MoveList& list);
// Replies to a check given by the piece on checkSquare: a superset of the legal evasions.
void GenerateCheckReplies(const CBoardPosition& position, int color, int checkSquare,
                          MoveList& list);

// Makes a move of the side to move and tells whether it was legal: the mover's king is
// not attacked afterwards and a castling king neither started on nor passed an attacked
// square. The caller takes the move back in every case. A caller that knows the mover was
// not in check says so, and only lines through the vacated square are then looked at.
bool MakeMoveIfLegal(CBoardPosition& position, const ChessMove& move, bool moverInCheck);
inline bool MakeMoveIfLegal(CBoardPosition& position, const ChessMove& move)
{
    return MakeMoveIfLegal(position, move, true);
}

// The legal moves of the side to move (the list is emptied first).
void GenerateLegalMoves(CBoardPosition& position, MoveList& list);
bool HasLegalMove(CBoardPosition& position);
// The number of legal moves of the side to move, counted without making most of them.
int CountLegalMoves(CBoardPosition& position);

// Finds the legal move with the given origin, target and promotion piece (0 for a
// non-promoting move); false when there is none.
bool FindLegalMove(CBoardPosition& position, int from, int to, int promotion, ChessMove& out);

// Leaf counts through the search's generators and legality test.
uint64_t Perft(CBoardPosition& position, int depth);
// The same, with the moves of the last ply counted without making them.
uint64_t PerftBulk(CBoardPosition& position, int depth);
// The same through GenerateLegalMoves, as a cross-check.
uint64_t PerftLegal(CBoardPosition& position, int depth);

} // namespace chess
