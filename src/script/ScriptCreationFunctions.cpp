// Script functions for object creation and scene setup.
#include <lauxlib.h>
#include <lua.h>

#include "core/Log.h"
#include "render/PMTemplate.h"
#include "scene/LoadedLevel.h"
#include "scene/ModelObject.h"
#include "scene/Scene.h"
#include "script/ScriptFunctions.h"
#include "script/ScriptInterface.h"

int LuaInsertObject(lua_State* L)
{
    qimScene* scene = ScriptScene();
    if (!scene)
        return 0;
    const std::string name = luaL_checkstring(L, 1);
    const Vec3 position = ArgVec3(L, 2);
    const Vec3 angles = ArgVec3(L, 5);
    const Vec3 scale = ArgVec3(L, 8, Vec3(1.0f, 1.0f, 1.0f));
    CLoadedLevel* level = scene->GetCurrentLevel();
    if (!level) {
        LogMessage(ScriptConsole(), "%s", "Can't insert object in NULL level");
        PushNumber(L, 0);
        return 1;
    }
    CPMTemplate* pmTemplate = scene->LoadTemplate(name, level, 0, true, true);
    if (!pmTemplate)
        return 0;
    CSceneObject* created = scene->CreateObjectByClass(name.c_str());
    CModelObject* object = created ? created->AsModelObject() : nullptr;
    if (created && !object) {
        // A class of that name that is no model object cannot take the template.
        delete created;
        return 0;
    }
    if (!object)
        object = new CModelObject();
    object->SetTemplate(pmTemplate);
    object->SetAnimationID(0);
    object->SetFrame(0.0f);
    Matrix3 rotation(1.0f);
    rotation.RotateX(angles.x);
    rotation.RotateY(angles.y);
    rotation.RotateZ(angles.z);
    object->SetPositionRotation(position, scale, Quaternion(rotation));
    object->InitialUpdate(scene, level);
    scene->InsertObject(object, level, true);
    level->FlushPendingObjects(scene);
    PushObject(L, object);
    return 1;
}
