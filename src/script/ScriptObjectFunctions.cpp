// Script functions for object handles, lookup and flags.
#include <lauxlib.h>
#include <lua.h>

#include <cmath>

#include "core/Log.h"
#include "scene/LoadedLevel.h"
#include "scene/ModelObject.h"
#include "scene/Scene.h"
#include "script/ScriptFunctions.h"
#include "script/ScriptInterface.h"

// Pushes a value in every case: without a scene the script gets handle 0, not nil. The name is
// read even then, so a wrong type still raises its error.
int LuaFindObject(lua_State* L)
{
    qimScene* scene = ScriptScene();
    const std::string name = ArgString(L, 1, "Undefined");
    PushObject(L, scene ? scene->FindObject(name) : nullptr);
    return 1;
}

// Leaving out the flag switches rendering on. The flag is read only for a live object, so a wrong
// type there goes unreported when the handle is dead.
int LuaSetRenderable(lua_State* L)
{
    if (!ScriptScene())
        return 0;
    if (CSceneObject* object = ArgObject(L, 1))
        object->SetRenderable(ArgFlag(L, 2, true));
    return 0;
}

int LuaSetUpdatable(lua_State* L)
{
    if (!ScriptScene())
        return 0;
    if (CSceneObject* object = ArgObject(L, 1))
        object->SetUpdatable(ArgFlag(L, 2, true));
    return 0;
}

// A dead handle pushes nothing, so a script can tell it (nil) from an object that is not
// renderable (0).
int LuaGetRenderable(lua_State* L)
{
    if (!ScriptScene())
        return 0;
    CSceneObject* object = ArgObject(L, 1);
    if (!object)
        return 0;
    PushFlag(L, object->IsRenderable());
    return 1;
}

// Removal goes through the current level; without one, or with a dead handle, the call does
// nothing.
int LuaDestroy(lua_State* L)
{
    qimScene* scene = ScriptScene();
    if (!scene)
        return 0;
    CSceneObject* object = ArgObject(L, 1);
    CLoadedLevel* level = scene->GetCurrentLevel();
    if (object && level)
        scene->RemoveObject(object, level, 0);
    return 0;
}

// Runs the object's device resource creation again. Nothing else about the object is reset here.
int LuaReset(lua_State* L)
{
    qimScene* scene = ScriptScene();
    if (!scene)
        return 0;
    CSceneObject* object = ArgObject(L, 1);
    if (!object)
        return 0;
    // Device resources need a device; without one there is nothing to rebuild.
    if (gfx::Device* device = scene->GetDevice())
        object->CreateDeviceObjects(device, scene);
    else
        LogMessage(ScriptConsole(), "%s", "Reset: no device");
    return 0;
}

int LuaSetSupportPauseMode(lua_State* L)
{
    if (!ScriptScene())
        return 0;
    if (CSceneObject* object = ArgObject(L, 1))
        object->SetSupportPauseMode(ArgFlag(L, 2, true));
    return 0;
}

int LuaIsSupportPauseMode(lua_State* L)
{
    if (!ScriptScene())
        return 0;
    CSceneObject* object = ArgObject(L, 1);
    if (!object)
        return 0;
    PushFlag(L, object->IsSupportPauseMode());
    return 1;
}

// The new name is read before the object is tested, so a wrong type raises its error even for a
// dead handle. A name left out becomes the empty string.
int LuaSetName(lua_State* L)
{
    qimScene* scene = ScriptScene();
    if (!scene)
        return 0;
    CSceneObject* object = ArgObject(L, 1);
    const std::string name = ArgString(L, 2, "");
    if (!object)
        return 0;
    CLoadedLevel* level = scene->GetCurrentLevel();
    // UnregisterName is given only the object, so it has to run while the object still carries its
    // old name. RegisterName comes after the change so that it sees the new one. Without a level
    // only the object's own name changes.
    if (level)
        level->UnregisterName(object);
    object->SetName(name);
    if (level)
        level->RegisterName(object);
    return 0;
}

int LuaGetName(lua_State* L)
{
    if (!ScriptScene())
        return 0;
    CSceneObject* object = ArgObject(L, 1);
    if (!object)
        return 0;
    const std::string& name = object->GetName();
    lua_pushlstring(L, name.data(), name.size());
    return 1;
}

// Both conditions must hold: an object with rendering switched off reports 0 whatever IsVisible
// says.
int LuaGetVisible(lua_State* L)
{
    if (!ScriptScene())
        return 0;
    CSceneObject* object = ArgObject(L, 1);
    if (!object)
        return 0;
    PushFlag(L, object->IsRenderable() && object->IsVisible());
    return 1;
}

int LuaGetUpdatable(lua_State* L)
{
    if (!ScriptScene())
        return 0;
    CSceneObject* object = ArgObject(L, 1);
    if (!object)
        return 0;
    PushFlag(L, object->IsUpdatable());
    return 1;
}

// Two dead handles do not count as the same object, since null never matches. Unlike the getters,
// it answers 0 instead of nil when there is no scene.
int LuaSameObjects(lua_State* L)
{
    if (!ScriptScene()) {
        PushFlag(L, false);
        return 1;
    }
    CSceneObject* a = ArgObject(L, 1);
    CSceneObject* b = ArgObject(L, 2);
    PushFlag(L, a && a == b);
    return 1;
}

// Gives the squared distance unless argument 3 is above 0, which spares the square root when a
// script only compares distances. Positions that differ by (3, 4, 0) give 25, or 5 with argument 3
// set to 1. Both handles must name model objects; otherwise nothing is pushed.
int LuaGetDist(lua_State* L)
{
    if (!ScriptScene())
        return 0;
    CSceneObject* a = ArgObject(L, 1);
    CSceneObject* b = ArgObject(L, 2);
    const float exact = ArgFloat(L, 3, 0.0f);
    CModelObject* first = a ? a->AsModelObject() : nullptr;
    CModelObject* second = b ? b->AsModelObject() : nullptr;
    if (!first || !second)
        return 0;
    const Vec3 d = first->GetWorldMatrix().GetTranslation() - second->GetWorldMatrix().GetTranslation();
    const float squared = Dot(d, d);
    PushNumber(L, exact > 0.0f ? std::sqrt(squared) : squared);
    return 1;
}

// Indices start at 0, unlike Lua tables. With three objects 0 to 2 are valid, and 3, a negative
// index or a missing level gives handle 0.
int LuaObjectAtIdx(lua_State* L)
{
    qimScene* scene = ScriptScene();
    CLoadedLevel* level = scene ? scene->GetCurrentLevel() : nullptr;
    const int32_t index = ArgInt(L, 1, 0);
    PushObject(L, level && index >= 0 && index < level->GetObjectCount() ? level->GetObject(index) : nullptr);
    return 1;
}

int LuaClassID(lua_State* L)
{
    if (!ScriptScene())
        return 0;
    CSceneObject* object = ArgObject(L, 1);
    if (!object)
        return 0;
    lua_pushinteger(L, object->GetClassId());
    return 1;
}
