#include "game/DragTool.h"

#include <cmath>

#include "core/BoundingBox.h"
#include "game/BoardPresenter.h"
#include "game/ChessBoard.h"
#include "render/DeviceMatrix.h"
#include "scene/Scene.h"
#include "script/ComboTracker.h"

namespace {

bool Held(const CComboTracker* keys, char id)
{
    return keys->GetStatus(CComboTracker::kQueryHeld | static_cast<uint8_t>(id));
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
    if (!presenter || !PickBoardSquare(scene, gui->PointerX(), gui->PointerY(), file, rank))
        return false;
    const int32_t side = m_board->IsWhiteToMove() ? 0 : 1;
    if (event.code == 1)
        presenter->SelectSquare(scene, m_board, file, rank, side);
    else
        presenter->MoveSelectedFigure(scene, m_board, file, rank, side);
    return false;
}

bool PickBoardSquare(qimScene* scene, int32_t x, int32_t y, int32_t& file, int32_t& rank)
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
    PickResult hit;
    hit.skipModels = 1;
    if (!scene->IntersectRay(hit, start, end))
        return false;
    // Rounded down, so that a hit just beyond the h file or the first rank is off the
    // board rather than on its edge squares.
    file = 7 - static_cast<int32_t>(std::floor(-0.01f * hit.point.x));
    rank = static_cast<int32_t>(std::floor(0.01f * hit.point.z));
    return file >= 0 && file <= 7 && rank >= 0 && rank <= 7;
}
