// The application's camera: an orbit around the board's centre that the drag tool
// turns, the mouse wheel and the zoom keys pull in and out, and the level's geometry
// pushes in when it stands between the eye and the board.
#include <cmath>

#include "core/BoundingBox.h"
#include "game/DragTool.h"
#include "game/GameApplication.h"
#include "gui/GUIButton.h"
#include "gui/GUIManager.h"
#include "platform/input/Keyboard.h"
#include "scene/Scene.h"

namespace {

constexpr float kRadiansPerDragUnit = 0.0025f;
constexpr float kMovingThreshold = 0.05f;
constexpr float kAngleSmoothing = 1.0f / 16.0f;
constexpr float kDistanceSmoothing = 1.0f / 32.0f;
constexpr float kPullMargin = 20.0f;
constexpr float kClosestEye = 1.0f; // the pull never puts the eye onto the target
constexpr float kWheelStep = 100.0f;
constexpr float kKeyZoomStep = 50.0f;
const Vec3 kBoardCentre(-400.0f, 10.0f, 400.0f);
using namespace platform::input;

} // namespace

float CMyrrowenApplication::ClampedPitch(int32_t& dragY)
{
    const float pitch = static_cast<float>(dragY) * kRadiansPerDragUnit;
    if (pitch > kPitchHighest) {
        dragY = kDragYHighest;
        return kPitchHighest;
    }
    if (pitch < kPitchLowest) {
        dragY = kDragYLowest;
        return kPitchLowest;
    }
    return pitch;
}

bool CMyrrowenApplication::IsAutomaticCameraOn(qimScene* scene) const
{
    GUIElement* menu = scene->GetGUIManager()->FindWindowByName("GameMenu");
    auto* box = menu ? dynamic_cast<GUIButton*>(menu->FindByName("AUTOMATICCAMERA")) : nullptr;
    return box && box->IsPressed();
}

void CMyrrowenApplication::UpdateCamera(qimScene* scene)
{
    const float dt = scene->GetFrameTime();
    bool moving = false;
    if (m_dragTool) {
        int32_t dragY = m_dragTool->Y();
        const float wantedYaw = static_cast<float>(m_dragTool->X()) * kRadiansPerDragUnit;
        const float wantedPitch = ClampedPitch(dragY);
        m_dragTool->SetPosition(m_dragTool->X(), dragY);
        moving = std::fabs(wantedYaw - m_yaw) > kMovingThreshold || std::fabs(wantedPitch - m_pitch) > kMovingThreshold;
        m_yaw += (wantedYaw - m_yaw) * kAngleSmoothing;
        m_pitch += (wantedPitch - m_pitch) * kAngleSmoothing;
    }

    // The eye orbits the centre: (0, 0, distance) turned by the pitch, then by the yaw,
    // so that a negative pitch looks down at the board and yaw pi looks from white's side.
    m_distance += (m_targetDistance - m_distance) * kDistanceSmoothing;
    const Matrix4 orbit = Matrix4::RotationX(m_pitch) * Matrix4::RotationY(m_yaw);
    Vec3 eye = Vec3(0.0f, 0.0f, m_distance) * orbit + kBoardCentre;

    // Level geometry between the centre and the eye pulls the eye in: fast, and out again
    // slowly.
    m_wantedViewPull = 0.0f;
    if (CSceneObject* level = scene->GetCurrentLevel() ? scene->FindObjectByName("level") : nullptr) {
        PickResult hit;
        hit.option0 = 1;
        hit.skipModels = 1;
        if (level->IntersectRay(hit, kBoardCentre, eye))
            m_wantedViewPull = (eye - kBoardCentre).Length() - (hit.point - kBoardCentre).Length() + kPullMargin;
    }
    const float change = m_wantedViewPull - m_viewPull;
    m_viewPull += change > 0.0f ? change * 0.5f : change * 0.125f;
    const Vec3 toCentre = kBoardCentre - eye;
    const float length = toCentre.Length();
    if (length > kClosestEye) {
        const float pull = std::fmin(m_viewPull, length - kClosestEye);
        eye = eye + toCentre * (pull / length);
    }
    m_eye = eye;

    const bool automatic = IsAutomaticCameraOn(scene);
    SetNumberFloat("autocamera", automatic ? 1.0f : 0.0f);
    // How long the idle orbit has run, for the arenas' camera scripts.
    SetNumberFloat("orbit", automatic && m_idleTime > kIdleOrbitSeconds ? m_idleTime - kIdleOrbitSeconds : 0.0f);
    scene->LookAt(eye, kBoardCentre, 0.0f);

    // Idle: no camera movement and no mouse activity; then the automatic camera turns.
    int32_t dx = 0, dy = 0;
    scene->GetMouseDelta(dx, dy);
    const uint32_t buttons = scene->GetMouseButtons() & ~static_cast<uint32_t>(kMouseMiddleReleased);
    m_idleTime += dt;
    if (moving || buttons != 0 || dx != 0 || dy != 0)
        m_idleTime = 0.0f;
    if (automatic && m_idleTime > kIdleOrbitSeconds && m_dragTool)
        m_dragTool->SetPosition(m_dragTool->X() - 1, m_dragTool->Y());

    // Zoom.
    if (buttons & kMouseWheelUp)
        SetCameraDistance(m_targetDistance - kWheelStep);
    if (buttons & kMouseWheelDown)
        SetCameraDistance(m_targetDistance + kWheelStep);
    if (m_keyHeld) {
        if (m_keyHeld(kVkPageUp) || m_keyHeld(kVkSubtract))
            SetCameraDistance(m_targetDistance - kKeyZoomStep);
        if (m_keyHeld(kVkPageDown) || m_keyHeld(kVkAdd))
            SetCameraDistance(m_targetDistance + kKeyZoomStep);
    }
}
