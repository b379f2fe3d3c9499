/*
 * Converts positions to and from Forsyth-Edwards text. Reading splits the text into fields, fills
 * a local position from them one by one with tests along the way, and copies it to the caller's
 * object at the very end. The order matters: the castling and en-passant tests look at the
 * finished board, and the en-passant test and the ply offset need the side to move. Writing puts
 * out the same six fields, with the move number worked out from the ply offset and the history
 * length.
 */
#include "chess/Fen.h"

#include <charconv>
#include <cstring>
#include <vector>

#include "chess/Notation.h"

namespace chess {
namespace {

// Returns false in every case, so a caller can record the reason and refuse in one statement; a
// null error just drops the reason.
bool Fail(std::string* error, const char* why)
{
    if (error)
        *error = why;
    return false;
}

int PieceFromLetter(char c)
{
    switch (c) {
    case 'P': return MakePiece(kWhite, kPawn);
    case 'N': return MakePiece(kWhite, kKnight);
    case 'B': return MakePiece(kWhite, kBishop);
    case 'R': return MakePiece(kWhite, kRook);
    case 'Q': return MakePiece(kWhite, kQueen);
    case 'K': return MakePiece(kWhite, kKing);
    case 'p': return MakePiece(kDark, kPawn);
    case 'n': return MakePiece(kDark, kKnight);
    case 'b': return MakePiece(kDark, kBishop);
    case 'r': return MakePiece(kDark, kRook);
    case 'q': return MakePiece(kDark, kQueen);
    case 'k': return MakePiece(kDark, kKing);
    default: return -1;
    }
}

char LetterFromPiece(int piece)
{
    // Indexed by piece type, with a blank in slot 0, so the order of the letters must follow the
    // numbering of the types.
    static const char kLetters[] = " PNBRQK";
    const char c = kLetters[TypeOf(piece)];
    return ColorOf(piece) == kDark ? static_cast<char>(c - 'A' + 'a') : c;
}

// Runs of blanks count as one separator, so no field is ever empty.
std::vector<std::string> SplitFields(const char* text)
{
    std::vector<std::string> fields;
    std::string current;
    for (const char* p = text; *p; ++p) {
        if (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r') {
            if (!current.empty())
                fields.push_back(std::move(current));
            current.clear();
        } else {
            current += *p;
        }
        // A seventh field is enough for the caller to refuse the text, so the rest need not be
        // split.
        if (fields.size() > 6)
            break;
    }
    if (!current.empty())
        fields.push_back(std::move(current));
    return fields;
}

// The whole string must be a number within low..high: "12x", an empty string or a value too big
// for int is refused, and out then keeps its old value.
bool ParseCount(const std::string& s, int low, int high, int& out)
{
    int value = 0;
    const char* end = s.data() + s.size();
    const auto result = std::from_chars(s.data(), end, value);
    if (result.ec != std::errc() || result.ptr != end || value < low || value > high)
        return false;
    out = value;
    return true;
}

} // namespace

bool ReadFen(const char* text, CBoardPosition& position, std::string* error)
{
    if (!text)
        return Fail(error, "no text");
    if (std::strlen(text) > 256)
        return Fail(error, "text too long");
    const std::vector<std::string> fields = SplitFields(text);
    if (fields.size() < 4 || fields.size() > 6)
        return Fail(error, "expected 4 to 6 fields");

    CBoardPosition p;
    p.Clear();

    // Placement, from rank 8 down to rank 1.
    int rank = 7, file = 0;
    for (char c : fields[0]) {
        if (c == '/') {
            // A slash is accepted only after exactly eight files and never after the last rank, so
            // rank cannot drop below 0 and index off the board.
            if (file != 8 || rank == 0)
                return Fail(error, "bad rank layout");
            --rank;
            file = 0;
        } else if (c >= '1' && c <= '8') {
            file += c - '0';
            if (file > 8)
                return Fail(error, "rank too long");
        } else {
            const int piece = PieceFromLetter(c);
            if (piece < 0)
                return Fail(error, "bad piece letter");
            // Must come before the write, since a ninth piece would land on a square outside the
            // rank.
            if (file >= 8)
                return Fail(error, "rank too long");
            p.board[MakeSquare(file, rank)] = static_cast<uint8_t>(piece);
            ++file;
        }
    }
    if (rank != 0 || file != 8)
        return Fail(error, "board needs 8 ranks of 8 squares");

    int counts[2][7] = {};
    // The 0x88 board has 128 slots of which half are off the board, hence the OnBoard test before
    // a slot is read.
    for (int square = 0; square < 128; ++square) {
        if (!OnBoard(square) || p.board[square] == kEmptySquare)
            continue;
        const int piece = p.board[square];
        ++counts[ColorOf(piece)][TypeOf(piece)];
        if (TypeOf(piece) == kPawn && (RowOf(square) == 0 || RowOf(square) == 7))
            return Fail(error, "pawn on the first or last rank");
    }
    for (int color = 0; color < 2; ++color) {
        const int* c = counts[color];
        if (c[kKing] != 1)
            return Fail(error, "each side needs exactly one king");
        if (c[kPawn] > 8)
            return Fail(error, "more than eight pawns");
        // Pieces beyond the starting set must have come from promotions, each of which used up a
        // pawn. Three queens and three knights make 2 + 1 = 3 promoted pieces, so at most five
        // pawns may remain. The pawn test above keeps 8 - c[kPawn] from going negative.
        const auto extra = [](int have, int start) { return have > start ? have - start : 0; };
        const int promoted = extra(c[kKnight], 2) + extra(c[kBishop], 2) + extra(c[kRook], 2) +
                             extra(c[kQueen], 1);
        if (promoted > 8 - c[kPawn])
            return Fail(error, "too many pieces for the pawns left");
    }

    if (fields[1] == "w")
        p.side = kWhite;
    else if (fields[1] == "b")
        p.side = kDark;
    else
        return Fail(error, "side to move must be w or b");

    p.castling = 0;
    if (fields[2] != "-") {
        for (char c : fields[2]) {
            uint8_t bit = 0;
            int king = 0, rook = 0, color = kWhite;
            switch (c) {
            case 'K': bit = kWhiteKingSide; king = kE1; rook = kH1; color = kWhite; break;
            case 'Q': bit = kWhiteQueenSide; king = kE1; rook = kA1; color = kWhite; break;
            case 'k': bit = kDarkKingSide; king = kE8; rook = kH8; color = kDark; break;
            case 'q': bit = kDarkQueenSide; king = kE8; rook = kA8; color = kDark; break;
            default: return Fail(error, "bad castling field");
            }
            if (p.castling & bit)
                return Fail(error, "castling right repeated");
            // A right is taken only if king and rook still stand on their home squares, so
            // castling code can rely on both being there.
            if (p.board[king] != MakePiece(color, kKing) || p.board[rook] != MakePiece(color, kRook))
                return Fail(error, "castling right without king and rook on their squares");
            p.castling |= bit;
        }
    }

    p.enPassant = kNoSquare;
    if (fields[3] != "-") {
        if (fields[3].size() != 2)
            return Fail(error, "bad en-passant square");
        const int ep = SquareFromText(fields[3].c_str());
        if (ep == kNoSquare)
            return Fail(error, "bad en-passant square");
        // The pawn that stepped twice stands in front of the square, seen from the mover.
        const int pawnSquare = p.side == kWhite ? ep + 16 : ep - 16;
        // Rows grow toward rank 1, so +16 is one rank down. With White to move and e6 given, the
        // dark pawn must be on e5 (ep + 16), and e7 (ep - 16), where it came from, must be empty.
        const int startSquare = p.side == kWhite ? ep - 16 : ep + 16;
        const int expectedRank = p.side == kWhite ? 5 : 2;
        // The rank is tested first: it keeps pawnSquare and startSquare on the board before they
        // are used as indexes.
        if (RankOf(ep) != expectedRank || p.board[pawnSquare] != MakePiece(p.side ^ 1, kPawn) ||
            p.board[ep] != kEmptySquare || p.board[startSquare] != kEmptySquare)
            return Fail(error, "en-passant square without a pawn that just stepped twice");
        p.enPassant = ep;
    }

    // Defaults for a text of four or five fields, which leaves out one or both counters.
    int halfMoves = 0, fullMoves = 1;
    if (fields.size() >= 5 && !ParseCount(fields[4], 0, 100000, halfMoves))
        return Fail(error, "bad half-move clock");
    if (fields.size() >= 6 && !ParseCount(fields[5], 0, 100000, fullMoves))
        return Fail(error, "bad move number");
    // A move number of 0 is accepted and read as 1; otherwise the ply offset would be negative.
    if (fullMoves < 1)
        fullMoves = 1;
    p.clock = halfMoves;
    // Plies played before this position: move 3 with Black to move gives 2 * 2 + 1 = 5.
    p.plyOffset = (fullMoves - 1) * 2 + (p.side == kDark ? 1 : 0);

    p.RebuildFromBoard();
    // Asked only after the rebuild, when board and side are final. Such a position would let the
    // mover capture the king.
    if (p.IsInCheck(p.side ^ 1))
        return Fail(error, "the side not to move is in check");

    position = p;
    return true;
}

std::string WriteFen(const CBoardPosition& p)
{
    std::string out;
    for (int rank = 7; rank >= 0; --rank) {
        int empty = 0;
        for (int file = 0; file < 8; ++file) {
            const int piece = p.board[MakeSquare(file, rank)];
            if (piece == kEmptySquare) {
                ++empty;
                continue;
            }
            // Writes out the run of empty squares before the piece that ends it; a rank with only
            // a pawn on e gives 4P3.
            if (empty)
                out += static_cast<char>('0' + empty);
            empty = 0;
            out += LetterFromPiece(piece);
        }
        if (empty)
            out += static_cast<char>('0' + empty);
        if (rank)
            out += '/';
    }
    out += p.side == kWhite ? " w " : " b ";
    std::string rights;
    if (p.castling & kWhiteKingSide)
        rights += 'K';
    if (p.castling & kWhiteQueenSide)
        rights += 'Q';
    if (p.castling & kDarkKingSide)
        rights += 'k';
    if (p.castling & kDarkQueenSide)
        rights += 'q';
    out += rights.empty() ? "-" : rights;
    out += ' ';
    char square[3];
    if (p.enPassant != kNoSquare && SquareToText(p.enPassant, square))
        out += square;
    else
        out += '-';
    // Inverse of the offset set on reading: 5 plies with an empty history give 1 + 5 / 2 = 3, and
    // one more move gives 4.
    const int plies = p.plyOffset + static_cast<int>(p.history.Count());
    out += ' ' + std::to_string(p.clock) + ' ' + std::to_string(1 + plies / 2);
    return out;
}

} // namespace chess
