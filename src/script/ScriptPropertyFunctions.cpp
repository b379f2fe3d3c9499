// Script functions for the values scripts keep on objects.
#include <lauxlib.h>
#include <lua.h>

#include "core/AsciiCase.h"
#include "scene/LoadedLevel.h"
#include "scene/Scene.h"
#include "script/ScriptFunctions.h"
#include "script/ScriptInterface.h"

int LuaSetNumber(lua_State* L)
{
    qimScene* scene = ScriptScene();
    if (!scene)
        return 0;
    CSceneObject* object = ArgObject(L, 1);
    const std::string key = ArgString(L, 2, "arg");
    const float value = ArgFloat(L, 3, 0.0f);
    if (!object)
        return 0;
    if (key == "health")
        object->SetHealth(value);
    else
        object->SetNumberFloat(key, value);
    return 0;
}

int LuaGetNumber(lua_State* L)
{
    qimScene* scene = ScriptScene();
    if (!scene)
        return 0;
    CSceneObject* object = ArgObject(L, 1);
    const std::string key = ArgString(L, 2, "arg");
    if (!object)
        return 0;
    PushNumber(L, key == "health" ? object->GetHealth() : object->GetNumberFloat(key));
    return 1;
}

int LuaSetString(lua_State* L)
{
    qimScene* scene = ScriptScene();
    if (!scene)
        return 0;
    CSceneObject* object = ArgObject(L, 1);
    const std::string key = ArgString(L, 2, "arg");
    const std::string value = ArgString(L, 3, "value");
    if (!object)
        return 0;
    if (EqualNoCase(key, "name")) {
        // The level's name index follows the new name.
        CLoadedLevel* level = scene->GetCurrentLevel();
        if (level)
            level->UnregisterName(object);
        object->SetName(value);
        if (level)
            level->RegisterName(object);
    } else {
        object->SetProperty(key, value);
    }
    return 0;
}

int LuaGetString(lua_State* L)
{
    qimScene* scene = ScriptScene();
    if (!scene)
        return 0;
    CSceneObject* object = ArgObject(L, 1);
    const std::string key = ArgString(L, 2, "arg");
    if (!object)
        return 0;
    if (key == "name") {
        lua_pushstring(L, object->GetName().c_str());
        return 1;
    }
    if (!object->HasProperty(key))
        object->SetProperty(key, std::string());
    const std::string value = object->GetProperty(key);
    lua_pushlstring(L, value.data(), value.size());
    return 1;
}
