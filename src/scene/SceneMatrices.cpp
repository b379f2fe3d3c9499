// The scene's world, view, inverse-view and projection matrices and the frustum they give.
#include "core/Errors.h"
#include "render/DeviceMatrix.h"
#include "scene/Scene.h"

namespace {
const char* const kSourceFile = "Src\\qimScene";
}

// Returns a copy. The numbers are the same as in SetMatrix, and an unknown one throws.
Matrix4 qimScene::GetMatrix(int32_t kind) const
{
    switch (kind) {
    case 0:
        return m_world;
    case 1:
        return m_view;
    case 2:
        return m_inverseView;
    case 3:
        return m_projection;
    default:
        throw qimLib::ErrorInvalidParam("Invalid matrix type", kSourceFile, __LINE__);
    }
}

void qimScene::SetMatrix(int32_t kind, const Matrix4& matrix)
{
    switch (kind) {
    case 0:
        m_world = matrix;
        break;
    case 1: {
        m_view = matrix;
        // A singular view keeps the inverse it had.
        Matrix4 inverse = matrix;
        if (inverse.Invert())
            m_inverseView = inverse;
        // A locked frustum also keeps the old m_eye, while the view and its inverse go on
        // changing.
        if (!m_frustumLocked)
            UpdateViewProjection();
        break;
    }
    case 2:
        // Neither the frustum nor m_eye follows here; m_eye picks up the new inverse at the next
        // UpdateViewProjection.
        m_inverseView = matrix;
        break;
    case 3:
        m_projection = matrix;
        if (!m_frustumLocked)
            UpdateViewProjection();
        break;
    default:
        throw qimLib::ErrorInvalidParam("Invalid matrix type", kSourceFile, __LINE__);
    }
}

// Points are row vectors, so the view stands to the left of the projection. The eye is the
// translation of the inverse view, which is why SetMatrix stores the inverse before calling this.
void qimScene::UpdateViewProjection()
{
    m_frustum.SetFromMatrix(m_view * m_projection);
    m_eye = m_inverseView.GetTranslation();
}

void qimScene::SetTransforms(gfx::Device* device)
{
    if (!device)
        throw qimLib::ErrorDXFail(gfx::kErrInvalidDevice, kSourceFile, __LINE__);
    const std::pair<gfx::TransformKind, const Matrix4*> transforms[] = {
        {gfx::TransformKind::World, &m_world},
        {gfx::TransformKind::View, &m_view},
        {gfx::TransformKind::Projection, &m_projection},
    };
    for (const auto& [kind, matrix] : transforms) {
        const gfx::Result result = device->SetTransform(kind, ToDeviceMatrix(*matrix));
        // The first failure throws, leaving the transforms before it already set on the device.
        if (gfx::Failed(result))
            throw qimLib::ErrorDXFail(result, kSourceFile, __LINE__);
    }
}
