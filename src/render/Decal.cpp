#include "render/Decal.h"

#include <algorithm>

#include "level/LevelRecords.h"
#include "scene/LoadedLevel.h"
#include "scene/Scene.h"

namespace {

// Decals whose size over depth is at most this are not worth a quad.
constexpr float kMinimumSizeRatio = 0.04f;

} // namespace

CDecal::CDecal(const KRV_DECAL_T* description, const std::string& materialName)
    : m_desc(description), m_materialName(materialName)
{
}

CDecal::~CDecal() = default;

void CDecal::SetTransform(const Vec3& position, const Vec3& scale, const Quaternion& rotation)
{
    m_box = Matrix4::Scaling(scale) * Matrix4(rotation) * Matrix4::Translation(position);
    m_boxScale = m_box.GetScale();
    m_triangles.clear();
}

void CDecal::SetMatrix(const Matrix4& box)
{
    m_box = box;
    m_triangles.clear();
}

bool CDecal::ReleaseDeviceObjects()
{
    m_material = kNoMaterial;
    return true;
}

bool CDecal::CreateDeviceObjects(gfx::Device* /*device*/, qimScene* scene)
{
    ReleaseDeviceObjects();
    CLoadedLevel* level = scene ? scene->GetCurrentLevel() : nullptr;
    if (!level)
        return true;
    std::string name = m_materialName;
    if (name.empty() && m_desc && m_desc->matID != kNoMaterial)
        name = qimScene::GetLightmapMaterialName(m_desc->matID, 0xFFFF);
    if (name.empty())
        return true;
    const int32_t index = level->FindMaterialIndex(name);
    if (index >= 0 && index < kNoMaterial)
        m_material = static_cast<uint16_t>(index);
    return true;
}

int32_t CDecal::Render(gfx::Device* /*device*/, qimScene* scene)
{
    if (!scene || !m_desc)
        return 0;
    if (m_triangles.empty()) {
        if (m_sizeCull) {
            const Matrix4 toView = m_box * scene->GetMatrix(1);
            const float z = toView.m[3][2];
            if (z < 0.0f)
                return 0;
            const float size = std::max(static_cast<float>(m_desc->width) * m_boxScale.x,
                                        static_cast<float>(m_desc->height) * m_boxScale.z);
            if (z > 1.0f && size / z <= kMinimumSizeRatio)
                return 0;
        }
        scene->AddDecalQuad(*m_desc, m_box, m_material);
        return 0;
    }
    scene->ReserveRenderItems(static_cast<int32_t>(m_triangles.size()));
    for (const DecalTriangle& triangle : m_triangles) {
        VertexPNT2* out = scene->AddRenderItem(m_material, 0, 0xFFFFFFFFu);
        for (int i = 0; i < 3; ++i) {
            out[i].position = triangle.positions[i];
            out[i].normal = triangle.normals[i];
            out[i].u = triangle.uv[i][0];
            out[i].v = triangle.uv[i][1];
            out[i].u2 = 0.0f;
            out[i].v2 = 0.0f;
        }
        scene->InsertQueuedTriangle();
    }
    return 0;
}
