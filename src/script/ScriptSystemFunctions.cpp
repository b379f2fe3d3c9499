// Script functions for logging, the console, settings and the system.
#include <lauxlib.h>
#include <lua.h>

#include "core/Log.h"
#include "scene/Scene.h"
#include "script/Console.h"
#include "script/ScriptFunctions.h"
#include "script/ScriptInterface.h"

namespace {

constexpr std::size_t kMaxText = 4095;

// tostring of every argument, joined without separators and cut to kMaxText characters.
// Numbers show without a fraction when they are whole.
std::string JoinArguments(lua_State* L)
{
    const int count = lua_gettop(L);
    std::string text;
    lua_getglobal(L, "tostring");
    const int tostring = lua_gettop(L);
    for (int i = 1; i <= count; ++i) {
        std::string piece;
        if (lua_type(L, i) == LUA_TNUMBER) {
            piece = ScriptValueText(L, i);
        } else {
            lua_pushvalue(L, tostring);
            lua_pushvalue(L, i);
            lua_call(L, 1, 1);
            std::size_t length = 0;
            const char* s = lua_tolstring(L, -1, &length);
            if (s)
                piece.assign(s, length);
            lua_pop(L, 1);
        }
        if (text.size() < kMaxText)
            text.append(piece, 0, kMaxText - text.size());
    }
    lua_settop(L, count);
    return text;
}

} // namespace

int LuaPrint(lua_State* L)
{
    qimScene* scene = ScriptScene();
    if (!scene)
        return 0;
    const std::string text = JoinArguments(L);
    LogText(scene->GetConsole(), text.c_str());
    return 0;
}

int LuaConsole(lua_State* L)
{
    qimScene* scene = ScriptScene();
    if (!scene)
        return 0;
    const std::string text = JoinArguments(L);
    if (Console* console = scene->GetConsole())
        console->ConsoleExecute(text, true, scene);
    return 0;
}
