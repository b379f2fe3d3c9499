#include "chess/MoveGen.h"

#include <vector>

#include "chess/Geometry.h"

namespace chess {
namespace {

constexpr uint8_t kPromotionOrder[4] = {kQueen, kRook, kBishop, kKnight};

// The en-passant square the mover may capture on: it lies on the mover's sixth rank with
// an enemy pawn behind it; else 136.
inline int CapturableEnPassant(const CBoardPosition& p, int us)
{
    const int ep = p.enPassant;
    if (ep == kNoSquare || !OnBoard(ep))
        return kNoSquare;
    if (us == kWhite)
        return RowOf(ep) == 2 && p.board[ep + 16] == MakePiece(kDark, kPawn) ? ep : kNoSquare;
    return RowOf(ep) == 5 && p.board[ep - 16] == MakePiece(kWhite, kPawn) ? ep : kNoSquare;
}

void PawnCaptures(const CBoardPosition& p, int us, MoveList& list)
{
    const int them = us ^ 1;
    const uint8_t* board = p.board;
    const PieceList& pawns = p.lists[ListIndex(kPawn, us)];
    const uint8_t piece = MakePiece(us, kPawn);
    const int forward = us == kWhite ? -16 : 16;
    const int steps[2] = {us == kWhite ? -17 : 17, us == kWhite ? -15 : 15};
    const int promotionRow = us == kWhite ? 1 : 6;
    const int ep = CapturableEnPassant(p, us);
    for (int i = 0; i < pawns.count; ++i) {
        const int s = pawns.squares[i];
        const bool promotes = RowOf(s) == promotionRow;
        for (int step : steps) {
            const int t = s + step;
            if (t & 0x88)
                continue;
            if (ColorOf(board[t]) == them) {
                if (promotes) {
                    for (uint8_t type : kPromotionOrder)
                        list.Add(s, t, kFlagCapture | type, piece);
                } else {
                    list.Add(s, t, kFlagCapture, piece);
                }
            } else if (t == ep) {
                list.Add(s, t, kFlagEnPassant, piece);
            }
        }
        if (promotes && board[s + forward] == kEmptySquare)
            for (uint8_t type : kPromotionOrder)
                list.Add(s, s + forward, type, piece);
    }
}

// Filter for quiet moves that may block a check; always true without a filter.
struct BlockFilter {
    bool active = false;
    int king = 0, checker = 0, low = 0, high = 0;

