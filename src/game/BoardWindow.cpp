/*
 * Shows the running game as a flat picture and turns clicks and drags on it into calls to the
 * board's presenter. LinkBoard stores the board, and RebuildFigureIcons lays pooled icons over the
 * occupied squares, then has the linked captured-pieces window rebuild too. Points and squares are
 * converted through the rectangle of the board image, with IsFlipped deciding which side is at the
 * bottom. Labels and a running marker are placed anew each frame, but icons keep their places
 * until the next rebuild, so a change of figures, view or zoom needs one.
 */
#include "game/BoardWindow.h"

#include <algorithm>
#include <string>

#include "chess/ChessPosition.h"
#include "game/BoardPresenter.h"
#include "game/CapturedWindow.h"
#include "game/ChessBoard.h"
#include "game/ChessFigure.h"
#include "game/MyrrowenEditBox.h"
#include "game/MyrrowenGUIFigure.h"
#include "gui/GUIDraw.h"
#include "gui/GUIImage.h"
#include "gui/GUIManager.h"
#include "platform/gfx/Device.h"
#include "scene/Scene.h"

namespace {

// Both sizes leave a 32 pixel margin around the board: 32 + 128 + 32 = 192 and 32 + 256 + 32 =
// 320. A square is an eighth of the board, 16 or 32 pixels; RebuildFigureIcons has those two
// numbers written out, so they must change together.
constexpr int32_t kNormalWindow = 192;
constexpr int32_t kZoomedWindow = 320;
constexpr int32_t kNormalBoard = 128;
constexpr int32_t kZoomedBoard = 256;
constexpr int32_t kBoardOffset = 32;

// The icon texture of a pawn by its "promoted" variable; null keeps the icon's texture.
const char* PawnTexture(const std::string& promoted)
{
    // The plain pawn is named too, because a pooled icon may have shown a promoted pawn in an
    // earlier rebuild.
    if (promoted.empty() || promoted == "no")
        return "GUIPawn";
    if (promoted == "queen")
        return "GUIQueen";
    if (promoted == "knight")
        return "GUIKnight";
    if (promoted == "bishop")
        return "GUIBishop";
    if (promoted == "rook")
        return "GUIRook";
    return nullptr;
}

bool OnBoard(int32_t file, int32_t rank) { return file >= 0 && file < 8 && rank >= 0 && rank < 8; }

} // namespace

CMyrrowenBoardWindow::CMyrrowenBoardWindow(qimScene* scene)
    : CMyrrowenWindow(scene, 0, 8, kNormalWindow, kNormalWindow, "ChessBoard")
{
    int32_t w = 0, h = 0;
    ViewportSize(scene, w, h);
    // The board, not the window, ends 8 pixels from the right edge: in a viewport 1024 wide the
    // window starts at 856 and the board covers 888 to 1016.
    SetPosition(w - 168, 8);

    m_boardImage = new GUIImage(kBoardOffset, kBoardOffset, kNormalBoard, kNormalBoard, "",
                                LoadGuiTexture(scene, "GUIBoard"));
    m_boardImage->SetColor(kBoardTint);
    m_boardImage->SetEnabled(false);
    m_boardImage->Show();

    qimTexture* marker = nullptr;
    if (scene) {
        scene->LoadTexture(".\\Textures\\Board\\", "Board1");
        marker = scene->FindTexture("Board1");
    }
    m_markerImage = new GUIImage(kBoardOffset, kBoardOffset, 16, 16, "", marker);
    m_markerImage->SetColor(kBoardTint);
    m_markerImage->SetEnabled(false);
    m_markerImage->Hide();

    m_icons.Make(scene, true);

    m_zoomBox = new GUIWindow(161, 2, 13, 13, "ZOOM");
    m_zoomBox->SetUnclipped(true);
    m_zoomBox->SetBackgroundColor(kZoomBoxColour);
    m_zoomBox->SetCaptionVisible(false);
    m_zoomBox->SetBackgroundVisible(true);
    m_zoomBox->SetBorderVisible(true);
    m_zoomBox->SetBorderStyle(0);
    m_zoomBox->Show();
    m_zoomButton = new CMyrrowenEditBox(scene, 0, 0, 13, 13, "+");
    m_zoomButton->SetUnclipped(true);
    m_zoomButton->SetGlyphSize(12, 13);
    m_zoomButton->SetGlyphAdvance(8);
    m_zoomButton->Show();
    m_zoomBox->AddChild(m_zoomButton);

    // Later children are hit first: icons before the board, the zoom box before all.
    AddChild(m_boardImage);
    AddChild(m_markerImage);
    for (CMyrrowenGUIFigure* icon : m_icons.Icons())
        AddChild(icon);
    AddChild(m_zoomBox);
}

