#pragma once
#include "chess/HashTables.h"
#include "chess/Position.h"

namespace core {
class Rand15Generator;
}

namespace chess {

// What the evaluation reads and writes besides the position. Missing tables are simply
// not used (the pawn structure is then built every time).
struct EvalContext {
    CTranspositionTable* transposition = nullptr;
    CPawnTable* pawns = nullptr;
    SearchStats* stats = nullptr;
    core::Rand15Generator* random = nullptr;
    int materialWeight = 128;
    int positionalWeight = 128;
    int noiseAmplitude = 0;
};

// Static scores never leave this band, so noise cannot pass for a mate.
constexpr int kMaxStaticScore = 16000;

// Static score in centipawns for the side to move.
int Evaluate(const CBoardPosition& position, int alpha, int beta, int ply, EvalContext& context);

// Fills a pawn-table entry for the position's pawn structure.
void BuildPawnStructure(const CBoardPosition& position, PawnHashEntry& entry);

// Files a, c, e, g are class 2, files b, d, f, h class 1 (a file-parity heuristic).
constexpr int ParityClass(int square) { return (square & 1) ? 1 : 2; }

} // namespace chess
