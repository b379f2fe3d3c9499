#include <gtest/gtest.h>

#include <string>

#include "chess/ChessPosition.h"
#include "env/ParticleSystemDesc.h"
#include "game/BoardPresenter.h"
#include "game/BoardWindow.h"
#include "game/SquareNames.h"
#include "game/CapturedWindow.h"
#include "game/ChessBoard.h"
#include "game/ChessFigure.h"
#include "game/FigureIconPool.h"
#include "game/GameWindowTestSupport.h"
#include "game/MyrrowenEditBox.h"
#include "game/MyrrowenGUIFigure.h"
#include "game/PromoteWindow.h"
#include "gui/GUIImage.h"
#include "gui/GUIManager.h"
#include "scene/LoadedLevel.h"

namespace {

// The tint and texture a GUI image was given.
struct ImageFields : GUIImage {
    static constexpr auto kColor = &ImageFields::m_color;
    static constexpr auto kImage = &ImageFields::m_image;
};
uint32_t Tint(const GUIImage* image) { return image->*ImageFields::kColor; }
qimTexture* Image(const GUIImage* image) { return image->*ImageFields::kImage; }

// Both windows on a 640 x 480 screen, open and linked, with a board in the current level.
class BoardWindowTest : public GameWindowTest {
protected:
    void SetUp() override
    {
        GameWindowTest::SetUp();
        ClearParticleSystemDescCache();
        level = MakeLevel();
        ASSERT_NE(level, nullptr);
        Scene().Resume();
        WriteGuiTextures({"GUIBoard", "GUIKing", "GUIQueen", "GUIBishop", "GUIKnight", "GUIRook", "GUIPawn"});
        window = new CMyrrowenBoardWindow(&Scene());
        captured = new CMyrrowenCapturedWindow(&Scene());
        Scene().GetGUIManager()->AddWindow(captured);
        Scene().GetGUIManager()->AddWindow(window);
        LinkBoardAndCapturedWindows(&Scene());
        window->Open(&Scene());
        captured->Open(&Scene());
    }
    void TearDown() override
    {
        scene.reset();
        ClearParticleSystemDescCache();
        GameWindowTest::TearDown();
    }

    // A board at the origin, linked to the window by its set-up; no figure moves yet.
    CMyrrowenBoard* MakeBoard(int32_t mode)
    {
        board = new CMyrrowenBoard(Vec3(), 100.0f);
        board->InitialUpdate(&Scene(), level);
        Scene().InsertObject(board, level, true);
        level->FlushPendingObjects(&Scene());
        board->SetGameMode(mode);
        window->RebuildFigureIcons();
        return board;
    }

    // The pointer to (x, y), then one GUI frame with the buttons given.
    void Mouse(int32_t x, int32_t y, uint32_t buttons)
    {
        GUIManager* gui = Scene().GetGUIManager();
        Scene().SetMouseDelta(x - gui->PointerX(), y - gui->PointerY());
        Scene().SetMouseButtons(buttons);
        gui->Update(&Scene());
        Scene().SetMouseDelta(0, 0);
    }
    // The screen centre of a square as the window shows it now.
    void SquareCentre(int32_t file, int32_t rank, int32_t& x, int32_t& y)
    {
        const GUIRect b = window->GetBoardImage()->GetRect();
        const int32_t c = b.w / 8;
        const bool flipped = window->IsFlipped();
        x = b.x + (flipped ? 7 - file : file) * c + c / 2;
        y = b.y + (flipped ? rank : 7 - rank) * c + c / 2;
    }
    void ClickSquare(int32_t file, int32_t rank, bool right = false)
    {
        int32_t x = 0, y = 0;
        SquareCentre(file, rank, x, y);
        Mouse(x, y, right ? kMouseRightPressed | kMouseRightDown : kMouseLeftPressed | kMouseLeftDown);
        Mouse(x, y, right ? kMouseRightReleased : kMouseLeftReleased);
    }
    // Presses on the icon of a square, drags it to another square and lets go.
    void DragSquare(int32_t file, int32_t rank, int32_t toFile, int32_t toRank)
    {
        int32_t x = 0, y = 0, tx = 0, ty = 0;
        SquareCentre(file, rank, x, y);
        SquareCentre(toFile, toRank, tx, ty);
        Mouse(x, y, kMouseLeftPressed | kMouseLeftDown);
        Mouse(tx, ty, kMouseLeftDown);
        Mouse(tx, ty, kMouseLeftReleased);
    }
    // The figures rest where their orders took them, as their scripts would leave them.
    void FinishOrders()
    {
        for (int32_t side = 0; side < 2; ++side) {
            for (CMyrrowenFigure* figure : board->GetFigureSet(side).all) {
                if (figure->GetMode() != CMyrrowenFigure::kKilled)
                    figure->SetMode(CMyrrowenFigure::kIdle);
            }
        }
    }
    CMyrrowenGUIFigure* IconAt(int32_t file, int32_t rank)
    {
        CMyrrowenFigure* figure = board->FindFigureAt(file, rank);
        return figure ? window->FindIcon(figure) : nullptr;
    }
    std::string SquareOf(CMyrrowenFigure* figure) { return figure ? figure->GetSquareName() : "(none)"; }

