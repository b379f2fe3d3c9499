/*
 * Converts between moves and their written forms, short (Nbd2), long (b1d2) and a tolerant mixture
 * of both. Writers and parsers look moves up in the generator's output, so the result carries the
 * generator's flags. ParseSan and ParseLongAlgebraic accept pseudo-legal moves, whereas
 * ParseLegalMoveText also demands legality and turns to the loose parser when ParseSan finds
 * nothing. WriteSan makes and takes back moves to find rival pieces, which is why even writing a
 * move needs a position that can be changed.
 */
#include "chess/Notation.h"

#include <cstring>

#include "chess/Geometry.h"
#include "chess/MoveGen.h"

namespace chess {
namespace {

// The index of a letter is its piece type: WriteSan looks letters up by type, and ParseLoose gets
// the type from the position of the letter.
constexpr char kPieceLetters[] = " PNBRQK";
// Longest text accepted, without the terminator; the copies are one byte larger.
constexpr size_t kMaxMoveText = 15;

bool IsLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Tests the geometry first and then, for sliders, that the squares in between are empty. Pawns and
// kings give false. Pins are ignored, so the caller still has to test legality.
bool Reaches(const CBoardPosition& p, int type, int from, int to)
{
    const int bits = AttackBits(to - from);
    switch (type) {
    case kKnight: return (bits & kAttackKnight) != 0;
    case kBishop:
        if (!(bits & kAttackDiagonal))
            return false;
        break;
    case kRook:
        if (!(bits & kAttackStraight))
            return false;
        break;
    case kQueen:
        if (!(bits & (kAttackDiagonal | kAttackStraight)))
            return false;
        break;
    default: return false;
    }
    const int step = QueenStep(to - from);
    // Ends at the target because the attack bits have shown that it lies on this line; the target
    // itself may be occupied.
    for (int s = from + step; s != to; s += step)
        if (p.board[s] != kEmptySquare)
            return false;
    return true;
}

// Makes the mover's colour the side to move for the duration of a scope.
class SideScope {
public:
    SideScope(CBoardPosition& p, int color) : m_position(p), m_saved(p.side)
    {
        // MakeMoveIfLegal takes the mover from the side to move, so a move of the other colour can
        // be tested only after this switch.
        m_position.SetSideToMove(color);
    }
    ~SideScope() { m_position.SetSideToMove(m_saved); }

private:
    CBoardPosition& m_position;
    int m_saved;
};

int PromotionFromLetter(char c)
{
    switch (c) {
    case 'n': case 'N': return kKnight;
    case 'b': case 'B': return kBishop;
    case 'r': case 'R': return kRook;
    case 'q': case 'Q': return kQueen;
    default: return 0;
    }
}

// The move the generator makes for color from one square to another with the given
// promotion piece (0 for none).
bool FindGenerated(const CBoardPosition& p, int color, int from, int to, int promotion,
                   ChessMove& out)
{
    MoveList moves;
    GenerateMoves(p, color, moves);
    for (const ChessMove& m : moves)
        if (m.from == from && m.to == to && m.Promotion() == promotion) {
            out = m;
            return true;
        }
    return false;
}

// The loose form: [piece] [file] [rank] [x|-] target [=] [promotion], annotations
// stripped; castling also with zeros. Exactly one legal move must fit.
bool ParseLoose(CBoardPosition& p, const char* text, ChessMove& out)
{
    char s[kMaxMoveText + 1];
    const size_t length = std::strlen(text);
    if (length == 0 || length > kMaxMoveText)
        return false;
    std::memcpy(s, text, length + 1);
    size_t n = length;
    // Removes a whole run of trailing marks, so e4+!? becomes e4.
    while (n > 0 && (s[n - 1] == '+' || s[n - 1] == '#' || s[n - 1] == '!' || s[n - 1] == '?'))
        s[--n] = 0;
    if (n < 2)
        return false;

    MoveList legal;
    GenerateLegalMoves(p, legal);

    if (!std::strcmp(s, "O-O") || !std::strcmp(s, "0-0") || !std::strcmp(s, "O-O-O") ||
        !std::strcmp(s, "0-0-0")) {
        // Only king side castling has three characters left at this point, since the marks are
        // gone.
        const uint8_t flag = n == 3 ? kFlagCastleKing : kFlagCastleQueen;
        for (const ChessMove& m : legal)
            if (m.flags & flag) {
                out = m;
                out.key = 0;
                return true;
            }
        return false;
    }

    size_t i = 0;
    int type = kPawn;
    // Capitals only, because a small b must stay readable as a file.
    if (s[0] == 'K' || s[0] == 'Q' || s[0] == 'R' || s[0] == 'B' || s[0] == 'N') {
        type = static_cast<int>(std::strchr(kPieceLetters, s[0]) - kPieceLetters);
        ++i;
    }
    int promotion = 0;
    // A promotion letter counts only behind = or a rank digit. Both e8=Q and e8Q leave e8 with
    // promotion set to the queen; the first drops two characters, the second one.
    if (n - i >= 3) {
        const int candidate = PromotionFromLetter(s[n - 1]);
        const char before = s[n - 2];
        if (candidate && (before == '=' || (before >= '1' && before <= '8'))) {
            promotion = candidate;
            n -= before == '=' ? 2 : 1;
        }
    }
    if (n < i + 2)
        return false;
    const int target = SquareFromText(s + n - 2);
    // SquareFromText also takes capital files, which are refused here.
    if (target == kNoSquare || s[n - 2] < 'a' || s[n - 2] > 'h')
        return false;
    // What stands between the piece letter and the target is the origin: at most a file, then a
    // rank, then one separator directly before the target. For e2-e4 this gives file 4 and rank 1.
    // The separator is not compared with whether the move captures.
    int fromFile = -1, fromRank = -1;
    for (size_t j = i; j < n - 2; ++j) {
        const char c = s[j];
        if (c >= 'a' && c <= 'h' && fromFile < 0 && fromRank < 0)
            fromFile = c - 'a';
        else if (c >= '1' && c <= '8' && fromRank < 0)
            fromRank = c - '1';
        else if ((c == 'x' || c == '-') && j == n - 3)
            continue;
        else
            return false;
    }

    const ChessMove* found = nullptr;
    for (const ChessMove& m : legal) {
        if (TypeOf(m.piece) != type || m.to != target)
            continue;
        if ((fromFile >= 0 && FileOf(m.from) != fromFile) ||
            (fromRank >= 0 && RankOf(m.from) != fromRank))
            continue;
        // A promotion without a letter means the queen, so the other three moves to that square
        // are passed over. The second half of the next test refuses a letter on a move that does
        // not promote.
        const int wanted = m.Promotion() ? (promotion ? promotion : kQueen) : 0;
        if (m.Promotion() != wanted || (promotion && !m.Promotion()))
            continue;
        // Two different origins fit, so the text does not name one move.
        if (found && !(found->from == m.from && found->to == m.to))
            return false; // ambiguous
        found = &m;
    }
    if (!found)
        return false;
    out = *found;
    out.key = 0;
    return true;
}

} // namespace

// Needs room for three bytes; out is not written when the square is off the board.
bool SquareToText(int square, char* out)
{
    if (square < 0 || !OnBoard(square))
        return false;
    out[0] = static_cast<char>('a' + FileOf(square));
    out[1] = static_cast<char>('1' + RankOf(square));
    out[2] = 0;
    return true;
}

// Reads two characters and ignores what follows, so callers can point into a longer text. Capital
// files are accepted.
int SquareFromText(const char* text)
{
    if (!text || !text[0] || !text[1])
        return kNoSquare;
    char f = text[0];
    if (f >= 'A' && f <= 'H')
        f = static_cast<char>(f - 'A' + 'a');
    const char r = text[1];
    if (f < 'a' || f > 'h' || r < '1' || r > '8')
        return kNoSquare;
    return MakeSquare(f - 'a', r - '1');
}

namespace {

// Standard notation of a move the generator made for the colour of its piece.
void WriteSan(CBoardPosition& p, const ChessMove& move, char* out)
{
    const int piece = p.board[move.from];
    const int type = TypeOf(piece);
    const int color = ColorOf(piece);
    const bool capture = (move.flags & kFlagCapture) || p.board[move.to] != kEmptySquare;
    char target[3] = {};
    SquareToText(move.to, target);
    int n = 0;

    if (type == kPawn) {
        // A change of file also marks en passant as a capture, where the target square is empty.
        if (capture || FileOf(move.from) != FileOf(move.to)) {
            out[n++] = static_cast<char>('a' + FileOf(move.from));
            out[n++] = 'x';
        }
        out[n++] = target[0];
        out[n++] = target[1];
        const int promotion = move.Promotion();
        if (promotion >= kKnight && promotion <= kQueen) {
            out[n++] = '=';
            out[n++] = kPieceLetters[promotion];
        }
        out[n] = 0;
        return;
    }

    if (type == kKing) {
        // No ordinary king move covers two files, so these squares alone identify castling.
        if ((move.from == kE1 && move.to == kG1) || (move.from == kE8 && move.to == kG8)) {
            std::strcpy(out, "O-O");
            return;
        }
        if ((move.from == kE1 && move.to == kC1) || (move.from == kE8 && move.to == kC8)) {
            std::strcpy(out, "O-O-O");
            return;
        }
    }
    out[n++] = kPieceLetters[type];

    // A rival is another piece of the same type that could legally go to the same square; a pinned
    // one does not count and adds nothing to the text.
    if (type != kKing && p.Count(type, color) > 1) {
        bool rival = false, sameFile = false, sameRank = false;
        const PieceList& list = p.lists[ListIndex(type, color)];
        // Lasts until the end of this block, so every test move below is made and taken back with
        // the mover's colour to move.
        SideScope scope(p, color);
        // Copy the squares: legality tests make and take back moves.
        uint8_t squares[kMaxPiecesPerList];
        const int count = list.count;
        std::memcpy(squares, list.squares, sizeof(squares));
        for (int i = 0; i < count; ++i) {
            const int s = squares[i];
            if (s == move.from || !Reaches(p, type, s, move.to))
                continue;
            const ChessMove candidate(s, move.to, capture ? kFlagCapture : 0,
                                      static_cast<uint8_t>(piece));
            const bool legal = MakeMoveIfLegal(p, candidate);
            p.UnmakeMove();
            if (!legal)
                continue;
            rival = true;
            sameFile |= FileOf(s) == FileOf(move.from);
            sameRank |= RankOf(s) == RankOf(move.from);
        }
        if (rival) {
            char origin[3] = {};
            SquareToText(move.from, origin);
            // The file is preferred, then the rank, then both. Knights on b1 and f3 give Nbd2,
            // rooks on a1 and a5 give R1a3. A queen on h4 with others on e4 and h1 shares a rank
            // with one and a file with the other, so it is written Qh4e1.
            if (!sameFile) {
                out[n++] = origin[0];
            } else if (!sameRank) {
                out[n++] = origin[1];
            } else {
                out[n++] = origin[0];
                out[n++] = origin[1];
            }
        }
    }
    if (capture)
        out[n++] = 'x';
    out[n++] = target[0];
    out[n++] = target[1];
    out[n] = 0;
}

} // namespace

// Works for a piece of either colour and does not test legality of the move itself. On failure out
// is an empty string.
bool MoveToSan(CBoardPosition& p, const ChessMove& move, char* out)
{
    out[0] = 0;
    if (move.IsEmpty() || move.from < 0 || move.to < 0 || !OnBoard(move.from) ||
        !OnBoard(move.to))
        return false;
    const int piece = p.board[move.from];
    // Capturing a king is pseudo-legal for the generator but has no notation.
    if (piece == kEmptySquare || TypeOf(p.board[move.to]) == kKing)
        return false;
    // Only a move the generator makes: the rival test below makes moves on the position.
    ChessMove generated;
    if (!FindGenerated(p, ColorOf(piece), move.from, move.to, move.Promotion(), generated))
        return false;
    WriteSan(p, generated, out);
    return true;
}

// Writes each candidate in short notation and compares the texts, so parsing follows the rules of
// WriteSan. A match may still leave the king attacked. Text that fits nothing is tried as long
// algebraic for the side to move.
bool ParseSan(CBoardPosition& p, const char* text, ChessMove& out)
{
    if (!text || !IsLetter(text[0]))
        return false;
    const int us = p.side;
    const int e = us == kWhite ? kE1 : kE8;
    const bool kingSide =
        !std::strcmp(text, "O-O") || !std::strcmp(text, "O-O+") || !std::strcmp(text, "O-O#");
    if (kingSide || !std::strcmp(text, "O-O-O") || !std::strcmp(text, "O-O-O+") ||
        !std::strcmp(text, "O-O-O#")) {
        ChessMove castle;
        // The castling test is needed because another piece on the king's square, say a queen on
        // e1, could also move two files.
        if (!FindGenerated(p, us, e, kingSide ? e + 2 : e - 2, 0, castle) || !castle.IsCastling())
            return false;
        out = castle;
        out.key = 0;
        return true;
    }

    const size_t length = std::strlen(text);
    if (length > kMaxMoveText)
        return false;
    char copy[kMaxMoveText + 1];
    std::memcpy(copy, text, length + 1);
    // WriteSan adds no such marks, so they have to go before comparing. The moved length includes
    // the terminator.
    for (char mark : {'+', '#'}) {
        char* found = std::strchr(copy, mark);
        if (found)
            std::memmove(found, found + 1, std::strlen(found + 1) + 1);
    }
    int type = kPawn;
    switch (copy[0]) {
    // A small b is not taken for a bishop, since it opens a pawn move such as b4; k, n, q and r
    // are no files and cause no conflict.
    case 'B': type = kBishop; break;
    case 'K': case 'k': type = kKing; break;
    case 'N': case 'n': type = kKnight; break;
    case 'Q': case 'q': type = kQueen; break;
    case 'R': case 'r': type = kRook; break;
    default: break;
    }
    if (type != kPawn)
        copy[0] = kPieceLetters[type];

    MoveList candidates;
    GenerateMoves(p, us, candidates);
    char written[8];
    for (int i = 0; i < candidates.count; ++i) {
        const ChessMove& m = candidates.moves[i];
        if (TypeOf(m.piece) != type || TypeOf(p.board[m.to]) == kKing)
            continue;
        // With knights on b1 and f3 and the first one pinned, the free knight is written Nd2 and
        // the pinned one Nbd2, so the plain text finds the legal move.
        WriteSan(p, m, written);
        if (!std::strcmp(written, copy)) {
            out = m;
            out.key = 0;
            return true;
        }
    }
    return ParseLongAlgebraic(p, text, out);
}

// Writes origin and target only, so castling appears as the king's move, e1g1. A promotion letter
// replaces the terminator at index 4, so out needs six bytes.
bool MoveToLongAlgebraic(const ChessMove& move, char* out)
{
    out[0] = 0;
    if (move.IsEmpty() || !SquareToText(move.from, out) || !SquareToText(move.to, out + 2))
        return false;
    static const char kPromotionLetters[] = "  nbrq";
    const int promotion = move.Promotion();
    if (promotion >= kKnight && promotion <= kQueen) {
        out[4] = kPromotionLetters[promotion];
        out[5] = 0;
    }
    return true;
}

bool ParseLongAlgebraic(const CBoardPosition& p, const char* text, ChessMove& out)
{
    if (!text)
        return false;
    const size_t length = std::strlen(text);
    if (length < 4 || length > 5)
        return false;
    const int from = SquareFromText(text);
    const int to = SquareFromText(text + 2);
    if (from == kNoSquare || to == kNoSquare)
        return false;
    int promotion = 0;
    if (length == 5) {
        switch (text[4]) {
        case 'b': promotion = kBishop; break;
        case 'n': promotion = kKnight; break;
        case 'q': promotion = kQueen; break;
        case 'r': promotion = kRook; break;
        default: return false;
        }
    }
    // The generator's move of the side to move, with its flags; a promoting pawn becomes a
    // queen unless the text names the piece.
    ChessMove found;
    // The text is tried as written first. Promoting moves are never generated without a piece, so
    // e7e8 fails with 0 and is found on the second try as a queen promotion.
    if (!FindGenerated(p, p.side, from, to, promotion, found) &&
        (promotion || !FindGenerated(p, p.side, from, to, kQueen, found)))
        return false;
    if (TypeOf(p.board[to]) == kKing)
        return false;
    out = found;
    return true;
}

// ParseSan may return a move that exposes the king, so its result is looked up again among the
// legal moves. If it is not there the text is refused without trying the loose form.
bool ParseLegalMoveText(CBoardPosition& p, const char* text, ChessMove& out)
{
    if (!text || std::strlen(text) > kMaxMoveText)
        return false;
    ChessMove parsed;
    if (ParseSan(p, text, parsed)) {
        ChessMove legal;
        if (FindLegalMove(p, parsed.from, parsed.to, parsed.Promotion(), legal)) {
            out = legal;
            out.key = 0;
            return true;
        }
        return false;
    }
    return ParseLoose(p, text, out);
}

} // namespace chess
