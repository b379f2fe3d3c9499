/*
 * Checks the board layer: reading and writing FEN, making and taking back moves, generating them
 * in order, building keys and material signatures, and deciding how a game ends. Tests of the bare
 * CBoardPosition start from FromFen or SetStartPosition, play moves given as text through Play,
 * and then compare fields or a Snapshot taken earlier. Tests of CChessPosition call Initialize
 * first, then NewGame or SetPositionFromFen. Where the side or the board has changed, the stored
 * key is held against ComputeKey, so that a missed update of the key shows up as a difference.
 */
#include "ChessTestUtil.h"

#include "chess/ChessPosition.h"
#include "chess/Zobrist.h"

using namespace chess;
using namespace chesstest;

namespace {

TEST(ChessPosition, NewGameSetsTheStartPosition)
{
    CChessPosition game;
    game.Initialize();
    game.NewGame();
    const CBoardPosition& p = game.Position();
    EXPECT_EQ(p.side, kWhite);
    EXPECT_EQ(p.castling, 0x33);
    // The start position has no en-passant square. 136 lies beyond the 128 squares that index the
    // Zobrist tables, so it cannot be taken for a real one.
    EXPECT_EQ(p.enPassant, 136);
    EXPECT_EQ(p.clock, 0);
    EXPECT_EQ(p.material[kWhite], 3930);
    EXPECT_EQ(p.material[kDark], 3930);
    EXPECT_EQ(game.History().Count(), 0u);
    EXPECT_EQ(p.key, p.ComputeKey());
    EXPECT_EQ(game.GetFen(), kStartFen);

    EXPECT_EQ(game.GetPieceType(4, 0), kKing);
    EXPECT_EQ(game.GetPieceColor(4, 0), kWhite);
    EXPECT_EQ(game.GetPieceType(3, 7), kQueen);
    EXPECT_EQ(game.GetPieceColor(3, 7), kDark);
    // An empty square answers type 0 and colour 2, a value apart from both kWhite and kDark.
    // Coordinates outside the board must give the same pair.
    EXPECT_EQ(game.GetPieceType(4, 4), 0);
    EXPECT_EQ(game.GetPieceColor(4, 4), 2);
    // Numbers from scripts may be anything.
    for (auto [file, rank] : {std::pair{-1, 0}, {8, 0}, {0, -1}, {0, 8}, {1000, -1000}}) {
        EXPECT_EQ(game.GetPieceType(file, rank), 0);
        EXPECT_EQ(game.GetPieceColor(file, rank), 2);
    }
    EXPECT_FALSE(game.IsInCheck(0));
    // 7 is no colour, and the answer must still be a plain false.
    EXPECT_FALSE(game.IsInCheck(7));
}

TEST(ChessMove, AssignmentKeepsTheTargetsKeyAndEqualityIgnoresFlags)
{
    ChessMove a(100, 68, kFlagDoubleStep, 1);
    // The two keys differ on purpose: after the assignment b must still hold 7, while the other
    // fields come from a.
    a.key = 55;
    ChessMove b;
    b.key = 7;
    b = a;
    EXPECT_EQ(b.key, 7);
    EXPECT_EQ(b.from, 100);
    EXPECT_EQ(b.to, 68);
    EXPECT_EQ(b.flags, kFlagDoubleStep);
    EXPECT_EQ(b.piece, 1);
    // Both the flags and the piece differ here (0 and 9 against kFlagDoubleStep and 1), yet the
    // moves are equal because from and to agree. Code that must tell promotions apart has to
    // compare the flags itself.
    EXPECT_TRUE(ChessMove(100, 68, 0, 9) == a);
    EXPECT_FALSE(ChessMove(100, 84, 0, 1) == a);
    const ChessMove empty;
    EXPECT_TRUE(empty.IsEmpty());
    // 16 is the piece value of a move that has not been filled in; PlayMove must refuse a move
    // that carries it.
    EXPECT_EQ(empty.piece, 16);
    EXPECT_EQ(empty.key, 0);
}

TEST(Fen, RoundTripsAndRefusesUnsoundPositions)
{
    for (const char* fen : {kStartFen, kKiwipete, kPosition3, kPosition4, kPosition5, kPosition6,
                            "8/8/2k5/3pP3/8/8/8/4K3 w - d6 0 1"}) {
        CBoardPosition p = FromFen(fen);
        // The text must come back character for character, which also covers the clocks, the order
        // of the castling letters and the en-passant square.
        EXPECT_EQ(WriteFen(p), fen);
        EXPECT_TRUE(p.IsConsistent());
    }

    // Each entry breaks one rule or more while the rest stays plausible, so a reader that drops a
    // single check lets that entry through. In the en-passant cases, after e2-e4 the skipped
    // square is e3, so e4 is refused, and e3 is refused when no pawn has stepped.
    const char* refused[] = {
        "",
        "garbage",
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR",          // fields missing
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR x KQkq - 0 1", // side
        "rnbqkbnr/pppppppp/9/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", // rank too long
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP w KQkq - 0 1",          // seven ranks
        "rnbqkbnr/ppppXppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", // letter
        "rnbq1bnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQ - 0 1",   // no dark king
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBKKBNR w - - 0 1",    // two white kings
        "rnbqkbnP/pppppppp/8/8/8/8/PPPPPPP1/RNBQKBNR w - - 0 1",    // pawn on rank 8
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBN1 w KQkq - 0 1", // K right, no h1 rook
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQ1BNR w Qkq - 0 1",  // right without king
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkqK - 0 1",
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq e3 0 1", // no pawn stepped
        "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e4 0 1",
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - -3 1",
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - x 1",
        "4k3/8/8/8/8/8/8/R3K2R b - - 0 1 extra",
        "4k3/4R3/8/8/8/8/8/4K3 w - - 0 1", // the side not to move is in check
        "QQQQkQQQ/QQQQQQQQ/8/8/8/8/8/4K3 w - - 0 1",
    };
    // The target starts as a real position, not an empty one, so that a half-finished read would
    // be visible in it.
    CBoardPosition p = FromFen(kKiwipete);
    const Snapshot before(p);
    for (const char* fen : refused) {
        std::string error;
        EXPECT_FALSE(ReadFen(fen, p, &error)) << fen;
        EXPECT_FALSE(error.empty()) << fen;
        // A failed read must be all or nothing: callers keep using the old position after a
        // refusal.
        EXPECT_TRUE(Snapshot(p) == before) << fen;
    }
    // The error argument is left out here, so a refusal has to work without a place to write its
    // text.
    EXPECT_FALSE(ReadFen(nullptr, p));
    EXPECT_FALSE(ReadFen(std::string(10000, 'p').c_str(), p));
}

TEST(Position, CaptureOnARookCornerClearsThatRight)
{
    // The dark bishop takes the rook on h1; no white rook may later castle from there.
    CBoardPosition p = FromFen("r3k2r/8/8/8/8/8/6b1/R3K2R b KQkq - 0 1");
    const Snapshot before(p);
    Play(p, {"Bxh1"});
    EXPECT_EQ(p.castling & kWhiteKingSide, 0);
    // Only the corner that was captured on loses its right; the rook on a1 has not been touched.
    EXPECT_NE(p.castling & kWhiteQueenSide, 0);
    // Rights cannot be worked out from the board after a capture, so taking the move back has to
    // restore the saved ones.
    p.UnmakeMove();
    EXPECT_TRUE(Snapshot(p) == before);

    // A promotion that captures on a8 clears dark's queen-side right.
    CBoardPosition q = FromFen("r3k2r/1P6/8/8/8/8/8/4K3 w kq - 0 1");
    Play(q, {"bxa8=Q"});
    // Comparing the whole field, not one bit, also proves that no white right appeared.
    EXPECT_EQ(q.castling, kDarkKingSide);
    q.UnmakeMove();
    EXPECT_EQ(q.castling, kDarkKingSide | kDarkQueenSide);
}

TEST(Position, OwnEnPassantSquareIsNeverCaptured)
{
    // White moves twice in a row (the game may hand the same colour two moves); the
    // square its own pawn skipped is no en-passant target for it.
    CBoardPosition p = FromFen("4k3/8/8/8/8/8/3PP3/4K3 w - - 0 1");
    Play(p, {"e4"});
    EXPECT_EQ(p.enPassant, MakeSquare(4, 2));
    // Changing the side without a move must change the key too, or lookups would find entries of
    // the other side.
    p.SetSideToMove(kWhite);
    EXPECT_EQ(p.key, p.ComputeKey());
    // The pawn on d2 attacks e3, the very square the e-pawn skipped. A generator that looked only
    // at the square and not at whose pawn skipped it would offer d2xe3 here.
    MoveList moves;
    GenerateMoves(p, kWhite, moves);
    for (const ChessMove& m : moves)
        EXPECT_FALSE(m.IsEnPassant());
}

TEST(Position, RepetitionCountsKeyAndCastlingRights)
{
    CBoardPosition p;
    p.SetStartPosition();
    Play(p, {"Nf3", "Nf6", "Ng1", "Ng8", "Nf3", "Nf6", "Ng1"});
    // The count includes the current position: the board after the third half-move (Ng1, with the
    // dark knight on f6) has now come up again after the seventh.
    EXPECT_EQ(p.GameRepetitions(), 2);
    Play(p, {"Ng8"});
    // The start position stood after 0, 4 and 8 half-moves, which makes three.
    EXPECT_EQ(p.GameRepetitions(), 3);

    // The kings walk out and back: the board repeats, the rights do not.
    CBoardPosition q;
    q.SetStartPosition();
    Play(q, {"e4", "e5", "Ke2", "Ke7", "Ke1", "Ke8", "Ke2", "Ke7", "Ke1", "Ke8"});
    // The same board stood after 2, 6 and 10 half-moves, but at 2 the kings could still castle.
    // Only the last two count together. The position key alone cannot tell them apart, since it
    // leaves castling rights out, so the rights must be compared separately.
    EXPECT_EQ(q.GameRepetitions(), 2);
    Play(q, {"Ke2", "Ke7", "Ke1", "Ke8"});
    EXPECT_EQ(q.GameRepetitions(), 3);
}

TEST(ChessPosition, GameEndReasonsTellDrawsFromWins)
{
    struct Case {
        const char* fen;
        GameEndReason reason;
    };
    // The pairs sit on either side of a limit: one knight or bishop is a draw by material but two
    // knights are not, and a clock of 99 plays on where 100 ends the game.
    const Case cases[] = {
        {kStartFen, GameEndReason::kNone},
        {"rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq - 1 3",
         GameEndReason::kCheckmate},
        {"7k/5Q2/6K1/8/8/8/8/8 b - - 0 1", GameEndReason::kStalemate},
        {"4k3/8/8/8/8/8/8/4K3 w - - 0 1", GameEndReason::kMaterial},
        {"4k3/8/8/8/8/8/8/4KN2 w - - 0 1", GameEndReason::kMaterial},
        {"4k3/8/8/8/8/8/8/4Kb2 w - - 0 1", GameEndReason::kMaterial},
        {"4k3/8/8/8/8/8/8/3NKN2 w - - 0 1", GameEndReason::kNone},
        {"4k3/8/8/8/8/8/8/R3K3 w - - 99 80", GameEndReason::kNone},
        {"4k3/8/8/8/8/8/8/R3K3 w - - 100 80", GameEndReason::kFiftyMoves},
        // Mate given with the hundredth half-move stays a mate.
        {"R3k3/8/4K3/8/8/8/8/8 b - - 100 80", GameEndReason::kCheckmate},
    };
    CChessPosition game;
    game.Initialize();
    for (const Case& c : cases) {
        ASSERT_TRUE(game.SetPositionFromFen(c.fen)) << c.fen;
        EXPECT_EQ(game.GetGameEndReason(), c.reason) << c.fen;
        // A result of 2 means the game goes on. Otherwise the result is the side to move, for a
        // draw as well as for a mate, so only the reason tells the two apart.
        EXPECT_EQ(game.GetGameResult(), c.reason == GameEndReason::kNone ? 2 : game.SideToMove())
            << c.fen;
        EXPECT_EQ(game.GetFen(), c.fen); // asking changes nothing
    }

    // Starting again must also forget the positions of earlier games, because repetitions are
    // counted from here.
    game.NewGame();
    for (const char* text : {"Nf3", "Nf6", "Ng1", "Ng8", "Nf3", "Nf6", "Ng1", "Ng8"}) {
        // Asked before each half-move, including the eighth, when the position has occurred only
        // twice and is not yet a draw.
        EXPECT_EQ(game.GetGameResult(), 2);
        ChessMove move;
        ASSERT_TRUE(game.ParseLegalMove(text, move));
        ASSERT_TRUE(game.PlayMove(move));
    }
    EXPECT_EQ(game.GetGameEndReason(), GameEndReason::kRepetition);
    EXPECT_EQ(game.GetGameResult(), kWhite);
}

TEST(ChessPosition, PlayMoveRefusesMovesThatAreNotLegal)
{
    CChessPosition game;
    game.Initialize();
    game.NewGame();
    const std::string fen = game.GetFen();
    // The refusals cover a pawn's reach, an empty origin, castling through the pieces on f1 and
    // g1, a move that stays in place, squares off the board and a piece without a colour.
    const ChessMove refused[] = {
        ChessMove(MakeSquare(4, 1), MakeSquare(4, 4), 0, 1),   // e2e5
        ChessMove(MakeSquare(4, 3), MakeSquare(4, 4), 0, 1),   // from an empty square
        ChessMove(MakeSquare(4, 0), MakeSquare(6, 0), kFlagCastleKing, 6),
        ChessMove(MakeSquare(0, 0), MakeSquare(0, 0), 0, 4),
        ChessMove(-5, 300, 0, 1),
        ChessMove(MakeSquare(4, 1), MakeSquare(4, 3), 0, 16), // no piece colour
    };
    for (const ChessMove& m : refused) {
        EXPECT_FALSE(game.PlayMove(m));
        // A refused move must leave neither a changed position nor a history entry behind.
        EXPECT_EQ(game.GetFen(), fen);
        EXPECT_EQ(game.History().Count(), 0u);
    }
    // A move of the piece's colour is played even when the other side was to move; the
    // key follows the side.
    EXPECT_TRUE(game.PlayMove(ChessMove(MakeSquare(6, 6), MakeSquare(6, 5), 0, 9)));
    // The side to move becomes the opponent of whoever moved, not simply the other of the two
    // before: White was to move, dark played, and White is to move again.
    EXPECT_EQ(game.SideToMove(), kWhite);
    EXPECT_EQ(game.Position().key, game.Position().ComputeKey());
    EXPECT_STREQ(game.History()[0].text, "g6");
}

} // namespace

