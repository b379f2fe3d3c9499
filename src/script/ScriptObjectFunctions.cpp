// Script functions for object handles, lookup and flags.
#include <lauxlib.h>
#include <lua.h>

#include "scene/Scene.h"
#include "script/ScriptFunctions.h"
#include "script/ScriptInterface.h"

int LuaFindObject(lua_State* L)
{
    qimScene* scene = ScriptScene();
    const std::string name = ArgString(L, 1, "Undefined");
    PushObject(L, scene ? scene->FindObject(name) : nullptr);
    return 1;
}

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
