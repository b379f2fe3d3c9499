/*
 * Drives a board's presenter with squares given as zero-based file and rank, and checks what comes
 * out: the selection, the highlighted targets, the moves, the turn texts, the two effects and the
 * triangles to draw. The tests get their scene and level from the base fixture, make a board with
 * MakeBoard and take the presenter from it. A selection comes first, a move acts on that
 * selection, and Update then brings the effects and messages into line with the board. A walking
 * figure blocks clicks and holds back the turn text, so tests call FinishOrders before they look
 * at the next turn.
 */
#include <cmath>
#include <filesystem>
#include <vector>

#include "BoardTestSupport.h"
#include "core/FileRoutines.h"
#include "env/ParticleSource.h"
#include "game/GameMessages.h"
#include "game/SquareNames.h"

namespace {

// Adds the presenter's files to the board fixture. They are written in SetUp, so they are on disk
// before a test body calls MakeBoard.
class PresenterTest : public BoardTest {
protected:
    void SetUp() override
    {
        // This override hides the base version, which GoogleTest would not call by itself.
        BoardTest::SetUp();
        // The two selection effects and the highlight texture.
        std::filesystem::create_directories(Dir().Path() / "ParticleSystems");
        ParticleSystemDesc desc;
        desc.SetTextureName("flare");
        // A fatal failure in SetUp keeps the test body from running, so a file that could not be
        // written shows up here and not as a missing effect later.
        ASSERT_TRUE(SaveParticleSystemDesc((Dir().Path() / "ParticleSystems" / "selection.psf").string(), desc));
        ASSERT_TRUE(SaveParticleSystemDesc((Dir().Path() / "ParticleSystems" / "selection1.psf").string(), desc));
        std::filesystem::create_directories(Dir().Path() / "Textures" / "Board");
        // Four by four pixels of three bytes each, 48 bytes in all, every channel at full
        // brightness.
        const std::vector<uint8_t> white(4 * 4 * 3, 255);
        ASSERT_EQ(WriteTga24((Dir().Path() / "Textures" / "Board" / "Board.tga").string().c_str(), 4, 4,
                             white.data()),
                  1);
    }

    // Keeps the order of the squares, so a comparison with a list of names also checks the order
    // in which the presenter found them.
    static std::vector<std::string> Names(const std::vector<CMyrrowenPresenter::Square>& squares)
    {
        std::vector<std::string> names;
        for (const CMyrrowenPresenter::Square& s : squares)
            names.push_back(SquareName(s.file, s.rank));
        return names;
    }
};

} // namespace

// File and rank count from zero: file 4 is the letter e and rank 3 is the digit 4, giving "e4". An
// index outside 0 to 7 gives an empty name. Parsing takes exactly one small letter from a to h and
// one digit from 1 to 8, so capitals, extra characters, swapped order and "e0" are refused.
TEST(SquareNamesTest, NamesAndTheirSquares)
{
    EXPECT_EQ(SquareName(4, 3), "e4");
    EXPECT_EQ(SquareName(0, 0), "a1");
    EXPECT_EQ(SquareName(7, 7), "h8");
    EXPECT_EQ(SquareName(8, 0), "");
    EXPECT_EQ(SquareName(0, -1), "");
    // Starting at -1, which is no square, shows that the parser really wrote both values.
    int32_t file = -1, rank = -1;
    ASSERT_TRUE(ParseSquareName("e4", file, rank));
    EXPECT_EQ(file, 4);
    EXPECT_EQ(rank, 3);
    for (const char* bad : {"E4", "e4q", "e0", "i4", "e", "", "4e"})
        EXPECT_FALSE(ParseSquareName(bad, file, rank)) << bad;
}