    CLoadedLevel* level = nullptr;
    CMyrrowenBoardWindow* window = nullptr;      // owned by the GUI manager
    CMyrrowenCapturedWindow* captured = nullptr; // owned by the GUI manager
    CMyrrowenBoard* board = nullptr;             // owned by the level
};

} // namespace

TEST_F(BoardWindowTest, BuiltInTheTopRightCornerWithItsChildrenInHitOrder)
{
    EXPECT_EQ(window->X(), 640 - 168);
    EXPECT_EQ(window->Y(), 8);
    EXPECT_EQ(window->W(), 192);
    EXPECT_EQ(captured->X(), 8);
    EXPECT_EQ(captured->W(), 256);
    const auto& children = window->Children();
    ASSERT_EQ(children.size(), 2u + 32u + 1u);
    EXPECT_EQ(children.front(), window->GetBoardImage());
    EXPECT_EQ(children[1], window->GetMarkerImage());
    EXPECT_EQ(children.back(), window->GetZoomBox());
    EXPECT_EQ(window->GetZoomButton()->GetCaption(), "+");
    EXPECT_EQ(window->GetBoardImage()->GetRect().x, window->X() + 32);
    EXPECT_EQ(window->GetBoardImage()->GetRect().w, 128);
    EXPECT_EQ(window->GetZoomBox()->X(), window->X() + 161);
    EXPECT_FALSE(window->GetMarkerImage()->IsVisible());
    for (CMyrrowenGUIFigure* icon : window->GetIcons())
        EXPECT_FALSE(icon->IsVisible());
    // The first draw keeps the window on the screen.
    window->Draw(Scene().GetDevice(), &Scene(), nullptr);
    EXPECT_EQ(window->X(), 640 - 192);
    EXPECT_EQ(window->GetBoardImage()->X(), 640 - 192 + 32);
}

