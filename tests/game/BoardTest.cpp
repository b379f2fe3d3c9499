/*
 * Checks the chess board object by setting up a position, giving it moves as text and comparing
 * what follows in the shared rules position, the figures, the windows, the script globals and the
 * log. The fixture builds one board per test in turn-by-turn mode. Position changes the rules
 * first and then has the figures placed from them, so the two agree before a test moves anything.
 * Moves go through ExecuteMove, and where the turn matters the tests set the board's turn flag
 * themselves between moves. Orders are never walked out here: figures stay walking or attacking
 * until FinishOrders sets them down.
 */
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "BoardTestSupport.h"
#include "game/GameMessages.h"
#include "game/GameStatusWindow.h"
#include "scene/ObjectRegistry.h"
#include "script/ScriptHost.h"

namespace {

class ChessBoardTest : public BoardTest {
protected:
    void SetUp() override
    {
        // The base set-up loads and activates the level that MakeBoard inserts the board into, so
        // it has to run first.
        BoardTest::SetUp();
        board = MakeBoard();
    }
    // The rules take the position and the figures follow it.
    void Position(const char* fen)
    {
        // A FEN the rules refuse returns from this helper before the figures are touched.
        ASSERT_TRUE(g_chessPosition.SetPositionFromFen(fen)) << fen;
        board->PlaceFiguresFromPosition(&Scene());
    }
    // Runs text in the scene's own script host, so globals and functions defined here stay for
    // later calls in the same test. The text is printed if the script host reports anything but 0.
    void RunLua(const char* text)
    {
        ASSERT_EQ(Scene().GetScriptHost()->RunBuffer(&Scene(), text, std::strlen(text), nullptr), 0) << text;
    }
    float LuaNumber(const char* name) { return Scene().GetScriptHost()->GetLuaNumber(name); }
    // Counts the visible figures of both sides. A figure off the board stays in its set but is not
    // renderable, so this gives the number of pieces standing, not 32.
    int32_t Renderable() const
    {
        int32_t count = 0;
        for (int32_t side = 0; side < 2; ++side) {
            for (CMyrrowenFigure* figure : board->GetFigureSet(side).all)
                count += figure->IsRenderable() ? 1 : 0;
        }
        return count;
    }

    // Set anew for each test; the level holds the board, so tests do not delete it.
    CMyrrowenBoard* board = nullptr;
};

} // namespace

TEST_F(ChessBoardTest, ANewBoardHas32FiguresOnTheirStartSquares)
{
    EXPECT_EQ(board->GetClassId(), kClassChessBoard);
    EXPECT_TRUE(board->IsWhiteToMove());
    const char* const kBackRank = "RNBQKBNR";
    // Name patterns by file, a to h. The paired pieces carry 0 on the a-side and 1 on the h-side,
    // while queen and king have no digit: file 6 with letter "b" gives "knight_b1".
    const char* const kNames[8] = {"rook_%s0",  "knight_%s0", "bishop_%s0", "queen_%s",
                                   "king_%s",   "bishop_%s1", "knight_%s1", "rook_%s1"};
    for (int32_t side = 0; side < 2; ++side) {
        const char* letter = side == 0 ? "w" : "b";
        const int32_t backRank = side == 0 ? 0 : 7;
        const int32_t pawnRank = side == 0 ? 1 : 6;
        for (int32_t file = 0; file < 8; ++file) {
            char name[32];
            std::snprintf(name, sizeof name, kNames[file], letter);
            CMyrrowenFigure* piece = board->FindFigureAt(file, backRank);
            ASSERT_NE(piece, nullptr) << name;
            EXPECT_EQ(piece->GetName(), name);
            EXPECT_EQ(piece->GetSide(), side);
            // The kind is used as an index into the letters, pawn 1 to king 6. Index 0 gives '?',
            // which matches nothing in the back rank, so a figure without a kind fails here.
            EXPECT_EQ("?PRNBQK"[piece->GetKind()], kBackRank[file]);
            std::snprintf(name, sizeof name, "pawn_%s%d", letter, file);
            CMyrrowenFigure* pawn = board->FindFigureAt(file, pawnRank);
            ASSERT_NE(pawn, nullptr);
            EXPECT_EQ(pawn->GetName(), name);
            // In the level, under its name, where its square is.
            EXPECT_EQ(Scene().FindObject(name), pawn);
            // Only x and z are compared; the height is left out.
            const Vec3 at = pawn->GetWorldMatrix().GetTranslation();
            const Vec3 centre = board->SquareToWorld(file, pawnRank);
            EXPECT_EQ(at.x, centre.x);
            EXPECT_EQ(at.z, centre.z);
        }
        EXPECT_EQ(board->GetFigureSet(side).all.size(), 16u);
    }
    // Built in their order: pawns, bishops, knights, rooks, queens, kings.
    EXPECT_EQ(board->GetFigureSet(0).all.front()->GetName(), "pawn_w0");
    // Indexes 0 to 7 are the pawns, so the first bishop is at 8.
    EXPECT_EQ(board->GetFigureSet(0).all[8]->GetName(), "bishop_w0");
    EXPECT_EQ(board->GetFigureSet(1).all.back()->GetName(), "king_b");

    // With the board at the origin and squares of 100, a centre is x = -750 + 100 * file and z =
    // 50 + 100 * rank. For h8 that is -750 + 700 = -50 and 50 + 700 = 750.
    const Vec3 a1 = board->SquareToWorld(0, 0);
    const Vec3 h8 = board->SquareToWorld(7, 7);
    EXPECT_EQ(a1.x, -750.0f);
    EXPECT_EQ(a1.y, 0.0f);
    EXPECT_EQ(a1.z, 50.0f);
    EXPECT_EQ(h8.x, -50.0f);
    EXPECT_EQ(h8.z, 750.0f);
}