namespace {

TEST(MoveGeneration, PromotionsComeWithCapturesQueenFirst)
{
    // The pawn on a7 can take on b8 or step to a8, four promotions each way.
    CBoardPosition p = FromFen("1n2k3/P7/8/8/8/8/8/4K3 w - - 0 1");
    MoveList captures, quiets;
    GenerateCaptures(p, kWhite, captures);
    GenerateQuiets(p, kWhite, quiets);
    // The flags hold the promoted piece, joined with kFlagCapture when something is taken.
    const int expected[] = {kFlagCapture | kQueen, kFlagCapture | kRook, kFlagCapture | kBishop,
                            kFlagCapture | kKnight, kQueen, kRook, kBishop, kKnight};
    ASSERT_EQ(captures.count, 8);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(captures[i].flags, expected[i]) << i;
    // Plain promotions were already listed among the captures. If they appeared here as well, a
    // search using both lists would try them twice.
    for (const ChessMove& m : quiets)
        EXPECT_NE(TypeOf(m.piece), kPawn);
}

TEST(MoveGeneration, OrderFollowsPieceKindsListsAndSteps)
{
    // The search takes the earlier move among equal scores, so the order is part of what
    // the generators produce: captures by pawns, knights, bishops, rooks, queens, king;
    // quiet moves by king (then castling), queens, rooks, bishops, knights, pawns; steps
    // in table order.
    const auto text = [](const MoveList& list) {
        // Writes each move as its from and to squares, so castling shows up as the king's own
        // move, e1c1.
        std::string out;
        for (const ChessMove& m : list) {
            for (int square : {m.from, m.to}) {
                out += static_cast<char>('a' + FileOf(square));
                out += static_cast<char>('1' + RankOf(square));
            }
            out += ' ';
        }
        return out;
    };
    CBoardPosition p = FromFen("4k3/8/4p3/r7/3N4/7b/6P1/R3K3 w Q - 0 1");
    MoveList captures, quiets;
    GenerateCaptures(p, kWhite, captures);
    GenerateQuiets(p, kWhite, quiets);
    EXPECT_EQ(text(captures), "g2h3 d4e6 a1a5 ");
    // The rook's upward steps stop at a4 because a5 holds a dark rook, and d4e6 is missing for the
    // same reason: captures belong to the other list.
    EXPECT_EQ(text(quiets), "e1f2 e1e2 e1d2 e1d1 e1f1 e1c1 a1a2 a1a3 a1a4 a1b1 a1c1 a1d1 "
                            "d4f5 d4c6 d4b5 d4b3 d4c2 d4e2 d4f3 g2g3 g2g4 ");
}

TEST(Position, MaterialSignatureTakesFourBitsPerKind)
{
    // White's counts fill the low five hex digits, pawn, knight, bishop, rook, queen from the
    // right, and dark's the next five. In the start position each half therefore reads 12228.
    // Kings are not counted, so two bare kings give 0.
    const struct {
        const char* fen;
        uint64_t signature;
    } cases[] = {
        {"4k3/8/8/8/8/8/8/4K3 w - - 0 1", 0},
        {"4k3/8/8/8/8/8/8/4KN2 w - - 0 1", 0x10},
        {"4k3/8/8/8/8/8/8/4KB2 w - - 0 1", 0x100},
        {"4k3/8/8/8/8/8/8/4Kn2 w - - 0 1", 0x1000000},
        {"4k3/8/8/8/8/8/8/4Kb2 w - - 0 1", 0x10000000},
        {"4k3/8/8/8/8/8/8/4Kr2 w - - 0 1", 0x100000000},
        {kStartFen, 0x1222812228ull},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FromFen(c.fen).MaterialSignature(), c.signature) << c.fen;
}

TEST(MoveGeneration, CastlingNeedsTheRightAndOwnRookOnTheCorner)
{
    const auto castles = [](const CBoardPosition& p) {
        MoveList quiets;
        GenerateQuiets(p, p.side, quiets);
        int n = 0;
        for (const ChessMove& m : quiets)
            n += m.IsCastling();
        return n;
    };
    CBoardPosition p = FromFen("4k3/8/8/8/8/8/8/R3K2R w KQ - 0 1");
    EXPECT_EQ(castles(p), 2);
    p.board[kH1] = MakePiece(kDark, kRook); // the right alone is not enough
    // Writing to the board directly bypasses the data derived from it, so it has to be rebuilt
    // before moves are generated.
    p.RebuildFromBoard();
    // The dark rook on h1 also gives check along the first rank, yet queen-side castling is still
    // listed. GenerateQuiets counts candidates, and legality is a separate question.
    EXPECT_EQ(castles(p), 1);
    CBoardPosition q = FromFen("4k3/8/8/8/8/8/8/R3K2R w - - 0 1");
    EXPECT_EQ(castles(q), 0);
}

TEST(Zobrist, PawnKeysFillTheHighWordAndOtherKeysTheLow)
{
    const ZobristKeys& z = Zobrist();
    // The side's key must stay out of the high word, or the same pawns would give different pawn
    // keys for White and dark to move.
    EXPECT_EQ(z.side >> 32, 0u);
    EXPECT_NE(z.side, 0u);
    for (int square = 0; square < 128; ++square) {
        for (int color = 0; color < 2; ++color) {
            for (int type = kPawn; type <= kKing; ++type) {
                const uint64_t key = z.piece[MakePiece(color, type)][square];
                // A zero key would leave the position key unchanged, so that piece on that square
                // would go unnoticed.
                EXPECT_NE(key, 0u);
                if (type == kPawn) {
                    EXPECT_EQ(key & 0xFFFFFFFFu, 0u);
                } else {
                    EXPECT_EQ(key >> 32, 0u);
                }
            }
        }
    }
    // The high word of a position key is its pawn structure alone.
    CBoardPosition a = FromFen(kKiwipete);
    // Keeps every pawn of kKiwipete, drops the other pieces except the kings, moves the dark side
    // on turn and gives up castling.
    CBoardPosition b = FromFen("4k3/p1pp1p2/4p1p1/3P4/1p2P3/7p/PPP2PPP/4K3 b - - 0 1");
    EXPECT_EQ(a.key >> 32, b.key >> 32);
    EXPECT_NE(a.key, b.key);
}

} // namespace
