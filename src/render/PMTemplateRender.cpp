#include "render/PMTemplate.h"

#include "scene/ModelObject.h"
#include "scene/Scene.h"

int32_t CPMTemplate::RenderInstance(gfx::Device* device, qimScene* scene, CModelObject* object)
{
    if (m_useStaticBuffers)
        return RenderInstanceStatic(device, scene, object);
    return 0;
}

bool CPMTemplate::UpdateVertices(qimScene* /*scene*/, CModelObject* /*object*/)
{
    return false;
}

int32_t CPMTemplate::DrawInstanceGeometry(gfx::Device* device, qimScene* scene, CModelObject* object, bool env)
{
    if (m_useStaticBuffers)
        return DrawInstanceGeometryStatic(device, scene, object, env);
    return 0;
}