CMyrrowenBoardWindow::~CMyrrowenBoardWindow()
{
    if (m_captured && m_captured->GetBoardWindow() == this)
        m_captured->LinkBoardWindow(nullptr);
    // The parts are deleted one by one below, so they leave the child lists first and no list is
    // left holding a deleted element.
    ClearChildren();
    m_zoomBox->ClearChildren();
    delete m_zoomButton;
    delete m_zoomBox;
    delete m_markerImage;
    delete m_boardImage;
    m_icons.Delete();
}

void CMyrrowenBoardWindow::LinkBoard(CMyrrowenBoard* board)
{
    // The board links itself every frame; without this test each frame would rebuild all the
    // icons. Linking null goes on to the rebuild, which then places none.
    if (board == m_board)
        return;
    m_board = board;
    RebuildFigureIcons();
}

bool CMyrrowenBoardWindow::IsFlipped() const
{
    if (!m_board)
        return false;
    switch (m_board->GetGameMode()) {
    // The side whose move the rules wait for: a move waiting for its promotion piece is not
    // carried out yet, though the board has already passed the turn.
    case CMyrrowenBoard::kTurnByTurn: return g_chessPosition.SideToMove() == chess::kDark;
    case CMyrrowenBoard::kNetwork: return !m_board->IsNetworkHost();
    default: return false;
    }
}

void CMyrrowenBoardWindow::PointToSquare(int32_t px, int32_t py, int32_t& file, int32_t& rank) const
{
    const GUIRect b = m_boardImage->GetRect();
    if (b.w <= 0 || b.h <= 0) {
        file = rank = -1;
        return;
    }
    // Rows count from the top but ranks from the bottom, hence the 7 minus. On the 128 pixel board
    // a point 70 right and 100 down gives 4.375 and 6.25, so file 4 and rank 1; the turned view
    // makes that file 3 and rank 6. A point past the right edge gives 8 or more before turning,
    // and callers receive such values as they are.
    rank = 7 - static_cast<int32_t>(static_cast<float>(py - b.y) / static_cast<float>(b.h) * 8.0f);
    file = static_cast<int32_t>(static_cast<float>(px - b.x) / static_cast<float>(b.w) * 8.0f);
    if (IsFlipped()) {
        file = 7 - file;
        rank = 7 - rank;
    }
}

void CMyrrowenBoardWindow::FileLabelPosition(int32_t index, int32_t& x, int32_t& y) const
{
    const GUIRect b = m_boardImage->GetRect();
    const int32_t c = b.w / 8;
    const int32_t step = IsFlipped() ? 7 - index : index;
    // The 6 is half the 12 pixel glyph and centres the letter in its column. With 16 pixel squares
    // the letter c (index 2) lies at b.x + 8 - 6 + 32 = b.x + 34, or at b.x + 82 in the turned
    // view, where step is 5.
    x = b.x + c / 2 - 6 + step * c;
    y = b.y + b.h - 2;
}

void CMyrrowenBoardWindow::RankLabelPosition(int32_t index, int32_t& x, int32_t& y) const
{
    const GUIRect b = m_boardImage->GetRect();
    const int32_t c = b.w / 8;
    const int32_t step = IsFlipped() ? 7 - index : index;
    x = b.x - 14;
    y = b.y + c / 2 - 8 + step * c;
}

CMyrrowenGUIFigure* CMyrrowenBoardWindow::FindIcon(const CMyrrowenFigure* figure) const
{
    for (CMyrrowenGUIFigure* icon : m_icons.Icons()) {
        if (icon->IsVisible() && icon->GetFigure() == figure)
            return icon;
    }
    return nullptr;
}