TEST_F(ChessBoardTest, MoveTextsAreCarriedOutAsTheRulesReadThem)
{
    struct Case {
        const char* figureSquare; // the figure handed in, "" for none
        const char* text;
        bool made;
        const char* from; // the figure that moves
        const char* to;
        const char* message;
    };
    // Has to outlive the table below, which keeps a pointer to its characters.
    const std::string tooLong(40, 'e');
    const Case cases[] = {
        {"e2", "e2e4", true, "e2", "e4", "Pawn e2e4"},
        {"e2", "e4", true, "e2", "e4", "Pawn e2e4"},      // the target alone
        {"", "Nf3", true, "g1", "f3", "Knight g1f3"},     // standard notation
        {"b1", "g1f3", true, "g1", "f3", "Knight g1f3"},  // the figure on the from-square moves
        {"e2", "e2e5", false, nullptr, nullptr, nullptr}, // illegal
        {"", "e4", false, nullptr, nullptr, nullptr},     // the target alone without a figure
        {"", "a3a4", false, nullptr, nullptr, nullptr},   // nothing on a3
        {"e2", tooLong.c_str(), false, nullptr, nullptr, nullptr},
        {"e2", "e2\ne5", false, nullptr, nullptr, nullptr}, // a line break stays in its log line
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Each case starts from the opening position with an empty history, which is why a move
        // that is made leaves a count of exactly 1.
        board->ResetFigures();
        // The log grows over all cases, so only the text after this length belongs to the current
        // one.
        const size_t logBefore = Log().size();
        CMyrrowenFigure* given = *c.figureSquare ? board->FindFigureAtSquareName(c.figureSquare) : nullptr;
        // Looked up before the move, since afterwards the figure is no longer found on its
        // from-square.
        CMyrrowenFigure* mover = c.from ? board->FindFigureAtSquareName(c.from) : nullptr;
        EXPECT_EQ(board->ExecuteMove(given, c.text, true), c.made);
        if (c.made) {
            // The figure's square changes as soon as the order is given, while the figure itself
            // is still walking there.
            EXPECT_EQ(mover->GetSquareName(), c.to);
            EXPECT_EQ(mover->GetMode(), CMyrrowenFigure::kWalking);
            EXPECT_EQ(MessageText(), c.message);
            EXPECT_EQ(g_chessPosition.History().Count(), 1u);
            EXPECT_EQ(board->GetPresenter()->GetSelectedFile(), mover->GetFile());
            EXPECT_TRUE(board->GetPresenter()->GetHighlights().empty());
        } else {
            // One log line, nothing else changed.
            const std::string added = Log().substr(logBefore);
            // The first line break must also be the last character, so exactly one line was added;
            // a raw break from "e2\ne5" would come earlier. For an empty text the second check
            // would compare npos with npos, so this one is what proves that a line was written.
            EXPECT_NE(added.find("Invalid move"), std::string::npos) << added;
            EXPECT_EQ(added.find('\n'), added.size() - 1) << added;
            EXPECT_EQ(g_chessPosition.History().Count(), 0u);
            EXPECT_TRUE(board->AreFiguresIdle());
            EXPECT_NE(board->FindFigureAtSquareName("e2"), nullptr);
        }
    }
    // The log dump after a move: dark's back rank first, white's last.
    board->ResetFigures();
    ASSERT_TRUE(board->ExecuteMove(nullptr, "e2e4", true));
    const std::string log = Log();
    // The cases above left dumps in the log too, so the search runs from the end to reach the last
    // one. The white half is then looked for from that point on, with the pawn on e4 and a gap on
    // e2.
    const size_t dump = log.rfind("----------------\nr n b q k b n r \np p p p p p p p \n");
    ASSERT_NE(dump, std::string::npos) << log;
    EXPECT_NE(log.find(". . . . P . . . \n. . . . . . . . \nP P P P . P P P \nR N B Q K B N R \n----------------",
                       dump),
              std::string::npos);
}

