#pragma once
#include <string>

#include "chess/Position.h"

namespace chess {

// Reads a position in Forsyth-Edwards notation. The text is checked whole (board layout,
// one king a side, pawns off the first and last ranks, piece counts, castling rights that
// agree with the king and rook squares, an en-passant square behind a pawn that just
// stepped twice, the side not to move not in check); a refused text leaves the position
// unchanged and, when error is given, says why. The history is emptied.
bool ReadFen(const char* text, CBoardPosition& position, std::string* error = nullptr);

std::string WriteFen(const CBoardPosition& position);

} // namespace chess
