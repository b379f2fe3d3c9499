/*
 * Draws a model through its base class, switching the device to wireframe around the call when
 * asked, and returns an item to its neutral state.
 */
#include "editor/EditorPaletteItem.h"

#include "platform/gfx/Device.h"

int32_t CEditorPaletteItem::Render(gfx::Device* device, qimScene* scene)
{
    if (!m_wireframe || !device)
        return CModelObject::Render(device, scene);
    // The fill mode is put back after drawing so that later objects are not drawn as wireframe.
    uint32_t previous = static_cast<uint32_t>(gfx::FillMode::Solid);
    device->GetRenderState(gfx::RenderState::FillMode, previous);
    device->SetRenderState(gfx::RenderState::FillMode, static_cast<uint32_t>(gfx::FillMode::Wireframe));
    const int32_t drawn = CModelObject::Render(device, scene);
    device->SetRenderState(gfx::RenderState::FillMode, previous);
    return drawn;
}

void CEditorPaletteItem::Reset()
{
    m_wireframe = 0;
    SetAnimationID(0);
    SetFrame(0.0f);
    SetRenderable(false);
    SetUpdatable(false);
    EnableClipDistance(false);
    SetPositionRotation(Vec3(0.0f, 0.0f, 0.0f), Vec3(1.0f, 1.0f, 1.0f), Quaternion());
}