void CMyrrowenBoardWindow::RebuildFigureIcons()
{
    qimScene* scene = m_scene;
    // Icons are handed out afresh in the order of the squares, so a figure may get a different one
    // each time. Code that needs a figure's icon has to ask FindIcon again after a rebuild.
    m_icons.Reset(scene);
    if (m_board) {
        const int32_t cell = m_zoomed ? 32 : 16;
        const bool flipped = IsFlipped();
        const GUIRect b = m_boardImage->GetRect();
        for (int32_t f = 0; f < 8; ++f) {
            for (int32_t r = 0; r < 8; ++r) {
                CMyrrowenFigure* figure = m_board->FindFigureAt(f, r);
                if (!figure)
                    continue;
                // More figures of a kind than icons (a position set up by a script):
                // the extra ones are not shown.
                CMyrrowenGUIFigure* icon = m_icons.Take(figure->GetKind());
                if (!icon)
                    continue;
                icon->SetBoard(m_board);
                icon->SetColor(figure->GetSide() == 0 ? CMyrrowenGUIFigure::kWhiteTint
                                                      : CMyrrowenGUIFigure::kDarkTint);
                // With 16 pixel squares, file 4 and rank 1 lie 64 right and 96 down from the
                // board's corner, or 48 right and 16 down when turned.
                if (flipped)
                    icon->SetPosition(b.x + 7 * cell - f * cell, b.y + r * cell);
                else
                    icon->SetPosition(b.x + f * cell, b.y + 7 * cell - r * cell);
                icon->SetSize(cell, cell);
                icon->SetFigure(figure);
                icon->Open(scene);
                if (figure->GetKind() == CMyrrowenFigure::kPawn) {
                    if (const char* texture = PawnTexture(figure->GetProperty("promoted")))
                        icon->SetImage(LoadGuiTexture(scene, texture));
                }
            }
        }
    }
    if (m_captured) {
        // The captured window reads the board and the zoom through its link to this window, so the
        // link is set before its rebuild; unlinked, it would find no board and show empty rows.
        m_captured->LinkBoardWindow(this);
        m_captured->RebuildIcons(scene);
    }
}

void CMyrrowenBoardWindow::MarkSquare(int32_t file, int32_t rank, float seconds)
{
    if (!OnBoard(file, rank))
        return;
    m_markerFile = file;
    m_markerRank = rank;
    m_markerTime = seconds;
}

void CMyrrowenBoardWindow::Update(qimScene* scene)
{
    // The marker's time stands still while the window is hidden, so a mark set meanwhile still
    // gets its full time.
    if (!m_visible || !scene)
        return;
    if (m_markerTime > 0.0f) {
        m_markerTime -= scene->GetFrameTime();
        const GUIRect b = m_boardImage->GetRect();
        const int32_t c = b.w / 8;
        const bool flipped = IsFlipped();
        const int32_t column = flipped ? 7 - m_markerFile : m_markerFile;
        const int32_t row = flipped ? m_markerRank : 7 - m_markerRank;
        m_markerImage->SetPosition(b.x + column * c, b.y + row * c);
        m_markerImage->SetSize(c, c);
        // The marker changes state whenever four times the scene time passes a whole number: at
        // 1.3 the product 5.2 is cut to 5, which is odd, and it shows; at 1.6 the product 6.4 is
        // cut to 6 and it is hidden.
        if (static_cast<int64_t>(kMarkerBlinkRate * scene->GetTime()) % 2 != 0)
            m_markerImage->Open(scene);
        else
            m_markerImage->Close(scene);
    } else {
        m_markerImage->Close(scene);
    }
    CMyrrowenWindow::Update(scene);
}

int32_t CMyrrowenBoardWindow::Draw(gfx::Device* device, qimScene* scene, const GUIRect* clip)
{
    const int32_t drawn = CMyrrowenWindow::Draw(device, scene, clip);
    if (!drawn)
        return drawn;
    const GUIFont font = ResolveFont(scene ? scene : m_scene, nullptr);
    for (int32_t i = 0; i < 8; ++i) {
        const char file[2] = {static_cast<char>('a' + i), '\0'};
        const char rank[2] = {static_cast<char>('8' - i), '\0'};
        int32_t x = 0, y = 0;
        FileLabelPosition(i, x, y);
        DrawMarkupText(device, font.texture, font.glyphs, x, y, 12, 16, 10, file, kLabelColour, clip);
        RankLabelPosition(i, x, y);
        DrawMarkupText(device, font.texture, font.glyphs, x, y, 12, 16, 10, rank, kLabelColour, clip);
    }
    // Unbinds the font texture, so that it does not reach whatever is drawn next without a
    // texture.
    device->SetTexture(0, nullptr);
    return drawn;
}

