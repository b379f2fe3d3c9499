/*
 * Chooses a move by searching one ply deeper in each iteration until the time, the iteration
 * limit, a found win or a single legal reply ends it. Search calls SearchRoot for each iteration,
 * which tries the root moves through AlphaBeta, and that hands over to Quiescence when the depth
 * runs out. Each level fills its own move list, orders it, and makes and unmakes the moves on one
 * shared position. The transposition table carries best moves, bounds and node flags between
 * levels and iterations. A stop is only a flag in m_stop, so the levels return by themselves and
 * keep the position balanced.
 */
#include "chess/Search.h"

#include <array>
#include <chrono>

#include "chess/Geometry.h"
#include "chess/Zobrist.h"

namespace chess {
namespace {

// Ordering weights by type: empty, pawn, knight, bishop, rook, queen, king.
constexpr int kOrderWeight[7] = {0, 1, 3, 3, 5, 9, 0};

// Centre table for ordering quiet moves, board layout (rank 8 first).
constexpr std::array<int, 128> kCentre = [] {
    constexpr int t[64] = {
        0, 1, 2, 3, 3, 2, 1, 0,
        1, 2, 3, 4, 4, 3, 2, 1,
        2, 3, 6, 7, 7, 6, 3, 2,
        3, 4, 7, 8, 8, 7, 4, 3,
        3, 4, 7, 8, 8, 7, 4, 3,
        2, 3, 6, 7, 7, 6, 3, 2,
        1, 2, 3, 4, 4, 3, 2, 1,
        0, 1, 2, 3, 3, 2, 1, 0,
    };
    // Spreads the 64 values over the 16-wide board: row 3, file 3 moves from index 27 to 51.
    // Off-board entries stay 0.
    std::array<int, 128> out{};
    for (int row = 0; row < 8; ++row)
        for (int file = 0; file < 8; ++file)
            out[row * 16 + file] = t[row * 8 + file];
    return out;
}();

inline bool EnemyPawnAttacks(const CBoardPosition& p, int us, int target)
{
    // Enemy dark pawns capture towards higher indices, so they attack from the row above the
    // target. The 0x88 test must come first because these indices can be negative.
    if (us == kWhite) {
        const uint8_t pawn = MakePiece(kDark, kPawn);
        const int a = target - 15, b = target - 17;
        return (!(a & 0x88) && p.board[a] == pawn) || (!(b & 0x88) && p.board[b] == pawn);
    }
    const uint8_t pawn = MakePiece(kWhite, kPawn);
    const int a = target + 15, b = target + 17;
    return (!(a & 0x88) && p.board[a] == pawn) || (!(b & 0x88) && p.board[b] == pawn);
}

// Castling rights that survive a move touching a corner or a king's square.
inline uint8_t CastlingAfter(uint8_t castling, int square)
{
    switch (square) {
    case kA1: return castling & static_cast<uint8_t>(~kWhiteQueenSide);
    case kH1: return castling & static_cast<uint8_t>(~kWhiteKingSide);
    case kE1: return castling & static_cast<uint8_t>(~(kWhiteKingSide | kWhiteQueenSide));
    case kA8: return castling & static_cast<uint8_t>(~kDarkQueenSide);
    case kH8: return castling & static_cast<uint8_t>(~kDarkKingSide);
    case kE8: return castling & static_cast<uint8_t>(~(kDarkKingSide | kDarkQueenSide));
    default: return castling;
    }
}

// The transposition index key of the position after a move, worked out before the move is
// made so that its entry can be fetched meanwhile. Castling moves are not followed
// exactly; a wrong guess costs only the prefetch.
inline uint64_t ChildIndexKey(const CBoardPosition& p, const ChessMove& m)
{
    const ZobristKeys& z = Zobrist();
    const uint8_t piece = p.board[m.from];
    const int promotion = m.flags & kFlagPromotionMask;
    const uint8_t placed = promotion ? MakePiece(p.side, promotion) : piece;
    // XOR removes the side, the mover on its old square and, below, a victim, and adds the piece
    // that lands. For a promotion that is the new piece, not the pawn. This has to run before the
    // move is made, as it reads the mover from its starting square.
    uint64_t k = p.key ^ z.side ^ z.piece[piece & 15][m.from] ^ z.piece[placed & 15][m.to];
    const uint8_t victim = p.board[m.to];
    if (victim != kEmptySquare)
        k ^= z.piece[victim & 15][m.to];
    else if (m.flags & kFlagEnPassantBit)
        k ^= z.piece[MakePiece(p.side ^ 1, kPawn)][p.side == kWhite ? m.to + 16 : m.to - 16];
    uint8_t castling = p.castling;
    // Without any right bit left there is nothing for the move to clear, so both switches are
    // skipped.
    if (castling & 0x33)
        castling = CastlingAfter(CastlingAfter(castling, m.from), m.to);
    const int ep = (m.flags & kFlagDoubleStep) ? (m.from + m.to) / 2 : kNoSquare;
    // En-passant square and castling state are not in the position's key, so they are mixed in
    // here, in the low half only. The upper half stays as it is and serves as the pawn table's key
    // in PrefetchChild.
    const uint32_t low = static_cast<uint32_t>(k) ^ static_cast<uint32_t>(ep) ^ castling;
    return (k & 0xFFFFFFFF00000000ull) | low;
}

} // namespace

// Starts loading the table entries of the position after a move, ahead of their probes.
inline void CChessEngine::PrefetchChild(const CBoardPosition& p, const ChessMove& move) const
{
    const uint64_t key = ChildIndexKey(p, move);
    m_transposition.Prefetch(key);
    m_pawns.Prefetch(static_cast<uint32_t>(key >> 32));
}

namespace {

// The generated move of the side to move that matches a stored move, if any.
bool FindGeneratedMove(const CBoardPosition& p, const ChessMove& stored, ChessMove& out)
{
    MoveList list;
    GenerateMoves(p, p.side, list);
    for (int i = 0; i < list.count; ++i) {
        const ChessMove& m = list.moves[i];
        if (m.from == stored.from && m.to == stored.to && m.Promotion() == stored.Promotion()) {
            out = m;
            return true;
        }
    }
    return false;
}

} // namespace

// Hands out the moves of an ordered list in the order of PickNextMove. The first comes
// from one scan, as most nodes cut off there; the rest, when they are wanted, from one
// stable sort of what is left, which keeps the earlier move first among equal keys.
class CChessEngine::MovePicker {
public:
    explicit MovePicker(MoveList& list) : m_list(list) {}

