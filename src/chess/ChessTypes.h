#pragma once
#include <cstdint>

// Board geometry, piece codes and the move records shared with the game.
//
// The board is a 0x88 array of 128 bytes: square = (7 - rank) * 16 + file, so a8 = 0,
// h8 = 7, a1 = 112, h1 = 119. Square 136 (0x88) means "no square". A piece byte is
// colour * 8 + type (white 1..6, dark 9..14); 16 marks an empty square.

namespace chess {

enum Color : int { kWhite = 0, kDark = 1, kNoColor = 2 };

enum PieceType : int {
    kNoPiece = 0,
    kPawn = 1,
    kKnight = 2,
    kBishop = 3,
    kRook = 4,
    kQueen = 5,
    kKing = 6,
};

constexpr uint8_t kEmptySquare = 16;
constexpr int kNoSquare = 136;

// Move flags.
constexpr uint8_t kFlagPromotionMask = 0x07;
constexpr uint8_t kFlagCapture = 0x08;
constexpr uint8_t kFlagEnPassantBit = 0x10;
constexpr uint8_t kFlagEnPassant = 0x18;
constexpr uint8_t kFlagCastleKing = 0x20;
constexpr uint8_t kFlagCastleQueen = 0x40;
constexpr uint8_t kFlagDoubleStep = 0x80;

// Castling state bits.
constexpr uint8_t kWhiteKingSide = 0x01;
constexpr uint8_t kWhiteQueenSide = 0x02;
constexpr uint8_t kWhiteCastledKing = 0x04;
constexpr uint8_t kWhiteCastledQueen = 0x08;
constexpr uint8_t kDarkKingSide = 0x10;
constexpr uint8_t kDarkQueenSide = 0x20;
constexpr uint8_t kDarkCastledKing = 0x40;
constexpr uint8_t kDarkCastledQueen = 0x80;
constexpr uint8_t kStartCastling = 0x33;

// Material by type: empty, pawn, knight, bishop, rook, queen, king.
constexpr int kPieceValue[7] = {0, 100, 300, 315, 500, 900, 0};

constexpr int kA8 = 0, kB8 = 1, kC8 = 2, kD8 = 3, kE8 = 4, kF8 = 5, kG8 = 6, kH8 = 7;
constexpr int kA7 = 16, kH7 = 23, kB6 = 33, kG6 = 38;
constexpr int kA2 = 96, kG2 = 102, kH2 = 103, kB3 = 81, kG3 = 86, kG7 = 22;
constexpr int kA1 = 112, kB1 = 113, kC1 = 114, kD1 = 115, kE1 = 116, kF1 = 117, kG1 = 118,
              kH1 = 119;

constexpr int MakeSquare(int file, int rank) { return (7 - rank) * 16 + file; }
constexpr bool OnBoard(int square) { return (square & 0x88) == 0; }
constexpr int FileOf(int square) { return square & 7; }
constexpr int RowOf(int square) { return square >> 4; } // 0 = rank 8
constexpr int RankOf(int square) { return 7 - (square >> 4); }
constexpr int TypeOf(int piece) { return piece & 7; }
constexpr int ColorOf(int piece) { return (piece >> 3) & 3; }
constexpr uint8_t MakePiece(int color, int type) { return static_cast<uint8_t>(color * 8 + type); }
constexpr int ListIndex(int type, int color) { return type * 2 + color; }
constexpr int Distance(int a, int b)
{
    const int df = FileOf(a) > FileOf(b) ? FileOf(a) - FileOf(b) : FileOf(b) - FileOf(a);
    const int dr = RowOf(a) > RowOf(b) ? RowOf(a) - RowOf(b) : RowOf(b) - RowOf(a);
    return df > dr ? df : dr;
}

} // namespace chess

// One move: an ordering score for the search, origin and target squares, flags and the
// moving piece. Assignment copies the move but keeps the target's score; two moves count
// as equal in list searches when origin and target agree.
struct ChessMove {
    int32_t key = 0;
    int32_t from = 0;
    int32_t to = 0;
    uint8_t flags = 0;
    uint8_t piece = chess::kEmptySquare;

    constexpr ChessMove() = default;
    constexpr ChessMove(int from_, int to_, uint8_t flags_, uint8_t piece_)
        : from(from_), to(to_), flags(flags_), piece(piece_)
    {
    }
    constexpr ChessMove(const ChessMove& other)
        : from(other.from), to(other.to), flags(other.flags), piece(other.piece)
    {
    }
    constexpr ChessMove& operator=(const ChessMove& other)
    {
        from = other.from;
        to = other.to;
        flags = other.flags;
        piece = other.piece;
        return *this;
    }
    constexpr bool operator==(const ChessMove& other) const
    {
        return from == other.from && to == other.to;
    }

    constexpr int From() const { return from; }
    constexpr int To() const { return to; }
    constexpr int Flags() const { return flags; }
    constexpr int Piece() const { return piece; }
    constexpr int Promotion() const { return flags & chess::kFlagPromotionMask; }
    constexpr bool IsCapture() const { return (flags & chess::kFlagCapture) != 0; }
    constexpr bool IsEnPassant() const { return (flags & chess::kFlagEnPassantBit) != 0; }
    constexpr bool IsCastling() const
    {
        return (flags & (chess::kFlagCastleKing | chess::kFlagCastleQueen)) != 0;
    }
    constexpr bool IsEmpty() const { return from == 0 && to == 0 && flags == 0; }
    // Same origin, target and promotion piece.
    constexpr bool SameAs(const ChessMove& other) const
    {
        return from == other.from && to == other.to && Promotion() == other.Promotion();
    }
};

// One made move and the state before it; taking the move back restores exactly this.
struct HistoryEntry {
    ChessMove move;
    char text[8] = {};     // standard notation of a game move, else empty
    int32_t captured = 0;  // captured type, 0 for none
    uint8_t castling = 0;
    int32_t clock = 0;
    int32_t enPassant = chess::kNoSquare;
    int32_t mover = 0;
    uint64_t key = 0;
    // Slots in the piece lists, so taking back restores the list order exactly.
    uint8_t capturedSlot = 0;
    uint8_t pawnSlot = 0;
};
