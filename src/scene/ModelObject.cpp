#include "scene/ModelObject.h"

#include "core/Random.h"
#include "render/PMTemplate.h"

// Stand-in until model objects draw their templates: the level loader's needs (a
// template pointer, an animation and frame, a local transform) and the per-instance
// arrays the template poses; no script events, no drawing, no picking.

CModelObject::CModelObject() : m_frameCountdown(Rand15() % 8) {}

CModelObject::~CModelObject() = default;

bool CModelObject::InitialUpdate(qimScene* /*scene*/, CLoadedLevel* /*level*/)
{
    return true;
}

bool CModelObject::Update(qimScene* /*scene*/)
{
    return true;
}

int32_t CModelObject::Render(gfx::Device* /*device*/, qimScene* /*scene*/)
{
    return 0;
}

bool CModelObject::CreateDeviceObjects(gfx::Device* /*device*/, qimScene* /*scene*/)
{
    ReleaseDeviceObjects();
    if (!m_template)
        return true;
    const int32_t vertexCount = m_template->GetVertexCount();
    const Vec3* base = m_template->GetVertices();
    m_workVertices.resize(static_cast<size_t>(vertexCount));
    for (int32_t i = 0; i < vertexCount; ++i)
        m_workVertices[static_cast<size_t>(i)] = Vec4(base[i].x, base[i].y, base[i].z, 1.0f);
    m_faceNormals.assign(static_cast<size_t>(m_template->GetTriangleCount()), Vec3());
    m_vertexNormals.assign(static_cast<size_t>(vertexCount), Vec3());
    m_lodLists.assign(static_cast<size_t>(m_template->GetBatchCount()), {});
    m_lastVertexLimit = 0;
    if (m_genNormals)
        m_template->RecomputeNormals(this);
    m_posedFrame = -1;
    return true;
}

bool CModelObject::ReleaseDeviceObjects()
{
    m_workVertices.clear();
    m_faceNormals.clear();
    m_vertexNormals.clear();
    m_lodLists.clear();
    m_posedAnimation = -1;
    m_posedFrame = -1;
    m_lastLodFactor = -1.0f;
    return true;
}

bool CModelObject::IntersectRay(PickResult& /*hit*/, const Vec3& /*start*/, const Vec3& /*end*/)
{
    return false;
}

bool CModelObject::CallScriptEvent(qimScene* /*scene*/, const char* /*eventName*/, float /*argument*/)
{
    return false;
}

Matrix4 CModelObject::GetWorldMatrix()
{
    return m_local;
}

void CModelObject::SetLocalMatrix(const Matrix4& matrix)
{
    m_local = matrix;
}

Matrix4 CModelObject::GetAttachMatrix()
{
    return GetWorldMatrix();
}

bool CModelObject::FindHelper(const char* /*name*/, Vec3& /*position*/, bool /*raw*/)
{
    return false;
}

void CModelObject::SetTemplate(CPMTemplate* pmTemplate)
{
    m_template = pmTemplate;
}

CPMTemplate* CModelObject::GetTemplate() const
{
    return m_template;
}

void CModelObject::SetGenNormals(bool on)
{
    m_genNormals = on;
    if (on && m_template)
        m_template->RecomputeNormals(this);
}

void CModelObject::SetPositionRotation(const Vec3& position, const Vec3& scale, const Quaternion& rotation)
{
    SetLocalMatrix(Matrix4::Scaling(scale) * Matrix4(rotation) * Matrix4::Translation(position));
}
