#pragma once
#include "chess/ChessTypes.h"
#include "chess/Position.h"

// Move texts: standard algebraic notation (e4, Nbd7, exd8=Q, O-O) and the long algebraic
// form (e2e4, e7e8q).

namespace chess {

// "e4" for a square; false for an off-board square. out holds 3 characters.
bool SquareToText(int square, char* out);
// The square named by the first two characters (file letter in either case, rank digit),
// else 136.
int SquareFromText(const char* text);

// Standard notation of a move of the position, without check marks (at most 6
// characters); false, with an empty text, for a move the generator does not make for the
// colour of the piece on its origin. The position is left as it was. out holds 8
// characters.
bool MoveToSan(CBoardPosition& position, const ChessMove& move, char* out);
// The generator's move that a standard (or, failing that, long algebraic) text names for
// the side to move. Only pseudo-legal: the caller tests legality.
bool ParseSan(CBoardPosition& position, const char* text, ChessMove& out);

// "e2e4", "e7e8q"; false for the empty move. out holds 8 characters.
bool MoveToLongAlgebraic(const ChessMove& move, char* out);
// The generator's (pseudo-legal) move of the side to move from origin to target, with an
// optional promotion letter (n, b, r, q; only on a promoting pawn move, a queen by
// default); its flags and piece are the generator's.
bool ParseLongAlgebraic(const CBoardPosition& position, const char* text, ChessMove& out);

// The legal move of the side to move that a text names: standard notation, long
// algebraic, or a looser form seen in other programs' files (e8Q, Ng1f3, e2-e4, 0-0,
// annotations like !?) when exactly one legal move fits. The result is the generator's
// move, with its own flags and piece. False, with the position untouched, otherwise.
bool ParseLegalMoveText(CBoardPosition& position, const char* text, ChessMove& out);

} // namespace chess
