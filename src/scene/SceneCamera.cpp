// The lens, LookAt and the free-fly camera.
#include "scene/SceneCamera.h"

#include <lua.h>

#include "core/Log.h"
#include "core/SettingParsers.h"
#include "env/Water.h"
#include "platform/input/KeyState.h"
#include "platform/input/Keyboard.h"
#include "render/DeviceMatrix.h"
#include "scene/LoadedLevel.h"
#include "scene/Scene.h"
#include "script/LuaCall.h"

namespace {

constexpr float kDegreesToRadians = 3.14159265358979323846f / 180.0f;
// Turn of the free-fly camera in radians per pixel of mouse movement.
constexpr float kFlyTurnPerPixel = 1.0f / 180.0f;

// Whether the camera is above the water's surface.
bool CameraAboveWater(const qimWater* water)
{
    return water->IsCameraAboveSurface();
}

platform::gfx::Vector3 ToDevice(const Vec3& v)
{
    return {v.x, v.y, v.z};
}

} // namespace

// ---------------------------------------------------------------------------------
// Pure pieces.

Matrix4 PerspectiveFovLH(float fieldOfViewDegrees, float aspect, float nearPlane, float farPlane)
{
    return FromDeviceMatrix(
        platform::gfx::MatrixPerspectiveFovLH(fieldOfViewDegrees * kDegreesToRadians, aspect, nearPlane, farPlane));
}

Matrix4 LookAtLH(const Vec3& eye, const Vec3& target)
{
    return FromDeviceMatrix(platform::gfx::MatrixLookAtLH(ToDevice(eye), ToDevice(target), {0.0f, 1.0f, 0.0f}));
}

Matrix4 FreeFlyRotation(const FreeFlyState& state)
{
    return Matrix4::RotationY(state.yaw) * Matrix4::RotationX(state.pitch);
}

// The turn comes first, so the movement below follows the axes of the new orientation. The state
// is changed in place and the returned view is built from it; pitch is not limited here.
Matrix4 StepFreeFly(FreeFlyState& state, const FreeFlyInput& input)
{
    if (!input.backspace && input.rightButton) {
        // At 1/180 radian per pixel, a mouse movement of 90 pixels changes the yaw by 0.5 radian,
        // about 28.6 degrees.
        state.yaw -= static_cast<float>(input.mouseDX) * kFlyTurnPerPixel;
        state.pitch -= static_cast<float>(input.mouseDY) * kFlyTurnPerPixel;
    }
    const Matrix4 rotation = FreeFlyRotation(state);

    float speed = input.speed;
    if (input.shift)
        speed *= 10.0f;

    if (input.middleButton)
        state.offset.y -= static_cast<float>(input.mouseDY) * speed;

    // The third column of a view rotation is the viewing direction in world space. The offset is
    // the negated eye position, so moving forward subtracts: with forward (0, 0, 1) and speed 2
    // the offset's z drops by 2 and the eye gains 2. Up wins when both keys are held.
    const Vec3 forward = rotation.GetColumn2();
    if (input.up)
        state.offset -= forward * speed;
    else if (input.down)
        state.offset += forward * speed;

    const Vec3 side = rotation.GetColumn0();
    if (input.left)
        state.offset += side * speed;
    else if (input.right)
        state.offset -= side * speed;

    return Matrix4::Translation(state.offset) * rotation;
}

// ---------------------------------------------------------------------------------
// The scene's lens and camera.