    // The index of the next move, or -1 when none is left.
    int Next()
    {
        // Moves are never shifted in the list, only their indices are handed out, so a reference
        // to a move stays valid while the caller searches it. With keys 70, 108, 70, 92 the
        // indices come out as 1, 3, 0, 2.
        if (!m_started) {
            m_started = true;
            return PickNextMove(m_list);
        }
        if (!m_sorted)
            SortRest();
        if (m_next == m_count)
            return -1;
        const int i = m_order[m_next++];
        m_list.moves[i].key = -2;
        return i;
    }

private:
    // The cast makes the -2 that marks a used move read as negative even from an unsigned field.
    static int Key(const ChessMove& m) { return static_cast<int16_t>(m.key); }

    void SortRest()
    {
        m_sorted = true;
        // Insertion sort with falling keys. Negative keys are skipped, which leaves out the move
        // already handed out, and the strict comparison keeps equal keys in list order. Indices
        // are stored in a byte, so a list must not exceed 256 moves.
        for (int i = 0; i < m_list.count; ++i) {
            const int key = Key(m_list.moves[i]);
            if (key < 0)
                continue;
            int j = m_count++;
            for (; j > 0 && Key(m_list.moves[m_order[j - 1]]) < key; --j)
                m_order[j] = m_order[j - 1];
            m_order[j] = static_cast<uint8_t>(i);
        }
    }