// IsMoveAllowed depends on the mode, the side to move, the network role, walking figures and the
// pause. In single player white alone may move by hand, in turn by turn both sides may, and in
// automatic mode the white turn tried here is refused. In a network game the host moves on white's
// turn and the joining peer on dark's, so the answer is yes exactly when white and host are equal.
TEST_F(PresenterTest, WhoMayMoveWhen)
{
    CMyrrowenBoard* board = MakeBoard();
    struct Row {
        int32_t mode;
        bool white;
        bool host;
        bool busy; // a figure still walks
        bool allowed;
    };
    const Row rows[] = {
        {CMyrrowenBoard::kSinglePlayer, true, false, false, true},
        {CMyrrowenBoard::kSinglePlayer, false, false, false, false}, // the computer's turn
        {CMyrrowenBoard::kSinglePlayer, true, false, true, false},
        {CMyrrowenBoard::kAutomatic, true, false, false, false},
        {CMyrrowenBoard::kTurnByTurn, true, false, false, true},
        {CMyrrowenBoard::kTurnByTurn, false, false, false, true},
        {CMyrrowenBoard::kTurnByTurn, false, false, true, false},
        {CMyrrowenBoard::kNetwork, true, true, false, true},
        {CMyrrowenBoard::kNetwork, false, true, false, false},
        {CMyrrowenBoard::kNetwork, true, false, false, false},
        {CMyrrowenBoard::kNetwork, false, false, false, true},
    };
    // One walking figure is enough to block the board, whichever side is to move.
    CMyrrowenFigure* knight = board->GetFigureSet(0).knights[0];
    for (const Row& row : rows) {
        // Rows fail at the same source line, so the trace tells which one it was.
        SCOPED_TRACE(testing::Message() << "mode " << row.mode << " white " << row.white << " host " << row.host
                                        << " busy " << row.busy);
        // Each row sets all four inputs again, so nothing carries over. The knight left walking by
        // the third row is idle again in the fourth.
        board->SetGameMode(row.mode);
        board->SetWhiteToMove(row.white);
        board->SetNetworkPeer(row.host, nullptr);
        knight->SetMode(row.busy ? CMyrrowenFigure::kWalking : CMyrrowenFigure::kIdle);
        EXPECT_EQ(CMyrrowenPresenter::IsMoveAllowed(*board), row.allowed);
    }
    // A paused scene allows nothing.
    knight->SetMode(CMyrrowenFigure::kIdle);
    // The last row left dark to move, no host and the knight idle. In turn by turn mode that is
    // allowed by the sixth row, so the pause alone causes the refusal.
    board->SetGameMode(CMyrrowenBoard::kTurnByTurn);
    Scene().Pause();
    EXPECT_FALSE(CMyrrowenPresenter::IsMoveAllowed(*board));
}

// The last argument of SelectSquare is the side that clicks, 0 for white and 1 for dark. Success
// means that the square was selected, not that it holds a figure which can move.
TEST_F(PresenterTest, SelectingAFigureHighlightsItsLegalTargets)
{
    CMyrrowenBoard* board = MakeBoard(CMyrrowenBoard::kSinglePlayer);
    CMyrrowenPresenter& presenter = *board->GetPresenter();
    ASSERT_TRUE(presenter.SelectSquare(&Scene(), board, 1, 0, 0)); // b1
    // The pawn on d2 blocks the knight's third square, which leaves a3 and c3.
    EXPECT_EQ(Names(presenter.GetHighlights()), (std::vector<std::string>{"a3", "c3"}));
    // A click on a figure of the other side selects it without highlights.
    ASSERT_TRUE(presenter.SelectSquare(&Scene(), board, 4, 6, 0));
    EXPECT_TRUE(presenter.GetHighlights().empty());
    // An empty square is selected, nothing highlighted.
    ASSERT_TRUE(presenter.SelectSquare(&Scene(), board, 4, 3, 0));
    EXPECT_EQ(presenter.GetSelectedFile(), 4);
    EXPECT_EQ(presenter.GetSelectedRank(), 3);
    EXPECT_TRUE(presenter.GetHighlights().empty());
    // Off the board: refused, the selection stays.
    EXPECT_FALSE(presenter.SelectSquare(&Scene(), board, 8, 0, 0));
    // The file is still 4 from the click on e4, so a square off the board does not overwrite the
    // selection.
    EXPECT_EQ(presenter.GetSelectedFile(), 4);
    // Dark to move in single player: nothing, refused.
    ASSERT_TRUE(presenter.SelectSquare(&Scene(), board, 1, 0, 0));
    board->SetWhiteToMove(false);
    // This square was accepted one call earlier, so the side to move makes the difference. The
    // highlights of that earlier click must be gone too.
    EXPECT_FALSE(presenter.SelectSquare(&Scene(), board, 1, 0, 0));
    EXPECT_TRUE(presenter.GetHighlights().empty());
}

