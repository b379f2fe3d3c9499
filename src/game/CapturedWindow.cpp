/*
 * Lists the taken figures of the board in two rows of icons, one for each side. RebuildIcons
 * empties the rows, resets the icon pool and fills them again from the board's figure sets; the
 * linked board window supplies both the board and the icon size. That window starts a rebuild
 * after its own, and Update starts one when the number of taken figures differs from the number at
 * the last rebuild. Without a link or a board the rows stay empty.
 */
#include "game/CapturedWindow.h"

#include "game/BoardWindow.h"
#include "game/ChessBoard.h"
#include "game/ChessFigure.h"
#include "game/Localization.h"
#include "game/MyrrowenGUIFigure.h"
#include "gui/GUIDraw.h"
#include "platform/gfx/Device.h"

namespace {


GUIWindow* MakeIconRow()
{
    auto* row = new GUIWindow(0, 0, CMyrrowenCapturedWindow::kRowWidth, 20, "");
    row->SetCaptionVisible(false);
    row->SetBorderVisible(false);
    row->SetBackgroundColor(0);
    row->SetAutoLayout(true);
    row->SetSpacingX(4);
    row->SetSpacingY(4);
    row->Show();
    return row;
}

// A taken figure: its "mode" truncates to 3.
bool IsTaken(CMyrrowenFigure* figure)
{
    const float mode = figure->GetNumberFloat("mode");
    return mode >= 3.0f && mode < 4.0f;
}

// The number of taken figures of the board.
int32_t CountTaken(CMyrrowenBoard* board)
{
    int32_t n = 0;
    for (int32_t side = 0; board && side < 2; ++side) {
        for (CMyrrowenFigure* figure : board->GetFigureSet(side).all)
            n += figure && IsTaken(figure) ? 1 : 0;
    }
    return n;
}

} // namespace

CMyrrowenCapturedWindow::CMyrrowenCapturedWindow(qimScene* scene)
    : CMyrrowenWindow(scene, 8, 8, kWidth, 32, "Captured")
{
    m_whiteRow = MakeIconRow();
    m_darkRow = MakeIconRow();
    AddChild(m_whiteRow);
    AddChild(m_darkRow);
    m_icons.Make(scene, false);
    SetAutoLayout(true);
    SetMargins(16, 0, 16, 0);
    SetSpacingX(0);
    SetSpacingY(0);
    SetLayoutAlignment(kCentred, 255);
}

CMyrrowenCapturedWindow::~CMyrrowenCapturedWindow()
{
    if (m_boardWindow && m_boardWindow->GetCapturedWindow() == this)
        m_boardWindow->LinkCapturedWindow(nullptr);
    // The rows hold the window's own icons; the pool deletes those.
    m_whiteRow->ClearChildren();
    m_darkRow->ClearChildren();
    delete m_whiteRow;
    delete m_darkRow;
    m_icons.Delete();
    ClearChildren();
}

void CMyrrowenCapturedWindow::RebuildIcons(qimScene* scene)
{
    // The rows hold icons of the pool, so they let go of them before the pool takes them back.
    m_whiteRow->ClearChildren();
    m_darkRow->ClearChildren();
    m_icons.Reset(scene);
    CMyrrowenBoard* board = m_boardWindow ? m_boardWindow->GetLinkedBoard() : nullptr;
    // Counts the figures, not the icons shown. A taken figure for which the pool has no icon left
    // is still included; otherwise Update would see a difference every frame and rebuild without
    // end.
    m_shownTaken = CountTaken(board);
    if (board) {
        const int32_t size = m_boardWindow->IsZoomed() ? 32 : 16;
        for (int32_t side = 0; side < 2; ++side) {
            for (CMyrrowenFigure* figure : board->GetFigureSet(side).all) {
                if (!figure || !IsTaken(figure))
                    continue;
                CMyrrowenGUIFigure* icon = m_icons.Take(figure->GetKind());
                if (!icon)
                    continue;
                GUIWindow* row = figure->GetSide() == 0 ? m_whiteRow : m_darkRow;
                icon->SetPosition(0, 0);
                row->AddChild(icon);
                icon->SetBoard(board);
                icon->SetColor(figure->GetSide() == 0 ? CMyrrowenGUIFigure::kWhiteTint
                                                      : CMyrrowenGUIFigure::kDarkTint);
                icon->SetSize(size, size);
                icon->SetFigure(figure);
                icon->Open(scene);
                // A taken pawn is shown as a pawn whatever its "promoted" variable says, unlike on
                // the 2D board.
                if (figure->GetKind() == CMyrrowenFigure::kPawn)
                    icon->SetImage(LoadGuiTexture(scene, "GUIPawn"));
            }
        }
    }
    for (GUIWindow* row : {m_whiteRow, m_darkRow}) {
        // The rows are arranged and sized before the window, whose own layout below depends on
        // their heights. An empty row keeps 16 pixels, so the other row does not move up into its
        // place.
        const int32_t content = row->ArrangeChildren();
        row->SetSize(kRowWidth, row->Children().empty() ? kEmptyRowHeight : content);
    }
    SetSize(kWidth, ArrangeChildren() + 32);
}

void CMyrrowenCapturedWindow::Update(qimScene* scene)
{
    CMyrrowenWindow::Update(scene);
    // A change while the window is hidden is not lost: m_shownTaken keeps the old number, and the
    // first visible update finds the difference.
    if (m_visible && CountTaken(m_boardWindow ? m_boardWindow->GetLinkedBoard() : nullptr) != m_shownTaken)
        RebuildIcons(scene ? scene : m_scene);
}

int32_t CMyrrowenCapturedWindow::Draw(gfx::Device* device, qimScene* scene, const GUIRect* clip)
{
    const int32_t drawn = CMyrrowenWindow::Draw(device, scene, clip);
    if (!drawn)
        return drawn;
    DrawShadowedTitle(device, scene, "Captured", clip);
    return drawn;
}
