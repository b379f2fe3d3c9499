#include <lauxlib.h>
#include <lua.h>

#include <iterator>

#include "script/LuaCall.h"
#include "script/ScriptFunctions.h"
#include "script/ScriptInterface.h"

namespace {

// The engine's script functions, registered as globals in this order. Two names may
// share one function.
const luaL_Reg kEngineFunctions[] = {
    {"print", &GuardedLuaFunction<&LuaPrint>},
    {"console", &GuardedLuaFunction<&LuaConsole>},
    {"GetComboStatus", &GuardedLuaFunction<&LuaGetComboStatus>},
    {"ComboDown", &GuardedLuaFunction<&LuaGetComboStatus>},
    {"Material", &GuardedLuaFunction<&LuaMaterial>},
    {"Weather", &GuardedLuaFunction<&LuaWeather>},
    {"SkyDome", &GuardedLuaFunction<&LuaSkyDome>},
    {"GetTime", &GuardedLuaFunction<&LuaGetTime>},
    {"GetDT", &GuardedLuaFunction<&LuaGetDT>},
    {"FindObject", &GuardedLuaFunction<&LuaFindObject>},
    {"SetRenderable", &GuardedLuaFunction<&LuaSetRenderable>},
    {"SetUpdatable", &GuardedLuaFunction<&LuaSetUpdatable>},
    {"GetRenderable", &GuardedLuaFunction<&LuaGetRenderable>},
    {"SetEulerRotation", &GuardedLuaFunction<&LuaSetEulerRotation>},
    {"SetPosition", &GuardedLuaFunction<&LuaSetPosition>},
    {"GetPosition", &GuardedLuaFunction<&LuaGetPosition>},
    {"SetNumber", &GuardedLuaFunction<&LuaSetNumber>},
    {"GetNumber", &GuardedLuaFunction<&LuaGetNumber>},
    {"SetString", &GuardedLuaFunction<&LuaSetString>},
    {"GetString", &GuardedLuaFunction<&LuaGetString>},
    {"InsertObject", &GuardedLuaFunction<&LuaInsertObject>},
    {"SpawnPapers", &GuardedLuaFunction<&LuaSpawnPapers>},
    {"InsertFlock", &GuardedLuaFunction<&LuaInsertFlock>},
    {"InsertMovableTris", &GuardedLuaFunction<&LuaInsertMovableTris>},
};

// Calls the function in upvalue 1 behind the exception guard.
int GuardedUpvalue(lua_State* L)
{
    lua_CFunction function = lua_tocfunction(L, lua_upvalueindex(1));
    std::string message;
    try {
        return function ? function(L) : 0;
    } catch (const std::exception& e) {
        message = e.what();
    }
    return luaL_error(L, "%s", message.c_str());
}

} // namespace

int RegisterEngineLuaApi(lua_State* L)
{
    if (!L)
        return 0;
    const int status = ProtectedCall(L, [](lua_State* S) {
        for (const luaL_Reg& entry : kEngineFunctions) {
            lua_pushcfunction(S, entry.func);
            lua_setglobal(S, entry.name);
        }
    });
    return status == LUA_OK ? static_cast<int>(std::size(kEngineFunctions)) : 0;
}

int RegisterLuaFunctions(lua_State* L, const luaL_Reg* functions, std::size_t count)
{
    if (!L || !functions)
        return 0;
    const int status = ProtectedCall(L, [functions, count](lua_State* S) {
        for (std::size_t i = 0; i < count; ++i) {
            if (!functions[i].name || !functions[i].func)
                continue;
            lua_pushcfunction(S, functions[i].func);
            lua_pushcclosure(S, &GuardedUpvalue, 1);
            lua_setglobal(S, functions[i].name);
        }
    });
    return status == LUA_OK ? static_cast<int>(count) : 0;
}

std::vector<std::string> EngineLuaFunctionNames()
{
    std::vector<std::string> names;
    for (const luaL_Reg& entry : kEngineFunctions)
        names.emplace_back(entry.name);
    return names;
}