TEST_F(PresenterTest, OnTheJoiningPeerDarkSelectsOnlyOnItsTurn)
{
    CMyrrowenBoard* board = MakeBoard(CMyrrowenBoard::kNetwork);
    board->SetNetworkPeer(false, nullptr);
    CMyrrowenPresenter& presenter = *board->GetPresenter();
    EXPECT_FALSE(presenter.SelectSquare(&Scene(), board, 6, 7, 1)); // white's turn
    ASSERT_TRUE(board->ExecuteMove(nullptr, "e2e4", true));
    // The pawn has to arrive first, because a walking figure would refuse the next click whoever
    // is to move.
    FinishOrders(*board);
    board->SetWhiteToMove(false);
    ASSERT_TRUE(presenter.SelectSquare(&Scene(), board, 6, 7, 1)); // g8
    EXPECT_EQ(Names(presenter.GetHighlights()), (std::vector<std::string>{"f6", "h6"}));
}

// A move made through the presenter hands the turn to the computer by itself: the side to move
// changes and a search request is armed within the same call.
TEST_F(PresenterTest, ThePlayersMoveArmsTheComputerEvenWithoutTheBoardWindow)
{
    CMyrrowenBoard* board = MakeBoard(CMyrrowenBoard::kSinglePlayer);
    CMyrrowenPresenter& presenter = *board->GetPresenter();
    ASSERT_TRUE(presenter.SelectSquare(&Scene(), board, 6, 0, 0)); // g1
    // Both refused moves leave the selection on g1, since the accepted move after them still
    // starts from there.
    EXPECT_FALSE(presenter.MoveSelectedFigure(&Scene(), board, 6, 0, 0)); // onto itself
    EXPECT_FALSE(presenter.MoveSelectedFigure(&Scene(), board, 5, 2, 1)); // not dark's figure
    ASSERT_TRUE(presenter.MoveSelectedFigure(&Scene(), board, 5, 2, 0));  // f3
    // The knight counts as standing on f3 at once, although its walk has only begun. The selection
    // follows it to the target square in the same way.
    EXPECT_EQ(board->FindFigureAt(5, 2)->GetName(), "knight_w1");
    EXPECT_FALSE(board->IsWhiteToMove());
    EXPECT_TRUE(board->IsAiRequestArmed());
    EXPECT_EQ(presenter.GetSelectedFile(), 5);
    EXPECT_EQ(presenter.GetSelectedRank(), 2);
    // The figure still walks: the next click is refused.
    EXPECT_FALSE(presenter.SelectSquare(&Scene(), board, 4, 6, 1));
    // Ends the request that the move armed, so that no search is left over when the fixture is
    // taken down.
    board->StopAiSearch();
}