    MoveList& m_list;
    bool m_started = false;
    bool m_sorted = false;
    int m_count = 0;
    int m_next = 0;
    uint8_t m_order[kMaxMoves];
};

CChessEngine::CChessEngine() : m_lists(new MoveList[kMaxPly])
{
    // The evaluation context points at members of this engine, so a copied engine would still
    // refer to the tables, statistics and random source of the first.
    m_eval.transposition = &m_transposition;
    m_eval.pawns = &m_pawns;
    m_eval.stats = &m_stats;
    m_eval.random = &m_random;
}

CChessEngine::~CChessEngine() = default;

// Gives the settings usable values before any skill is chosen. The noise of 5 is not what
// SetSkill(5) would set, which is 150.
bool CChessEngine::Initialize()
{
    m_transposition.Allocate();
    m_pawns.Allocate();
    m_settings.timeLimitMs = 2000;
    m_settings.plyLimit = kMaxIterations; // a search before SetSkill must not stop at ply 1
    m_settings.noiseAmplitude = 5;
    m_settings.skill = 5;
    m_settings.nullMoveEnabled = 1;
    m_settings.nullMoveVerification = 0;
    m_settings.materialWeight = 128;
    m_settings.positionalWeight = 128;
    return true;
}

void CChessEngine::NewGame()
{
    m_transposition.AdvanceAge();
    m_transposition.Clear();
    ClearKillers();
}

// Clamps to 0..9 and returns the level really used. A level changes the noise, from 0 to 270, but
// not the ply limit.
int CChessEngine::SetSkill(int level)
{
    if (level < 0)
        level = 0;
    if (level > 9)
        level = 9;
    m_settings.noiseAmplitude = level * 30;
    m_settings.skill = level;
    m_settings.plyLimit = kMaxIterations;
    return level;
}

void CChessEngine::ClearKillers()
{
    for (auto& pair : m_killers)
        pair[0] = pair[1] = ChessMove();
}

// Milliseconds from m_clock if one is set, otherwise from the steady clock, which never runs
// backwards. Only differences between two readings have a meaning.
int64_t CChessEngine::Now() const
{
    if (m_clock)
        return m_clock();
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The single place where a stop request and the time limit turn into m_stop. The node countdowns
// call it, so a stop takes effect some nodes late. It does nothing outside Search, when
// m_searchMode is 0.
void CChessEngine::CheckTime()
{
    if (m_searchMode == 1 && (IsStopRequested() || Now() - m_stats.startTime > m_settings.timeLimitMs))
        m_stop = kFinish;
}

int CChessEngine::Evaluate(const CBoardPosition& position, int alpha, int beta, int ply)
{
    m_eval.materialWeight = m_settings.materialWeight;
    m_eval.positionalWeight = m_settings.positionalWeight;
    m_eval.noiseAmplitude = m_settings.noiseAmplitude;
    return chess::Evaluate(position, alpha, beta, ply, m_eval);
}

// Returns false, with best untouched, only if the side to move has no legal move. The position
// must stay alive and unchanged during the call, because m_game points to it and each root search
// copies it again.
bool CChessEngine::Search(const CBoardPosition& position, ChessMove& best)
{
    // A search before Initialize still gets its tables (and keeps its settings).
    if (!m_transposition.Allocated())
        m_transposition.Allocate();
    if (!m_pawns.Allocated())
        m_pawns.Allocate();
    m_searchMode = 1;
    m_stop = kRunning;
    m_transposition.AdvanceAge();
    // A fixed seed repeats the same random sequence in each search; otherwise the clock in seconds
    // picks it.
    if (m_fixedSeed) {
        m_random.Seed(m_seed);
    } else {
        const auto now = std::chrono::system_clock::now().time_since_epoch();
        m_random.Seed(static_cast<uint32_t>(
            std::chrono::duration_cast<std::chrono::seconds>(now).count()));
    }
    m_eval.materialWeight = m_settings.materialWeight;
    m_eval.positionalWeight = m_settings.positionalWeight;
    m_eval.noiseAmplitude = m_settings.noiseAmplitude;
    ClearKillers();
    m_principalVariation.Clear();
    m_stats = SearchStats{};
    m_stats.startTime = Now();
    m_countdown = 1000;
    m_completedIterations = 0;
    m_lastScore = 0;
    m_game = &position;
    // Room for the search's plies, so making moves never allocates.
    m_root.history.Reserve(position.history.Count() + kMaxPly + 8);
    m_pvPosition.history.Reserve(position.history.Count() + kMaxPly + 8);

    int alpha = -kInfinity, beta = kInfinity;
    const int lastIteration = m_settings.maxIterations < 1 ? 1
                              : m_settings.maxIterations > kMaxIterations
                                  ? kMaxIterations
                                  : m_settings.maxIterations;
    for (int k = 1;; ++k) {
        m_iteration = k;
        const int depth = kOnePly * k;
        int f = SearchRoot(depth, alpha, beta);
        // A stop or the time limit ends the search at once, even in its first iteration.
        if (m_stop == kFinish)
            break;
        // A score on or outside the window is only a bound, so the same depth is searched again
        // with the full window.
        if (f <= alpha || f >= beta) {
            f = SearchRoot(depth, -kInfinity, kInfinity);
            if (m_stop == kFinish)
                break;
        }
        // The next iteration expects a similar score: after 30 it searches -20 to 80, and a result
        // of 80 or more forces the wider search above.
        beta = f + 50;
        alpha = f - 50;
        // A found win ends the deepening, while a found loss does not, so deeper iterations may
        // still find a defence.
        if (f > kWinningScore || k >= lastIteration) {
            m_stop = kFinish;
            break;
        }
    }
    m_searchMode = 0;
    m_game = nullptr;
    // Stopped before any move was searched: the first legal move, so that a side that
    // can move always gets one.
    if (!HaveResult())
        return FirstLegalMove(position, best);
    best = m_principalVariation.moves[0];
    best.key = 0;
    return true;
}

// Generates on a copy, so the caller's position is left alone. It borrows m_lists[0], which is
// free once the root search has returned.
bool CChessEngine::FirstLegalMove(const CBoardPosition& position, ChessMove& move)
{
    CBoardPosition p = position;
    MoveList& list = m_lists[0];
    GenerateLegalMoves(p, list);
    if (list.count == 0)
        return false;
    move = list.moves[0];
    move.key = 0;
    return true;
}

// Searches the root moves once and updates the principal variation only from a result that can be
// relied on. Since it starts from a new copy of the game position, nothing carries over from an
// earlier pass except tables, killers and counters.
int CChessEngine::SearchRoot(int depth, int alpha, int beta)
{
    m_root = *m_game;
    CBoardPosition& p = m_root;
    const int alphaIn = alpha, betaIn = beta;

    int stored = 0;
    const TranspositionEntry* entry = nullptr;
    // The probe's verdict is ignored, because a table cut would give a score without searching a
    // move. Only the stored move, for ordering, and the node flags are used.
    m_transposition.Probe(p, depth, alpha, beta, stored, entry, m_stats);
    int nodeFlags = entry ? entry->nodeFlags : 0;
    const ChessMove hashMove = entry ? entry->Move() : ChessMove();
    const int us = p.side;
    const int king = p.KingSquare(us);
    const bool inCheck = p.IsAttacked(king, us ^ 1);
    const int checker = inCheck ? p.FindAttacker(king, us ^ 1) : kNoSquare;

    if (depth < kOnePly)
        return Quiescence(p, alpha, beta, 0);

    MoveList& list = m_lists[0];
    list.Clear();
    if (inCheck)
        GenerateCheckReplies(p, us, checker, list);
    else
        GenerateMoves(p, us, list);
    OrderMoves(list, p, hashMove, 0);

    int legal = 0;
    bool haveBest = false;
    ChessMove best;
    int bound = kUpperBound;
    MovePicker picker(list);
    for (int i; (i = picker.Next()) >= 0;) {
        // Stopped: the moves searched so far stand; the first is always searched.
        if (m_stop == kFinish && (HaveResult() || haveBest))
            break;
        const ChessMove& move = list.moves[i];
        PrefetchChild(p, move);
        if (MakeMoveIfLegal(p, move, inCheck)) {
            ++legal;
            // Keeps the reply from starting with a null move.
            m_nullPermission = 0;
            int v;
            // Once a move has raised alpha, the others are first tested with a window of width
            // one. With alpha 20 and beta 80 the test asks only whether a move beats 20; a result
            // from 21 to 79 is searched again with the full window for its real score.
            if (haveBest) {
                v = -AlphaBeta(p, depth - kOnePly, -alpha - 1, -alpha, 1);
                if (v > alpha && v < beta)
                    v = -AlphaBeta(p, depth - kOnePly, -beta, -alpha, 1);
            } else {
                v = -AlphaBeta(p, depth - kOnePly, -beta, -alpha, 1);
            }
            if (v > alpha) {
                alpha = v;
                best = move;
                haveBest = true;
                bound = kExact;
            }
        }
        // Also runs for an illegal move, because the callers here count on MakeMoveIfLegal leaving
        // the move made whatever it returns.
        p.UnmakeMove();
    }

    int score = alpha;
    if (legal == 0)
        score = inCheck ? -kMateScore : 0;
    // AlphaBeta reads this flag from the table on later visits and extends the forced line.
    if (legal == 1)
        nodeFlags |= kNodeSingleReply;
    m_transposition.Store(p, depth, score, bound, haveBest ? best : ChessMove(), nodeFlags);

    // The unmade moves have brought p back to the root, where the stored line starts. The line may
    // be up to twice as long as the iteration number.
    ExtractPrincipalVariation(p, m_extracted, 2 * m_iteration);
    if (m_extracted.count == 0 && haveBest)
        m_extracted.Add(best); // the table lost the root entry; the root still knows its move
    // Compared with the window as it came in, since alpha has been raised meanwhile. A score
    // outside it does not replace the line of the previous iteration, and neither does a stopped
    // search.
    const bool inWindow = alphaIn < score && score < betaIn && score != kInfinity && score != -kInfinity;
    if (m_stop == kRunning && inWindow && m_extracted.count > 0) {
        m_principalVariation.count = 0;
        for (int i = 0; i < m_extracted.count; ++i)
            m_principalVariation.Add(m_extracted.moves[i]);
        m_completedIterations = m_iteration;
        m_lastScore = score;
        // With one legal move deeper search cannot change the choice.
        if (legal == 1 && m_searchMode == 1)
            m_stop = kFinish;
    } else if (m_stop == kFinish && !HaveResult() && haveBest) {
        // The first iteration was cut short: its best move so far is the answer.
        m_principalVariation.count = 0;
        m_principalVariation.Add(best);
    }
    return score;
}

// Returns a score for the side to move, clipped to alpha or beta in the normal search; draws,
// mates and table scores may lie outside. The position is the same on return as on entry, on each
// path.
int CChessEngine::AlphaBeta(CBoardPosition& p, int depth, int alpha, int beta, int ply)
{
    ++m_stats.nodes;
    if (--m_countdown <= 0) {
        CheckTime();
        m_countdown = 1000;
    }
    // Returning alpha claims no improvement. The ply limit also bounds the indices into m_lists
    // and m_killers, which are used further down.
    if (m_stop == kFinish || (ply > m_settings.plyLimit && HaveResult()) || ply > kMaxIterations)
        return alpha;

    int gameCount = 0, searchCount = 0;
    // Comes before the table probe, because a stored score knows nothing of the moves that led
    // here. One earlier match inside the search already counts as a draw, while matches from the
    // game need three occurrences in all.
    p.CountRepetitions(ply, gameCount, searchCount);
    if (searchCount >= 2 || gameCount + searchCount >= 3)
        return 0;

    int stored = 0;
    const TranspositionEntry* entry = nullptr;
    int probe = m_transposition.Probe(p, depth, alpha, beta, stored, entry, m_stats);
    int nodeFlags = entry ? entry->nodeFlags : 0;
    const int us = p.side;
    const int king = p.KingSquare(us);
    const bool inCheck = p.IsAttacked(king, us ^ 1);
    const int checker = inCheck ? p.FindAttacker(king, us ^ 1) : kNoSquare;

    // Extensions are in depth units, where kOnePly is a whole ply. The largest one applies and
    // they are not added: a check (16) with a single reply (32) gives 32, not 48.
    int extension = 0;
    if (inCheck) {
        extension = 16;
        ++m_stats.checkNodes;
    }
    if (depth <= 64 && (nodeFlags & kNodeMateThreat) && extension < 24)
        extension = 24;
    // Limiting these extensions to twice the iteration number keeps forced lines from growing
    // without end.
    if (ply < 2 * m_iteration) {
        if ((nodeFlags & kNodeSingleReply) && extension < 32)
            extension = 32;
        if (!p.history.Empty()) {
            const ChessMove& last = p.history.Last().move;
            // Rows 1 and 6 are the last before promotion for white and dark. No pawn can move onto
            // its own starting row, so the colour need not be tested.
            if (last.piece != kEmptySquare && TypeOf(last.piece) == kPawn &&
                (RowOf(last.to) == 1 || RowOf(last.to) == 6) && extension < 16)
                extension = 16;
        }
    }
    if (extension > 0) {
        depth += extension;
        // A result deep enough for the old depth may be too shallow for the extended one, so the
        // table is asked again before its cut is used.
        probe = m_transposition.Probe(p, depth, alpha, beta, stored, entry, m_stats);
    }

    if (depth < kOnePly) {
        // Quiescence counts the node itself, so the count made above is taken back.
        --m_stats.nodes;
        return Quiescence(p, alpha, beta, ply);
    }
    if (probe == kProbeCut)
        return stored;

    // Lets the opponent move twice: if the score still reaches beta, a real move is expected to as
    // well. It is skipped in check, where passing is illegal, and for a side with only pawns,
    // where having to move can itself be the drawback.
    if ((!entry || !(entry->nodeFlags & kNodeNullFailed)) && m_nullPermission > 0 && !inCheck &&
        p.material[us] != 100 * p.Count(kPawn, us)) {
        const int v = NullMoveSearch(p, depth, alpha, beta, ply + 1);
        if (v >= beta) {
            if (!m_settings.nullMoveVerification)
                return beta;
            // With verification on, the pass does not prove the cut; the moves are still searched,
            // one ply shallower.
            depth -= kOnePly;
        } else {
            nodeFlags |= kNodeNullFailed;
        }
        // Passing would lose outright, so the opponent threatens something decisive. The flag is
        // stored with the node and extends it on later visits at low depth.
        if (v <= -kWinningScore)
            nodeFlags |= kNodeMateThreat;
    }

    // One list per ply, as the levels above are still walking through theirs.
    MoveList& list = m_lists[ply];
    list.Clear();
    const ChessMove hashMove = entry ? entry->Move() : ChessMove();
    if (inCheck)
        GenerateCheckReplies(p, us, checker, list);
    else
        GenerateMoves(p, us, list);
    OrderMoves(list, p, hashMove, ply);

    int legal = 0;
    bool haveBest = false;
    ChessMove best;
    int bound = kUpperBound;
    MovePicker picker(list);
    for (int i; (i = picker.Next()) >= 0;) {
        // No move is made on p at this point, so leaving needs no unmake, and it also skips the
        // store after the loop.
        if (m_stop == kFinish)
            return alpha;
        const ChessMove& move = list.moves[i];
        PrefetchChild(p, move);
        if (MakeMoveIfLegal(p, move, inCheck)) {
            ++legal;
            m_nullPermission = m_settings.nullMoveEnabled;
            int v;
            if (haveBest) {
                v = -AlphaBeta(p, depth - kOnePly, -alpha - 1, -alpha, ply + 1);
                if (v > alpha && v < beta)
                    v = -AlphaBeta(p, depth - kOnePly, -beta, -alpha, ply + 1);
            } else {
                v = -AlphaBeta(p, depth - kOnePly, -beta, -alpha, ply + 1);
            }
            if (v >= beta) {
                // The move is taken back before the store, because Store must see this node's
                // position and not the one after the move.
                p.UnmakeMove();
                m_transposition.Store(p, depth, beta, kLowerBound, move, nodeFlags);
                UpdateKillers(move, ply);
                return beta;
            }
            if (v > alpha) {
                alpha = v;
                best = move;
                haveBest = true;
                bound = kExact;
            }
        }
        p.UnmakeMove();
    }

    if (legal > 0) {
        if (legal == 1)
            nodeFlags |= kNodeSingleReply;
        m_transposition.Store(p, depth, alpha, bound, haveBest ? best : ChessMove(), nodeFlags);
        return alpha;
    }
    // Adding ply makes a later mate less bad for the mated side: ply 5 scores two points better
    // than ply 3, so the winner prefers the shorter mate. Without check it is stalemate.
    return inCheck ? ply - kMateScore : 0;
}

int CChessEngine::NullMoveSearch(CBoardPosition& p, int depth, int alpha, int beta, int ply)
{
    (void)alpha;
    // With a permission of 1 this drops it to 0, so the reply cannot pass as well. AlphaBeta
    // grants it again once a real move is made.
    --m_nullPermission;
    p.MakeNullMove();
    // The window of width one only asks whether beta is reached. Ply rises by two over a null
    // move, once in the caller and once here.
    const int v = -AlphaBeta(p, depth - 3 * kOnePly, -beta, -beta + 1, ply + 1);
    p.UnmakeNullMove();
    ++m_nullPermission;
    return v;
}

// Settles captures before a score is trusted. The side to move may decline them all, so the static
// score serves as a floor, and a capture matters only if it improves on that floor and on alpha.
int CChessEngine::Quiescence(CBoardPosition& p, int alpha, int beta, int ply)
{
    ++m_stats.nodes;
    if (--m_countdown <= 0) {
        CheckTime();
        m_countdown = 500;
    }
    if ((ply > m_settings.plyLimit && HaveResult()) || ply > kMaxIterations)
        return alpha;

    MoveList& list = m_lists[ply];
    list.Clear();
    int stored = 0;
    const TranspositionEntry* entry = nullptr;
    const int probe = m_transposition.Probe(p, 0, alpha, beta, stored, entry, m_stats);
    // A usable table score replaces the evaluation but does not end the node by itself; the
    // captures are still tried unless it reaches beta.
    const int standPat = probe == kProbeCut ? stored : Evaluate(p, alpha, beta, ply);
    if (standPat >= beta)
        return beta;
    int best = alpha > standPat ? alpha : standPat;

    const int us = p.side;
    const int king = p.KingSquare(us);
    const bool inCheck = p.IsAttacked(king, us ^ 1);
    const int checker = inCheck ? p.FindAttacker(king, us ^ 1) : kNoSquare;
    if (inCheck) {
        ++m_stats.checkNodes;
        // In check each reply is generated, not just captures, so that mate can be recognised
        // below.
        GenerateCheckReplies(p, us, checker, list);
    } else {
        GenerateCaptures(p, us, list);
    }
    OrderMoves(list, p, entry ? entry->Move() : ChessMove(), ply);

    int legal = 0;
    ChessMove remembered;
    MovePicker picker(list);
    for (int i; (i = picker.Next()) >= 0;) {
        const ChessMove& move = list.moves[i];
        PrefetchChild(p, move);
        if (MakeMoveIfLegal(p, move, inCheck)) {
            ++legal;
            const int v = -Quiescence(p, -beta, -best, ply + 1);
            ++m_stats.quiescenceMoves;
            if (v > best) {
                if (v >= beta) {
                    p.UnmakeMove();
                    m_transposition.Store(p, 0, beta, kLowerBound, move, 0);
                    UpdateKillers(move, ply);
                    return beta;
                }
                best = v;
                remembered = move;
            }
        }
        p.UnmakeMove();
    }
    if (legal > 0) {
        // The single-reply flag is set only in check, because otherwise the list held captures
        // alone and one legal capture says nothing about the quiet moves.
        m_transposition.Store(p, 0, best, kUpperBound, remembered,
                              legal == 1 && inCheck ? kNodeSingleReply : 0);
        return best;
    }
    // Having no capture is not stalemate, so the static score stands.
    return inCheck ? ply - kMateScore : standPat;
}

// Keys fall into bands: stored move 128, killers 120 and 119, promotions and captures around 91 to
// 109, quiet moves up to 75. No key is negative, which the -2 mark for used moves depends on.
void CChessEngine::OrderMoves(MoveList& list, const CBoardPosition& p, const ChessMove& hashMove,
                              int ply)
{
    const int us = p.side;
    const bool enemyHeavy = p.PieceMaterial(us ^ 1) > 1200;
    const ChessMove& k0 = m_killers[ply][0];
    const ChessMove& k1 = m_killers[ply][1];
    // Two plies up the same side was to move, so its killers may fit here too.
    const ChessMove* older = ply > 2 ? m_killers[ply - 2] : nullptr;
    for (int i = 0; i < list.count; ++i) {
        ChessMove& m = list.moves[i];
        const int type = TypeOf(m.piece);
        int key;
        // Only the squares are compared, so if the stored move promotes, each promotion on the
        // same squares gets 128.
        if (m.from == hashMove.from && m.to == hashMove.to) {
            key = 128;
        } else if (m == k0 || m == k1) {
            key = 120;
        } else if (older && (m == older[0] || m == older[1])) {
            key = 119;
        } else if (m.flags & kFlagPromotionMask) {
            key = 99 + kOrderWeight[m.flags & kFlagPromotionMask];
        } else if (m.flags & kFlagCapture) {
            // Valuable victims and cheap attackers come first: pawn takes queen gives 100 + 9 - 1
            // = 108, queen takes pawn 100 + 1 - 9 = 92. Even the lowest capture stays above the
            // quiet moves.
            key = 100 + kOrderWeight[TypeOf(p.board[m.to])] - kOrderWeight[type];
        } else if (type == kPawn) {
            key = 64 + kCentre[m.to];
        } else {
            // The king is steered away from the centre while the enemy has more than 1200 of
            // material beyond pawns, and towards it afterwards.
            if (type == kKing)
                key = (m.flags & (kFlagCastleKing | kFlagCastleQueen))
                          ? 75
                          : (enemyHeavy ? 64 - kCentre[m.to] : 64 + kCentre[m.to]);
            else
                key = 64 + kCentre[m.to];
            if (EnemyPawnAttacks(p, us, m.to))
                key -= 10;
        }
        m.key = key;
    }
}

// Used moves carry -2 and never beat the starting value of -1. The strict comparison picks the
// first of equal keys, and -1 is returned for an empty or used-up list.
int CChessEngine::PickNextMove(MoveList& list)
{
    int best = -1;
    int bestKey = -1;
    for (int i = 0; i < list.count; ++i) {
        const int key = static_cast<int16_t>(list.moves[i].key);
        if (key > bestKey) {
            bestKey = key;
            best = i;
        }
    }
    if (best >= 0)
        list.moves[best].key = -2;
    return best;
}

// A new move enters the second place and reaches the first only by causing another cut at this ply
// while still there. A one-off move therefore cannot push out the first killer. Captures are
// recorded as well.
void CChessEngine::UpdateKillers(const ChessMove& move, int ply)
{
    ChessMove* k = m_killers[ply];
    if (move == k[0])
        return;
    if (move == k[1]) {
        const ChessMove first = k[0];
        k[0] = k[1];
        k[1] = first;
        return;
    }
    k[1] = move;
}

// Follows the stored moves from the position through the table, on a copy. A stored move is played
// only after its squares, en-passant target, generation and legality have been checked, as an
// entry need not fit the position. If the line breaks off, the moves found so far remain in out.
void CChessEngine::ExtractPrincipalVariation(const CBoardPosition& position, MoveList& out,
                                             int maxLength)
{
    out.Clear();
    m_pvPosition = position;
    CBoardPosition& p = m_pvPosition;
    int score = 0;
    const TranspositionEntry* entry = nullptr;
    while (m_transposition.Probe(p, 0, -kInfinity, kInfinity, score, entry, m_stats) !=
               kProbeMiss &&
           entry) {
        const ChessMove stored = entry->Move();
        if (stored.IsEmpty() || !OnBoard(stored.from) || !OnBoard(stored.to) ||
            p.board[stored.from] == kEmptySquare || stored.from == stored.to)
            break;
        if (stored.IsEnPassant() && stored.to != p.enPassant)
            break;
        ChessMove move;
        if (!FindGeneratedMove(p, stored, move))
            break;
        if (!MakeMoveIfLegal(p, move)) {
            p.UnmakeMove();
            break;
        }
        out.Add(move);
        // The length limit and the repetition test end lines that would otherwise circle through
        // the table.
        if (out.count >= maxLength)
            break;
        int gameCount = 0, searchCount = 0;
        // The line's length serves as the number of search plies, so a match after the first
        // position of the line counts as a repetition within it.
        p.CountRepetitions(out.count, gameCount, searchCount);
        if (searchCount >= 2)
            break;
    }
}

} // namespace chess
