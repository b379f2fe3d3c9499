/*
 * Shows a scene model inside a GUI rectangle by temporarily pointing the scene's camera at it.
 * Update advances the orbit angle, and Draw turns angle and distance into an eye position, renders
 * the model in its own viewport and then puts back the viewport, view matrix and GUI states that
 * the following windows rely on.
 */
#include "gui/GUIModelView.h"

#include <cmath>

#include "gui/GUIDraw.h"
#include "platform/gfx/Device.h"
#include "render/DeviceMatrix.h"
#include "render/PMTemplate.h"
#include "scene/ModelObject.h"
#include "scene/Scene.h"

namespace {

// The model behind a scene object, when it has a template to draw.
CModelObject* DrawableModel(CSceneObject* object)
{
    CModelObject* model = object ? object->AsModelObject() : nullptr;
    return model && model->GetTemplate() ? model : nullptr;
}

} // namespace

GUIModelView::GUIModelView(int32_t x, int32_t y, int32_t w, int32_t h, CSceneObject* object, float distance)
    : m_distance(distance), m_object(object), m_baseDistance(distance)
{
    m_x = x;
    m_y = y;
    m_w = w;
    m_h = h;
}

// A box of 30 x 40 x 0 has a diagonal of 50 and gives a distance of 60. Without a template the
// object is still stored, but the old distances remain.
void GUIModelView::SetObject(CSceneObject* object)
{
    m_object = object;
    if (CModelObject* model = DrawableModel(object)) {
        const Vec3& a = model->GetTemplate()->GetBoxMin();
        const Vec3& b = model->GetTemplate()->GetBoxMax();
        m_distance = Vec3(b.x - a.x, b.y - a.y, b.z - a.z).Length() + 10.0f;
        m_baseDistance = m_distance;
    }
}

void GUIModelView::Update(qimScene* scene)
{
    // The angle is in radians and grows by one for each unit of frame time. It stands still while
    // the view is hidden.
    if (m_visible && m_object && m_rotating && scene)
        m_viewAngle += scene->GetFrameTime();
    GUIElement::Update(scene);
}

int32_t GUIModelView::Draw(gfx::Device* device, qimScene* scene, const GUIRect*)
{
    CModelObject* model = DrawableModel(m_object);
    if (!m_visible || !model || !device || !scene)
        return 0;
    const Matrix4 world = model->GetWorldMatrix();
    const Vec3 target(world.m[3][0], world.m[3][1], world.m[3][2]);
    // At angle 0 and distance 60 the eye is 60 along +z from the model's origin and 15 above it.
    const Vec3 eye(target.x + std::sin(m_viewAngle) * m_distance, target.y + 0.25f * m_distance,
                   target.z + std::cos(m_viewAngle) * m_distance);

    gfx::Viewport saved;
    device->GetViewport(saved);
    gfx::Viewport view = saved;
    // Viewport fields are unsigned, so negative values become 0 instead of wrapping to huge
    // numbers.
    view.x = static_cast<uint32_t>(m_x > 0 ? m_x : 0);
    view.y = static_cast<uint32_t>(m_y > 0 ? m_y : 0);
    view.width = static_cast<uint32_t>(m_w > 0 ? m_w : 0);
    view.height = static_cast<uint32_t>(m_h > 0 ? m_h : 0);
    device->SetViewport(view);
    const Matrix4 savedView = scene->GetMatrix(1);
    scene->SetMatrix(1, FromDeviceMatrix(platform::gfx::MatrixLookAtLH(
        {eye.x, eye.y, eye.z}, {target.x, target.y, target.z}, {0.0f, 1.0f, 0.0f})));
    scene->SetTransforms(device);

    // Only depth is cleared, so earlier drawing cannot hide the model while the picture behind it
    // remains.
    device->Clear(0, nullptr, gfx::kClearDepth, 0, 1.0f, 0);
    device->SetRenderState(gfx::RenderState::DepthEnable, true);
    device->SetRenderState(gfx::RenderState::DepthWriteEnable, true);
    model->Render(device, scene);
    device->SetRenderState(gfx::RenderState::DepthEnable, false);
    device->SetRenderState(gfx::RenderState::DepthWriteEnable, false);

    // The transforms must be sent again after the view matrix is restored, or the device would
    // keep the orbit camera.
    device->SetViewport(saved);
    scene->SetMatrix(1, savedView);
    scene->SetTransforms(device);
    SetGuiRenderStates(device);
    return 1;
}

void GUIModelView::OnClick(int32_t x, int32_t y)
{
    if (m_visible && GetRect().Contains(x, y))
        SendEvent(this, 1, m_command);
}
