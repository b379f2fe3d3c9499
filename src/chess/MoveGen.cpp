/*
 * Generates pseudo-legal moves from a position's board and piece lists, tests them for legality
 * and counts move trees. Squares use 0x88 numbering, row * 16 + file with row 0 on White's
 * promotion side, so an index with a 0x88 bit set is off the board. The colour-templated
 * generators append through a MoveWriter and may leave the mover's king attacked; MakeMoveIfLegal
 * or GenerateLegalMoves settles that afterwards. MakeMoveIfLegal leaves the move on the board even
 * when it returns false, so UnmakeMove must follow each call. The perft functions recurse over
 * these parts with one MoveList per ply.
 */
#include "chess/MoveGen.h"

#include <vector>

#include "chess/Geometry.h"

namespace chess {
namespace {

// Each value is or-ed into the move flags, so a promoting pawn yields four moves per target
// square, the queen first.
constexpr uint8_t kPromotionOrder[4] = {kQueen, kRook, kBishop, kKnight};

// Writes moves behind the end of a list. The write position lives in a register rather
// than in the list, which the compiler would otherwise reload after every store.
class MoveWriter {
public:
    // Starts behind the moves already in the list, which is what makes the generators append.
    explicit MoveWriter(MoveList& list)
        : m_list(list), m_next(list.moves + list.count), m_end(list.moves + kMaxMoves)
    {
    }
    // Publishes the new count. Until this runs list.count is out of date, so a writer must be gone
    // before the list is read or a second writer is opened on it.
    ~MoveWriter() { m_list.count = static_cast<int>(m_next - m_list.moves); }
    // A copy would advance its own write position, and the destructor that ran last would decide
    // the count.
    MoveWriter(const MoveWriter&) = delete;
    MoveWriter& operator=(const MoveWriter&) = delete;

    void Add(int from, int to, uint8_t flags, uint8_t piece)
    {
        // A full list drops further moves instead of writing past its end.
        if (m_next != m_end) {
            m_next->key = 0;
            m_next->from = from;
            m_next->to = to;
            m_next->flags = flags;
            m_next->piece = piece;
            ++m_next;
        }
    }

private:
    MoveList& m_list;
    ChessMove* m_next;
    ChessMove* const m_end;
};

// The en-passant square the mover may capture on: it lies on the mover's sixth rank with
// an enemy pawn behind it; else 136.
inline int CapturableEnPassant(const CBoardPosition& p, int us)
{
    const int ep = p.enPassant;
    if (ep == kNoSquare || !OnBoard(ep))
        return kNoSquare;
    // The square behind the target must hold the pawn that just stepped over it. After d7-d5 the
    // target d6 is 2 * 16 + 3 = 35, and the dark pawn stands on 35 + 16 = 51, which is d5.
    if (us == kWhite)
        return RowOf(ep) == 2 && p.board[ep + 16] == MakePiece(kDark, kPawn) ? ep : kNoSquare;
    return RowOf(ep) == 5 && p.board[ep - 16] == MakePiece(kWhite, kPawn) ? ep : kNoSquare;
}

// Also generates the promotions by a plain push, so that PawnQuiets can skip pawns on the
// promotion row and no promotion is listed twice.
template <int Us>
void PawnCaptures(const CBoardPosition& p, MoveWriter& out)
{
    constexpr int them = Us ^ 1;
    constexpr uint8_t piece = MakePiece(Us, kPawn);
    constexpr int forward = Us == kWhite ? -16 : 16;
    // A white pawn on e4 (68) captures on 51 (d5) and 53 (f5). On the h-file the mask stops the
    // wrap: 71 - 15 = 56 = 0x38 has the 8 bit set.
    constexpr int steps[2] = {Us == kWhite ? -17 : 17, Us == kWhite ? -15 : 15};
    constexpr int promotionRow = Us == kWhite ? 1 : 6;
    const uint8_t* board = p.board;
    const PieceList& pawns = p.lists[ListIndex(kPawn, Us)];
    const int count = pawns.count;
    const int ep = CapturableEnPassant(p, Us);
    for (int i = 0; i < count; ++i) {
        const int s = pawns.squares[i];
        const bool promotes = RowOf(s) == promotionRow;
        for (int step : steps) {
            const int t = s + step;
            if (t & 0x88)
                continue;
            // Relies on ColorOf giving neither colour for an empty square; the other capture tests
            // here do the same.
            if (ColorOf(board[t]) == them) {
                if (promotes) {
                    for (uint8_t type : kPromotionOrder)
                        out.Add(s, t, kFlagCapture | type, piece);
                } else {
                    out.Add(s, t, kFlagCapture, piece);
                }
            } else if (t == ep) {
                out.Add(s, t, kFlagEnPassant, piece);
            }
        }
        // A pawn on the promotion row has exactly one row left ahead of it, so s + forward needs
        // no board test.
        if (promotes && board[s + forward] == kEmptySquare)
            for (uint8_t type : kPromotionOrder)
                out.Add(s, s + forward, type, piece);
    }
}

// Filter for quiet moves that may block a check.
struct BlockFilter {
    // The squares of the king and the checking piece, and the same two in ascending order.
    int king = 0, checker = 0, low = 0, high = 0;