void qimScene::SetFOVAndClipPlanes(float fieldOfView, float nearPlane, float farPlane)
{
    // Either would give a projection of infinities and NaNs.
    if (!(nearPlane > 0.0f) || !(farPlane > nearPlane)) {
        // The tests above are written as negations so that a NaN plane is refused too: every
        // ordering comparison with NaN is false.
        LogMessage(&m_console, "Invalid clip planes (near %g, far %g): the lens is kept",
                   static_cast<double>(nearPlane), static_cast<double>(farPlane));
        return;
    }
    // The lens is stored as it was asked for, even when the water branch below draws with another
    // far plane. SetDefaultDeviceState passes these fields back in to rebuild the projections.
    m_fieldOfView = fieldOfView;
    m_nearPlane = nearPlane;
    m_farPlane = farPlane;

    const float aspect = m_viewport.height == 0
        ? 1.3333334f
        : static_cast<float>(m_viewport.width) / static_cast<float>(m_viewport.height);

    qimWater* water = GetLevelWater();
    const bool waterFar = water && ParseBool(GetProperty("WaterRefl"), false) && CameraAboveWater(water)
        && !m_reflectionPass;
    if (waterFar) {
        // Above reflecting water the view reaches as far as the fog.
        const float reach = m_fogEnd + 1000.0f;
        // Moving both planes out by the same amount gives a point in view a slightly smaller depth
        // than the normal projection does, so a surface drawn again with the biased one passes the
        // depth test against itself.
        const float bias = (farPlane - nearPlane) * 2e-6f;
        m_normalProjection = PerspectiveFovLH(fieldOfView, aspect, nearPlane, reach);
        m_biasedProjection = PerspectiveFovLH(fieldOfView, aspect, nearPlane + bias, reach + bias);
    } else {
        // With near 1 and far 2001 the bias is 2000 * 5e-6 = 0.01, giving planes at 1.01 and
        // 2001.01.
        const float bias = (farPlane - nearPlane) * 5e-6f;
        m_normalProjection = PerspectiveFovLH(fieldOfView, aspect, nearPlane, farPlane);
        m_biasedProjection = PerspectiveFovLH(fieldOfView, aspect, nearPlane + bias, farPlane + bias);
    }
    UseNormalProjection();
}

void qimScene::UseNormalProjection()
{
    SetMatrix(3, m_normalProjection);
}

void qimScene::UseBiasedProjection()
{
    SetMatrix(3, m_biasedProjection);
}

void qimScene::LookAt(const Vec3& eye, const Vec3& target, float roll)
{
    // The free-fly camera writes the same view slot, so a LookAt during free flight would
    // overwrite its view.
    if (m_freeFly)
        return;

    Vec3 from = eye;
    Vec3 to = target;
    if (lua_State* L = m_scriptHost.GetState()) {
        // The hook may move the camera; it takes effect only when all six answers are
        // numbers. A missing or failing hook is silent.
        ProtectedCall(L, [&](lua_State* S) {
            lua_getglobal(S, "LookAt_modifier");
            if (!lua_isfunction(S, -1))
                return;
            const float in[6] = {eye.x, eye.y, eye.z, target.x, target.y, target.z};
            for (float value : in)
                lua_pushnumber(S, value);
            // Lua pads missing results with nil, so a hook that answers fewer than six values
            // fails the type test below instead of shifting the others.
            lua_call(S, 6, 6);
            float out[6];
            for (int i = 0; i < 6; ++i) {
                const int index = -6 + i;
                if (lua_type(S, index) != LUA_TNUMBER)
                    return;
                out[i] = static_cast<float>(lua_tonumber(S, index));
            }
            // Written only after all six answers passed, so a bad one never leaves a half-changed
            // camera.
            from = Vec3(out[0], out[1], out[2]);
            to = Vec3(out[3], out[4], out[5]);
        });
    }

    Matrix4 view = LookAtLH(from, to);
    SetMatrix(1, view);
    // The roll is applied after the view, in camera space: the picture turns about the line of
    // sight and the eye stays where it is.
    view = view * Matrix4::RotationZ(roll);
    SetMatrix(1, view);
}

void qimScene::MoveFreeFlyCamera()
{
    namespace input = platform::input;
    FreeFlyInput in;
    in.backspace = input::IsKeyDown(input::kVkBack);
    in.rightButton = input::IsKeyDown(input::kVkRButton);
    in.middleButton = input::IsKeyDown(input::kVkMButton);
    in.shift = input::IsKeyDown(input::kVkShift);
    in.up = input::IsKeyDown(input::kVkUp);
    in.down = input::IsKeyDown(input::kVkDown);
    in.left = input::IsKeyDown(input::kVkLeft);
    in.right = input::IsKeyDown(input::kVkRight);
    in.mouseDX = m_mouseDX;
    in.mouseDY = m_mouseDY;
    in.speed = ParseFloat(GetProperty("FlySpeed"), 0.0f);

    // The initialisers follow the order in which FreeFlyState declares its fields: pitch, then
    // yaw, then offset. Swapping the first two would compile and exchange the axes.
    FreeFlyState state{m_flyPitch, m_flyYaw, m_flyOffset};
    const Matrix4 view = StepFreeFly(state, in);
    m_flyPitch = state.pitch;
    m_flyYaw = state.yaw;
    m_flyOffset = state.offset;
    SetMatrix(1, view);
}