TEST_F(PresenterTest, TurnTextsFollowTheSideToMoveOnceTheFiguresRest)
{
    CMyrrowenBoard* board = MakeBoard(CMyrrowenBoard::kSinglePlayer);
    CMyrrowenPresenter& presenter = *board->GetPresenter();
    // The turn text comes from Update, not from making the board. State 0 goes with white's turn
    // and state 1 with dark's.
    presenter.Update(&Scene());
    EXPECT_EQ(MessageText(), "Your turn");
    EXPECT_EQ(presenter.GetTurnTextState(), 0);

    CMyrrowenFigure* pawn = board->FindFigureAtSquareName("e2");
    // Moves the given figure without a selection before it, and announces the move with the
    // figure's kind and its two squares.
    ASSERT_TRUE(presenter.MoveFigureTo(&Scene(), board, pawn, 4, 3));
    board->StopAiSearch(); // the computer is not asked here
    presenter.Update(&Scene());
    EXPECT_EQ(MessageText(), "Pawn e2e4"); // the pawn still walks
    FinishOrders(*board);
    presenter.Update(&Scene());
    EXPECT_EQ(MessageText(), "Computer turn");
    EXPECT_EQ(presenter.GetTurnTextState(), 1);

    // Two players: whose turn and who is in check.
    board->SetGameMode(CMyrrowenBoard::kTurnByTurn);
    // The f-pawn's step opens the diagonal from h5 to e8, so the queen's move gives check.
    // ExecuteMove takes both spellings, "f7f6" and "Qh5".
    ASSERT_TRUE(board->ExecuteMove(nullptr, "f7f6", true));
    ASSERT_TRUE(board->ExecuteMove(nullptr, "Qh5", true));
    FinishOrders(*board);
    // The test sets the side to move itself to see both texts for one position: white gets the
    // plain turn text, dark the warning.
    board->SetWhiteToMove(true);
    presenter.Update(&Scene());
    EXPECT_EQ(MessageText(), "Player 1 (white) turn");
    board->SetWhiteToMove(false);
    presenter.Update(&Scene());
    EXPECT_EQ(MessageText(), "Player 2 in check!");
    // In automatic battle the presentation says nothing.
    board->SetGameMode(CMyrrowenBoard::kAutomatic);
    // White to move would give state 0 in the other modes. That it stays 1 shows that Update left
    // both state and text alone.
    board->SetWhiteToMove(true);
    presenter.Update(&Scene());
    EXPECT_EQ(presenter.GetTurnTextState(), 1);
    EXPECT_EQ(MessageText(), "Player 2 in check!");
}

TEST_F(PresenterTest, SelectionEffectsTurnOverTheSelectedSquare)
{
    CMyrrowenBoard* board = MakeBoard();
    CMyrrowenPresenter& presenter = *board->GetPresenter();
    CParticleSource* first = presenter.GetSelectionEffect(0);
    CParticleSource* second = presenter.GetSelectionEffect(1);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->GetName(), "FX_OPTIONAL_0");
    EXPECT_EQ(first->GetActiveTime(), 2.0f);
    EXPECT_EQ(first->GetLevel(), level);

    ASSERT_TRUE(presenter.SelectSquare(&Scene(), board, 4, 3, 0)); // e4
    // A level time of 0.25 gives an angle of 0.5 radians about the vertical axis, two radians for
    // each unit of time. Both effects get the same transform.
    level->SetLevelTime(0.25f);
    ASSERT_TRUE(presenter.Update(&Scene()));
    for (CParticleSource* effect : {first, second}) {
        const Matrix4& m = effect->GetTransform();
        // Squares are 100 wide, files start at x -800 and ranks at z 0. For e4 that is -800 + 4 *
        // 100 + 50 = -350 and 3 * 100 + 50 = 350.
        const Vec3 at = m.GetTranslation();
        EXPECT_EQ(at.x, -350.0f);
        EXPECT_EQ(at.y, 2.0f);
        EXPECT_EQ(at.z, 350.0f); // the centre of e4
        EXPECT_NEAR(m.m[0][0], std::cos(0.5f), 1e-6f);
        EXPECT_NEAR(m.m[2][0], std::sin(0.5f), 1e-6f);
    }
    // Paused: nothing moves.
    Scene().Pause();
    // The level time has moved on, so an unchanged angle means that the pause stopped the turning.
    level->SetLevelTime(1.0f);
    EXPECT_FALSE(presenter.Update(&Scene()));
    EXPECT_NEAR(first->GetTransform().m[0][0], std::cos(0.5f), 1e-6f);

    // A presentation that goes takes its effects out of the level.
    Scene().Resume();
    // A second InitialUpdate gives the board a new presenter, which is why the last check asks the
    // board for it again.
    board->InitialUpdate(&Scene(), level);
    level->FlushPendingObjects(&Scene());
    level->DeleteRemovedObjects();
    EXPECT_EQ(level->FindObjectIndex(first), -1);
    ASSERT_NE(board->GetPresenter()->GetSelectionEffect(0), nullptr);
}

