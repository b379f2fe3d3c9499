#pragma once
// Handle arguments of a particular kind: null when the handle names no live object or
// the object is not of that kind.
#include "env/ParticleSource.h"
#include "scene/ModelObject.h"
#include "script/ScriptInterface.h"

class CPMTemplate;

inline CModelObject* ArgModelObject(lua_State* L, int index)
{
    CSceneObject* object = ArgObject(L, index);
    return object ? object->AsModelObject() : nullptr;
}

// A model object that has a template.
inline CModelObject* ArgTemplateObject(lua_State* L, int index)
{
    CModelObject* model = ArgModelObject(L, index);
    return model && model->GetTemplate() ? model : nullptr;
}

inline CParticleSource* ArgParticleSource(lua_State* L, int index)
{
    CSceneObject* object = ArgObject(L, index);
    return object ? object->AsParticleSource() : nullptr;
}
