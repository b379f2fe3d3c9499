// Script functions for time, pausing, input and the screen.
#include <lauxlib.h>
#include <lua.h>

#include "scene/Scene.h"
#include "script/ComboTracker.h"
#include "script/ScriptFunctions.h"
#include "script/ScriptInterface.h"

int LuaGetComboStatus(lua_State* L)
{
    qimScene* scene = ScriptScene();
    if (!scene)
        return 0;
    const std::string id = ArgString(L, 1, "~");
    const uint32_t code = id.empty() ? 0u : static_cast<unsigned char>(id[0]);
    CComboTracker* tracker = scene->GetKeyTracker();
    PushFlag(L, code != 0 && tracker && tracker->GetStatus(code + CComboTracker::kQueryHeld));
    return 1;
}

int LuaGetTime(lua_State* L)
{
    qimScene* scene = ScriptScene();
    if (!scene)
        return 0;
    lua_pushnumber(L, scene->GetLevelTime());
    return 1;
}

int LuaGetDT(lua_State* L)
{
    qimScene* scene = ScriptScene();
    if (!scene)
        return 0;
    lua_pushnumber(L, scene->GetFrameTime());
    return 1;
}
