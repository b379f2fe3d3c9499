/*
 * Decides whether a figure's icon can be picked up: presses and hit tests both go through CanDrag,
 * which checks the icon and the board first and then asks ModeAllowsDrag about the turn, so a
 * blocked icon answers neither.
 */
#include "game/MyrrowenGUIFigure.h"

#include "game/ChessBoard.h"
#include "game/ChessFigure.h"

const char* const kGUIFigureTag = "CMyrrowenGUIFigure";

CMyrrowenGUIFigure::CMyrrowenGUIFigure(int32_t x, int32_t y, int32_t w, int32_t h, const char* name,
                                       qimTexture* texture)
    : GUIImage(x, y, w, h, name, texture)
{
}

bool CMyrrowenGUIFigure::ModeAllowsDrag(int32_t mode, bool whiteToMove, int32_t figureSide, bool host)
{
    switch (mode) {
    case CMyrrowenBoard::kSinglePlayer: return whiteToMove;
    case CMyrrowenBoard::kTurnByTurn: return figureSide == (whiteToMove ? 0 : 1);
    // The host plays white, so on white's turn only the host may drag and on dark's turn only the
    // other player.
    case CMyrrowenBoard::kNetwork: return whiteToMove ? host : !host;
    default: return false;
    }
}

bool CMyrrowenGUIFigure::CanDrag(int32_t x, int32_t y) const
{
    if (!m_board || !m_visible || !m_draggable || !GetRect().Contains(x, y) || !m_board->AreFiguresIdle())
        return false;
    // An icon without a figure gets -1, which matches neither side and so blocks it in
    // turn-by-turn play; the other modes do not look at the side.
    const int32_t side = m_figure ? m_figure->GetSide() : -1;
    return ModeAllowsDrag(m_board->GetGameMode(), m_board->IsWhiteToMove(), side, m_board->IsNetworkHost());
}

GUIHit CMyrrowenGUIFigure::OnLeftPress(int32_t x, int32_t y)
{
    return CanDrag(x, y) ? GUIHit::Of(this) : GUIHit::None();
}

GUIHit CMyrrowenGUIFigure::HitTest(int32_t x, int32_t y)
{
    return CanDrag(x, y) ? GUIHit::Of(this) : GUIHit::None();
}

void CMyrrowenGUIFigure::OnDragEnd()
{
    SendEvent(this, kEventDropped, kGUIFigureTag);
}
