#include "render/PMTemplate.h"

#include "scene/ModelObject.h"
#include "scene/Scene.h"

int32_t CPMTemplate::RenderInstanceStatic(gfx::Device* /*device*/, qimScene* /*scene*/, CModelObject* /*object*/)
{
    return 0;
}

int32_t CPMTemplate::DrawInstanceGeometryStatic(gfx::Device* /*device*/, qimScene* /*scene*/,
                                                CModelObject* /*object*/, bool /*env*/)
{
    return 0;
}
