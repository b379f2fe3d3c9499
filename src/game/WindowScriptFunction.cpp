/*
 * Lets scripts open, close or query a top-level window. The callback looks the window up by name
 * in the scene on each call, so no window pointer is held from one script call to the next.
 */
#include "game/WindowScriptFunction.h"

#include <lauxlib.h>
#include <lua.h>

#include <iterator>
#include <string>

#include "game/MyrrowenWindow.h"
#include "gui/GUIElement.h"
#include "scene/Scene.h"
#include "script/ScriptInterface.h"

namespace {

int LuaWindow(lua_State* L)
{
    qimScene* scene = ScriptScene();
    const char* name = lua_tostring(L, 1);
    const char* keyword = lua_tostring(L, 2);
    // lua_tostring gives null for a missing argument, so the name is tested before the lookup.
    GUIElement* window = scene && name ? FindTopWindow(scene, name) : nullptr;
    int result = 0;
    if (window && keyword) {
        const std::string word = keyword;
        if (word == "show") {
            window->Open(scene);
            result = 1;
        } else if (word == "hide") {
            window->Close(scene);
            result = 1;
        } else if (word == "visible") {
            result = window->IsVisible() ? 1 : 0;
        }
    }
    lua_pushinteger(L, result);
    return 1;
}

const luaL_Reg kWindowFunctions[] = {
    {"Window", &LuaWindow},
};

} // namespace

int RegisterWindowLuaFunction(lua_State* L)
{
    return RegisterLuaFunctions(L, kWindowFunctions, std::size(kWindowFunctions));
}