    bool Accepts(int target) const
    {
        if (!active)
            return true;
        return target >= low && target <= high && QueenStep(king - target) != 0 &&
               QueenStep(checker - target) != 0;
    }
};

void PawnQuiets(const CBoardPosition& p, int us, MoveList& list, const BlockFilter& filter)
{
    const uint8_t* board = p.board;
    const PieceList& pawns = p.lists[ListIndex(kPawn, us)];
    const uint8_t piece = MakePiece(us, kPawn);
    const int forward = us == kWhite ? -16 : 16;
    const int promotionRow = us == kWhite ? 1 : 6;
    const int startRow = us == kWhite ? 6 : 1;
    for (int i = 0; i < pawns.count; ++i) {
        const int s = pawns.squares[i];
        const int row = RowOf(s);
        if (row == promotionRow)
            continue;
        const int t = s + forward;
        if ((t & 0x88) || board[t] != kEmptySquare)
            continue;
        if (filter.Accepts(t))
            list.Add(s, t, 0, piece);
        if (row == startRow && board[t + forward] == kEmptySquare && filter.Accepts(t + forward))
            list.Add(s, t + forward, kFlagDoubleStep, piece);
    }
}

void LeaperMoves(const CBoardPosition& p, int us, int type, const int* steps, int stepCount,
                 bool captures, MoveList& list, const BlockFilter& filter)
{
    const int them = us ^ 1;
    const uint8_t* board = p.board;
    const PieceList& pieces = p.lists[ListIndex(type, us)];
    const uint8_t piece = MakePiece(us, type);
    for (int i = 0; i < pieces.count; ++i) {
        const int s = pieces.squares[i];
        for (int d = 0; d < stepCount; ++d) {
            const int t = s + steps[d];
            if (t & 0x88)
                continue;
            if (captures) {
                if (ColorOf(board[t]) == them)
                    list.Add(s, t, kFlagCapture, piece);
            } else if (board[t] == kEmptySquare && filter.Accepts(t)) {
                list.Add(s, t, 0, piece);
            }
        }
    }
}

void SliderMoves(const CBoardPosition& p, int us, int type, const int* steps, int stepCount,
                 bool captures, MoveList& list, const BlockFilter& filter)
{
    const int them = us ^ 1;
    const uint8_t* board = p.board;
    const PieceList& pieces = p.lists[ListIndex(type, us)];
    const uint8_t piece = MakePiece(us, type);
    for (int i = 0; i < pieces.count; ++i) {
        const int s = pieces.squares[i];
        for (int d = 0; d < stepCount; ++d) {
            const int step = steps[d];
            int t = s + step;
            if (captures) {
                while (!(t & 0x88) && board[t] == kEmptySquare)
                    t += step;
                if (!(t & 0x88) && ColorOf(board[t]) == them)
                    list.Add(s, t, kFlagCapture, piece);
            } else {
                for (; !(t & 0x88) && board[t] == kEmptySquare; t += step)
                    if (filter.Accepts(t))
                        list.Add(s, t, 0, piece);
            }
        }
    }
}

void Castling(const CBoardPosition& p, int us, MoveList& list)
{
    const uint8_t* board = p.board;
    const uint8_t rook = MakePiece(us, kRook);
    const uint8_t king = MakePiece(us, kKing);
    const int e = us == kWhite ? kE1 : kE8;
    if (board[e] != king)
        return;
    const uint8_t kingSideBit = us == kWhite ? kWhiteKingSide : kDarkKingSide;
    const uint8_t queenSideBit = us == kWhite ? kWhiteQueenSide : kDarkQueenSide;
    if ((p.castling & kingSideBit) && board[e + 1] == kEmptySquare &&
        board[e + 2] == kEmptySquare && board[e + 3] == rook)
        list.Add(e, e + 2, kFlagCastleKing, king);
    if ((p.castling & queenSideBit) && board[e - 1] == kEmptySquare &&
        board[e - 2] == kEmptySquare && board[e - 3] == kEmptySquare && board[e - 4] == rook)
        list.Add(e, e - 2, kFlagCastleQueen, king);
}

const BlockFilter kNoFilter{};

} // namespace

void GenerateCaptures(const CBoardPosition& p, int color, MoveList& list)
{
    PawnCaptures(p, color, list);
    LeaperMoves(p, color, kKnight, kKnightSteps, 8, true, list, kNoFilter);
    SliderMoves(p, color, kBishop, kBishopSteps, 4, true, list, kNoFilter);
    SliderMoves(p, color, kRook, kRookSteps, 4, true, list, kNoFilter);
    SliderMoves(p, color, kQueen, kKingSteps, 8, true, list, kNoFilter);
    LeaperMoves(p, color, kKing, kKingSteps, 8, true, list, kNoFilter);
}

void GenerateQuiets(const CBoardPosition& p, int color, MoveList& list)
{
    LeaperMoves(p, color, kKing, kKingSteps, 8, false, list, kNoFilter);
    Castling(p, color, list);
    SliderMoves(p, color, kQueen, kKingSteps, 8, false, list, kNoFilter);
    SliderMoves(p, color, kRook, kRookSteps, 4, false, list, kNoFilter);
    SliderMoves(p, color, kBishop, kBishopSteps, 4, false, list, kNoFilter);
    LeaperMoves(p, color, kKnight, kKnightSteps, 8, false, list, kNoFilter);
    PawnQuiets(p, color, list, kNoFilter);
}

void GenerateMoves(const CBoardPosition& p, int color, MoveList& list)
{
    GenerateCaptures(p, color, list);
    GenerateQuiets(p, color, list);
}

void GenerateCheckReplies(const CBoardPosition& p, int color, int checkSquare, MoveList& list)
{
    const int them = color ^ 1;
    LeaperMoves(p, color, kKing, kKingSteps, 8, true, list, kNoFilter);
    LeaperMoves(p, color, kKing, kKingSteps, 8, false, list, kNoFilter);
    PawnCaptures(p, color, list);

    BlockFilter filter;
    if (OnBoard(checkSquare)) {
        // Knights can only answer by taking the checking piece.
        const PieceList& knights = p.lists[ListIndex(kKnight, color)];
        const uint8_t knight = MakePiece(color, kKnight);
        if (ColorOf(p.board[checkSquare]) == them)
            for (int i = 0; i < knights.count; ++i)
                if (AttackBits(checkSquare - knights.squares[i]) & kAttackKnight)
                    list.Add(knights.squares[i], checkSquare, kFlagCapture, knight);
        filter.active = true;
        filter.king = p.KingSquare(color);
        filter.checker = checkSquare;
        filter.low = filter.king < checkSquare ? filter.king : checkSquare;
        filter.high = filter.king < checkSquare ? checkSquare : filter.king;
    } else {
        LeaperMoves(p, color, kKnight, kKnightSteps, 8, true, list, kNoFilter);
    }
    SliderMoves(p, color, kBishop, kBishopSteps, 4, true, list, kNoFilter);
    SliderMoves(p, color, kRook, kRookSteps, 4, true, list, kNoFilter);
    SliderMoves(p, color, kQueen, kKingSteps, 8, true, list, kNoFilter);

    // Non-capturing promotions that cannot block are dropped with the other quiet moves.
    if (filter.active) {
        int write = 0;
        for (int i = 0; i < list.count; ++i) {
            const ChessMove& m = list.moves[i];
            if (!(m.flags & kFlagCapture) && TypeOf(m.piece) != kKing && !filter.Accepts(m.to))
                continue;
            if (write != i)
                list.moves[write] = list.moves[i];
            ++write;
        }
        list.count = write;
    }

    SliderMoves(p, color, kQueen, kKingSteps, 8, false, list, filter);
    SliderMoves(p, color, kRook, kRookSteps, 4, false, list, filter);
    SliderMoves(p, color, kBishop, kBishopSteps, 4, false, list, filter);
    LeaperMoves(p, color, kKnight, kKnightSteps, 8, false, list, filter);
    PawnQuiets(p, color, list, filter);
}

bool MakeMoveIfLegal(CBoardPosition& p, const ChessMove& move, bool moverInCheck)
{
    const int us = p.side;
    const int them = us ^ 1;
    const int king = p.KingSquare(us);
    p.MakeMove(move);
    if (moverInCheck || TypeOf(p.board[move.to]) == kKing || (move.flags & kFlagEnPassantBit)) {
        if (p.IsAttacked(p.KingSquare(us), them))
            return false;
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
    return !(type == kQueen || type == (diagonal ? kBishop : kRook));
}

void GenerateLegalMoves(CBoardPosition& p, MoveList& list)
{
    MoveList pseudo;
    GenerateMoves(p, p.side, pseudo);
    list.Clear();
    for (int i = 0; i < pseudo.count; ++i) {
        const ChessMove& m = pseudo.moves[i];
        const int us = p.side;
        bool legal = true;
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

bool HasLegalMove(CBoardPosition& p)
{
    MoveList pseudo;
    GenerateMoves(p, p.side, pseudo);
    for (int i = 0; i < pseudo.count; ++i) {
        const bool legal = MakeMoveIfLegal(p, pseudo.moves[i]);
        p.UnmakeMove();
        if (legal)
            return true;
    }
    return false;
}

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
        p.UnmakeMove();
    }
    return nodes;
}

uint64_t PerftLegalNode(CBoardPosition& p, int depth, MoveList* lists)
{
    MoveList& list = lists[depth];
    GenerateLegalMoves(p, list);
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

} // namespace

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
