/*
 * Checks that moves and squares turn into text and back without loss, and that refused input
 * leaves no trace. Tables of hand-picked positions pin down what is accepted, while exhaustive
 * loops compare the parsers and writers with the move generator. Nearly every test takes a
 * Snapshot before the call and compares it afterwards, because the parsers and MoveToSan work on a
 * live position and must hand it back unchanged. Some tests go through CChessPosition, the others
 * call the notation functions directly on a CBoardPosition.
 */
#include "ChessTestUtil.h"

#include "chess/ChessPosition.h"

using namespace chess;
using namespace chesstest;

namespace {

TEST(Notation, SquareTextBothWays)
{
    // Two characters and the terminator.
    char text[3];
    EXPECT_TRUE(SquareToText(kA8, text));
    EXPECT_STREQ(text, "a8");
    EXPECT_TRUE(SquareToText(kH1, text));
    EXPECT_STREQ(text, "h1");
    // 136 is also what SquareFromText returns for text that names no square. 8 is a valid index
    // into the 128-byte board but still no square, so a plain range check would not be enough.
    EXPECT_FALSE(SquareToText(136, text));
    EXPECT_FALSE(SquareToText(8, text));
    EXPECT_FALSE(SquareToText(-1, text));
    EXPECT_EQ(SquareFromText("e1"), kE1);
    EXPECT_EQ(SquareFromText("E1"), kE1);
    // Characters after the first two are ignored.
    EXPECT_EQ(SquareFromText("h8x"), kH8);
    for (const char* bad : {"", "e", "i1", "e9", "e0", "1e", "zz"})
        EXPECT_EQ(SquareFromText(bad), 136) << bad;
    EXPECT_EQ(SquareFromText(nullptr), 136);
}

// One text tried in one position. san may differ from text, since loose input is accepted but the
// move is written back in one fixed form.
struct SanCase {
    const char* fen;
    const char* text;   // what a reader may type
    const char* san;    // how the engine writes the move, or null when refused
};

// Some rows work in pairs. With queens on e4, h4 and h1 all reaching e1, the h4 queen shares a
// rank with one and a file with the other, so it needs Qh4e1, while Qhe1 fits two queens and is
// refused. Nc3 is clear when the a1 rook pins the d1 knight, and ambiguous once that rook stands
// on a8. Check and mate marks are accepted without being verified and are not written back. A rook
// on b2 does not stop O-O-O, as the king never crosses b1.
const SanCase kSanCases[] = {
    // Disambiguation by file, rank and full square; a pinned rival does not count.
    {"r3k3/8/8/8/8/5N2/8/1N2K3 w - - 0 1", "Nbd2", "Nbd2"},
    {"1n2k3/8/5n2/8/8/8/8/4K3 b - - 0 1", "Nbd7", "Nbd7"},
    {"1n2k3/8/1n6/8/8/8/8/4K3 b - - 0 1", "N8d7", "N8d7"},
    {"8/8/1k6/8/4Q2Q/8/8/K6Q w - - 0 1", "Qh4e1", "Qh4e1"},
    {"8/8/1k6/8/4Q2Q/8/8/K6Q w - - 0 1", "Q1e1", "Q1e1"},
    {"8/8/1k6/8/4Q2Q/8/8/K6Q w - - 0 1", "Qee1", "Qee1"},
    {"8/8/1k6/8/4Q2Q/8/8/K6Q w - - 0 1", "Qhe1", nullptr},
    {"4k3/8/8/8/8/8/4N3/r2NK3 w - - 0 1", "Nc3", "Nc3"},
    {"r3k3/8/8/8/8/8/4N3/3NK3 w - - 0 1", "Nc3", nullptr},
    {"r3k3/8/8/8/8/8/4N3/3NK3 w - - 0 1", "Ndc3", "Ndc3"},
    {"r3k3/8/8/8/8/8/4N3/3NK3 w - - 0 1", "Nec3", "Nec3"},
    // Lower-case piece letters; a pawn capture from the b-file against a bishop capture.
    {kStartFen, "nf3", "Nf3"},
    {kStartFen, "Nf3", "Nf3"},
    {"4k3/8/8/8/8/2n5/1P1B4/4K3 w - - 0 1", "bxc3", "bxc3"},
    {"4k3/8/8/8/8/2n5/1P1B4/4K3 w - - 0 1", "Bxc3", "Bxc3"},
    // Check and mate marks; castling texts.
    {"4k3/P7/8/8/8/8/8/4K3 w - - 0 1", "a8=Q+", "a8=Q"},
    {"4k3/P7/8/8/8/8/8/4K3 w - - 0 1", "a8=Q#", "a8=Q"},
    {"4k3/P7/8/8/8/8/8/4K3 w - - 0 1", "a8=N", "a8=N"},
    {"4k3/8/8/8/8/8/8/R3K2R w KQ - 0 1", "O-O", "O-O"},
    {"4k3/8/8/8/8/8/8/R3K2R w KQ - 0 1", "O-O#", "O-O"},
    {"4k3/8/8/8/8/8/8/R3K2R w KQ - 0 1", "O-O-O+", "O-O-O"},
    {"4k3/8/8/8/8/8/8/R3K2R w KQ - 0 1", "0-0", "O-O"},
    {"4k3/8/8/8/8/8/8/R3K2R w KQ - 0 1", "o-o", nullptr},
    // Long algebraic: promotion by default to a queen, or as named.
    {"4k3/P7/8/8/8/8/8/4K3 w - - 0 1", "a7a8", "a8=Q"},
    {"4k3/P7/8/8/8/8/8/4K3 w - - 0 1", "a7a8n", "a8=N"},
    {"4k3/P7/8/8/8/8/8/4K3 w - - 0 1", "a7a8r", "a8=R"},
    {"4k3/P7/8/8/8/8/8/4K3 w - - 0 1", "a7a8x", nullptr},
    {kStartFen, "e2e4", "e4"},
    {kStartFen, "g1f3", "Nf3"},
    {kStartFen, "e2e4q", nullptr},
    {kStartFen, "e2e3n", nullptr},
    {kStartFen, "Zz9", nullptr},
    {kStartFen, "", nullptr},
    {kStartFen, "e2", nullptr},
    {kStartFen, "e2e4e2e4e2e4e2e4e2e4", nullptr},
    // Looser texts from other programs.
    {"4k3/P7/8/8/8/8/8/4K3 w - - 0 1", "a8Q", "a8=Q"},
    {kStartFen, "e4!?", "e4"},
    {kStartFen, "e2-e4", "e4"},
    {kStartFen, "Ng1f3", "Nf3"},
    {kStartFen, "Ng1-f3", "Nf3"},
    {kStartFen, "e4=Q", nullptr},
    {kStartFen, "e4Q", nullptr},
    {kStartFen, "Nf4", nullptr},
    // En passant, and en passant that would uncover the king.
    {"8/8/2k5/3pP3/8/8/8/4K3 w - d6 0 1", "exd6", "exd6"},
    {"8/8/2k5/3pP3/8/8/8/4K3 w - d6 0 1", "e5d6", "exd6"},
    {"8/8/8/K2pP2r/8/8/8/7k w - d6 0 1", "exd6", nullptr},
    {"8/8/8/K2pP2r/8/8/8/7k w - d6 0 1", "e5d6", nullptr},
    // Castling out of, through and into check; the wrong side's piece.
    {"4k3/8/8/8/8/8/4r3/R3K2R w KQ - 0 1", "O-O", nullptr},
    {"4k3/8/8/8/8/8/5r2/R3K2R w KQ - 0 1", "O-O", nullptr},
    {"4k3/8/8/8/8/8/6r1/R3K2R w KQ - 0 1", "e1g1", nullptr},
    {"4k3/8/8/8/8/8/1r6/R3K2R w KQ - 0 1", "O-O-O", "O-O-O"},
    {"4k3/8/8/8/8/8/2r5/R3K2R w KQ - 0 1", "O-O-O", nullptr},
    {kStartFen, "e7e5", nullptr},
    {kStartFen, "e5", nullptr},
    {kStartFen, "Nc6", nullptr},
};

// Each row sets the position afresh, so no row depends on the one before. An accepted text must
// give a move that the generator also makes and that is written back as the row's san.
TEST(Notation, ParseLegalMoveTableAndNothingChangesOnFailure)
{
    CChessPosition game;
    game.Initialize();
    for (const SanCase& c : kSanCases) {
        ASSERT_TRUE(game.SetPositionFromFen(c.fen)) << c.fen;
        const Snapshot before(game.Position());
        // Recognisable values for from, to, flags and piece, with a key set separately. A refused
        // text must leave them alone, so from is still 1 and flags still 3. An accepted text
        // replaces the move but keeps the key of 99.
        ChessMove move(1, 2, 3, 4);
        move.key = 99;
        const bool ok = game.ParseLegalMove(c.text, move);
        // Compared before the branch, so it covers accepted and refused texts alike.
        EXPECT_TRUE(Snapshot(game.Position()) == before) << c.fen << " " << c.text;
        if (!c.san) {
            EXPECT_FALSE(ok) << c.fen << " " << c.text;
            EXPECT_EQ(move.from, 1) << c.text;
            EXPECT_EQ(move.flags, 3) << c.text;
            continue;
        }
        ASSERT_TRUE(ok) << c.fen << " " << c.text;
        EXPECT_EQ(move.key, 99);
        // The returned move is exactly a generated legal move.
        CBoardPosition p = game.Position();
        MoveList legal;
        GenerateLegalMoves(p, legal);
        bool found = false;
        // Flags and piece are compared as well as SameAs, so the right squares with wrong flags do
        // not pass.
        for (const ChessMove& m : legal)
            found |= m.SameAs(move) && m.flags == move.flags && m.piece == move.piece;
        EXPECT_TRUE(found) << c.text;
        char san[8];
        ASSERT_TRUE(MoveToSan(p, move, san));
        EXPECT_STREQ(san, c.san) << c.fen << " " << c.text;
    }
    ChessMove unused;
    EXPECT_FALSE(game.ParseLegalMove(nullptr, unused));
}

// The typed text gives only squares and perhaps a promotion letter; double step, castling, en
// passant and capture have to be worked out from the board.
TEST(Notation, ParsingKeepsTheSideToMoveAndReturnsFlagsFromTheBoard)
{
    CChessPosition game;
    game.Initialize();
    game.NewGame();
    ChessMove move;
    // A dark move while white is to move is refused and dark does not become the mover.
    EXPECT_FALSE(game.ParseLegalMove("e7e5", move));
    EXPECT_EQ(game.SideToMove(), kWhite);
    ASSERT_TRUE(game.ParseLegalMove("e2e4", move));
    EXPECT_EQ(move.flags, kFlagDoubleStep);
    EXPECT_EQ(move.piece, 1);
    ASSERT_TRUE(game.PlayMove(move));

    ASSERT_TRUE(game.SetPositionFromFen("4k3/8/8/8/8/8/8/R3K2R w KQ - 0 1"));
    ASSERT_TRUE(game.ParseLegalMove("e1g1", move));
    EXPECT_EQ(move.flags, kFlagCastleKing);
    // Both castling moves are read from the same position, since parsing does not play the first
    // one.
    ASSERT_TRUE(game.ParseLegalMove("e1c1", move));
    EXPECT_EQ(move.flags, kFlagCastleQueen);

    ASSERT_TRUE(game.SetPositionFromFen("8/8/2k5/3pP3/8/8/8/4K3 w - d6 0 1"));
    ASSERT_TRUE(game.ParseLegalMove("e5d6", move));
    EXPECT_EQ(move.flags, kFlagEnPassant);
    ASSERT_TRUE(game.PlayMove(move));
    // File and rank count from 0, so (3, 4) is d5. The captured pawn is not on the target square
    // d6, which is why it is checked separately.
    EXPECT_EQ(game.GetPieceType(3, 4), 0); // the d5 pawn is gone
    EXPECT_TRUE(game.Position().IsConsistent());

    ASSERT_TRUE(game.SetPositionFromFen("1r2k3/P7/8/8/8/8/8/4K3 w - - 0 1"));
    ASSERT_TRUE(game.ParseLegalMove("a7b8n", move));
    // A promotion stores the new piece's type in the flags, here joined with the capture bit for
    // the rook on b8.
    EXPECT_EQ(move.flags, kFlagCapture | kKnight);
    ASSERT_TRUE(game.PlayMove(move));
    EXPECT_EQ(game.GetPieceType(1, 7), kKnight);
    // 300 is the new knight alone: the pawn's value has gone, and so has the dark rook's. Kings
    // add nothing, so dark is at 0.
    EXPECT_EQ(game.Position().material[kWhite], 300);
    EXPECT_EQ(game.Position().material[kDark], 0);
}

// Every legal move written in standard notation reads back as the same move, and neither
// writing nor reading changes the position.
void RoundTrip(CBoardPosition& p, int depth, int& count)
{
    // A failed ASSERT leaves only the current call. The caller still takes its own move back, so p
    // stays balanced while the recursion unwinds.
    MoveList legal;
    GenerateLegalMoves(p, legal);
    const Snapshot before(p);
    for (const ChessMove& m : legal) {
        char san[8];
        ASSERT_TRUE(MoveToSan(p, m, san));
        // before was taken ahead of the loop, so from the second move on this also catches an
        // UnmakeMove that did not restore everything.
        ASSERT_TRUE(Snapshot(p) == before) << WriteFen(p) << " " << san;
        // Six characters are the longest forms, such as Qh4xe1 or axb8=N, because no check mark is
        // written.
        ASSERT_LE(std::strlen(san), 6u);
        ChessMove parsed;
        ASSERT_TRUE(ParseLegalMoveText(p, san, parsed)) << WriteFen(p) << " " << san;
        ASSERT_TRUE(parsed.SameAs(m)) << WriteFen(p) << " " << san;
        char lan[8];
        ASSERT_TRUE(MoveToLongAlgebraic(m, lan));
        ASSERT_TRUE(ParseLegalMoveText(p, lan, parsed)) << WriteFen(p) << " " << lan;
        ASSERT_TRUE(parsed.SameAs(m)) << lan;
        ASSERT_TRUE(Snapshot(p) == before) << WriteFen(p) << " " << lan;
        ++count;
        // Replies are tried too, so both sides' moves get written and read.
        if (depth > 1) {
            p.MakeMove(m);
            RoundTrip(p, depth - 1, count);
            p.UnmakeMove();
        }
    }
}

TEST(Notation, StandardAndLongNotationRoundTripOverPerftMoves)
{
    // Depth 2 counts the moves and all replies: 20 + 400 = 420 from the starting position. The
    // last two positions add promotions for both sides and queens that need a full origin square.
    // The check on count keeps an empty move list from passing unnoticed.
    for (const char* fen : {kStartFen, kKiwipete, kPosition3, kPosition4, kPosition5, kPosition6,
                            "n1n5/PPPk4/8/8/8/8/4Kppp/5N1N b - - 0 1",
                            "8/8/1k6/8/4Q2Q/8/8/K6Q w - - 0 1"}) {
        CBoardPosition p = FromFen(fen);
        int count = 0;
        RoundTrip(p, 2, count);
        EXPECT_GT(count, 0) << fen;
    }
}

// Both parsers answer only with a move the generator makes for the side to move, with its
// flags and piece, and leave the position as it was.
bool IsGenerated(const CBoardPosition& p, const ChessMove& move)
{
    MoveList moves;
    GenerateMoves(p, p.side, moves);
    // Squares alone do not identify a move: the four promotions of a pawn share from and to and
    // differ only in flags.
    for (const ChessMove& m : moves)
        if (m.from == move.from && m.to == move.to && m.flags == move.flags &&
            m.piece == move.piece)
            return true;
    return false;
}

TEST(Notation, ParsersAnswerOnlyWithGeneratedMoves)
{
    struct Case {
        const char* fen;
        const char* text;
        bool accepted;
    };
    // Several rows differ in one point only. The e5d6 capture is accepted with d6 as the
    // en-passant square and refused without it, and castling fails on a clear path when the FEN
    // grants no right.
    const Case cases[] = {
        {kStartFen, "d1e1", false},  // onto an own piece
        {kStartFen, "a1h8", false},  // no such line
        {kStartFen, "e7e5", false},  // the other side's pawn
        {kStartFen, "e3e4", false},  // empty origin
        {kStartFen, "e2e5", false},
        {kStartFen, "O-O", false},   // pieces in the way
        {kStartFen, "O-O-O", false},
        {kStartFen, "e1g1", false},
        {kKiwipete, "e2e1", false},  // the bishop onto its own king
        {kKiwipete, "e1e2", false},
        {kKiwipete, "a1a8", false},
        {kKiwipete, "e2a6", true},
        {kKiwipete, "e1g1", true},
        {kKiwipete, "O-O-O", true},
        {"4k3/8/8/8/8/8/8/4K2R w - - 0 1", "O-O", false},  // no right
        {"4k3/8/8/8/8/8/8/4K2R w - - 0 1", "e1g1", false},
        {"4k3/P7/8/8/8/8/8/4K3 w - - 0 1", "a7a8", true},
        {"4k3/P7/8/8/8/8/8/4K3 w - - 0 1", "a7b8", false},
        {"4k3/8/8/8/8/8/p7/4K3 w - - 0 1", "a2a1", false},  // dark pawn, white to move
        {"8/8/2k5/3pP3/8/8/8/4K3 w - d6 0 1", "e5d6", true},
        {"8/8/2k5/3pP3/8/8/8/4K3 w - - 0 1", "e5d6", false},  // no en-passant square
    };
    for (const Case& c : cases) {
        CBoardPosition p = FromFen(c.fen);
        const Snapshot before(p);
        for (const bool san : {false, true}) {
            ChessMove move;
            const bool ok = san ? ParseSan(p, c.text, move) : ParseLongAlgebraic(p, c.text, move);
            EXPECT_TRUE(Snapshot(p) == before) << c.fen << " " << c.text;
            // For castling texts only the SAN parser's answer is checked against the table, as
            // long algebraic names the king's squares instead. Whatever either parser accepts must
            // still be a generated move.
            if (san || c.text[0] != 'O') {
                EXPECT_EQ(ok, c.accepted) << c.fen << " " << c.text << (san ? " (SAN)" : "");
            }
            if (ok) {
                EXPECT_TRUE(IsGenerated(p, move)) << c.fen << " " << c.text;
            }
        }
    }
}

// Tries 64 x 64 x 5 = 20480 texts in each position, so a wrongly accepted text cannot hide behind
// a choice of examples.
TEST(Notation, EveryLongAlgebraicTextParsesToAGeneratedMoveOrFails)
{
    static const char* const kSuffixes[] = {"", "q", "r", "b", "n"};
    for (const char* fen : {kStartFen, kKiwipete, kPosition3, kPosition4, kPosition5,
                            "n1n5/PPPk4/8/8/8/8/4Kppp/5N1N b - - 0 1"}) {
        CBoardPosition p = FromFen(fen);
        const Snapshot before(p);
        MoveList moves;
        GenerateMoves(p, p.side, moves);
        int accepted = 0;
        for (int from = 0; from < 64; ++from) {
            for (int to = 0; to < 64; ++to) {
                for (const char* suffix : kSuffixes) {
                    char text[8];
                    // The text is built in place: the second square overwrites the first one's
                    // terminator, and the suffix overwrites the second's. The longest result is
                    // five characters and a terminator. MakeSquare turns the 0 to 63 counter into
                    // the board's own numbering.
                    SquareToText(MakeSquare(from % 8, from / 8), text);
                    SquareToText(MakeSquare(to % 8, to / 8), text + 2);
                    std::strcpy(text + 4, suffix);
                    ChessMove lan, san;
                    const bool okLan = ParseLongAlgebraic(p, text, lan);
                    const bool okSan = ParseSan(p, text, san);
                    // ParseSan takes long algebraic text too, and both parsers must agree on every
                    // one, refusals included.
                    ASSERT_EQ(okLan, okSan) << fen << " " << text;
                    if (okLan) {
                        ASSERT_TRUE(IsGenerated(p, lan)) << fen << " " << text;
                        ASSERT_EQ(san.from, lan.from);
                        ASSERT_EQ(san.to, lan.to);
                        ASSERT_EQ(san.flags, lan.flags);
                        ++accepted;
                    }
                }
            }
        }
        EXPECT_TRUE(Snapshot(p) == before) << fen;
        // Each generated move is named by exactly one text; a promotion also by the
        // bare text (a queen).
        int promotions = 0;
        // Counting queen promotions counts each promoting from-to pair once. Such a pair has four
        // generated moves but five accepted texts, for example a7a8 beside a7a8q, a7a8r, a7a8b and
        // a7a8n.
        for (const ChessMove& m : moves)
            promotions += m.Promotion() == kQueen;
        EXPECT_EQ(accepted, moves.count + promotions) << fen;
    }
}

// MoveToSan is given moves built by hand, so it cannot rely on the caller having taken them from
// the generator. It must refuse them and leave the board intact, even where the target is a king.
TEST(Notation, WritingMovesTheGeneratorDoesNotMakeChangesNothing)
{
    struct Case {
        const char* fen;
        ChessMove move;
    };
    const uint8_t whiteBishop = MakePiece(kWhite, kBishop);
    const uint8_t whiteRook = MakePiece(kWhite, kRook);
    const uint8_t darkRook = MakePiece(kDark, kRook);
    const Case cases[] = {
        // The bishop on e2 "capturing" its own king: a rival bishop on d2 reaches e1 too.
        {kKiwipete, ChessMove(SquareFromText("e2"), kE1, kFlagCapture, whiteBishop)},
        {kKiwipete, ChessMove(SquareFromText("d2"), kE1, kFlagCapture, whiteBishop)},
        {kKiwipete, ChessMove(kA1, kA8, kFlagCapture, whiteRook)},
        {kKiwipete, ChessMove(kA1, SquareFromText("a5"), 0, whiteRook)},
        {kKiwipete, ChessMove(SquareFromText("e4"), SquareFromText("e6"), 0, 0)},
        {kKiwipete, ChessMove(SquareFromText("c5"), SquareFromText("c6"), 0, 0)},  // empty
        // Rooks of the side not to move taking the king that stands in check.
        {"4k3/8/8/8/8/8/8/r3K2r w - - 0 1", ChessMove(kA1, kE1, kFlagCapture, darkRook)},
        {"4k3/8/8/8/8/8/8/r3K2r w - - 0 1", ChessMove(kH1, kE1, kFlagCapture, darkRook)},
    };
    for (const Case& c : cases) {
        CBoardPosition p = FromFen(c.fen);
        const Snapshot before(p);
        // Filled beforehand so that the empty string expected below proves the refusal wrote to
        // the buffer.
        char san[8] = "unset";
        EXPECT_FALSE(MoveToSan(p, c.move, san)) << c.fen << " " << c.move.from << "-" << c.move.to;
        EXPECT_STREQ(san, "");
        EXPECT_TRUE(Snapshot(p) == before) << c.fen << " " << c.move.from << "-" << c.move.to;
        EXPECT_TRUE(p.IsConsistent());
    }
}

} // namespace
