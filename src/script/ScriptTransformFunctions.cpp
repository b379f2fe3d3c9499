// Script functions for transforms: position and rotation of model objects and particle
// sources. Reading takes the world matrix, writing stores the local matrix.
#include <lauxlib.h>
#include <lua.h>

#include "env/ParticleSource.h"
#include "scene/ModelObject.h"
#include "scene/Scene.h"
#include "script/ScriptFunctions.h"
#include "script/ScriptInterface.h"

namespace {

bool GetObjectTransform(CSceneObject* object, Matrix4& matrix)
{
    if (!object)
        return false;
    if (CModelObject* model = object->AsModelObject()) {
        matrix = model->GetWorldMatrix();
        return true;
    }
    if (CParticleSource* source = object->AsParticleSource()) {
        matrix = source->GetTransform();
        return true;
    }
    return false;
}

bool SetObjectTransform(CSceneObject* object, const Matrix4& matrix)
{
    if (!object)
        return false;
    if (CModelObject* model = object->AsModelObject()) {
        model->SetLocalMatrix(matrix);
        return true;
    }
    if (CParticleSource* source = object->AsParticleSource()) {
        source->SetTransform(matrix);
        return true;
    }
    return false;
}

} // namespace

int LuaSetEulerRotation(lua_State* L)
{
    if (!ScriptScene())
        return 0;
    CSceneObject* object = ArgObject(L, 1);
    const Vec3 angles = ArgVec3(L, 2);
    const bool pre = ArgFloat(L, 5, 0.0f) > 0.0f;
    const bool post = ArgFloat(L, 6, 0.0f) > 0.0f;
    Matrix4 transform;
    if (!GetObjectTransform(object, transform))
        return 0;
    Matrix4 rotation = Matrix4::Identity();
    if (pre || post) {
        rotation.RotateY(angles.y);
        rotation.RotateX(angles.x);
        rotation.RotateZ(angles.z);
        if (pre)
            rotation = rotation * transform;
        if (post)
            rotation = transform * rotation;
    } else {
        // Scale and position kept, any former rotation replaced.
        const Vec3 scale = transform.GetScale();
        rotation.ScaleRow0(scale.x);
        rotation.ScaleRow1(scale.y);
        rotation.ScaleRow2(scale.z);
        rotation.RotateY(angles.y);
        rotation.RotateZ(angles.z);
        rotation.RotateX(angles.x);
        rotation.SetTranslation(transform.GetTranslation());
    }
    SetObjectTransform(object, rotation);
    return 0;
}

int LuaSetPosition(lua_State* L)
{
    if (!ScriptScene())
        return 0;
    CSceneObject* object = ArgObject(L, 1);
    const Vec3 position = ArgVec3(L, 2);
    Matrix4 transform;
    if (!GetObjectTransform(object, transform))
        return 0;
    transform.SetTranslation(position);
    SetObjectTransform(object, transform);
    return 0;
}

int LuaGetPosition(lua_State* L)
{
    if (!ScriptScene())
        return 0;
    Matrix4 transform;
    if (!GetObjectTransform(ArgObject(L, 1), transform))
        return 0;
    PushVec3(L, transform.GetTranslation());
    return 3;
}
