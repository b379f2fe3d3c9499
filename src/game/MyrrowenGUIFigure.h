#pragma once
#include <cstdint>

#include "gui/GUIImage.h"

class CMyrrowenBoard;
class CMyrrowenFigure;

// An icon standing for one 3D figure on the 2D board or in the captured list. It can be
// picked up only when the rules of the game mode let the player move that figure now;
// a drag that moved ends with the drop event (code 3, the shared tag as its command).
class CMyrrowenGUIFigure : public GUIImage {
public:
    static constexpr int32_t kEventDropped = 3;
    static constexpr uint32_t kWhiteTint = 0xff3232ffu;
    static constexpr uint32_t kDarkTint = 0xffff3232u;

    CMyrrowenGUIFigure(int32_t x, int32_t y, int32_t w, int32_t h, const char* name, qimTexture* texture);

    GUIHit OnLeftPress(int32_t x, int32_t y) override;
    GUIHit HitTest(int32_t x, int32_t y) override;
    void OnDragEnd() override;

    void SetBoard(CMyrrowenBoard* board) { m_board = board; }
    CMyrrowenBoard* GetBoard() const { return m_board; }
    void SetFigure(CMyrrowenFigure* figure) { m_figure = figure; }
    CMyrrowenFigure* GetFigure() const { return m_figure; }
    bool IsDraggable() const { return m_draggable != 0; }

    // Whether the player may move a figure of figureSide (0 white, 1 dark) now: single
    // player while white is to move; turn by turn, the side to move; network, white for
    // the host and dark for the joiner while that side is to move. Never in automatic
    // battles.
    static bool ModeAllowsDrag(int32_t mode, bool whiteToMove, int32_t figureSide, bool host);

private:
    bool CanDrag(int32_t x, int32_t y) const;

    CMyrrowenBoard* m_board = nullptr;
    CMyrrowenFigure* m_figure = nullptr;
};

// The text the drop events of figure icons carry; recognised by identity.
extern const char* const kGUIFigureTag;
