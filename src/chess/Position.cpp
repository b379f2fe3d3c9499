/*
 * Keeps a chess position in step while moves are made and taken back. A square is row * 16 + file
 * with row 0 as rank 8, and square & 0x88 is non-zero off the board. The board bytes, the piece
 * lists and the slot table describe the same pieces, so they must change together. MakeMove saves
 * in a history entry what cannot be worked out backwards and then updates lists, material and key
 * in small steps; UnmakeMove reverses them. The attack tests, repetition count and material checks
 * read this state without changing it.
 */
#include "chess/Position.h"

#include <array>
#include <cstring>

#include "chess/Geometry.h"
#include "chess/Zobrist.h"

namespace chess {
namespace {

// Castling rights that survive a move touching a square (origin or target).
constexpr std::array<uint8_t, 128> kCastleMask = [] {
    std::array<uint8_t, 128> m{};
    // Entries are ANDed into the castling byte for both ends of a move, so ordinary squares need
    // 0xFF to change nothing. A rook on h1 taking on h8 uses two entries and clears the king-side
    // right of both colours at once.
    for (auto& v : m)
        v = 0xFF;
    m[kA1] = static_cast<uint8_t>(~kWhiteQueenSide);
    m[kH1] = static_cast<uint8_t>(~kWhiteKingSide);
    m[kE1] = static_cast<uint8_t>(~(kWhiteKingSide | kWhiteQueenSide));
    m[kA8] = static_cast<uint8_t>(~kDarkQueenSide);
    m[kH8] = static_cast<uint8_t>(~kDarkKingSide);
    m[kE8] = static_cast<uint8_t>(~(kDarkKingSide | kDarkQueenSide));
    return m;
}();

} // namespace

CBoardPosition::CBoardPosition()
{
    Clear();
}

void CBoardPosition::Clear()
{
    side = kWhite;
    std::memset(board, kEmptySquare, sizeof(board));
    std::memset(slot, 0, sizeof(slot));
    for (auto& list : lists)
        list = PieceList{};
    castling = 0;
    enPassant = kNoSquare;
    clock = 0;
    material[0] = material[1] = 0;
    // Zero is also what ComputeKey gives for an empty board with white to move, so the key agrees
    // with the cleared state.
    key = 0;
    plyOffset = 0;
    history.Clear();
}

void CBoardPosition::SetStartPosition()
{
    Clear();
    // Piece types from file a to h: 4 rook, 2 knight, 3 bishop, 5 queen, 6 king. The loop writes
    // board bytes only; RebuildFromBoard derives the rest.
    static const uint8_t kBackRank[8] = {4, 2, 3, 5, 6, 3, 2, 4};
    for (int file = 0; file < 8; ++file) {
        board[MakeSquare(file, 7)] = MakePiece(kDark, kBackRank[file]);
        board[MakeSquare(file, 6)] = MakePiece(kDark, kPawn);
        board[MakeSquare(file, 1)] = MakePiece(kWhite, kPawn);
        board[MakeSquare(file, 0)] = MakePiece(kWhite, kBackRank[file]);
    }
    castling = kStartCastling;
    RebuildFromBoard();
}

// Scans from a8 to h1, so list order after a rebuild follows the squares. The side to move must be
// set beforehand because ComputeKey reads it; castling, en-passant square, clock and history stay
// as they are.
void CBoardPosition::RebuildFromBoard()
{
    for (auto& list : lists)
        list = PieceList{};
    std::memset(slot, 0, sizeof(slot));
    material[0] = material[1] = 0;
    for (int row = 0; row < 8; ++row) {
        for (int file = 0; file < 8; ++file) {
            const int square = row * 16 + file;
            const uint8_t piece = board[square];
            if (piece == kEmptySquare)
                continue;
            PieceList& list = lists[ListIndex(TypeOf(piece), ColorOf(piece))];
            if (list.count >= kMaxPiecesPerList)
                continue; // refused earlier by the FEN reader; never overrun
            slot[square] = list.count;
            list.squares[list.count++] = static_cast<uint8_t>(square);
            material[ColorOf(piece)] += kPieceValue[TypeOf(piece)];
        }
    }
    key = ComputeKey();
}

// Works the key out from nothing, while MakeMove updates it by XOR. Castling rights and the
// en-passant square are not part of it, so code that depends on them must take them in separately,
// as CountRepetitions does with castling.
uint64_t CBoardPosition::ComputeKey() const
{
    const ZobristKeys& z = Zobrist();
    uint64_t k = side == kDark ? z.side : 0;
    for (int square = 0; square < 128; ++square) {
        if (!OnBoard(square) || board[square] == kEmptySquare)
            continue;
        const int piece = board[square];
        // Each square has a block of 21 numbers, and type * 3 + colour reaches at most 6 * 3 + 1 =
        // 19, so blocks never overlap. The number picked must equal z.piece[piece][square] used in
        // MakeMove, or the two keys drift apart.
        k ^= z.raw[square * 21 + TypeOf(piece) * 3 + ColorOf(piece)];
    }
    return k;
}

void CBoardPosition::SetSideToMove(int color)
{
    // Only the low bit counts. The key changes just when the side does, since a second XOR with
    // the same number would cancel the first.
    color &= 1;
    if (color != side) {
        side = color;
        key ^= Zobrist().side;
    }
}

// Appends at the end of the list. Material and key are left to the caller, which must also see
// that the square is empty and the list has room.
void CBoardPosition::AddPiece(int square, uint8_t piece)
{
    PieceList& list = lists[ListIndex(TypeOf(piece), ColorOf(piece))];
    slot[square] = list.count;
    list.squares[list.count++] = static_cast<uint8_t>(square);
    board[square] = piece;
}

// Fills the gap with the last piece of the list, which takes constant time but changes the order:
// with four pieces, removing slot 1 moves the piece of slot 3 into it. Read slot[square]
// beforehand if the removal is to be reversed. If the piece is itself the last, it is written over
// itself and only the count drops.
void CBoardPosition::RemovePiece(int square)
{
    const uint8_t piece = board[square];
    PieceList& list = lists[ListIndex(TypeOf(piece), ColorOf(piece))];
    const int s = slot[square];
    const int last = list.squares[--list.count];
    list.squares[s] = static_cast<uint8_t>(last);
    slot[last] = static_cast<uint8_t>(s);
    board[square] = kEmptySquare;
}

// Reverses RemovePiece: the piece goes back to the slot it had.
void CBoardPosition::InsertPieceAt(int square, uint8_t piece, int listSlot)
{
    PieceList& list = lists[ListIndex(TypeOf(piece), ColorOf(piece))];
    // The piece now in listSlot came from the end, so it goes back to index list.count: with three
    // pieces and listSlot 1, slot 1 moves to slot 3 and the count becomes 4. If listSlot equals
    // the count, nothing has to move. This works only if changes are undone in exact reverse
    // order.
    if (listSlot < list.count) {
        const int moved = list.squares[listSlot];
        list.squares[list.count] = static_cast<uint8_t>(moved);
        slot[moved] = list.count;
    }
    list.squares[listSlot] = static_cast<uint8_t>(square);
    slot[square] = static_cast<uint8_t>(listSlot);
    ++list.count;
    board[square] = piece;
}

// Does not test legality: a move that leaves its own king attacked is made like any other, and
// UnmakeMove can take it back.
void CBoardPosition::MakeMove(const ChessMove& move)
{
    const ZobristKeys& z = Zobrist();
    const int from = move.from;
    const int to = move.to;
    const uint8_t flags = move.flags;
    const int us = side;
    const int them = us ^ 1;
    const uint8_t piece = board[from];
    const int type = piece & 7;

    HistoryEntry& entry = history.AppendDefault();
    entry.move.from = from;
    entry.move.to = to;
    entry.move.flags = flags;
    entry.move.piece = piece;
    // These values must be saved before the first change below, because UnmakeMove copies them
    // back instead of computing them.
    entry.castling = castling;
    entry.clock = clock;
    entry.enPassant = enPassant;
    entry.mover = us;
    entry.key = key;

    uint64_t k = key ^ z.side;
    int newClock = clock + 1;

    if (flags & kFlagEnPassantBit) {
        // The captured pawn stands behind the target square. White landing on e6 (36) takes the
        // pawn on e5 (36 + 16 = 52).
        const int captureSquare = us == kWhite ? to + 16 : to - 16;
        const uint8_t victim = board[captureSquare];
        entry.capturedSlot = slot[captureSquare];
        RemovePiece(captureSquare);
        k ^= z.piece[victim][captureSquare];
        material[them] -= kPieceValue[kPawn];
        entry.captured = kPawn;
        newClock = 0;
    } else if (board[to] != kEmptySquare) {
        const uint8_t victim = board[to];
        const int victimType = victim & 7;
        // The victim has to leave before the mover arrives, as placing the mover overwrites
        // board[to] and slot[to].
        entry.capturedSlot = slot[to];
        RemovePiece(to);
        k ^= z.piece[victim][to];
        material[them] -= kPieceValue[victimType];
        entry.captured = victimType;
        newClock = 0;
    }

    const int promotion = flags & kFlagPromotionMask;
    if (type == kPawn && promotion) {
        const uint8_t promoted = MakePiece(us, promotion);
        // The pawn's list index is saved because its list closes the gap. The new piece needs no
        // saved index, as it joins the end of its list.
        entry.pawnSlot = slot[from];
        RemovePiece(from);
        AddPiece(to, promoted);
        k ^= z.piece[piece][from] ^ z.piece[promoted][to];
        material[us] += kPieceValue[promotion] - kPieceValue[kPawn];
    } else {
        PieceList& list = lists[ListIndex(type, us)];
        const uint8_t s = slot[from];
        // An ordinary move rewrites the square inside the same list slot, so list order does not
        // change and no slot has to be saved.
        list.squares[s] = static_cast<uint8_t>(to);
        slot[to] = s;
        board[from] = kEmptySquare;
        board[to] = piece;
        k ^= z.piece[piece][from] ^ z.piece[piece][to];
    }

    // An en-passant chance lasts for one reply. After a double step the square is the one passed
    // over: e2 (100) to e4 (68) gives 84, which is e3.
    enPassant = kNoSquare;
    if (type == kPawn) {
        newClock = 0;
        if (flags & kFlagDoubleStep)
            enPassant = (from + to) / 2;
    } else if (type == kKing) {
        if (flags & (kFlagCastleKing | kFlagCastleQueen)) {
            const bool kingSide = (flags & kFlagCastleKing) != 0;
            // The king has already moved, and from is still its old square. The rook crosses from
            // the h-file to from + 1, or from the a-file to from - 1, and keeps its list slot.
            const int rookFrom = kingSide ? from + 3 : from - 4;
            const int rookTo = kingSide ? from + 1 : from - 1;
            const uint8_t rook = board[rookFrom];
            const uint8_t s = slot[rookFrom];
            lists[ListIndex(kRook, us)].squares[s] = static_cast<uint8_t>(rookTo);
            slot[rookTo] = s;
            board[rookFrom] = kEmptySquare;
            board[rookTo] = rook;
            k ^= z.piece[rook][rookFrom] ^ z.piece[rook][rookTo];
            if (us == kWhite)
                castling = kingSide ? ((castling & 0xF4) | kWhiteCastledKing)
                                    : ((castling & 0xF8) | kWhiteCastledQueen);
            else
                castling = kingSide ? ((castling & 0x0F) | kDarkCastledKing)
                                    : ((castling & 0x0F) | kDarkCastledQueen);
        }
        // White's state is in the low four bits and dark's in the high four. The masks clear the
        // mover's two right bits, 0x03 or 0x30, and leave the rest of the byte.
        castling &= us == kWhite ? 0xFC : 0xCF;
    }
    // A rook leaving its corner or taken on it loses its right; so does a moving king.
    castling &= kCastleMask[from] & kCastleMask[to];

    clock = newClock;
    key = k;
    side = them;
}

// Works backwards through MakeMove: the mover returns first and the victim second, because the
// victim may belong on the square the mover is leaving.
bool CBoardPosition::UnmakeMove()
{
    if (history.Empty())
        return false;
    const HistoryEntry& entry = history.Last();
    if (entry.move.piece == kEmptySquare) {
        UnmakeNullMove();
        return true;
    }
    const int from = entry.move.from;
    const int to = entry.move.to;
    const uint8_t flags = entry.move.flags;
    const uint8_t piece = entry.move.piece;
    const int type = piece & 7;
    const int us = entry.mover;
    const int them = us ^ 1;
    const int promotion = flags & kFlagPromotionMask;

    if (type == kPawn && promotion) {
        // Later moves have been taken back by now, so the promoted piece is again the last of its
        // list and removing it disturbs no other slot.
        RemovePiece(to);
        InsertPieceAt(from, piece, entry.pawnSlot);
        material[us] -= kPieceValue[promotion] - kPieceValue[kPawn];
    } else {
        PieceList& list = lists[ListIndex(type, us)];
        const uint8_t s = slot[to];
        list.squares[s] = static_cast<uint8_t>(from);
        slot[from] = s;
        board[to] = kEmptySquare;
        board[from] = piece;
        if (type == kKing && (flags & (kFlagCastleKing | kFlagCastleQueen))) {
            const bool kingSide = (flags & kFlagCastleKing) != 0;
            const int rookFrom = kingSide ? from + 3 : from - 4;
            const int rookTo = kingSide ? from + 1 : from - 1;
            const uint8_t rook = board[rookTo];
            const uint8_t rs = slot[rookTo];
            lists[ListIndex(kRook, us)].squares[rs] = static_cast<uint8_t>(rookFrom);
            slot[rookFrom] = rs;
            board[rookTo] = kEmptySquare;
            board[rookFrom] = rook;
        }
    }

    if (entry.captured) {
        const int captureSquare = (flags & kFlagEnPassantBit) ? (us == kWhite ? to + 16 : to - 16)
                                                              : to;
        InsertPieceAt(captureSquare, MakePiece(them, entry.captured), entry.capturedSlot);
        material[them] += kPieceValue[entry.captured];
    }

    side = us;
    enPassant = entry.enPassant;
    clock = entry.clock;
    key = entry.key;
    castling = entry.castling;
    // The entry is a reference into the history, so it is dropped only after its last field has
    // been read.
    history.RemoveLast();
    return true;
}

// Leaves the entry's move at its default, and its empty piece is how UnmakeMove and
// CountRepetitions recognise a null move. Castling and clock do not change, so UnmakeNullMove need
// not restore them.
void CBoardPosition::MakeNullMove()
{
    HistoryEntry& entry = history.AppendDefault();
    entry.castling = castling;
    entry.clock = clock;
    entry.enPassant = enPassant;
    entry.mover = side;
    entry.key = key;
    enPassant = kNoSquare;
    key ^= Zobrist().side;
    side ^= 1;
}

void CBoardPosition::UnmakeNullMove()
{
    const HistoryEntry& entry = history.Last();
    enPassant = entry.enPassant;
    key = entry.key;
    side ^= 1;
    history.RemoveLast();
}

namespace {

// Both squares must lie on one rank, file or diagonal, or the walk would miss its end; the callers
// test AttackBits first. From a1 (112) to a4 (64) the step is -16, and 96 and 80 are tested but
// not the ends.
inline bool PathClear(const uint8_t* board, int from, int to)
{
    const int step = QueenStep(to - from);
    for (int s = from + step; s != to; s += step)
        if (board[s] != kEmptySquare)
            return false;
    return true;
}

} // namespace

// Starts from the attacker's pieces and leaves at the first hit. Pawns, knights and king come
// first because they need no path test. Pins are ignored: a pinned piece still gives check.
bool CBoardPosition::IsAttacked(int square, int by) const
{
    if (by == kWhite) {
        // White pawns capture towards lower indices, so those attacking e4 (68) stand on d3 (83)
        // or f3 (85). The 0x88 test comes before the read because these sums can lie outside the
        // array.
        const int a = square + 15, b = square + 17;
        if ((!(a & 0x88) && board[a] == MakePiece(kWhite, kPawn)) ||
            (!(b & 0x88) && board[b] == MakePiece(kWhite, kPawn)))
            return true;
    } else {
        const int a = square - 15, b = square - 17;
        if ((!(a & 0x88) && board[a] == MakePiece(kDark, kPawn)) ||
            (!(b & 0x88) && board[b] == MakePiece(kDark, kPawn)))
            return true;
    }
    const PieceList& knights = lists[ListIndex(kKnight, by)];
    for (int i = 0; i < knights.count; ++i)
        if (AttackBits(square - knights.squares[i]) & kAttackKnight)
            return true;
    const PieceList& king = lists[ListIndex(kKing, by)];
    if (king.count && (AttackBits(square - king.squares[0]) & kAttackKing))
        return true;

    const PieceList& queens = lists[ListIndex(kQueen, by)];
    for (int i = 0; i < queens.count; ++i) {
        const int q = queens.squares[i];
        if ((AttackBits(square - q) & (kAttackDiagonal | kAttackStraight)) &&
            PathClear(board, q, square))
            return true;
    }
    const PieceList& rooks = lists[ListIndex(kRook, by)];
    for (int i = 0; i < rooks.count; ++i) {
        const int r = rooks.squares[i];
        if ((AttackBits(square - r) & kAttackStraight) && PathClear(board, r, square))
            return true;
    }
    const PieceList& bishops = lists[ListIndex(kBishop, by)];
    for (int i = 0; i < bishops.count; ++i) {
        const int b = bishops.squares[i];
        if ((AttackBits(square - b) & kAttackDiagonal) && PathClear(board, b, square))
            return true;
    }
    return false;
}

// Walks outwards from the square and returns the first attacker found, so in a double check the
// other one is not reported.
int CBoardPosition::FindAttacker(int square, int by) const
{
    // Lines first (bishop lines, then rook lines), then knights, pawns and the king.
    for (int d = 0; d < 2; ++d) {
        const int* steps = d == 0 ? kBishopSteps : kRookSteps;
        const int sliderType = d == 0 ? kBishop : kRook;
        for (int i = 0; i < 4; ++i) {
            int s = square + steps[i];
            while (!(s & 0x88) && board[s] == kEmptySquare)
                s += steps[i];
            if (s & 0x88)
                continue;
            const int p = board[s];
            if (ColorOf(p) == by && (TypeOf(p) == sliderType || TypeOf(p) == kQueen))
                return s;
        }
    }
    const PieceList& knights = lists[ListIndex(kKnight, by)];
    for (int i = 0; i < knights.count; ++i)
        if (AttackBits(square - knights.squares[i]) & kAttackKnight)
            return knights.squares[i];
    const int pawn = MakePiece(by, kPawn);
    const int a = by == kWhite ? square + 17 : square - 17;
    const int b = by == kWhite ? square + 15 : square - 15;
    if (!(a & 0x88) && board[a] == pawn)
        return a;
    if (!(b & 0x88) && board[b] == pawn)
        return b;
    const PieceList& king = lists[ListIndex(kKing, by)];
    if (king.count && (AttackBits(square - king.squares[0]) & kAttackKing))
        return king.squares[0];
    return kNoSquare;
}

// Entry count - i holds the position i plies back, and i == n is the search root, which counts as
// a game position. If both sides play a knight out and back from the root, the match at i = 4
// gives gameCount 1 and searchCount 1 with n = 4. The same match one ply deeper, at i = 4 with n =
// 5, would give searchCount 2.
void CBoardPosition::CountRepetitions(int n, int& gameCount, int& searchCount) const
{
    gameCount = n == 0 ? 1 : 0;
    searchCount = n == 0 ? 0 : 1;
    const int count = static_cast<int>(history.Count());
    for (int i = 1; i <= count && i <= 99; ++i) {
        const HistoryEntry& entry = history[count - i];
        if (entry.move.piece == kEmptySquare)
            break; // a null move: what lies before it is no repetition
        if (entry.key == key && entry.castling == castling) {
            if (i < n)
                ++searchCount;
            else
                ++gameCount;
        }
        // Later play cannot undo a pawn move or a flagged move such as a capture, so older
        // positions need no look.
        if (entry.move.flags != 0 || TypeOf(entry.move.piece) == kPawn)
            break;
    }
}

int CBoardPosition::GameRepetitions() const
{
    int game = 0, search = 0;
    CountRepetitions(0, game, search);
    return game;
}

uint64_t CBoardPosition::MaterialSignature() const
{
    const auto count = [this](int type, int color) -> uint64_t {
        // Dark nibbles follow the five white ones: a dark knight is shifted by 4 * (5 + 2 - 1) =
        // 24. Kings are left out, and four bits hold a full list of 15.
        return static_cast<uint64_t>(lists[ListIndex(type, color)].count & 15)
               << (4 * (color * 5 + type - 1));
    };
    return count(kPawn, kWhite) | count(kKnight, kWhite) | count(kBishop, kWhite) |
           count(kRook, kWhite) | count(kQueen, kWhite) | count(kPawn, kDark) |
           count(kKnight, kDark) | count(kBishop, kDark) | count(kRook, kDark) |
           count(kQueen, kDark);
}

bool CBoardPosition::IsBareMaterial() const
{
    const uint64_t s = MaterialSignature();
    // The four values are a lone white knight, white bishop, dark knight or dark bishop. A knight
    // on each side gives 0x1000010 and does not qualify.
    return s == 0 || s == 0x10 || s == 0x100 || s == 0x1000000 || s == 0x10000000;
}

bool CBoardPosition::IsConsistent() const
{
    int pieces[2] = {0, 0};
    int materialNow[2] = {0, 0};
    for (int square = 0; square < 128; ++square) {
        const uint8_t piece = board[square];
        if (!OnBoard(square)) {
            if (piece != kEmptySquare)
                return false;
            continue;
        }
        if (piece == kEmptySquare)
            continue;
        const int type = TypeOf(piece), color = ColorOf(piece);
        if (type < kPawn || type > kKing || color > 1 || (piece & 0xF0))
            return false;
        const PieceList& list = lists[ListIndex(type, color)];
        // The slot is checked against the count first, so a stale index is never used to read the
        // list.
        if (slot[square] >= list.count || list.squares[slot[square]] != square)
            return false;
        ++pieces[color];
        materialNow[color] += kPieceValue[type];
    }
    // Every piece on the board was found in its own list slot above, so equal totals mean that the
    // lists hold no extra entries. The low bit of a list index is the colour.
    int listed[2] = {0, 0};
    for (int i = 2; i < 14; ++i)
        listed[i & 1] += lists[i].count;
    if (lists[0].count || lists[1].count)
        return false;
    return listed[0] == pieces[0] && listed[1] == pieces[1] && materialNow[0] == material[0] &&
           materialNow[1] == material[1] && key == ComputeKey() && Count(kKing, kWhite) == 1 &&
           Count(kKing, kDark) == 1;
}

} // namespace chess