TEST_F(BoardWindowTest, IconsAndLabelsFollowTheSideAtTheBottom)
{
    MakeBoard(CMyrrowenBoard::kTurnByTurn);
    const GUIRect b = window->GetBoardImage()->GetRect();
    struct Case {
        int32_t mode;
        bool whiteToMove, host, flipped;
    };
    const Case cases[] = {{CMyrrowenBoard::kSinglePlayer, true, true, false},
                          {CMyrrowenBoard::kSinglePlayer, false, true, false},
                          {CMyrrowenBoard::kTurnByTurn, true, true, false},
                          {CMyrrowenBoard::kTurnByTurn, false, true, true},
                          {CMyrrowenBoard::kNetwork, true, true, false},
                          {CMyrrowenBoard::kNetwork, true, false, true},
                          {CMyrrowenBoard::kNetwork, false, false, true}};
    for (const Case& c : cases) {
        board->SetGameMode(c.mode);
        board->SetWhiteToMove(c.whiteToMove);
        // Turn by turn, the view follows the side the rules wait for.
        const std::string fen =
            std::string("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR ") + (c.whiteToMove ? "w" : "b") + " KQkq - 0 1";
        ASSERT_TRUE(g_chessPosition.SetPositionFromFen(fen.c_str()));
        board->SetNetworkPeer(c.host, nullptr);
        window->RebuildFigureIcons();
        const std::string at = "mode " + std::to_string(c.mode) + (c.whiteToMove ? " white" : " dark") +
                               (c.host ? " host" : " joined");
        EXPECT_EQ(window->IsFlipped(), c.flipped) << at;
        // The white king on e1 and the dark rook on a8.
        CMyrrowenGUIFigure* king = IconAt(4, 0);
        CMyrrowenGUIFigure* rook = IconAt(0, 7);
        ASSERT_NE(king, nullptr) << at;
        ASSERT_NE(rook, nullptr) << at;
        EXPECT_EQ(king->X(), b.x + (c.flipped ? 3 : 4) * 16) << at;
        EXPECT_EQ(king->Y(), b.y + (c.flipped ? 0 : 7) * 16) << at;
        EXPECT_EQ(rook->X(), b.x + (c.flipped ? 7 : 0) * 16) << at;
        EXPECT_EQ(rook->Y(), b.y + (c.flipped ? 7 : 0) * 16) << at;
        EXPECT_EQ(king->W(), 16);
        EXPECT_EQ(Tint(king), CMyrrowenGUIFigure::kWhiteTint);
        EXPECT_EQ(Tint(rook), CMyrrowenGUIFigure::kDarkTint);
        // "a" under the left column and "8" beside the top row, or the other way round.
        int32_t x = 0, y = 0;
        window->FileLabelPosition(0, x, y);
        EXPECT_EQ(x, b.x + 8 - 6 + (c.flipped ? 7 * 16 : 0)) << at;
        EXPECT_EQ(y, b.y + 128 - 2);
        window->RankLabelPosition(0, x, y);
        EXPECT_EQ(x, b.x - 14);
        EXPECT_EQ(y, b.y + 8 - 8 + (c.flipped ? 7 * 16 : 0)) << at;
        // The pointer maps back to the square the icon stands on.
        int32_t file = -1, rank = -1;
        window->PointToSquare(king->X() + 8, king->Y() + 8, file, rank);
        EXPECT_EQ(file, 4) << at;
        EXPECT_EQ(rank, 0) << at;
    }
    int32_t shown = 0;
    for (CMyrrowenGUIFigure* icon : window->GetIcons())
        shown += icon->IsVisible() ? 1 : 0;
    EXPECT_EQ(shown, 32);
}

// The host's network board is set up before it learns that it hosts: once it does, white's
// icons stand at the bottom at once, not from the first move on.
TEST_F(BoardWindowTest, TheHostsBoardShowsWhiteAtTheBottomBeforeTheFirstMove)
{
    MakeBoard(CMyrrowenBoard::kNetwork);
    const GUIRect b = window->GetBoardImage()->GetRect();
    for (const bool host : {true, false}) {
        board->SetNetworkPeer(host, nullptr);
        CMyrrowenGUIFigure* king = IconAt(4, 0);
        ASSERT_NE(king, nullptr);
        EXPECT_EQ(king->Y(), b.y + (host ? 7 : 0) * 16) << (host ? "host" : "joined");
        EXPECT_EQ(Tint(king), CMyrrowenGUIFigure::kWhiteTint);
    }
}

TEST_F(BoardWindowTest, ZoomNearTheRightEdgeMovesTheWindowInAndDoublesTheIcons)
{
    MakeBoard(CMyrrowenBoard::kSinglePlayer);
    Click(window->GetZoomButton());
    EXPECT_TRUE(window->IsZoomed());
    EXPECT_EQ(window->X(), 344);
    EXPECT_EQ(window->W(), 320);
    EXPECT_EQ(window->GetBoardImage()->W(), 256);
    EXPECT_EQ(window->GetZoomButton()->GetCaption(), "-");
    EXPECT_EQ(window->FindByName("-"), window->GetZoomButton());
    window->Draw(Scene().GetDevice(), &Scene(), nullptr);
    EXPECT_EQ(window->X(), 320);
    EXPECT_EQ(window->GetZoomBox()->X(), 320 + 288);
    CMyrrowenGUIFigure* rook = IconAt(0, 0);
    ASSERT_NE(rook, nullptr);
    EXPECT_EQ(rook->W(), 32);
    EXPECT_EQ(rook->X(), 320 + 32);
    EXPECT_EQ(rook->Y(), window->Y() + 32 + 7 * 32);

    Click(window->GetZoomButton());
    EXPECT_FALSE(window->IsZoomed());
    EXPECT_EQ(window->W(), 192);
    EXPECT_EQ(window->GetBoardImage()->W(), 128);
    EXPECT_EQ(window->GetZoomButton()->GetCaption(), "+");
    EXPECT_EQ(IconAt(0, 0)->W(), 16);
}

