#pragma once
#include <lauxlib.h>
#include <lua.h>

#include <exception>
#include <string>
#include <type_traits>

// Helpers for calling into the Lua state from C++: every call is protected, and a C++
// exception never crosses a Lua frame (Lua would catch it but lose its message).

// The text of the error value on top of the stack.
std::string LuaErrorText(lua_State* L, int index = -1);

namespace lua_call_detail {

template <class Fn>
int Trampoline(lua_State* L)
{
    Fn* fn = static_cast<Fn*>(lua_touserdata(L, 1));
    lua_remove(L, 1);
    std::string message;
    try {
        (*fn)(L);
        return 0;
    } catch (const std::exception& e) {
        message = e.what();
    }
    return luaL_error(L, "%s", message.c_str());
}

} // namespace lua_call_detail

// Runs fn(L) inside lua_pcall, so a Lua error raised in it (by a metamethod, an argument
// check, memory) ends only this call. Returns Lua's status; on failure the error's text
// goes to *error when given. The stack is left as it was.
template <class F>
int ProtectedCall(lua_State* L, F&& fn, std::string* error = nullptr)
{
    using Fn = std::remove_reference_t<F>;
    if (!L)
        return LUA_ERRRUN;
    const int top = lua_gettop(L);
    if (!lua_checkstack(L, 2)) {
        if (error)
            *error = "stack overflow";
        return LUA_ERRMEM;
    }
    lua_pushcfunction(L, &lua_call_detail::Trampoline<Fn>);
    lua_pushlightuserdata(L, const_cast<void*>(static_cast<const void*>(&fn)));
    const int status = lua_pcall(L, 1, 0, 0);
    if (status != LUA_OK && error)
        *error = LuaErrorText(L, -1);
    lua_settop(L, top);
    return status;
}

// Wraps a script function so that a C++ exception inside it becomes a Lua error.
template <lua_CFunction F>
int GuardedLuaFunction(lua_State* L)
{
    std::string message;
    try {
        return F(L);
    } catch (const std::exception& e) {
        message = e.what();
    }
    return luaL_error(L, "%s", message.c_str());
}