TEST_F(ChessBoardTest, TheMoveGoesToTheWindowsAndThePeer)
{
    RecordingBoardWindow* boardWindow = AddWindow("ChessBoard");
    RecordingBoardWindow* status = AddWindow("Game Status");
    std::vector<std::string> sent;
    auto send = [&sent](const std::string& line) { sent.push_back(line); };
    // Moves are passed on only if the turn flag names this peer's own side: white for the host,
    // dark for the one that joined. The flag is therefore set before each move below.
    board->SetGameMode(CMyrrowenBoard::kNetwork);
    board->SetNetworkPeer(true, send);

    // The host's own move goes out, with the windows told.
    ASSERT_TRUE(board->ExecuteMove(nullptr, "e2e4", true));
    // Squares are file and rank from 0, so e4 is {4, 3}.
    EXPECT_EQ(boardWindow->marked, (CMyrrowenBoard::Square{4, 3}));
    EXPECT_EQ(boardWindow->markSeconds, 4.0f);
    EXPECT_EQ(status->refreshes, 1);
    EXPECT_EQ(sent, (std::vector<std::string>{"#e2e4"}));
    // The peer's answer arrives while the flag names the peer's side: not sent back.
    board->SetWhiteToMove(false);
    ASSERT_TRUE(board->ExecuteMove(nullptr, "e7e5", true));
    EXPECT_EQ(sent.size(), 1u);

    // On the joining peer white's moves come in and dark's go out, as the long form.
    board->SetNetworkPeer(false, send);
    board->SetWhiteToMove(true);
    ASSERT_TRUE(board->ExecuteMove(nullptr, "Nf3", true));
    EXPECT_EQ(sent.size(), 1u);
    board->SetWhiteToMove(false);
    ASSERT_TRUE(board->ExecuteMove(nullptr, "Nc6", true));
    // The short text "Nc6" leaves as from-square and target, behind a '#'.
    EXPECT_EQ(sent.back(), "#b8c6");
}