TEST_F(BoardWindowTest, TwoClicksPlayAMoveAndTheViewTurnsForDark)
{
    MakeBoard(CMyrrowenBoard::kTurnByTurn);
    CMyrrowenFigure* pawn = board->FindFigureAt(4, 1);
    ASSERT_NE(pawn, nullptr);
    ClickSquare(4, 1); // e2: selected, its targets highlighted
    EXPECT_EQ(board->GetPresenter()->GetSelectedFile(), 4);
    EXPECT_EQ(board->GetPresenter()->GetHighlights().size(), 2u);
    ClickSquare(4, 3); // e4
    EXPECT_EQ(SquareOf(pawn), "e4");
    EXPECT_FALSE(board->IsWhiteToMove());
    EXPECT_EQ(g_chessPosition.SideToMove(), 1);
    // The board is seen from dark's side now; the pawn's icon stands on e4.
    EXPECT_TRUE(window->IsFlipped());
    CMyrrowenGUIFigure* icon = window->FindIcon(pawn);
    ASSERT_NE(icon, nullptr);
    const GUIRect b = window->GetBoardImage()->GetRect();
    EXPECT_EQ(icon->X(), b.x + 3 * 16);
    EXPECT_EQ(icon->Y(), b.y + 3 * 16);

    // Dark answers with a select and a right click: d7d5.
    FinishOrders();
    CMyrrowenFigure* dark = board->FindFigureAt(3, 6);
    ClickSquare(3, 6);
    ClickSquare(3, 4, true);
    EXPECT_EQ(SquareOf(dark), "d5");
    EXPECT_TRUE(board->IsWhiteToMove());
    EXPECT_FALSE(window->IsFlipped());

    // A left click on a square that is no target only selects it.
    FinishOrders();
    ClickSquare(6, 0); // g1
    ClickSquare(6, 3); // g4: no knight move
    EXPECT_EQ(SquareOf(board->FindFigureAt(6, 0)), "g1");
    EXPECT_TRUE(board->IsWhiteToMove());
}

TEST_F(BoardWindowTest, ADroppedIconMovesItsFigureOnlyForTheSideToMove)
{
    MakeBoard(CMyrrowenBoard::kSinglePlayer);
    // White to move in single-player play: any icon can be picked up, but a dark one
    // dropped elsewhere changes nothing and goes back to its square.
    CMyrrowenFigure* dark = board->FindFigureAt(4, 6);
    CMyrrowenGUIFigure* icon = window->FindIcon(dark);
    ASSERT_NE(icon, nullptr);
    const GUIRect home = icon->GetRect();
    DragSquare(4, 6, 4, 4);
    EXPECT_EQ(Scene().GetGUIManager()->DragTarget(), nullptr);
    EXPECT_EQ(SquareOf(dark), "e7");
    EXPECT_TRUE(board->IsWhiteToMove());
    icon = window->FindIcon(dark);
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->X(), home.x);
    EXPECT_EQ(icon->Y(), home.y);

    // An illegal drop of a white figure is refused the same way.
    CMyrrowenFigure* knight = board->FindFigureAt(6, 0);
    DragSquare(6, 0, 6, 3);
    EXPECT_EQ(SquareOf(knight), "g1");
    EXPECT_EQ(window->FindIcon(knight)->Y(), window->GetBoardImage()->Y() + 7 * 16);

    // Turn by turn, the white knight dragged to f3 is played.
    board->SetGameMode(CMyrrowenBoard::kTurnByTurn);
    DragSquare(6, 0, 5, 2);
    EXPECT_EQ(SquareOf(knight), "f3");
    EXPECT_FALSE(board->IsWhiteToMove());
    const GUIRect b = window->GetBoardImage()->GetRect();
    EXPECT_EQ(window->FindIcon(knight)->X(), b.x + 2 * 16); // flipped: f is the third column
    EXPECT_EQ(window->FindIcon(knight)->Y(), b.y + 2 * 16);
}

