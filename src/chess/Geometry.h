#pragma once
#include <cstdint>

#include "chess/ChessTypes.h"

// Step sets and the 0x88 difference tables. A table indexed by a square difference
// (target minus origin, -128..127, stored at +128) holds the step that leads from the
// origin to the target along a line of that piece kind, else 0.

namespace chess {

constexpr int kKnightSteps[8] = {-14, -31, -33, -18, 14, 31, 33, 18};
constexpr int kBishopSteps[4] = {-15, -17, 15, 17};
constexpr int kRookSteps[4] = {-16, -1, 16, 1};
constexpr int kKingSteps[8] = {-15, -16, -17, -1, 15, 16, 17, 1};

// Which pieces standing at the origin can attack the target at this difference.
constexpr uint8_t kAttackKnight = 0x01;
constexpr uint8_t kAttackKing = 0x02;
constexpr uint8_t kAttackWhitePawn = 0x04;
constexpr uint8_t kAttackDarkPawn = 0x08;
constexpr uint8_t kAttackDiagonal = 0x10; // bishop or queen line
constexpr uint8_t kAttackStraight = 0x20; // rook or queen line

struct DifferenceTables {
    int8_t bishop[256] = {};
    int8_t rook[256] = {};
    int8_t queen[256] = {};
    uint8_t attack[256] = {};
};

constexpr DifferenceTables BuildDifferenceTables()
{
    DifferenceTables t;
    for (int dr = -7; dr <= 7; ++dr) {
        for (int df = -7; df <= 7; ++df) {
            if (dr == 0 && df == 0)
                continue;
            const int index = dr * 16 + df + 128;
            const int sr = dr > 0 ? 1 : (dr < 0 ? -1 : 0);
            const int sf = df > 0 ? 1 : (df < 0 ? -1 : 0);
            const int adr = dr < 0 ? -dr : dr;
            const int adf = df < 0 ? -df : df;
            if (dr == 0 || df == 0) {
                t.rook[index] = static_cast<int8_t>(sr * 16 + sf);
                t.queen[index] = t.rook[index];
                t.attack[index] |= kAttackStraight;
            } else if (adr == adf) {
                t.bishop[index] = static_cast<int8_t>(sr * 16 + sf);
                t.queen[index] = t.bishop[index];
                t.attack[index] |= kAttackDiagonal;
            }
            if ((adr == 1 && adf == 2) || (adr == 2 && adf == 1))
                t.attack[index] |= kAttackKnight;
            if (adr <= 1 && adf <= 1)
                t.attack[index] |= kAttackKing;
            // White pawns move toward row 0.
            if (dr == -1 && adf == 1)
                t.attack[index] |= kAttackWhitePawn;
            if (dr == 1 && adf == 1)
                t.attack[index] |= kAttackDarkPawn;
        }
    }
    return t;
}

inline constexpr DifferenceTables kDiff = BuildDifferenceTables();

constexpr int QueenStep(int difference) { return kDiff.queen[difference + 128]; }
constexpr int RookStep(int difference) { return kDiff.rook[difference + 128]; }
constexpr int BishopStep(int difference) { return kDiff.bishop[difference + 128]; }
constexpr uint8_t AttackBits(int difference) { return kDiff.attack[difference + 128]; }

} // namespace chess
