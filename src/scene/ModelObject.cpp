#include "scene/ModelObject.h"

// Stand-in until model objects draw their templates: the least the level loader needs
// (a template pointer, an animation and frame, a local transform); no script events, no
// drawing, no picking.

CModelObject::CModelObject() = default;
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
    return true;
}

bool CModelObject::ReleaseDeviceObjects()
{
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

void CModelObject::SetPositionRotation(const Vec3& position, const Vec3& scale, const Quaternion& rotation)
{
    SetLocalMatrix(Matrix4::Scaling(scale) * Matrix4(rotation) * Matrix4::Translation(position));
}