TEST_F(BoardWindowTest, TheLastMoveBlinksForItsTimeAndThenHides)
{
    MakeBoard(CMyrrowenBoard::kTurnByTurn);
    ClickSquare(4, 1);
    ClickSquare(4, 3);
    EXPECT_FLOAT_EQ(window->GetMarkerTime(), 4.0f);
    window->Update(&Scene());
    const GUIRect b = window->GetBoardImage()->GetRect();
    // Dark to move: the view is turned, e4 is the fourth column of the fourth row.
    EXPECT_EQ(window->GetMarkerImage()->X(), b.x + 3 * 16);
    EXPECT_EQ(window->GetMarkerImage()->Y(), b.y + 3 * 16);
    EXPECT_EQ(window->GetMarkerImage()->W(), 16);
    int frames = 0;
    while (window->GetMarkerTime() > 0.0f && frames < 1000) {
        window->Update(&Scene());
        ++frames;
    }
    window->Update(&Scene());
    EXPECT_LE(window->GetMarkerTime(), 0.0f);
    EXPECT_FALSE(window->GetMarkerImage()->IsVisible());
    // A square off the board marks nothing.
    window->MarkSquare(8, 0, 4.0f);
    EXPECT_LE(window->GetMarkerTime(), 0.0f);
}

TEST_F(BoardWindowTest, TakenFiguresFillOneRowPerSide)
{
    MakeBoard(CMyrrowenBoard::kTurnByTurn);
    EXPECT_EQ(captured->GetWhiteRow()->Children().size(), 0u);
    EXPECT_EQ(captured->GetWhiteRow()->H(), 16);
    EXPECT_EQ(captured->H(), 16 + 16 + 32);

    // A white rook and two dark pawns taken.
    const auto& white = board->GetFigureSet(0);
    const auto& dark = board->GetFigureSet(1);
    white.rooks[0]->Kill(&Scene());
    dark.pawns[2]->Kill(&Scene());
    dark.pawns[5]->Kill(&Scene());
    window->RebuildFigureIcons();
    const auto& top = captured->GetWhiteRow()->Children();
    const auto& bottom = captured->GetDarkRow()->Children();
    ASSERT_EQ(top.size(), 1u);
    ASSERT_EQ(bottom.size(), 2u);
    auto* rook = dynamic_cast<CMyrrowenGUIFigure*>(top[0]);
    ASSERT_NE(rook, nullptr);
    EXPECT_EQ(rook->GetFigure(), white.rooks[0]);
    EXPECT_EQ(Tint(rook), CMyrrowenGUIFigure::kWhiteTint);
    EXPECT_TRUE(rook->IsVisible());
    EXPECT_FALSE(rook->IsDraggable());
    EXPECT_EQ(Tint(dynamic_cast<CMyrrowenGUIFigure*>(bottom[1])), CMyrrowenGUIFigure::kDarkTint);
    // Each row is one line of icons with spacing 4 around it: 24; the window adds 32.
    EXPECT_EQ(captured->GetWhiteRow()->H(), 24);
    EXPECT_EQ(captured->GetDarkRow()->H(), 24);
    EXPECT_EQ(captured->H(), 24 + 24 + 32);
    EXPECT_EQ(bottom[1]->X() - bottom[0]->X(), 16 + 4);
    // The board's icons leave the taken figures out.
    EXPECT_EQ(window->FindIcon(white.rooks[0]), nullptr);
}