    // Tests that the target lies numerically between king and checker and shares a queen line with
    // both. With the king on e1 (116) and the checker on e5 (52), e3 (84) passes: the differences
    // are 32 and -32. c3 (82) passes too, through the diagonal differences 34 and -30, although it
    // blocks nothing. The result is a superset, and the legality test must still follow.
    bool Accepts(int target) const
    {
        return target >= low && target <= high && QueenStep(king - target) != 0 &&
               QueenStep(checker - target) != 0;
    }
};

// Filtered is a template parameter so that the unfiltered version carries no filter test; that
// version ignores the filter argument.
template <int Us, bool Filtered>
void PawnQuiets(const CBoardPosition& p, MoveWriter& out, const BlockFilter& filter)
{
    constexpr uint8_t piece = MakePiece(Us, kPawn);
    constexpr int forward = Us == kWhite ? -16 : 16;
    constexpr int promotionRow = Us == kWhite ? 1 : 6;
    constexpr int startRow = Us == kWhite ? 6 : 1;
    const uint8_t* board = p.board;
    const PieceList& pawns = p.lists[ListIndex(kPawn, Us)];
    const int count = pawns.count;
    for (int i = 0; i < count; ++i) {
        const int s = pawns.squares[i];
        const int row = RowOf(s);
        // PawnCaptures has already listed the pushes of these pawns as promotions.
        if (row == promotionRow)
            continue;
        const int t = s + forward;
        if ((t & 0x88) || board[t] != kEmptySquare)
            continue;
        // A rejected single step must not end the turn of this pawn, since the double step may
        // still block: against a check along White's fourth rank, e2-e3 fails the filter and e2-e4
        // passes.
        if (!Filtered || filter.Accepts(t))
            out.Add(s, t, 0, piece);
        // From the start row the second square is on the board, and getting here proves that the
        // square passed over is empty.
        if (row == startRow && board[t + forward] == kEmptySquare &&
            (!Filtered || filter.Accepts(t + forward)))
            out.Add(s, t + forward, kFlagDoubleStep, piece);
    }
}

template <int Type>
struct PieceSteps;
template <>
struct PieceSteps<kKnight> {
    static constexpr int count = 8;
    static constexpr const int* steps = kKnightSteps;
};
template <>
struct PieceSteps<kBishop> {
    static constexpr int count = 4;
    static constexpr const int* steps = kBishopSteps;
};
template <>
struct PieceSteps<kRook> {
    static constexpr int count = 4;
    static constexpr const int* steps = kRookSteps;
};
// The queen shares the king's eight directions; PieceMoves decides by type whether a piece repeats
// the step.
template <>
struct PieceSteps<kQueen> {
    static constexpr int count = 8;
    static constexpr const int* steps = kKingSteps;
};
template <>
struct PieceSteps<kKing> {
    static constexpr int count = 8;
    static constexpr const int* steps = kKingSteps;
};

// Captures or quiet moves of the knights, bishops, rooks, queens or the king of a colour.
template <int Us, int Type, bool Captures, bool Filtered = false>
void PieceMoves(const CBoardPosition& p, MoveWriter& out, const BlockFilter& filter = {})
{
    constexpr int them = Us ^ 1;
    constexpr uint8_t piece = MakePiece(Us, Type);
    constexpr bool slides = Type == kBishop || Type == kRook || Type == kQueen;
    constexpr int stepCount = PieceSteps<Type>::count;
    const uint8_t* board = p.board;
    const PieceList& pieces = p.lists[ListIndex(Type, Us)];
    const int count = pieces.count;
    for (int i = 0; i < count; ++i) {
        const int s = pieces.squares[i];
        for (int d = 0; d < stepCount; ++d) {
            const int step = PieceSteps<Type>::steps[d];
            int t = s + step;
            if constexpr (slides) {
                if constexpr (Captures) {
                    // Slides over the empty squares; the first occupied square ends the ray and is
                    // the one possible capture on it.
                    while (!(t & 0x88) && board[t] == kEmptySquare)
                        t += step;
                    if (!(t & 0x88) && ColorOf(board[t]) == them)
                        out.Add(s, t, kFlagCapture, piece);
                } else {
                    for (; !(t & 0x88) && board[t] == kEmptySquare; t += step)
                        if (!Filtered || filter.Accepts(t))
                            out.Add(s, t, 0, piece);
                }
            } else {
                if (t & 0x88)
                    continue;
                if constexpr (Captures) {
                    if (ColorOf(board[t]) == them)
                        out.Add(s, t, kFlagCapture, piece);
                } else {
                    if (board[t] == kEmptySquare && (!Filtered || filter.Accepts(t)))
                        out.Add(s, t, 0, piece);
                }
            }
        }
    }
}

// Checks rights, king, rook and empty squares, but no attacks. MakeMoveIfLegal and
// GenerateLegalMoves test the start and passed squares themselves, and a new consumer of these
// moves has to do so too.
template <int Us>
void Castling(const CBoardPosition& p, MoveWriter& out)
{
    constexpr uint8_t rook = MakePiece(Us, kRook);
    constexpr uint8_t king = MakePiece(Us, kKing);
    constexpr int e = Us == kWhite ? kE1 : kE8;
    constexpr uint8_t kingSideBit = Us == kWhite ? kWhiteKingSide : kDarkKingSide;
    constexpr uint8_t queenSideBit = Us == kWhite ? kWhiteQueenSide : kDarkQueenSide;
    const uint8_t* board = p.board;
    if (!(p.castling & (kingSideBit | queenSideBit)) || board[e] != king)
        return;
    if ((p.castling & kingSideBit) && board[e + 1] == kEmptySquare &&
        board[e + 2] == kEmptySquare && board[e + 3] == rook)
        out.Add(e, e + 2, kFlagCastleKing, king);
    // The square next to the rook, e - 3, must be empty for the rook to pass, yet the king never
    // crosses it, so attacks on it do not matter.
    if ((p.castling & queenSideBit) && board[e - 1] == kEmptySquare &&
        board[e - 2] == kEmptySquare && board[e - 3] == kEmptySquare && board[e - 4] == rook)
        out.Add(e, e - 2, kFlagCastleQueen, king);
}

// Emits captures from pawn to king, so captures by cheaper pieces come first.
template <int Us>
void Captures(const CBoardPosition& p, MoveWriter& out)
{
    PawnCaptures<Us>(p, out);
    PieceMoves<Us, kKnight, true>(p, out);
    PieceMoves<Us, kBishop, true>(p, out);
    PieceMoves<Us, kRook, true>(p, out);
    PieceMoves<Us, kQueen, true>(p, out);
    PieceMoves<Us, kKing, true>(p, out);
}

template <int Us>
void Quiets(const CBoardPosition& p, MoveWriter& out)
{
    PieceMoves<Us, kKing, false>(p, out);
    Castling<Us>(p, out);
    PieceMoves<Us, kQueen, false>(p, out);
    PieceMoves<Us, kRook, false>(p, out);
    PieceMoves<Us, kBishop, false>(p, out);
    PieceMoves<Us, kKnight, false>(p, out);
    PawnQuiets<Us, false>(p, out, {});
}

// Castling is left out because a king in check may not castle. King moves and captures go in
// unfiltered, apart from the knight captures; quiet moves of the other pieces pass the filter when
// the checking square is known. The callers here pass an emptied list, as the compaction below
// runs over it from index 0.
template <int Us>
void CheckReplies(const CBoardPosition& p, int checkSquare, MoveList& list)
{
    constexpr int them = Us ^ 1;
    {
        // The inner block ends this writer, so that list.count is current when the code below
        // reads it or opens another writer.
        MoveWriter out(list);
        PieceMoves<Us, kKing, true>(p, out);
        PieceMoves<Us, kKing, false>(p, out);
        PawnCaptures<Us>(p, out);
        if (OnBoard(checkSquare)) {
            // Knights can only answer by taking the checking piece.
            const PieceList& knights = p.lists[ListIndex(kKnight, Us)];
            // Without an enemy piece on checkSquare there is nothing for a knight to take.
            if (ColorOf(p.board[checkSquare]) == them)
                for (int i = 0; i < knights.count; ++i)
                    if (AttackBits(checkSquare - knights.squares[i]) & kAttackKnight)
                        out.Add(knights.squares[i], checkSquare, kFlagCapture,
                                MakePiece(Us, kKnight));
        } else {
            PieceMoves<Us, kKnight, true>(p, out);
        }
        PieceMoves<Us, kBishop, true>(p, out);
        PieceMoves<Us, kRook, true>(p, out);
        PieceMoves<Us, kQueen, true>(p, out);
    }

    // With no checking square there is no line to filter by, so all quiet moves except castling
    // are added and the legality test does the sorting.
    if (!OnBoard(checkSquare)) {
        MoveWriter out(list);
        PieceMoves<Us, kQueen, false>(p, out);
        PieceMoves<Us, kRook, false>(p, out);
        PieceMoves<Us, kBishop, false>(p, out);
        PieceMoves<Us, kKnight, false>(p, out);
        PawnQuiets<Us, false>(p, out, {});
        return;
    }

    // The bounds are sorted because the checker may have a lower or a higher index than the king.
    BlockFilter filter;
    filter.king = p.KingSquare(Us);
    filter.checker = checkSquare;
    filter.low = filter.king < checkSquare ? filter.king : checkSquare;
    filter.high = filter.king < checkSquare ? checkSquare : filter.king;

    // Non-capturing promotions that cannot block are dropped with the other quiet moves.
    int write = 0;
    // Compacts the list in place; write never passes i, so no entry is overwritten before it has
    // been read. King moves are kept because they evade rather than block.
    for (int i = 0; i < list.count; ++i) {
        const ChessMove& m = list.moves[i];
        if (!(m.flags & kFlagCapture) && TypeOf(m.piece) != kKing && !filter.Accepts(m.to))
            continue;
        if (write != i)
            list.moves[write] = list.moves[i];
        ++write;
    }
    list.count = write;

    // Opened only after the count has been cut back, since the constructor takes its write
    // position from list.count.
    MoveWriter out(list);
    PieceMoves<Us, kQueen, false, true>(p, out, filter);
    PieceMoves<Us, kRook, false, true>(p, out, filter);
    PieceMoves<Us, kBishop, false, true>(p, out, filter);
    PieceMoves<Us, kKnight, false, true>(p, out, filter);
    PawnQuiets<Us, true>(p, out, filter);
}

} // namespace

void GenerateCaptures(const CBoardPosition& p, int color, MoveList& list)
{
    MoveWriter out(list);
    if (color == kWhite)
        Captures<kWhite>(p, out);
    else
        Captures<kDark>(p, out);
}

void GenerateQuiets(const CBoardPosition& p, int color, MoveList& list)
{
    MoveWriter out(list);
    if (color == kWhite)
        Quiets<kWhite>(p, out);
    else
        Quiets<kDark>(p, out);
}

void GenerateMoves(const CBoardPosition& p, int color, MoveList& list)
{
    MoveWriter out(list);
    if (color == kWhite) {
        Captures<kWhite>(p, out);
        Quiets<kWhite>(p, out);
    } else {
        Captures<kDark>(p, out);
        Quiets<kDark>(p, out);
    }
}

void GenerateCheckReplies(const CBoardPosition& p, int color, int checkSquare, MoveList& list)
{
    if (color == kWhite)
        CheckReplies<kWhite>(p, checkSquare, list);
    else
        CheckReplies<kDark>(p, checkSquare, list);
}

bool MakeMoveIfLegal(CBoardPosition& p, const ChessMove& move, bool moverInCheck)
{
    // Side and king square are read before the move is made: the tests below need the mover's
    // colour, and the line scan needs the square from which the king did not move.
    const int us = p.side;
    const int them = us ^ 1;
    const int king = p.KingSquare(us);
    p.MakeMove(move);
    // These cases need a full attack test: an existing check may remain, a moved king stands on a
    // new square, and en passant empties two squares at once, so looking through the origin alone
    // would miss a line opened by the captured pawn.
    if (moverInCheck || TypeOf(p.board[move.to]) == kKing || (move.flags & kFlagEnPassantBit)) {
        if (p.IsAttacked(p.KingSquare(us), them))
            return false;
        // The target square is covered by the king test above; this adds the start square and the
        // one passed over, for example e1 and f1 when White castles king side.
        if (move.flags & (kFlagCastleKing | kFlagCastleQueen)) {
            const int start = move.from;
            const int passed = (move.flags & kFlagCastleKing) ? start + 1 : start - 1;
            if (p.IsAttacked(start, them) || p.IsAttacked(passed, them))
                return false;
        }
        return true;
    }
    // Not in check before, the king did not move: only a line through the square just
    // left can now reach the king.
    const int step = QueenStep(move.from - king);
    if (!step)
        return true;
    // The scan sees the board after the move, so a piece that stayed on the line or captured the
    // slider is met first and counts as a blocker.
    int s = king + step;
    while (!(s & 0x88) && p.board[s] == kEmptySquare)
        s += step;
    if (s & 0x88)
        return true;
    const int piece = p.board[s];
    if (ColorOf(piece) != them)
        return true;
    const int type = TypeOf(piece);
    const bool diagonal = step == 15 || step == -15 || step == 17 || step == -17;
    // On a file or rank a rook or queen gives check, on a diagonal a bishop or queen; any other
    // enemy piece merely blocks the line.
    return !(type == kQueen || type == (diagonal ? kBishop : kRook));
}

// Makes and takes back each pseudo-legal move with a full attack test. It does not go through
// MakeMoveIfLegal, so PerftLegal compares the short line test there with a separate one.
void GenerateLegalMoves(CBoardPosition& p, MoveList& list)
{
    MoveList pseudo;
    GenerateMoves(p, p.side, pseudo);
    list.Clear();
    for (int i = 0; i < pseudo.count; ++i) {
        const ChessMove& m = pseudo.moves[i];
        const int us = p.side;
        bool legal = true;
        // Start and passed squares are tested before the move, while the king still stands on its
        // origin; the target is tested after it like that of any king move.
        if (m.flags & (kFlagCastleKing | kFlagCastleQueen)) {
            const int passed = (m.flags & kFlagCastleKing) ? m.from + 1 : m.from - 1;
            legal = !p.IsAttacked(m.from, us ^ 1) && !p.IsAttacked(passed, us ^ 1);
        }
        if (legal) {
            p.MakeMove(m);
            legal = !p.IsAttacked(p.KingSquare(us), us ^ 1);
            p.UnmakeMove();
        }
        if (legal)
            list.Add(m);
    }
}

// Stops at the first legal move. The two-argument MakeMoveIfLegal assumes a check and so uses the
// full test, which makes it unnecessary to find out whether the king is attacked.
bool HasLegalMove(CBoardPosition& p)
{
    MoveList pseudo;
    GenerateMoves(p, p.side, pseudo);
    for (int i = 0; i < pseudo.count; ++i) {
        const bool legal = MakeMoveIfLegal(p, pseudo.moves[i]);
        // Taken back before the result is looked at, so the early return also leaves the position
        // as it was.
        p.UnmakeMove();
        if (legal)
            return true;
    }
    return false;
}

// Promotion has to match exactly: a pawn move to the last row with promotion 0 finds nothing. out
// is written only on success.
bool FindLegalMove(CBoardPosition& p, int from, int to, int promotion, ChessMove& out)
{
    MoveList legal;
    GenerateLegalMoves(p, legal);
    for (int i = 0; i < legal.count; ++i) {
        const ChessMove& m = legal.moves[i];
        if (m.from == from && m.to == to && m.Promotion() == promotion) {
            out = m;
            out.key = 0;
            return true;
        }
    }
    return false;
}

namespace {

// Counts the leaves below a node. Each ply uses lists[depth], so the list being walked here
// survives the recursion, which touches lower indices only. Depth must be at least 1.
uint64_t PerftNode(CBoardPosition& p, int depth, MoveList* lists)
{
    MoveList& list = lists[depth];
    list.Clear();
    const int us = p.side;
    const int king = p.KingSquare(us);
    const bool inCheck = p.IsAttacked(king, us ^ 1);
    if (inCheck)
        GenerateCheckReplies(p, us, p.FindAttacker(king, us ^ 1), list);
    else
        GenerateMoves(p, us, list);
    uint64_t nodes = 0;
    for (int i = 0; i < list.count; ++i) {
        if (MakeMoveIfLegal(p, list.moves[i], inCheck))
            nodes += depth == 1 ? 1 : PerftNode(p, depth - 1, lists);
        // Runs for illegal moves as well, because MakeMoveIfLegal has made those too.
        p.UnmakeMove();
    }
    return nodes;
}

uint64_t PerftLegalNode(CBoardPosition& p, int depth, MoveList* lists)
{
    MoveList& list = lists[depth];
    GenerateLegalMoves(p, list);
    // The moves are already legal, so the last ply is the length of the list.
    if (depth == 1)
        return static_cast<uint64_t>(list.count);
    uint64_t nodes = 0;
    for (int i = 0; i < list.count; ++i) {
        p.MakeMove(list.moves[i]);
        nodes += PerftLegalNode(p, depth - 1, lists);
        p.UnmakeMove();
    }
    return nodes;
}

// Own pieces standing alone between the king and an enemy slider on the same line; such a
// piece may only move along that line.
struct Pins {
    // At most one pin can be found in each of the eight directions, so the arrays cannot overflow.
    // Entries from count on are uninitialised.
    int count = 0;
    int square[8];
    int step[8];