TEST_F(PresenterTest, EachHighlightedSquareIsTwoTrianglesOnTheBoard)
{
    CMyrrowenBoard* board = MakeBoard(CMyrrowenBoard::kTurnByTurn);
    ASSERT_TRUE(g_chessPosition.SetPositionFromFen("4k3/8/8/8/8/8/8/K7 w - - 0 1"));
    // The rules and the figures are set separately: the position is loaded first, then the figures
    // are placed to match it.
    board->PlaceFiguresFromPosition(&Scene());
    CMyrrowenPresenter& presenter = *board->GetPresenter();
    ASSERT_TRUE(presenter.SelectSquare(&Scene(), board, 0, 0, 0)); // the king on a1
    ASSERT_EQ(Names(presenter.GetHighlights()), (std::vector<std::string>{"b1", "a2", "b2"}));

    // Empties the queue, so the count below covers this one Render call: three highlighted squares
    // with two triangles each make six entries.
    Scene().ResetRenderQueue();
    EXPECT_EQ(board->Render(nullptr, &Scene()), 1);
    const CRenderQueue& queue = *Scene().GetRenderQueue();
    ASSERT_EQ(queue.GetEntryCount(), 6);
    ASSERT_NE(presenter.GetBoardTexture(), nullptr);
    // b1: x -700 .. -600, z 0 .. 100.
    const float expected[6][4] = {{-700, 0, 0, 0}, {-600, 0, 1, 0},   {-600, 100, 1, 1},
                                  {-700, 100, 0, 1}, {-700, 0, 0, 0}, {-600, 100, 1, 1}};
    for (int32_t t = 0; t < 2; ++t) {
        const RenderQueueEntry& entry = queue.GetEntry(t);
        EXPECT_EQ(entry.texture, presenter.GetBoardTexture());
        EXPECT_EQ(entry.textureFactor, 0xFFFFFFFFu);
        const VertexPNT2* v = queue.GetVertices() + entry.firstVertex;
        for (int32_t i = 0; i < 3; ++i) {
            // Triangle t starts at row 3 * t, so the last corner of the second triangle is row 3 *
            // 1 + 2 = 5.
            const float* e = expected[3 * t + i];
            EXPECT_EQ(v[i].position.x, e[0]);
            EXPECT_EQ(v[i].position.y, 2.0f);
            EXPECT_EQ(v[i].position.z, e[1]);
            EXPECT_EQ(v[i].u, e[2]);
            EXPECT_EQ(v[i].v, e[3]);
        }
    }
}

TEST_F(PresenterTest, ANewGameDropsTheLastGamesSelectionAndAnnouncesItsFirstTurn)
{
    CMyrrowenBoard* board = MakeBoard(CMyrrowenBoard::kSinglePlayer);
    CMyrrowenPresenter& presenter = *board->GetPresenter();
    presenter.Update(&Scene());
    ASSERT_EQ(presenter.GetTurnTextState(), 0);
    // A game left with white to move and a figure selected.
    ASSERT_TRUE(presenter.SelectSquare(&Scene(), board, 4, 1, 0));
    ASSERT_FALSE(presenter.GetHighlights().empty());
    // Puts another text over the turn text, so the check at the end cannot pass on the old
    // message.
    ShowGameMessage(&Scene(), "Pawn e2e4", 5.0f);

    board->ResetFigures();
    EXPECT_EQ(presenter.GetSelectedFile(), 0);
    EXPECT_EQ(presenter.GetSelectedRank(), 0);
    EXPECT_TRUE(presenter.GetHighlights().empty());
    // The state was 0 before the reset and white is to move again, so the text has to appear
    // without a change of side.
    presenter.Update(&Scene());
    EXPECT_EQ(MessageText(), "Your turn");
}
