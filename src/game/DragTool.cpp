#include "game/DragTool.h"

#include <cmath>

#include "core/BoundingBox.h"
#include "game/BoardPresenter.h"
#include "game/ChessBoard.h"
#include "game/ChessFigure.h"
#include "render/DeviceMatrix.h"
#include "scene/Scene.h"
#include "script/ComboTracker.h"

namespace {

bool Held(const CComboTracker* keys, char id)
{
    return keys->GetStatus(CComboTracker::kQueryHeld | static_cast<uint8_t>(id));
}

// Only the board's figures and the board itself answer a pick: papers, shards, particles,
// birds and props over the board let the ray through. The nearest figure the ray meets
// gives its square; else the square where the ray meets the board's plane.
bool PickOnBoard(const CMyrrowenBoard& board, const Vec3& start, const Vec3& end, int32_t& file, int32_t& rank)
{
    const float size = board.GetSquareSize();
    const Vec3& origin = board.GetOrigin();
    const Vec3 ray = end - start;
    const float length = ray.Length();
    bool onBoard = false;
    float boardDistance = 1e20f;
    int32_t boardFile = -1, boardRank = -1;
    if (std::fabs(ray.y) > 1e-6f && size > 0.0f) {
        const float t = (origin.y - start.y) / ray.y;
        if (t >= 0.0f && t <= 1.0f) {
            const Vec3 point = start + ray * t;
            boardDistance = t * length;
            // Rounded down, so that a point just beyond the h file or the first rank is off
            // the board rather than on its edge squares.
            boardFile = static_cast<int32_t>(std::floor((point.x - (origin.x - 8.0f * size)) / size));
            boardRank = static_cast<int32_t>(std::floor((point.z - origin.z) / size));
            onBoard = boardFile >= 0 && boardFile <= 7 && boardRank >= 0 && boardRank <= 7;
        }
    }
    // A figure counts where it shows: in front of the board's plane, not below it.
    const CMyrrowenFigure* picked = nullptr;
    float best = boardDistance + 1.0f;
    for (int32_t side = 0; side < 2; ++side) {
        for (CMyrrowenFigure* figure : board.GetFigureSet(side).all) {
            if (!figure || figure->GetMode() == CMyrrowenFigure::kKilled)
                continue;
            PickResult figureHit;
            if (!figure->IntersectRay(figureHit, start, end))
                continue;
            const float distance = (figureHit.point - start).Length();
            if (distance < best) {
                best = distance;
                picked = figure;
            }
        }
    }
    if (picked && !picked->GetSquareName().empty()) {
        file = picked->GetFile();
        rank = picked->GetRank();
        return true;
    }
    if (!onBoard)
        return false;
    file = boardFile;
    rank = boardRank;
    return true;
}

} // namespace

CMyrrowenDragTool::CMyrrowenDragTool()
{
    SetName("DragTool");
}

void CMyrrowenDragTool::Update(qimScene* scene)
{
    const CComboTracker* keys = scene ? scene->GetKeyTracker() : nullptr;
    if (keys && !scene->IsPaused()) {
        const float step = kKeyTurnRate * scene->GetFrameTime();
        int32_t x = m_x, y = m_y;
        if (Held(keys, 'U'))
            y = static_cast<int32_t>(static_cast<float>(y) - step);
        if (Held(keys, 'D'))
            y = static_cast<int32_t>(static_cast<float>(y) + step);
        if (Held(keys, 'L'))
            x = static_cast<int32_t>(static_cast<float>(x) + step);
        if (Held(keys, 'R'))
            x = static_cast<int32_t>(static_cast<float>(x) - step);
        SetPosition(x, y);
    }
    GUIElement::Update(scene);
}

int32_t CMyrrowenDragTool::Draw(gfx::Device*, qimScene*, const GUIRect*)
{
    return 0;
}

GUIHit CMyrrowenDragTool::OnLeftPress(int32_t, int32_t)
{
    return IsVisible() ? GUIHit::Of(this) : GUIHit::None();
}

// Never raised above the windows: it takes only the presses that no window takes.
bool CMyrrowenDragTool::CanActivate()
{
    return false;
}

GUIHit CMyrrowenDragTool::HitTest(int32_t, int32_t)
{
    return GUIHit::None();
}

bool CMyrrowenDragTool::OnLeftRelease(int32_t, int32_t)
{
    SendEvent(this, 1, m_command);
    return false;
}

bool CMyrrowenDragTool::OnRightRelease(int32_t, int32_t)
{
    SendEvent(this, 2, m_command);
    return false;
}

bool CMyrrowenDragTool::OnCommand(qimScene* scene, const GUIEvent& event)
{
    if (event.sender != this || (event.code != 1 && event.code != 2) || !m_board || !scene)
        return false;
    CMyrrowenPresenter* presenter = m_board->GetPresenter();
    int32_t file = 0, rank = 0;
    GUIManager* gui = scene->GetGUIManager();
    if (!presenter || !PickBoardSquare(scene, gui->PointerX(), gui->PointerY(), file, rank, m_board))
        return false;
    const int32_t side = m_board->IsWhiteToMove() ? 0 : 1;
    if (event.code == 1)
        presenter->ClickSquare(scene, m_board, file, rank, side);
    else
        presenter->MoveSelectedFigure(scene, m_board, file, rank, side);
    return false;
}

bool PickBoardSquare(qimScene* scene, int32_t x, int32_t y, int32_t& file, int32_t& rank,
                     const CMyrrowenBoard* board)
{
    if (!scene)
        return false;
    const gfx::Matrix projection = ToDeviceMatrix(scene->GetMatrix(3));
    const gfx::Matrix view = ToDeviceMatrix(scene->GetMatrix(1));
    const gfx::Matrix world = gfx::MatrixIdentity();
    const gfx::Viewport& viewport = scene->GetViewport();
    const auto px = static_cast<float>(x), py = static_cast<float>(y);
    const gfx::Vector3 nearPoint = gfx::Vec3Unproject({px, py, 0.0f}, viewport, &projection, &view, &world);
    const gfx::Vector3 farPoint = gfx::Vec3Unproject({px, py, 1.0f}, viewport, &projection, &view, &world);
    const gfx::Vector3 direction = gfx::Vec3Normalize(farPoint - nearPoint);
    const Vec3 start(nearPoint.x, nearPoint.y, nearPoint.z);
    const Vec3 end(start.x + 9000.0f * direction.x, start.y + 9000.0f * direction.y, start.z + 9000.0f * direction.z);

    if (board)
        return PickOnBoard(*board, start, end, file, rank);

    // No board to ask: the first thing in the scene the ray meets, models included.
    PickResult hit;
    hit.skipModels = 0;
    const bool any = scene->IntersectRay(hit, start, end);
    if (!any)
        return false;
    // Rounded down, so that a hit just beyond the h file or the first rank is off the
    // board rather than on its edge squares.
    file = 7 - static_cast<int32_t>(std::floor(-0.01f * hit.point.x));
    rank = static_cast<int32_t>(std::floor(0.01f * hit.point.z));
    return file >= 0 && file <= 7 && rank >= 0 && rank <= 7;
}
