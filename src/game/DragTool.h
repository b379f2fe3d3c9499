#pragma once
#include <cstdint>

#include "game/BoardWindowLink.h"
#include "gui/GUIElement.h"

// The 3D view's input element: an invisible element the GUI manager drags with the
// mouse whenever no window takes the press. Its position holds the camera's orbit angles
// (the application reads 400 units per radian); the movement keys turn it too. A click
// (left release within 5 pixels) on the 3D board selects the square under the pointer,
// or moves the selected figure there when it is one of its targets; a right release
// moves the selected figure there.
class CMyrrowenDragTool : public GUIElement, public CBoardWindowLink {
public:
    static constexpr float kKeyTurnRate = 150.0f; // units per second

    CMyrrowenDragTool();

    void Update(qimScene* scene) override;
    int32_t Draw(gfx::Device* device, qimScene* scene, const GUIRect* clip) override;
    GUIHit OnLeftPress(int32_t x, int32_t y) override;
    GUIHit HitTest(int32_t x, int32_t y) override;
    bool CanActivate() override;
    bool OnLeftRelease(int32_t x, int32_t y) override;
    bool OnRightRelease(int32_t x, int32_t y) override;
    bool OnCommand(qimScene* scene, const GUIEvent& event) override;

    // The board the 3D clicks go to; the board links itself every frame.
    void LinkBoard(CMyrrowenBoard* board) override { m_board = board; }
    CMyrrowenBoard* GetLinkedBoard() const override { return m_board; }

private:
    CMyrrowenBoard* m_board = nullptr;
};

// The square of the 3D board under the screen point, along the pick ray through the point
// (9000 units). With the board, only its figures and the board answer: the nearest figure
// the ray meets gives its own square, else the square where the ray meets the board's
// plane; decorations and props over the board let the ray through. Without it, the first
// thing in the scene the ray meets names the square (squares of 100 units, a1 at x
// -800..-700, z 0..100). False when that is off the 8 x 8 squares.
bool PickBoardSquare(qimScene* scene, int32_t x, int32_t y, int32_t& file, int32_t& rank,
                     const CMyrrowenBoard* board = nullptr);