TEST_F(BoardWindowTest, ACaptureShowsUpOnceTheVictimsScriptTakesIt)
{
    MakeBoard(CMyrrowenBoard::kTurnByTurn);
    const char* moves[][2] = {{"e2", "e4"}, {"d7", "d5"}, {"e4", "d5"}};
    for (const auto& move : moves) {
        const int32_t f0 = move[0][0] - 'a', r0 = move[0][1] - '1', f1 = move[1][0] - 'a', r1 = move[1][1] - '1';
        ClickSquare(f0, r0);
        ClickSquare(f1, r1);
        FinishOrders();
    }
    CMyrrowenFigure* victim = board->GetFigureSet(1).pawns[3];
    EXPECT_EQ(SquareOf(board->FindFigureAt(3, 4)), "d5");
    EXPECT_EQ(board->FindFigureAt(3, 4)->GetSide(), 0);
    // The list follows the figure's own word, on the next frame.
    EXPECT_TRUE(captured->GetDarkRow()->Children().empty());
    victim->Kill(&Scene());
    Mouse(600, 400, 0);
    ASSERT_EQ(captured->GetDarkRow()->Children().size(), 1u);
    EXPECT_EQ(dynamic_cast<CMyrrowenGUIFigure*>(captured->GetDarkRow()->Children()[0])->GetFigure(), victim);
}

TEST_F(BoardWindowTest, APromotedPawnShowsItsPiece)
{
    MakeBoard(CMyrrowenBoard::kTurnByTurn);
    CMyrrowenFigure* pawn = board->FindFigureAt(0, 1);
    pawn->SetProperty("promoted", "knight");
    window->RebuildFigureIcons();
    ASSERT_NE(Scene().FindTexture("GUIKnight"), nullptr);
    EXPECT_EQ(Image(window->FindIcon(pawn)), Scene().FindTexture("GUIKnight"));
    pawn->SetProperty("promoted", "no");
    window->RebuildFigureIcons();
    EXPECT_EQ(Image(window->FindIcon(pawn)), Scene().FindTexture("GUIPawn"));
    // An unknown piece keeps the texture it had.
    pawn->SetProperty("promoted", "knight");
    window->RebuildFigureIcons();
    pawn->SetProperty("promoted", "dragon");
    window->RebuildFigureIcons();
    EXPECT_EQ(Image(window->FindIcon(pawn)), Scene().FindTexture("GUIKnight"));
}

TEST(FigureIconPoolTest, EachKindHasItsIconsAndThenNone)
{
    CFigureIconPool pool;
    pool.Make(nullptr, true);
    ASSERT_EQ(pool.Icons().size(), CFigureIconPool::kCount);
    struct Case {
        int32_t kind;
        size_t count;
    };
    const Case cases[] = {{CMyrrowenFigure::kKing, 2},   {CMyrrowenFigure::kQueen, 2}, {CMyrrowenFigure::kBishop, 4},
                          {CMyrrowenFigure::kKnight, 4}, {CMyrrowenFigure::kRook, 4},  {CMyrrowenFigure::kPawn, 16}};
    size_t first = 0;
    for (const Case& c : cases) {
        for (size_t i = 0; i < c.count; ++i)
            EXPECT_EQ(pool.Take(c.kind), pool.Icons()[first + i]) << c.kind;
        // A third queen (a position set up by a script) gets no icon.
        EXPECT_EQ(pool.Take(c.kind), nullptr) << c.kind;
        first += c.count;
    }
    EXPECT_EQ(pool.Take(0), nullptr);
    EXPECT_EQ(pool.Take(7), nullptr);
    // The pawns start in the sides' tints.
    EXPECT_EQ(Tint(pool.Icons()[16]), CMyrrowenGUIFigure::kWhiteTint);
    EXPECT_EQ(Tint(pool.Icons()[31]), CMyrrowenGUIFigure::kDarkTint);
    pool.Reset(nullptr);
    EXPECT_EQ(pool.Take(CMyrrowenFigure::kQueen), pool.Icons()[2]);
    pool.Delete();
}

