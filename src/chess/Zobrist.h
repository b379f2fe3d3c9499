#pragma once
#include <cstdint>

// Zobrist keys. Pawn keys live only in the high word and all other pieces only in the low
// word, so the high word of a position key is its pawn-structure key. The side key (dark
// to move) is in the low word. Castling and en passant are not part of the key.

namespace chess {

struct ZobristKeys {
    // By square, type 0..6 and colour 0..2, in the order they were drawn.
    uint64_t raw[128 * 21];
    // The same keys by piece byte (colour * 8 + type) and square, for make and unmake.
    uint64_t piece[16][128];
    uint64_t side;
};

ZobristKeys BuildZobristKeys();

// Built once from the 15-bit generator seeded with 42: the same in every run.
inline const ZobristKeys& Zobrist()
{
    static const ZobristKeys keys = BuildZobristKeys();
    return keys;
}

inline uint64_t PieceKey(int piece, int square) { return Zobrist().piece[piece & 15][square]; }

} // namespace chess