    // Returns the step from the king towards the pinned piece, or 0 for a piece that is free.
    int StepOf(int s) const
    {
        for (int i = 0; i < count; ++i)
            if (square[i] == s)
                return step[i];
        return 0;
    }
};

// Looks outwards from the king in eight directions for an own piece and then, behind it, for the
// next piece of either colour. An enemy slider of the fitting kind there makes a pin.
void FindPins(const CBoardPosition& p, int us, int king, Pins& pins)
{
    const uint8_t* board = p.board;
    const int them = us ^ 1;
    for (int d = 0; d < 8; ++d) {
        const int step = kKingSteps[d];
        int s = king + step;
        while (!(s & 0x88) && board[s] == kEmptySquare)
            s += step;
        if ((s & 0x88) || ColorOf(board[s]) != us)
            continue;
        int t = s + step;
        while (!(t & 0x88) && board[t] == kEmptySquare)
            t += step;
        if (t & 0x88)
            continue;
        const int piece = board[t];
        const bool diagonal = step == 15 || step == -15 || step == 17 || step == -17;
        if (ColorOf(piece) == them &&
            (TypeOf(piece) == kQueen || TypeOf(piece) == (diagonal ? kBishop : kRook))) {
            pins.square[pins.count] = s;
            pins.step[pins.count] = step;
            ++pins.count;
        }
    }
}

// The legal moves of the side to move out of check, counted without making them: a
// pinned piece keeps to its line, a king move is judged by the attacks on its target with
// the king lifted off the board, and en passant is made and taken back.
template <int Us>
int CountLegalOutOfCheck(CBoardPosition& p, int king)
{
    constexpr int them = Us ^ 1;
    constexpr int forward = Us == kWhite ? -16 : 16;
    constexpr int captureSteps[2] = {Us == kWhite ? -17 : 17, Us == kWhite ? -15 : 15};
    constexpr int promotionRow = Us == kWhite ? 1 : 6;
    constexpr int startRow = Us == kWhite ? 6 : 1;
    uint8_t* board = p.board;
    Pins pins;
    FindPins(p, Us, king, pins);
    const auto pinOf = [&pins](int s) { return pins.count ? pins.StepOf(s) : 0; };
    int legal = 0;

    const int ep = CapturableEnPassant(p, Us);
    const PieceList& pawns = p.lists[ListIndex(kPawn, Us)];
    for (int i = 0; i < pawns.count; ++i) {
        const int s = pawns.squares[i];
        const int pin = pinOf(s);
        // A pinned pawn may go only where the step from the king stays the same. With the king on
        // e1 (116) and the pawn on e2 (100), pinned along -16, e3 gives 84 - 116 = -32 and is
        // allowed; a capture on d3 gives -33, which is no queen line.
        const auto allowed = [pin, king](int t) { return !pin || QueenStep(t - king) == pin; };
        // Each target of a promoting pawn counts as four moves, one for each piece it can become.
        const int moves = RowOf(s) == promotionRow ? 4 : 1;
        for (int step : captureSteps) {
            const int t = s + step;
            if (t & 0x88)
                continue;
            if (ColorOf(board[t]) == them) {
                legal += allowed(t) ? moves : 0;
            } else if (t == ep) {
                // Takes two pawns off their squares, which the pin table does not describe, so
                // this one is really made and passes true to force the full attack test.
                legal += MakeMoveIfLegal(p, ChessMove(s, t, kFlagEnPassant, MakePiece(Us, kPawn)),
                                         true);
                p.UnmakeMove();
            }
        }
        const int t = s + forward;
        if ((t & 0x88) || board[t] != kEmptySquare || !allowed(t))
            continue;
        legal += moves;
        // Both pushes stay on one file, so the pin test for the first square also holds for the
        // second.
        if (RowOf(s) == startRow && board[t + forward] == kEmptySquare)
            ++legal;
    }

    const PieceList& knights = p.lists[ListIndex(kKnight, Us)];
    for (int i = 0; i < knights.count; ++i) {
        const int s = knights.squares[i];
        // No knight move stays on a queen line, so a pinned knight has no legal move.
        if (pinOf(s))
            continue;
        for (int step : kKnightSteps) {
            const int t = s + step;
            // One test covers empty and enemy squares, as both have a colour other than Us.
            legal += !(t & 0x88) && ColorOf(board[t]) != Us;
        }
    }

    const auto slide = [&](int type, const int* steps, int stepCount) {
        const PieceList& list = p.lists[ListIndex(type, Us)];
        for (int i = 0; i < list.count; ++i) {
            const int s = list.squares[i];
            const int pin = pinOf(s);
            for (int d = 0; d < stepCount; ++d) {
                const int step = steps[d];
                // A pinned slider may move both towards the king and towards the pinning piece. A
                // rook pinned on a diagonal matches neither direction and adds nothing.
                if (pin && step != pin && step != -pin)
                    continue;
                int t = s + step;
                for (; !(t & 0x88) && board[t] == kEmptySquare; t += step)
                    ++legal;
                legal += !(t & 0x88) && ColorOf(board[t]) == them;
            }
        }
    };
    slide(kBishop, kBishopSteps, 4);
    slide(kRook, kRookSteps, 4);
    slide(kQueen, kKingSteps, 8);

    const uint8_t kingPiece = MakePiece(Us, kKing);
    const int e = Us == kWhite ? kE1 : kE8;
    const uint8_t rook = MakePiece(Us, kRook);
    const uint8_t kingSideBit = Us == kWhite ? kWhiteKingSide : kDarkKingSide;
    const uint8_t queenSideBit = Us == kWhite ? kWhiteQueenSide : kDarkQueenSide;
    // Requires the king on its home square, as the castling steps are counted from there.
    const bool castleKingSide = king == e && (p.castling & kingSideBit) &&
                                board[e + 1] == kEmptySquare && board[e + 2] == kEmptySquare &&
                                board[e + 3] == rook;
    const bool castleQueenSide = king == e && (p.castling & queenSideBit) &&
                                 board[e - 1] == kEmptySquare && board[e - 2] == kEmptySquare &&
                                 board[e - 3] == kEmptySquare && board[e - 4] == rook;
    // Only the board entry is cleared; king keeps the square. The king must be put back before
    // returning, so no early exit may be added in between.
    board[king] = kEmptySquare;
    for (int step : kKingSteps) {
        const int t = king + step;
        if (!(t & 0x88) && ColorOf(board[t]) != Us && !p.IsAttacked(t, them))
            ++legal;
    }
    // The start square needs no test because the king is known not to be in check.
    if (castleKingSide && !p.IsAttacked(e + 1, them) && !p.IsAttacked(e + 2, them))
        ++legal;
    if (castleQueenSide && !p.IsAttacked(e - 1, them) && !p.IsAttacked(e - 2, them))
        ++legal;
    board[king] = kingPiece;
    return legal;
}

// Out of check the moves are counted directly and the list is not touched. In check the replies
// are made and tested one by one, with the list as scratch space.
int CountLegalMoves(CBoardPosition& p, MoveList& list)
{
    const int us = p.side;
    const int them = us ^ 1;
    const int king = p.KingSquare(us);
    if (!p.IsAttacked(king, them))
        return us == kWhite ? CountLegalOutOfCheck<kWhite>(p, king)
                            : CountLegalOutOfCheck<kDark>(p, king);
    list.Clear();
    GenerateCheckReplies(p, us, p.FindAttacker(king, them), list);
    int legal = 0;
    for (int i = 0; i < list.count; ++i) {
        legal += MakeMoveIfLegal(p, list.moves[i], true);
        p.UnmakeMove();
    }
    return legal;
}

// At depth 1 the moves are counted rather than made: from the starting position depth 2 makes 20
// moves and adds 20 replies for each, 400 in all.
uint64_t PerftBulkNode(CBoardPosition& p, int depth, MoveList* lists)
{
    if (depth == 1)
        return static_cast<uint64_t>(CountLegalMoves(p, lists[1]));
    MoveList& list = lists[depth];
    list.Clear();
    const int us = p.side;
    const int king = p.KingSquare(us);
    const bool inCheck = p.IsAttacked(king, us ^ 1);
    if (inCheck)
        GenerateCheckReplies(p, us, p.FindAttacker(king, us ^ 1), list);
    else
        GenerateMoves(p, us, list);
    uint64_t nodes = 0;
    for (int i = 0; i < list.count; ++i) {
        if (MakeMoveIfLegal(p, list.moves[i], inCheck))
            nodes += PerftBulkNode(p, depth - 1, lists);
        p.UnmakeMove();
    }
    return nodes;
}

} // namespace

int CountLegalMoves(CBoardPosition& p)
{
    MoveList scratch;
    return CountLegalMoves(p, scratch);
}

// Depth 0 counts the position itself as one leaf. The nodes index the lists by remaining depth
// from 1 to depth, hence depth + 1 entries.
uint64_t PerftBulk(CBoardPosition& p, int depth)
{
    if (depth <= 0)
        return 1;
    std::vector<MoveList> lists(static_cast<size_t>(depth) + 1);
    p.history.Reserve(p.history.Count() + static_cast<uint32_t>(depth) + 1);
    return PerftBulkNode(p, depth, lists.data());
}

uint64_t Perft(CBoardPosition& p, int depth)
{
    if (depth <= 0)
        return 1;
    std::vector<MoveList> lists(static_cast<size_t>(depth) + 1);
    p.history.Reserve(p.history.Count() + static_cast<uint32_t>(depth) + 1);
    return PerftNode(p, depth, lists.data());
}

uint64_t PerftLegal(CBoardPosition& p, int depth)
{
    if (depth <= 0)
        return 1;
    std::vector<MoveList> lists(static_cast<size_t>(depth) + 1);
    return PerftLegalNode(p, depth, lists.data());
}

} // namespace chess