void CMyrrowenBoardWindow::ToggleZoom(qimScene* scene)
{
    if (m_zoomed) {
        SetSize(kNormalWindow, kNormalWindow);
        m_boardImage->SetSize(kNormalBoard, kNormalBoard);
        m_zoomBox->SetPosition(m_x + 160, m_y + 2);
        m_zoomButton->SetCaption("+");
        m_zoomed = 0;
    } else {
        int32_t w = 0, h = 0;
        ViewportSize(scene ? scene : m_scene, w, h);
        SetSize(kZoomedWindow, kZoomedWindow);
        // The zoomed board ends 32 + 256 = 288 pixels from the window's left and has to stay 8
        // pixels inside the viewport. From x 856 in a viewport 1024 wide, 1144 is past 1016, so
        // the window moves by 1024 - 296 - 856 = -128 to 728.
        if (m_x + 288 > w - 8)
            Move(w - 296 - m_x, 0);
        if (m_y + 288 > h - 8)
            Move(0, h - 296 - m_y);
        m_boardImage->SetSize(kZoomedBoard, kZoomedBoard);
        m_zoomBox->SetPosition(m_x + 288, m_y + 2);
        m_zoomButton->SetCaption("-");
        m_zoomed = 1;
    }
    // Has to come last: the icons take their size from m_zoomed and their origin from the board
    // image, and the captured window asks IsZoomed.
    RebuildFigureIcons();
}

bool CMyrrowenBoardWindow::OnCommand(qimScene* scene, const GUIEvent& event)
{
    const bool click = event.code == 1 || event.code == 2;
    // A presenter is found only through a linked board, so the branches that test it can use
    // m_board without a test of their own.
    CMyrrowenPresenter* presenter = m_board ? m_board->GetPresenter() : nullptr;
    GUIManager* gui = scene ? scene->GetGUIManager() : nullptr;
    if (click && event.sender && event.sender == m_boardImage && presenter && gui) {
        int32_t file = 0, rank = 0;
        PointToSquare(gui->PointerX(), gui->PointerY(), file, rank);
        const int32_t side = m_board->IsWhiteToMove() ? 0 : 1;
        if (event.code == 1)
            presenter->ClickSquare(scene, m_board, file, rank, side);
        else
            presenter->MoveSelectedFigure(scene, m_board, file, rank, side);
    } else if (click && event.sender && event.sender == m_zoomButton) {
        ToggleZoom(scene);
    } else if (event.code == CMyrrowenGUIFigure::kEventDropped && event.command == kGUIFigureTag && presenter &&
               gui) {
        auto* icon = dynamic_cast<CMyrrowenGUIFigure*>(event.sender);
        CMyrrowenFigure* figure = icon ? icon->GetFigure() : nullptr;
        if (figure) {
            int32_t file = 0, rank = 0;
            PointToSquare(gui->PointerX(), gui->PointerY(), file, rank);
            const int32_t side = m_board->IsWhiteToMove() ? 0 : 1;
            // Only a figure of the side to move is offered to the presenter; any other goes
            // straight to the rebuild.
            if (figure->GetSide() == side)
                presenter->MoveFigureTo(scene, m_board, figure, file, rank);
            // A refused drop puts the icon back on its square.
            RebuildFigureIcons();
        }
    }
    return CMyrrowenWindow::OnCommand(scene, event);
}

void LinkBoardAndCapturedWindows(qimScene* scene)
{
    auto* board = dynamic_cast<CMyrrowenBoardWindow*>(FindTopWindow(scene, "ChessBoard"));
    auto* captured = dynamic_cast<CMyrrowenCapturedWindow*>(FindTopWindow(scene, "Captured"));
    if (!board || !captured)
        return;
    // The links are set as a pair, because each window's destructor clears the other's link only
    // if that one points back to it.
    board->LinkCapturedWindow(captured);
    captured->LinkBoardWindow(board);
}
