#pragma once
#include <cstdint>

#include "game/FigureIconPool.h"
#include "game/MyrrowenWindow.h"

class CMyrrowenBoardWindow;

// The taken figures ("Captured") in the top left corner: white's in the top row, dark's
// in the bottom row, as icons of the 2D board's size. The board window rebuilds it with
// its own icons; it has no commands. A figure is taken when its script says so, which can
// be after the move that took it: the list is rebuilt when the number of taken figures
// changes.
class CMyrrowenCapturedWindow : public CMyrrowenWindow {
public:
    static constexpr int32_t kRowWidth = 224;
    static constexpr int32_t kEmptyRowHeight = 16;
    static constexpr int32_t kWidth = 256;

    explicit CMyrrowenCapturedWindow(qimScene* scene);
    ~CMyrrowenCapturedWindow() override;

    void LinkBoardWindow(CMyrrowenBoardWindow* window) { m_boardWindow = window; }
    CMyrrowenBoardWindow* GetBoardWindow() const { return m_boardWindow; }

    // The icons of every figure of the linked board whose "mode" is 3 (taken).
    void RebuildIcons(qimScene* scene);

    void Update(qimScene* scene) override;
    int32_t Draw(gfx::Device* device, qimScene* scene, const GUIRect* clip) override;

    GUIWindow* GetWhiteRow() const { return m_whiteRow; }
    GUIWindow* GetDarkRow() const { return m_darkRow; }

private:
    CMyrrowenBoardWindow* m_boardWindow = nullptr;
    GUIWindow* m_whiteRow = nullptr;
    GUIWindow* m_darkRow = nullptr;
    CFigureIconPool m_icons;
    int32_t m_shownTaken = 0; // taken figures at the last rebuild
};
