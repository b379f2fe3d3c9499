#pragma once
#include <cstdint>
#include <vector>

#include "game/BoardWindowLink.h"
#include "game/FigureIconPool.h"
#include "game/MyrrowenWindow.h"

class CMyrrowenCapturedWindow;
class CMyrrowenEditBox;
class CMyrrowenGUIFigure;
class GUIImage;

// The 2D board ("ChessBoard") in the top right corner: the position as figure icons on
// an 8 x 8 board picture, with file and rank labels and the target square of the last
// move blinking for a while. A left click selects a square (a second one on a legal
// target of the selected figure moves it), a right click moves the selected figure
// there, and an icon dragged onto a square moves its figure. "+" doubles its size, "-"
// returns it to normal. The view turns round when dark is to move in turn-by-turn play,
// and for the peer that joined a network game.
class CMyrrowenBoardWindow : public CMyrrowenWindow, public CBoardWindowLink {
public:
    static constexpr uint32_t kBoardTint = 0x96ffffffu;
    static constexpr uint32_t kLabelColour = 0xc8c8c8c8u;
    static constexpr uint32_t kZoomBoxColour = 0xc8735f18u;
    static constexpr float kMarkerBlinkRate = 4.0f;

    explicit CMyrrowenBoardWindow(qimScene* scene);
    ~CMyrrowenBoardWindow() override;

    // CBoardWindowLink. A board other than the one linked before drops every icon's
    // figure, so no icon keeps pointing into a board that may go.
    void LinkBoard(CMyrrowenBoard* board) override;
    CMyrrowenBoard* GetLinkedBoard() const override { return m_board; }
    void RebuildFigureIcons() override;
    void MarkSquare(int32_t file, int32_t rank, float seconds) override;

    // The captured-pieces window this window rebuilds with its icons; null for none.
    void LinkCapturedWindow(CMyrrowenCapturedWindow* captured) { m_captured = captured; }
    CMyrrowenCapturedWindow* GetCapturedWindow() const { return m_captured; }

    void Update(qimScene* scene) override;
    int32_t Draw(gfx::Device* device, qimScene* scene, const GUIRect* clip) override;
    bool OnCommand(qimScene* scene, const GUIEvent& event) override;

    // Whether white is drawn at the top: dark to move in turn-by-turn play, or this peer
    // joined the network game.
    bool IsFlipped() const;
    // The square under the screen point (px, py); not range-checked.
    void PointToSquare(int32_t px, int32_t py, int32_t& file, int32_t& rank) const;
    // The screen position of a label: column letters a..h (index 0..7) or rank digits
    // "8".."1" (index 0..7), as drawn.
    void FileLabelPosition(int32_t index, int32_t& x, int32_t& y) const;
    void RankLabelPosition(int32_t index, int32_t& x, int32_t& y) const;

    bool IsZoomed() const { return m_zoomed != 0; }
    float GetMarkerTime() const { return m_markerTime; }
    GUIImage* GetBoardImage() const { return m_boardImage; }
    GUIImage* GetMarkerImage() const { return m_markerImage; }
    GUIWindow* GetZoomBox() const { return m_zoomBox; }
    CMyrrowenEditBox* GetZoomButton() const { return m_zoomButton; }
    const std::vector<CMyrrowenGUIFigure*>& GetIcons() const { return m_icons.Icons(); }
    // The open icon showing the figure, or null.
    CMyrrowenGUIFigure* FindIcon(const CMyrrowenFigure* figure) const;

private:
    void ToggleZoom(qimScene* scene);
    void DropLinks();

    CMyrrowenBoard* m_board = nullptr;
    CMyrrowenCapturedWindow* m_captured = nullptr;
    uint8_t m_zoomed = 0;
    float m_markerTime = 0.0f;
    int32_t m_markerFile = 0;
    int32_t m_markerRank = 0;
    GUIImage* m_boardImage = nullptr;
    GUIImage* m_markerImage = nullptr;
    CFigureIconPool m_icons;
    GUIWindow* m_zoomBox = nullptr;
    CMyrrowenEditBox* m_zoomButton = nullptr;
};

// Links "ChessBoard" and "Captured" to each other when both exist.
void LinkBoardAndCapturedWindows(qimScene* scene);
