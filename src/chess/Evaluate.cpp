/*
 * Scores a position for the side to move. Evaluate returns a search bound at once when material
 * alone lies far outside the window, answers 0 for certain draws, and otherwise adds positional
 * terms seen from white's side, weights them with material and turns the sign for dark.
 * BuildPawnStructure works out the terms that rest on pawns alone into an entry that the pawn
 * table can keep; its rear-pawn rows then serve the passed-pawn, rook and king-shelter terms.
 * Piece tables are written for white and mirrored for dark at compile time.
 */
#include "chess/Evaluate.h"

#include <array>
#include <cstdlib>

#include "chess/Geometry.h"
#include "core/Random.h"

namespace chess {
namespace {

using Table64 = std::array<int, 64>;
using Table128 = std::array<int, 128>;

// Tables are written from rank 8 down to rank 1, files a to h, which is board row order.
constexpr Table128 Expand(const Table64& t)
{
    // Columns 8 to 15 of each board row are off the board and stay 0; entry 8 of the small table,
    // a7, lands on square 16.
    Table128 out{};
    for (int row = 0; row < 8; ++row)
        for (int file = 0; file < 8; ++file)
            out[row * 16 + file] = t[row * 8 + file];
    return out;
}

// The dark value on a square is the white value on the square mirrored by rank.
constexpr Table128 Mirror(const Table128& t)
{
    Table128 out{};
    // XOR with 0x70 flips the row and keeps the file: a2, square 96, reads from a7, square 16.
    for (int square = 0; square < 128; ++square)
        out[square] = OnBoard(square) ? t[square ^ 0x70] : 0;
    return out;
}

// Distance in king steps between two squares, by their difference: on a 0x88 board the
// difference alone tells the file and rank distances.
constexpr std::array<uint8_t, 256> kDistanceByDifference = [] {
    std::array<uint8_t, 256> out{};
    for (int dr = -7; dr <= 7; ++dr)
        for (int df = -7; df <= 7; ++df) {
            const int adr = dr < 0 ? -dr : dr, adf = df < 0 ? -df : df;
            // Adding 128 keeps the index positive, as differences run from -119 to 119. From h8 to
            // a1 the difference is 105, the index 233 and the distance 7. No two pairs share an
            // index, because df stays within 7 of a multiple of 16.
            out[dr * 16 + df + 128] = static_cast<uint8_t>(adr > adf ? adr : adf);
        }
    return out;
}();

inline int SquareDistance(int a, int b) { return kDistanceByDifference[a - b + 128]; }

// The -7 on d2 and e2 urges the centre pawns forward: d2 to d4 gains 20 points.
constexpr Table128 kPawnTable = Expand({
    0,  0,  0,  0,  0,  0,  0,  0,
    15, 18, 26, 29, 29, 26, 18, 15,
    14, 17, 24, 27, 27, 24, 17, 14,
    3,  6,  12, 15, 15, 12, 6,  3,
    2,  5,  10, 13, 13, 10, 5,  2,
    1,  4,  8,  11, 11, 8,  4,  1,
    0,  3,  6,  -7, -7, 6,  3,  0,
    0,  0,  0,  0,  0,  0,  0,  0,
});

constexpr Table128 kKnightTable = Expand({
    -25, -25, -8,  -8,  -8,  -8,  -25, -25,
    -25, -25, 4,   4,   4,   4,   -25, -25,
    -8,  2,   6,   6,   6,   6,   2,   -8,
    -8,  2,   6,   6,   6,   6,   2,   -8,
    -8,  2,   4,   4,   4,   4,   2,   -8,
    -8,  2,   2,   2,   2,   2,   2,   -8,
    -15, -15, 0,   0,   0,   0,   -15, -15,
    -15, -15, -10, -10, -10, -10, -15, -15,
});

constexpr Table128 kBishopTable = Expand({
    -25, -15, 0,  0,  0,  0,  -15, -25,
    -15, 2,   4,  4,  4,  4,  2,   -15,
    -4,  2,   6,  6,  6,  6,  2,   -4,
    -4,  2,   6,  6,  6,  6,  2,   -4,
    -4,  2,   4,  4,  4,  4,  2,   -4,
    -4,  2,   2,  2,  2,  2,  2,   -4,
    -15, 2,   0,  0,  0,  0,  2,   -15,
    -25, -15, -8, -4, -4, -8, -15, -25,
});

constexpr Table128 kRookTable = Expand({
    0,   0, 2, 4, 4, 2, 0, 0,
    0,   0, 2, 4, 4, 2, 0, 0,
    0,   0, 2, 4, 4, 2, 0, 0,
    0,   0, 2, 4, 4, 2, 0, 0,
    -10, 0, 2, 4, 4, 2, 0, -10,
    -10, 0, 2, 4, 4, 2, 0, -10,
    -10, 0, 2, 4, 4, 2, 0, -10,
    0,   0, 2, 4, 4, 2, 0, 0,
});

constexpr Table128 kQueenTable = Expand({
    0,   0,   0,  0,  0,  0,  0,   0,
    0,   2,   4,  5,  5,  4,  2,   0,
    0,   2,   4,  10, 10, 4,  2,   0,
    0,   2,   10, 12, 12, 10, 2,   0,
    -10, 2,   10, 12, 12, 10, 2,   -10,
    -10, -10, 4,  10, 10, 4,  -10, -10,
    -10, 2,   8,  8,  8,  8,  2,   -10,
    -10, -8,  0,  0,  0,  0,  -8,  -10,
});

// Added to the pawn shelter and scaled by the enemy's pieces. Going from e1 to g1 is worth 40
// before scaling.
constexpr Table128 kKingSafetyTable = Expand({
    -40, -40, -40, -40, -40, -40, -40, -40,
    -40, -40, -40, -40, -40, -40, -40, -40,
    -40, -40, -40, -40, -40, -40, -40, -40,
    -40, -40, -40, -40, -40, -40, -40, -40,
    -40, -40, -40, -40, -40, -40, -40, -40,
    -40, -40, -40, -40, -40, -40, -40, -40,
    -20, -20, -20, -20, -20, -20, -20, -20,
    0,   20,  40,  -20, 0,   -20, 40,  20,
});

// The same for both colours.
constexpr Table128 kKingCentreTable = Expand({
    0,  10, 20, 30, 30, 20, 10, 0,
    10, 20, 30, 40, 40, 30, 20, 10,
    20, 30, 40, 50, 50, 40, 30, 20,
    30, 40, 50, 60, 60, 50, 40, 30,
    30, 40, 50, 60, 60, 50, 40, 30,
    20, 30, 40, 50, 50, 40, 30, 20,
    10, 20, 30, 40, 40, 30, 20, 10,
    0,  10, 20, 30, 30, 20, 10, 0,
});

constexpr Table128 kPawnTableDark = Mirror(kPawnTable);
constexpr Table128 kKnightTableDark = Mirror(kKnightTable);
constexpr Table128 kBishopTableDark = Mirror(kBishopTable);
constexpr Table128 kRookTableDark = Mirror(kRookTable);
constexpr Table128 kQueenTableDark = Mirror(kQueenTable);
constexpr Table128 kKingSafetyTableDark = Mirror(kKingSafetyTable);

constexpr uint8_t kWhitePawn = MakePiece(kWhite, kPawn);
constexpr uint8_t kDarkPawn = MakePiece(kDark, kPawn);

// Material signatures that cannot win without pawns or queens.
constexpr uint64_t kDrawnSignatures[] = {
    0x10,        0x1000000,   0x100,       0x10000000,  0x20,         0x2000000,
    0x10000010,  0x1000100,   0x100001000, 0x100000100, 0x10001000,
};

// Callers find neighbours by plain addition, which can leave the board: a4 is 64, and 64 + 15 = 79
// has bit 8 set. The on-board test weeds these out, and the 1 or 0 returned can be summed.
inline int Pawn(const CBoardPosition& p, int square, uint8_t piece)
{
    return OnBoard(square) && p.board[square] == piece;
}

// Penalty, zero or below, for one file in front of a white king. Row 6 is a pawn still on rank 2
// and row 0 means no pawn; the enemy part grows as dark's rear pawn comes nearer, and is largest
// when dark has none there. A white pawn on g3 with no dark g-pawn gives -10 - 15 = -25.
int ShelterWhite(const PawnHashEntry& e, int file)
{
    const int rear = e.whiteRear[file + 1];
    const int own = rear == 6 ? 0 : rear == 5 ? -10 : rear == 0 ? -25 : -20;
    const int enemyRear = e.darkRear[file + 1];
    const int enemy = enemyRear == 7 ? -15 : enemyRear == 5 ? -10 : enemyRear == 4 ? -5 : 0;
    return own + enemy;
}

// The same scale with the rows turned round: home row 1, and 7 for no dark pawn. A dark pawn on g7
// facing a rear white pawn on g5, row 3, gives 0 - 5 = -5.
int ShelterDark(const PawnHashEntry& e, int file)
{
    const int rear = e.darkRear[file + 1];
    const int own = rear == 1 ? 0 : rear == 2 ? -10 : rear == 7 ? -25 : -20;
    const int enemyRear = e.whiteRear[file + 1];
    const int enemy = enemyRear == 0 ? -15 : enemyRear == 2 ? -10 : enemyRear == 3 ? -5 : 0;
    return own + enemy;
}

// Splits the files into a to c, d to e and f to h. White uses the result as a shelter slot
// directly; dark adds 3.
int KingZone(int square)
{
    const int file = FileOf(square);
    return file <= 2 ? 0 : (file <= 4 ? 1 : 2);
}

// Shelter and king square count in proportion to the dark pieces left, since an exposed king
// matters less as attackers go. With 1550 of dark pieces, a shelter of -30 and a king on g1 give
// 1550 * (-30 + 40) / 3100 = 5.
int KingSafetyWhite(const CBoardPosition& p, const PawnHashEntry& e, int darkPieces)
{
    const int king = p.KingSquare(kWhite);
    int value = darkPieces * (e.shelter[KingZone(king)] + kKingSafetyTable[king]) / 3100;
    // Before castling, lost rights cost 25 and 15, together 40. A king that has castled is spared
    // this, although its rights are gone too.
    if (!(p.castling & (kWhiteCastledKing | kWhiteCastledQueen))) {
        if (!(p.castling & kWhiteKingSide))
            value -= 25;
        if (!(p.castling & kWhiteQueenSide))
            value -= 15;
    }
    // A bishop on g2 fills the hole left by an advanced g-pawn, so the penalty falls only when
    // neither piece is there.
    if ((p.castling & kWhiteCastledKing) && p.material[kDark] > 1200 &&
        p.board[kG2] != kWhitePawn && p.board[kG2] != MakePiece(kWhite, kBishop))
        value -= 50;
    return value;
}

// Good values for dark are positive here as well, so the caller subtracts the result. Dark's
// shelter slots are 3 to 5.
int KingSafetyDark(const CBoardPosition& p, const PawnHashEntry& e, int whitePieces)
{
    const int king = p.KingSquare(kDark);
    int value = whitePieces * (e.shelter[3 + KingZone(king)] + kKingSafetyTableDark[king]) / 3100;
    if (!(p.castling & (kDarkCastledKing | kDarkCastledQueen))) {
        if (!(p.castling & kDarkKingSide))
            value -= 25;
        if (!(p.castling & kDarkQueenSide))
            value -= 15;
    }
    if ((p.castling & kDarkCastledKing) && p.material[kWhite] > 1200 &&
        p.board[kG7] != kDarkPawn && p.board[kG7] != MakePiece(kDark, kBishop))
        value -= 50;
    return value;
}

// Rooks of both colours count, 10 each, and pieces standing between rook and pawn are not looked
// at. Larger rows lie nearer rank 1, so below means behind a white pawn.
int RooksBehind(const CBoardPosition& p, int file, int row, bool below)
{
    int bonus = 0;
    for (int color = 0; color < 2; ++color) {
        const PieceList& rooks = p.lists[ListIndex(kRook, color)];
        for (int i = 0; i < rooks.count; ++i) {
            const int s = rooks.squares[i];
            if (FileOf(s) == file && (below ? RowOf(s) > row : RowOf(s) < row))
                bonus += 10;
        }
    }
    return bonus;
}

// Passed-pawn score, positive for white. Records in the entry when a side has none.
int PassedPawns(const CBoardPosition& p, PawnHashEntry& e, int whitePieces, int darkPieces)
{
    int result = 0;
    const int whiteKing = p.KingSquare(kWhite);
    const int darkKing = p.KingSquare(kDark);

    // The flag stays in the entry, so a later hit on the same pawns skips the whole loop.
    if (!e.whiteNoPassed) {
        int advanceByFile[8] = {};
        bool found = false;
        const PieceList& pawns = p.lists[ListIndex(kPawn, kWhite)];
        for (int i = 0; i < pawns.count; ++i) {
            const int s = pawns.squares[i];
            const int f = FileOf(s), r = RowOf(s);
            // Rear rows are stored at file + 1, so f, f + 1 and f + 2 are the left, own and right
            // files. A white pawn on e5, row 3, with a dark pawn on d7, row 1, is not passed
            // because 1 < 3. A file without dark pawns holds 7 and cannot fail the test.
            if (e.darkRear[f] < r || e.darkRear[f + 1] < r || e.darkRear[f + 2] < r)
                continue;
            found = true;
            const int advance = 7 - r;
            int b = 20 * advance;
            if (ColorOf(p.board[s - 16]) == kDark)
                b -= 10;
            // The squares diagonally behind, from which own pawns protect this one.
            b += 10 * (Pawn(p, s + 15, kWhitePawn) + Pawn(p, s + 17, kWhitePawn));
            // Advance 5 is rank 6. The bonus comes when the second of two neighbouring passers is
            // met, as only then is the first one's advance recorded, so a pair earns it once.
            if (advance >= 5 && ((f > 0 && advanceByFile[f - 1] >= 5) ||
                                 (f < 7 && advanceByFile[f + 1] >= 5)))
                b += darkPieces < 900 ? 300 : 150;
            advanceByFile[f] = advance;
            b += RooksBehind(p, f, r, true);
            if (whitePieces <= 1200) {
                b += 5 * SquareDistance(s, darkKing);
                // Tests whether the dark king can still catch the pawn, which needs r steps to
                // queen; t is the extra step dark has when it is to move. Pawn on a5, dark to
                // move, king on f5: 5 files exceed 3 + 1, so 5 * 4 = 20 is added.
                const int t = p.side == kDark ? 1 : 0;
                if (RowOf(darkKing) > r + t)
                    b += 5 * advance;
                else if (std::abs(FileOf(darkKing) - f) > r + t)
                    b += 5 * advance;
            }
            result += b;
        }
        // Only the absence of passers is kept. Their score also depends on kings, pieces and the
        // side to move, which can change while the pawns stand still.
        if (!found)
            e.whiteNoPassed = 1;
    }

    if (!e.darkNoPassed) {
        int advanceByFile[8] = {};
        bool found = false;
        const PieceList& pawns = p.lists[ListIndex(kPawn, kDark)];
        for (int i = 0; i < pawns.count; ++i) {
            const int s = pawns.squares[i];
            const int f = FileOf(s), r = RowOf(s);
            // The mirrored test: a white rear pawn on a larger row still stands ahead of this
            // pawn. Files without white pawns hold 0 and pass.
            if (e.whiteRear[f] > r || e.whiteRear[f + 1] > r || e.whiteRear[f + 2] > r)
                continue;
            found = true;
            const int advance = r;
            int b = 20 * advance;
            if (ColorOf(p.board[s + 16]) == kWhite)
                b -= 10;
            b += 10 * (Pawn(p, s - 15, kDarkPawn) + Pawn(p, s - 17, kDarkPawn));
            if (advance >= 5 && ((f > 0 && advanceByFile[f - 1] >= 5) ||
                                 (f < 7 && advanceByFile[f + 1] >= 5)))
                b += whitePieces < 900 ? 300 : 150;
            advanceByFile[f] = advance;
            b += RooksBehind(p, f, r, false);
            if (darkPieces <= 1200) {
                b += 5 * SquareDistance(s, whiteKing);
                // Here the pawn needs 7 - r steps. Pawn on a4, row 4, white to move, king on g4: 6
                // files exceed 3 + 1, so the pawn gains 20.
                const int t = p.side == kWhite ? 1 : 0;
                if (RowOf(whiteKing) < r - t)
                    b += 5 * advance;
                else if (std::abs(FileOf(whiteKing) - f) > 7 - r + t)
                    b += 5 * advance;
            }
            // The result is seen from white's side, so dark's passers lower it.
            result -= b;
        }
        if (!found)
            e.darkNoPassed = 1;
    }
    return result;
}

// Counts the empty squares from s in one direction. The piece that ends the run is not counted, so
// a possible capture adds nothing.
template <int Step>
inline int EmptyRun(const uint8_t* board, int s)
{
    int count = 0;
    // The edge test must come before the board is read. Steps off either side set a tested bit, as
    // in 7 + 1 = 8 or 0 - 16 = -16.
    for (int t = s + Step; !(t & 0x88) && board[t] == kEmptySquare; t += Step)
        ++count;
    return count;
}

// Adds up the free squares of the rooks and bishops; queens are left out. A rook on a1 of an
// otherwise empty board gives 14. Evaluate adds half the difference between the sides, rounded
// towards zero.
int LineMobility(const CBoardPosition& p, int color)
{
    const uint8_t* board = p.board;
    int count = 0;
    const PieceList& rooks = p.lists[ListIndex(kRook, color)];
    for (int i = 0; i < rooks.count; ++i) {
        const int s = rooks.squares[i];
        count += EmptyRun<-16>(board, s) + EmptyRun<-1>(board, s) + EmptyRun<16>(board, s) +
                 EmptyRun<1>(board, s);
    }
    const PieceList& bishops = p.lists[ListIndex(kBishop, color)];
    for (int i = 0; i < bishops.count; ++i) {
        const int s = bishops.squares[i];
        count += EmptyRun<-15>(board, s) + EmptyRun<-17>(board, s) + EmptyRun<15>(board, s) +
                 EmptyRun<17>(board, s);
    }
    return count;
}

} // namespace

// Fills the entry in two passes over the pawn lists, because the doubled, isolated and backward
// tests compare each pawn with rear rows that are complete only after the first. The score is
// positive for white.
void BuildPawnStructure(const CBoardPosition& p, PawnHashEntry& e)
{
    e = PawnHashEntry{};
    // The same upper half of the position key that Evaluate compares on a probe.
    e.key = static_cast<uint32_t>(p.key >> 32);
    e.valid = true;
    // Ten columns for eight files: 0 and 9 are borders that spare the edge files a special case.
    // The starting values 0 and 7 mean no pawn, as white pawns cannot stand on rank 8 nor dark
    // ones on rank 1.
    for (int i = 0; i < 10; ++i) {
        e.whiteRear[i] = 0;
        e.darkRear[i] = 7;
    }
    int score = 0;
    const PieceList& white = p.lists[ListIndex(kPawn, kWhite)];
    const PieceList& dark = p.lists[ListIndex(kPawn, kDark)];
    for (int i = 0; i < white.count; ++i) {
        const int s = white.squares[i];
        const int f = FileOf(s), r = RowOf(s);
        // The largest row is the one nearest rank 1, white's rearmost pawn.
        if (r > e.whiteRear[f + 1])
            e.whiteRear[f + 1] = static_cast<int16_t>(r);
        score += kPawnTable[s];
        ++e.pawnCounts[(s & 1) ? 2 : 0];
    }
    for (int i = 0; i < dark.count; ++i) {
        const int s = dark.squares[i];
        const int f = FileOf(s), r = RowOf(s);
        if (r < e.darkRear[f + 1])
            e.darkRear[f + 1] = static_cast<int16_t>(r);
        score -= kPawnTableDark[s];
        ++e.pawnCounts[(s & 1) ? 3 : 1];
    }
    for (int i = 0; i < white.count; ++i) {
        const int s = white.squares[i];
        const int f = FileOf(s), r = RowOf(s);
        // The rearmost pawn of a file pays nothing, so two on a file cost 10 and three cost 20.
        if (r < e.whiteRear[f + 1])
            score -= 10; // doubled
        // A pawn on d3, row 5, with neighbours on c4 and e4, row 4, is backward because both have
        // gone past it. If one neighbour file is empty its 0 also passes that test; if both are,
        // the pawn is isolated instead.
        if (e.whiteRear[f] == 0 && e.whiteRear[f + 2] == 0)
            score -= 20; // isolated
        else if (e.whiteRear[f] < r && e.whiteRear[f + 2] < r)
            score -= 8; // backward
    }
    for (int i = 0; i < dark.count; ++i) {
        const int s = dark.squares[i];
        const int f = FileOf(s), r = RowOf(s);
        // The same three tests for dark. A weakness here raises the score, and an empty file reads
        // 7.
        if (r > e.darkRear[f + 1])
            score += 10;
        if (e.darkRear[f] == 7 && e.darkRear[f + 2] == 7)
            score += 20;
        else if (e.darkRear[f] > r && e.darkRear[f + 2] > r)
            score += 8;
    }
    e.score = score;

    int centre = 0;
    // A file is open when both rear rows still hold their starting values.
    for (int f = 1; f <= 4; ++f)
        if (e.whiteRear[f + 1] == 0 && e.darkRear[f + 1] == 7)
            centre -= 10;
    // Slots follow KingZone: 0 to 2 for white, 3 to 5 for dark. The two files nearest the edge
    // count in full and the third by half, so an open c-file, -25 - 15, takes away 20.
    e.shelter[0] = static_cast<int16_t>(ShelterWhite(e, 0) + ShelterWhite(e, 1) +
                                        (ShelterWhite(e, 2) >> 1));
    e.shelter[1] = static_cast<int16_t>(centre);
    e.shelter[2] = static_cast<int16_t>(ShelterWhite(e, 7) + ShelterWhite(e, 6) +
                                        (ShelterWhite(e, 5) >> 1));
    e.shelter[3] = static_cast<int16_t>(ShelterDark(e, 0) + ShelterDark(e, 1) +
                                        (ShelterDark(e, 2) >> 1));
    e.shelter[4] = static_cast<int16_t>(centre);
    e.shelter[5] = static_cast<int16_t>(ShelterDark(e, 7) + ShelterDark(e, 6) +
                                        (ShelterDark(e, 5) >> 1));
}

// The result is from the side to move's view. The context supplies the weights and, where present,
// the pawn table, the transposition table, the statistics and the noise source.
int Evaluate(const CBoardPosition& p, int alpha, int beta, int ply, EvalContext& context)
{
    const int whiteMaterial = p.material[kWhite];
    const int darkMaterial = p.material[kDark];

    int lead = whiteMaterial - darkMaterial;
    if (p.side == kDark)
        lead = -lead;
    // Assumes that positional terms will not make up more than 500. A lead of -900 against an
    // alpha of -300 is below -800, so -300 comes back without further work and nothing is stored.
    if (lead < alpha - 500)
        return alpha;
    if (lead > beta + 500)
        return beta;

    const int wP = p.Count(kPawn, kWhite), dP = p.Count(kPawn, kDark);
    const int wN = p.Count(kKnight, kWhite), dN = p.Count(kKnight, kDark);
    const int wB = p.Count(kBishop, kWhite), dB = p.Count(kBishop, kDark);
    const int wR = p.Count(kRook, kWhite), dR = p.Count(kRook, kDark);
    const int wQ = p.Count(kQueen, kWhite), dQ = p.Count(kQueen, kDark);

    const uint64_t signature = p.MaterialSignature();
    // The same limit of 100 half-moves at which GetGameEndReason ends a game.
    if (p.clock >= 100 || signature == 0)
        return 0;
    if (wP + dP + wQ + dQ == 0)
        for (uint64_t drawn : kDrawnSignatures)
            if (signature == drawn)
                return 0;

    // The positional sum, positive for white; terms in dark's favour are taken away.
    int P = 0;

    // Imbalance.
    const int wMinor = wN + wB, dMinor = dN + dB;
    const int wMajor = wR + wQ, dMajor = dR + dQ;
    if (wMinor + wMajor == 0 && wP < dP)
        P -= 60;
    if (dMinor + dMajor == 0 && dP < wP)
        P += 60;
    // Counts men of both sides without the kings. The rules below add up: white with one rook
    // against a queen and one minor piece fewer loses 120 twice, 240 in all. The last two price a
    // major piece given for two minors.
    if (wP + dP + wMinor + dMinor + wMajor + dMajor > 7) {
        if (wMajor == dMajor) {
            if (wMinor < dMinor)
                P -= 120;
            else if (wMinor > dMinor)
                P += 120;
        }
        if (wMajor >= dMajor && wQ < dQ)
            P -= 120;
        if (dMajor >= wMajor && dQ < wQ)
            P += 120;
        if (wMajor == dMajor + 1 && wMinor == dMinor - 2)
            P -= 120;
        if (dMajor == wMajor + 1 && dMinor == wMinor - 2)
            P += 120;
    }

    // Pawn structure, from the pawn table when there is one.
    const uint32_t pawnKey = static_cast<uint32_t>(p.key >> 32);
    PawnHashEntry local;
    // Without a slot to use, the entry lives on the stack and is rebuilt on each call.
    PawnHashEntry* entry = context.pawns ? context.pawns->Slot(pawnKey) : nullptr;
    if (!entry)
        entry = &local;
    if (context.stats)
        ++context.stats->pawnProbes;
    // Different pawns can share a slot; the key test catches this and the entry is rebuilt in
    // place.
    if (entry->valid && entry->key == pawnKey) {
        if (context.stats)
            ++context.stats->pawnHits;
    } else {
        BuildPawnStructure(p, *entry);
    }
    // Not const, since PassedPawns writes its flags back into the entry.
    PawnHashEntry& e = *entry;

    const int whitePieces = p.PieceMaterial(kWhite);
    const int darkPieces = p.PieceMaterial(kDark);
    P += e.score;
    P += PassedPawns(p, e, whitePieces, darkPieces);

    const int whiteKing = p.KingSquare(kWhite);
    const int darkKing = p.KingSquare(kDark);

    // Kings.
    P += darkPieces < 1200 ? kKingCentreTable[whiteKing] : KingSafetyWhite(p, e, darkPieces);
    // The opponent's pieces decide: below 1200 a king is drawn to the centre, above that it is
    // judged on its shelter.
    P -= whitePieces < 1200 ? kKingCentreTable[darkKing] : KingSafetyDark(p, e, whitePieces);

    // Thirty half-moves, fifteen by each side.
    const bool early = p.history.Count() <= 30;
    const bool whiteCastled = (p.castling & (kWhiteCastledKing | kWhiteCastledQueen)) != 0;
    const bool darkCastled = (p.castling & (kDarkCastledKing | kDarkCastledQueen)) != 0;

    // Knights.
    {
        const PieceList& w = p.lists[ListIndex(kKnight, kWhite)];
        for (int i = 0; i < w.count; ++i) {
            const int s = w.squares[i];
            // Two points for each king step under seven: a knight two steps from the dark king
            // gets 10.
            P += kKnightTable[s] + 2 * (7 - SquareDistance(s, darkKing));
            // A nudge to develop: a knight on the back rank costs 5 while its king has not castled
            // early in the game.
            if (!whiteCastled && early && RankOf(s) == 0)
                P -= 5;
        }
        const PieceList& d = p.lists[ListIndex(kKnight, kDark)];
        for (int i = 0; i < d.count; ++i) {
            const int s = d.squares[i];
            P -= kKnightTableDark[s] + 2 * (7 - SquareDistance(s, whiteKing));
            if (!darkCastled && early && RankOf(s) == 7)
                P += 5;
        }
        // Given once for a side that has a knight, however many it has.
        if (wN)
            P += 2 * wP;
        if (dN)
            P -= 2 * dP;
    }

    // Bishops.
    int whiteClasses = 0, darkClasses = 0;
    {
        const PieceList& w = p.lists[ListIndex(kBishop, kWhite)];
        for (int i = 0; i < w.count; ++i) {
            const int s = w.squares[i];
            const int cls = ParityClass(s);
            P += kBishopTable[s];
            P -= 2 * (cls == 2 ? e.pawnCounts[0] + e.pawnCounts[1] : e.pawnCounts[2] + e.pawnCounts[3]);
            // The pawn shuts the bishop in on a7 or h7, where it is likely to be lost.
            if ((s == kA7 && p.board[kB6] == kDarkPawn) || (s == kH7 && p.board[kG6] == kDarkPawn))
                P -= 120;
            if (!whiteCastled && early && RankOf(s) == 0)
                P -= 5;
            P += 7 - SquareDistance(s, darkKing);
            // Collected over all bishops, to tell at the end whether the two sides share a class.
            whiteClasses |= cls;
        }
        const PieceList& d = p.lists[ListIndex(kBishop, kDark)];
        for (int i = 0; i < d.count; ++i) {
            const int s = d.squares[i];
            const int cls = ParityClass(s);
            P -= kBishopTableDark[s];
            P += 2 * (cls == 2 ? e.pawnCounts[0] + e.pawnCounts[1] : e.pawnCounts[2] + e.pawnCounts[3]);
            if ((s == kA2 && p.board[kB3] == kWhitePawn) || (s == kH2 && p.board[kG3] == kWhitePawn))
                P += 120;
            if (!darkCastled && early && RankOf(s) == 7)
                P += 5;
            P -= 7 - SquareDistance(s, whiteKing);
            darkClasses |= cls;
        }
        if (wB >= 2)
            P += 20;
        if (dB >= 2)
            P -= 20;
    }

    // Rooks.
    bool whiteRookOnSeventh = false, darkRookOnSecond = false;
    {
        const PieceList& w = p.lists[ListIndex(kRook, kWhite)];
        bool first = true;
        for (int i = 0; i < w.count; ++i) {
            const int s = w.squares[i];
            const int f = FileOf(s);
            P += kRookTable[s];
            // Counts only while the dark king is on its last two ranks. The first rook gets 20 and
            // the second 50, so a pair gets 70.
            if (RankOf(s) == 6 && RankOf(darkKing) >= 6) {
                P += first ? 20 : 50;
                first = false;
                whiteRookOnSeventh = true;
            }
            // A file without white pawns is worth 10. If dark has none either, the value falls
            // with the file distance to the dark king, from 41 on the same file to 20 seven files
            // away.
            if (e.whiteRear[f + 1] == 0)
                P += e.darkRear[f + 1] == 7 ? 41 - 3 * std::abs(FileOf(darkKing) - f) : 10;
            // The uncastled king has walked to f1 or g1 and shut its own rook in the corner.
            if ((s == kH1 || s == kG1) && (whiteKing == kG1 || whiteKing == kF1))
                P -= 150;
        }
        const PieceList& d = p.lists[ListIndex(kRook, kDark)];
        // White's loop may have cleared this, so dark starts afresh.
        first = true;
        for (int i = 0; i < d.count; ++i) {
            const int s = d.squares[i];
            const int f = FileOf(s);
            P -= kRookTableDark[s];
            if (RankOf(s) == 1 && RankOf(whiteKing) <= 1) {
                P -= first ? 20 : 50;
                first = false;
                darkRookOnSecond = true;
            }
            if (e.darkRear[f + 1] == 7)
                P -= e.whiteRear[f + 1] == 0 ? 41 - 3 * std::abs(FileOf(whiteKing) - f) : 10;
            if ((s == kH8 || s == kG8) && (darkKing == kG8 || darkKing == kF8))
                P += 150;
        }
        // Two points for each rook that can be matched with a bishop of its own side.
        P += 2 * (wR < wB ? wR : wB) - 2 * (dR < dB ? dR : dB);
    }

    // Queens.
    {
        const PieceList& w = p.lists[ListIndex(kQueen, kWhite)];
        for (int i = 0; i < w.count; ++i) {
            const int s = w.squares[i];
            P += kQueenTable[s] + 4 * (7 - SquareDistance(s, darkKing)) + 2 * wN;
            // A rook already on the seventh raises this from 20 to 50. Otherwise a queen beyond
            // rank 2 costs 20 while the king is still on e1, which discourages early sorties.
            if (RankOf(s) >= 6 && RankOf(darkKing) >= 6)
                P += whiteRookOnSeventh ? 50 : 20;
            else if (whiteKing == kE1 && RankOf(s) > 1)
                P -= 20;
        }
        const PieceList& d = p.lists[ListIndex(kQueen, kDark)];
        for (int i = 0; i < d.count; ++i) {
            const int s = d.squares[i];
            P -= kQueenTableDark[s] + 4 * (7 - SquareDistance(s, whiteKing)) + 2 * dN;
            if (RankOf(s) <= 1 && RankOf(whiteKing) <= 1)
                P -= darkRookOnSecond ? 50 : 20;
            else if (darkKing == kE8 && RankOf(s) < 6)
                P += 20;
        }
    }

    // Rook and bishop mobility.
    P += ((LineMobility(p, kWhite) - LineMobility(p, kDark)) * 64) / 128;

    // Weights are in 128ths. With both at 128, a material lead of 100 and a positional sum of 30
    // give 130; the sum is divided once, so it is rounded once.
    int score = (context.materialWeight * (whiteMaterial - darkMaterial) +
                 context.positionalWeight * P) / 128;
    if (p.side == kDark)
        score = -score;
    // With only bishops and pawns beside the kings, and no bishop class common to both sides, the
    // game tends to a draw, so the score is halved.
    if (wN + dN + wR + dR + wQ + dQ == 0 && wB && dB && (whiteClasses & darkClasses) == 0)
        score >>= 1;
    if (score > kMaxStaticScore)
        score = kMaxStaticScore;
    if (score < -kMaxStaticScore)
        score = -kMaxStaticScore;

    // Stored before the noise is added, so the table keeps the plain score.
    if (context.transposition)
        context.transposition->Store(p, 0, score, kExact, ChessMove(), 0);

    if (context.noiseAmplitude > 0 && context.random) {
        // The noise grows with the ply: at ply 2 with amplitude 4 the modulus is 12, so it stays
        // below 12. The upper limit must then be applied again.
        score += context.random->Next() % ((ply + 1) * context.noiseAmplitude);
        if (score > kMaxStaticScore)
            score = kMaxStaticScore;
    }
    return score;
}

} // namespace chess