TEST_F(ChessBoardTest, CastlingSendsTheRookAlong)
{
    Position("r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1");
    struct Case {
        const char* text;
        const char* king;
        const char* rookFrom;
        const char* rookTo;
        const char* kingName;
    };
    // Both cases belong to one game: white castles on the king's side, then dark answers on the
    // queen's side. The order matters, as the position starts with white to move.
    const Case cases[] = {{"e1g1", "g1", "h1", "f1", "king_w"}, {"e8c8", "c8", "a8", "d8", "king_b"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        FinishOrders(*board);
        // Taken from its corner before the move, because castling gives it a new square at once.
        CMyrrowenFigure* rook = board->FindFigureAtSquareName(c.rookFrom);
        ASSERT_NE(rook, nullptr);
        ASSERT_TRUE(board->ExecuteMove(nullptr, c.text, true));
        CMyrrowenFigure* king = board->FindFigureAtSquareName(c.king);
        ASSERT_NE(king, nullptr);
        EXPECT_EQ(king->GetName(), c.kingName);
        EXPECT_EQ(king->GetMode(), CMyrrowenFigure::kWalking);
        EXPECT_EQ(rook->GetNumberFloat("castling"), 1.0f);
        EXPECT_EQ(rook->GetProperty("castling_figure"), c.kingName);
        EXPECT_EQ(rook->GetSquareName(), c.rookTo);
        EXPECT_EQ(rook->GetMode(), CMyrrowenFigure::kWalking);
        EXPECT_EQ(MessageText(), "Castling");
    }
}

TEST_F(ChessBoardTest, AnEnPassantPawnAttacksThePawnBesideItsTarget)
{
    Position("4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1");
    CMyrrowenFigure* pawn = board->FindFigureAtSquareName("e5");
    CMyrrowenFigure* victim = board->FindFigureAtSquareName("d5");
    ASSERT_NE(pawn, nullptr);
    ASSERT_NE(victim, nullptr);
    // The target alone is enough here because the pawn is handed in with it.
    ASSERT_TRUE(board->ExecuteMove(pawn, "d6", true));
    EXPECT_EQ(pawn->GetSquareName(), "d6");
    EXPECT_EQ(pawn->GetMode(), CMyrrowenFigure::kAttacking);
    EXPECT_EQ(pawn->GetProperty("target_figure"), victim->GetName());
    // This is the centre of d6, where the pawn ends: x = -750 + 300 and z = 50 + 500. The figure
    // it fights stands on d5, so the place and the figure differ, unlike in an ordinary capture.
    EXPECT_EQ(pawn->GetProperty("target"), "-450.000000 0.000000 550.000000");
    EXPECT_EQ(pawn->GetNumberFloat("enpassant"), 1.0f);
    EXPECT_EQ(MessageText(), "En Passant");
    EXPECT_EQ(g_chessPosition.GetPieceType(3, 4), 0); // the rules took the pawn
}

TEST_F(ChessBoardTest, APromotionIsAskedForLocallyAndTakenAsSentByThePeer)
{
    const char* const kFen = "k7/4P3/8/8/8/8/8/4K3 w - - 0 1";
    Position(kFen);
    RecordingBoardWindow* window = AddWindow("PromoteWindow");
    CMyrrowenFigure* pawn = board->FindFigureAtSquareName("e7");
    ASSERT_NE(pawn, nullptr);

    // Local: the window asks; nothing happens until it answers.
    ASSERT_TRUE(board->ExecuteMove(pawn, "e7e8", true));
    EXPECT_TRUE(window->IsVisible());
    EXPECT_TRUE(Scene().IsPaused());
    EXPECT_EQ(window->promotionFigure, pawn);
    EXPECT_EQ(window->promotionText, "e7e8");
    // Until a piece is chosen the rules have not played the move either, so position and figures
    // still agree.
    EXPECT_EQ(g_chessPosition.History().Count(), 0u);
    EXPECT_EQ(pawn->GetMode(), CMyrrowenFigure::kIdle);
    // Its answer: a knight.
    Scene().Resume();
    // Starts from the move the board handed to the window. Only the promotion bits are replaced by
    // the knight; the other flag bits are kept.
    ChessMove knight = window->promotionMove;
    knight.flags = static_cast<uint8_t>((knight.flags & ~chess::kFlagPromotionMask) | chess::kKnight);
    ASSERT_TRUE(board->ExecuteMove(pawn, "e7e8n", true, &knight));
    EXPECT_EQ(pawn->GetMode(), CMyrrowenFigure::kWalking);
    EXPECT_EQ(pawn->GetNumberFloat("promote"), 1.0f);
    EXPECT_EQ(pawn->GetProperty("promote_piece"), "knight");
    EXPECT_EQ(g_chessPosition.GetPieceType(4, 7), chess::kKnight);
    EXPECT_EQ(MessageText(), "Promotion");

    // From the peer, with the letter: at once, a queen, no window.
    Position(kFen);
    // The window is still visible from the first part and would otherwise make the check for no
    // window fail.
    window->Close(&Scene());
    // Looked up again because the figures have just been placed anew from the position.
    pawn = board->FindFigureAtSquareName("e7");
    ASSERT_TRUE(board->ExecuteMove(pawn, "e7e8q", true));
    EXPECT_FALSE(window->IsVisible());
    EXPECT_EQ(pawn->GetProperty("promote_piece"), "queen");
    EXPECT_EQ(g_chessPosition.GetPieceType(4, 7), chess::kQueen);

    // Without the window the rules' piece is taken.
    Scene().GetGUIManager()->DestroyWindow(window);
    Position(kFen);
    pawn = board->FindFigureAtSquareName("e7");
    ASSERT_TRUE(board->ExecuteMove(pawn, "e7e8", true));
    EXPECT_EQ(g_chessPosition.GetPieceType(4, 7), chess::kQueen);
    EXPECT_FALSE(Scene().IsPaused());
}

TEST_F(ChessBoardTest, ALoadedPositionWithASecondQueenUsesAPromotedPawn)
{
    // The script functions the board calls are defined before the position is loaded, so that the
    // calls made while placing figures are recorded.
    RunLua("promoted = 0 tornado_off = 0 "
           "function pawn_Promote(h) promoted = h end "
           "function tornado_Off() tornado_off = tornado_off + 1 end");
    // Four pieces: two white queens and both kings. White has only one queen figure, which goes to
    // a1, so the queen on d1 has to be played by a pawn.
    Position("4k3/8/8/8/8/8/8/Q2QK3 w - - 0 1");
    EXPECT_EQ(Renderable(), 4);
    EXPECT_EQ(board->FindFigureAtSquareName("a1")->GetName(), "queen_w");
    CMyrrowenFigure* stand = board->FindFigureAtSquareName("d1");
    ASSERT_NE(stand, nullptr);
    EXPECT_EQ(stand->GetKind(), CMyrrowenFigure::kPawn);
    EXPECT_EQ(stand->GetProperty("promote_piece"), "queen");
    // Script numbers come back as float, so the handle is converted the same way before comparing.
    EXPECT_EQ(LuaNumber("promoted"), static_cast<float>(ObjectToHandle(stand)));
    EXPECT_EQ(LuaNumber("tornado_off"), 1.0f);
    EXPECT_TRUE(board->IsWhiteToMove());
    EXPECT_FALSE(board->GetPlayAiMoveNextFrame());
    EXPECT_EQ(board->GetPresenter()->GetTurnTextState(), -1);
    // The figures off the board are killed and found as unused.
    EXPECT_NE(board->FindUnusedFigure(CMyrrowenFigure::kKnight, 1), nullptr);
    // White's only queen figure is in use on a1, whereas dark's knights are both off the board.
    EXPECT_EQ(board->FindUnusedFigure(CMyrrowenFigure::kQueen, 0), nullptr);
}

TEST_F(ChessBoardTest, TheEndOfTheGameNamesTheWinnerOrADraw)
{
    RunLua("started = -1 function tornado_Start(w) started = w end");
    struct Case {
        const char* fen;
        bool over;
        const char* message;
        float tornado;
    };
    // The last column is the argument the script receives: 1 for white, 0 for dark, 2 for a draw,
    // and -1 if it was not called. The final case has the stalemate's placement with white to
    // move, so only the side to move keeps that game going.
    const Case cases[] = {
        {"k7/1Q6/1K6/8/8/8/8/8 b - - 0 1", true, "White wins!", 1.0f}, // dark is mated
        {"7k/8/8/8/8/8/5PPP/r5K1 w - - 0 1", true, "Dark wins!", 0.0f},  // white is mated
        {"k7/8/1Q6/8/8/8/8/7K b - - 0 1", true, "Draw!", 2.0f},         // stalemate
        {"k7/8/8/8/8/8/8/7K w - - 0 1", true, "Draw!", 2.0f},           // kings alone
        {"k7/8/1Q6/8/8/8/8/7K w - - 0 1", false, nullptr, -1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fen);
        // Script globals survive from case to case, so the marker is put back each time.
        RunLua("started = -1");
        Position(c.fen);
        // Replaces the message of the previous case, so a game that goes on can be shown to have
        // displayed nothing.
        ShowGameMessage(&Scene(), "-", 1.0f);
        EXPECT_EQ(board->CheckGameOver(&Scene()), c.over);
        EXPECT_EQ(LuaNumber("started"), c.tornado);
        EXPECT_EQ(MessageText(), c.over ? c.message : "-");
    }
}

TEST_F(ChessBoardTest, AnEndedGameTakesNoMoveStopsTheClocksAndEndsOnce)
{
    // Counts the calls instead of keeping the argument, to show that the end is run once.
    RunLua("started = 0 function tornado_Start(w) started = started + 1 end");
    auto* status = new CMyrrowenGameStatus(&Scene());
    Scene().GetGUIManager()->AddWindow(status);
    status->LinkBoard(board);
    struct Case {
        const char* what;
        const char* fen;
        std::vector<const char*> moves; // played before the end is tested
        const char* reason;
        const char* after; // a move the rules would take
    };
    // The repetition case returns to its start after four and after eight half-moves, so that
    // position stands for the third time; without castling rights the rook's moves change nothing
    // else. The fifty-move case starts at 99 half-moves and a1a2 makes it 100. Stalemate has no
    // move to try afterwards, hence the null.
    const Case cases[] = {
        {"repetition", "4k3/8/8/8/8/8/4P3/R3K3 w - - 0 1",
         {"a1a2", "e8d8", "a2a1", "d8e8", "a1a2", "e8d8", "a2a1", "d8e8"}, "repetition", "e2e4"},
        {"fifty moves", "4k3/8/8/8/8/8/4P3/R3K3 w - - 99 80", {"a1a2"}, "fifty moves", "e8d8"},
        {"stalemate", "k7/8/1Q6/8/8/8/8/7K b - - 0 1", {}, "stalemate", nullptr},
        {"insufficient material", "4k3/8/8/8/8/8/8/4K1N1 w - - 0 1", {}, "insufficient material", "g1f3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RunLua("started = 0");
        Position(c.fen);
        for (const char* move : c.moves) {
            ASSERT_TRUE(board->ExecuteMove(nullptr, move, true)) << move;
            // Keeps the board's turn flag in step with the rules, since the checks below use it to
            // pick the side.
            board->SetWhiteToMove(!board->IsWhiteToMove());
        }
        FinishOrders(*board);
        ASSERT_TRUE(board->CheckGameOver(&Scene()));
        EXPECT_TRUE(board->IsGameOver());
        EXPECT_NE(Log().find(std::string("Game over: Draw! (") + c.reason + ")"), std::string::npos) << Log();

        // No move, from a player, the peer or the computer; the end runs once.
        const std::size_t moves = g_chessPosition.History().Count();
        // Each of these moves is legal by the piece rules for the side to move, so a refusal comes
        // from the ended game alone.
        if (c.after) {
            EXPECT_FALSE(board->ExecuteMove(nullptr, c.after, true));
        }
        EXPECT_FALSE(board->GetPresenter()->SelectSquare(&Scene(), board, 4, 0, board->IsWhiteToMove() ? 0 : 1));
        // Asking again still answers true, but must not start the script a second time; the count
        // below stays at 1.
        EXPECT_TRUE(board->CheckGameOver(&Scene()));
        board->RequestAiMove(board->IsWhiteToMove() ? 0 : 1, nullptr);
        for (int frame = 0; frame < 20; ++frame)
            board->Update(&Scene());
        EXPECT_FALSE(board->IsAiBusy());
        EXPECT_EQ(g_chessPosition.History().Count(), moves);
        EXPECT_EQ(LuaNumber("started"), 1.0f);

        // The clocks stand.
        const float white = status->GetWhiteTime(), dark = status->GetDarkTime();
        status->AdvanceClocks(&Scene(), 5.0f);
        EXPECT_EQ(status->GetWhiteTime(), white);
        EXPECT_EQ(status->GetDarkTime(), dark);
    }
    // A new game plays again.
    board->ResetFigures();
    // Resetting clears the ended state along with the position, so the same board can be used on.
    EXPECT_FALSE(board->IsGameOver());
    EXPECT_TRUE(board->ExecuteMove(nullptr, "e2e4", true));
}

TEST_F(ChessBoardTest, SetUpAgainTheBoardKeepsOneSetOfFigures)
{
    // Kept only to look for it in the level later; it is not dereferenced once the removed objects
    // have been deleted.
    CMyrrowenFigure* old = board->GetFigureSet(0).pawns[0];
    ASSERT_TRUE(board->ExecuteMove(nullptr, "e2e4", true));
    // Sets up a board that already has figures and a move played. The flush and the deletion after
    // it let the exchange of old and new figures take effect before they are counted.
    board->InitialUpdate(&Scene(), level);
    level->FlushPendingObjects(&Scene());
    level->DeleteRemovedObjects();
    int32_t figures = 0;
    for (int32_t i = 0; i < level->GetObjectCount(); ++i)
        figures += dynamic_cast<CMyrrowenFigure*>(level->GetObject(i)) ? 1 : 0;
    // Old figures left behind would raise this to as many as 64.
    EXPECT_EQ(figures, 32);
    EXPECT_EQ(level->FindObjectIndex(old), -1);
    // The name has to lead to the new pawn, not to the one it replaced.
    EXPECT_EQ(Scene().FindObject("pawn_w0"), board->GetFigureSet(0).pawns[0]);
    EXPECT_NE(board->FindFigureAtSquareName("e2"), nullptr);
    EXPECT_EQ(g_chessPosition.History().Count(), 0u);
}