TEST_F(BoardWindowTest, ABoardThatGoesLeavesNoIconPointingAtIt)
{
    MakeBoard(CMyrrowenBoard::kTurnByTurn);
    board->RelinkBoardWindow();
    EXPECT_EQ(window->GetLinkedBoard(), board);
    board->GetFigureSet(0).knights[0]->Kill(&Scene());
    window->RebuildFigureIcons();
    ASSERT_EQ(captured->GetWhiteRow()->Children().size(), 1u);
    window->LinkBoard(nullptr);
    for (CMyrrowenGUIFigure* icon : window->GetIcons()) {
        EXPECT_FALSE(icon->IsVisible());
        EXPECT_EQ(icon->GetFigure(), nullptr);
        EXPECT_EQ(icon->GetBoard(), nullptr);
    }
    EXPECT_TRUE(captured->GetWhiteRow()->Children().empty());
}

TEST_F(BoardWindowTest, ACaptureShowsTheCapturerOnItsSquareOnceTheFigureHasFallen)
{
    // 1.e4 Nc6 2.Bb5 a6 3.Bxc6 dxc6: dark's pawn takes the bishop on c6.
    MakeBoard(CMyrrowenBoard::kTurnByTurn);
    CMyrrowenFigure* bishop = board->GetFigureSet(0).bishops[1];
    for (const char* move : {"e2e4", "b8c6", "f1b5", "a7a6", "b5c6", "d7c6"}) {
        int32_t file = 0, rank = 0;
        ASSERT_TRUE(ParseSquareName(std::string(move + 2, 2), file, rank));
        CMyrrowenFigure* victim = board->FindFigureAt(file, rank);
        ASSERT_TRUE(board->ExecuteMove(nullptr, move, true)) << move;
        board->SetWhiteToMove(!board->IsWhiteToMove());
        board->Update(&Scene()); // the figures walk
        if (std::string(move) == "d7c6") {
            // While the bishop still fights and falls, the square is already the pawn's.
            window->RebuildFigureIcons();
            CMyrrowenFigure* pawn = board->FindFigureAt(2, 5);
            ASSERT_NE(pawn, nullptr);
            EXPECT_EQ(pawn->GetSide(), 1);
            EXPECT_EQ(pawn->GetKind(), CMyrrowenFigure::kPawn);
            ASSERT_NE(window->FindIcon(pawn), nullptr);
            EXPECT_EQ(window->FindIcon(bishop), nullptr);
        }
        // The victim falls and hides before its attacker rests, as the figure scripts
        // play it.
        if (victim) {
            victim->SetMode(CMyrrowenFigure::kKilled);
            victim->SetRenderable(false);
        }
        FinishOrders();
        board->Update(&Scene()); // at rest: the windows show the outcome
    }
    CMyrrowenGUIFigure* icon = window->FindIcon(board->FindFigureAt(2, 5));
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->GetFigure()->GetSide(), 1);
    // The white bishop above, the dark knight below.
    EXPECT_EQ(captured->GetWhiteRow()->Children().size(), 1u);
    EXPECT_EQ(captured->GetDarkRow()->Children().size(), 1u);
}

// Turn by turn, the view turns to dark only when white's move is carried out: not while
// the promotion piece is being chosen.
TEST_F(BoardWindowTest, ThePromotionChoiceKeepsTheViewUntilTheMoveIsMade)
{
    auto* promote = new CMyrrowenPromote(&Scene());
    Scene().GetGUIManager()->AddWindow(promote);
    MakeBoard(CMyrrowenBoard::kTurnByTurn);
    ASSERT_TRUE(g_chessPosition.SetPositionFromFen("k7/4P3/8/8/8/8/8/4K3 w - - 0 1"));
    board->PlaceFiguresFromPosition(&Scene());
    board->SetWhiteToMove(true);
    window->RebuildFigureIcons();
    ClickSquare(4, 6); // e7
    ClickSquare(4, 7); // e8: the piece is asked
    ASSERT_TRUE(promote->HasPendingMove());
    EXPECT_FALSE(window->IsFlipped());
    GUIEvent event;
    event.sender = promote->FindByName("QUEENPROMOTE");
    event.code = 1;
    ASSERT_NE(event.sender, nullptr);
    promote->OnCommand(&Scene(), event);
    EXPECT_EQ(g_chessPosition.SideToMove(), chess::kDark);
    EXPECT_TRUE(window->IsFlipped());
}
