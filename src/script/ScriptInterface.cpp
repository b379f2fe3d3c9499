/*
 * Converts values between the Lua stack and C++ and lets the engine call functions defined in
 * scripts. The argument readers take a stack index and raise a Lua error on a wrong type, so they
 * have to run inside a protected call; their counterparts push results on top of the stack. Scene
 * objects cross the border as numeric handles that are looked up again on each read. Hook calls go
 * the other way: the arguments are pushed with the same helpers inside ProtectedCall, and the
 * results are copied into C++ values there. A failed hook ends as text on the console that
 * ScriptConsole picks.
 */
#include "script/ScriptInterface.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include "core/Log.h"
#include "scene/ObjectRegistry.h"
#include "scene/Scene.h"
#include "script/Console.h"
#include "script/LuaCall.h"
#include "script/ScriptHost.h"

// Lua allows any value as an error, and lua_tostring gives null for most types. Those are
// described by type instead, such as "(error object is a table value)". A number is turned into a
// string in its stack slot.
std::string LuaErrorText(lua_State* L, int index)
{
    if (lua_type(L, index) == LUA_TSTRING || lua_type(L, index) == LUA_TNUMBER)
        return lua_tostring(L, index);
    return std::string("(error object is a ") + luaL_typename(L, index) + " value)";
}

qimScene* ScriptScene()
{
    return GetScene();
}

CConsoleLines* ScriptConsole()
{
    if (qimScene* scene = GetScene())
        if (Console* console = scene->GetConsole())
            return console;
    return GetLogConsole();
}

// ---------------------------------------------------------------------------------
// Arguments.

namespace {

// A number truncated towards zero and clamped to the range of T.
template <class T>
T Truncate(lua_Number value)
{
    // NaN fails both range tests below, and casting it to an integer is undefined, so it is caught
    // first.
    if (std::isnan(value))
        return 0;
    const lua_Number t = std::trunc(value);
    // The limits are tested before the cast, which is undefined outside T's range. For int32_t,
    // 3e9 gives 2147483647 and -2.9 gives -2.
    if (t <= static_cast<lua_Number>(std::numeric_limits<T>::min()))
        return std::numeric_limits<T>::min();
    if (t >= static_cast<lua_Number>(std::numeric_limits<T>::max()))
        return std::numeric_limits<T>::max();
    return static_cast<T>(t);
}

// Optional arguments: only one left out takes the default; an explicit nil is checked
// like any other value and raises the error.
lua_Number OptNumber(lua_State* L, int index, lua_Number defaultValue)
{
    // luaL_checknumber also accepts strings that read as numbers, so "12" passes as 12.
    return lua_isnone(L, index) ? defaultValue : luaL_checknumber(L, index);
}

} // namespace

CSceneObject* ArgObject(lua_State* L, int index)
{
    const lua_Number value = OptNumber(L, index, 0);
    // Written as a negated comparison so that NaN is refused too. The upper bound is 2^32, which
    // keeps the cast within 32 bits; 0.9 gives null and 1.9 gives handle 1.
    if (!(value >= 1.0) || value >= 4294967296.0)
        return nullptr;
    return ObjectFromHandle(static_cast<uint32_t>(std::trunc(value)));
}

void PushObject(lua_State* L, CSceneObject* object)
{
    lua_pushinteger(L, static_cast<lua_Integer>(ObjectToHandle(object)));
}

int32_t ArgInt(lua_State* L, int index, int32_t defaultValue)
{
    if (lua_isnone(L, index))
        return defaultValue;
    return Truncate<int32_t>(OptNumber(L, index, 0));
}

// Flags are numbers to scripts: 0.5 truncates to 0 and is false, -1 is true, and a Lua boolean
// raises the type error.
bool ArgFlag(lua_State* L, int index, bool defaultValue)
{
    return ArgInt(L, index, defaultValue ? 1 : 0) != 0;
}

float ArgFloat(lua_State* L, int index, float defaultValue)
{
    return static_cast<float>(OptNumber(L, index, defaultValue));
}

// Takes up three argument places, so whatever follows the vector is at index + 3.
Vec3 ArgVec3(lua_State* L, int index, const Vec3& defaultValue)
{
    return Vec3(ArgFloat(L, index, defaultValue.x), ArgFloat(L, index + 1, defaultValue.y),
                ArgFloat(L, index + 2, defaultValue.z));
}

void PushVec3(lua_State* L, const Vec3& v)
{
    lua_pushnumber(L, v.x);
    lua_pushnumber(L, v.y);
    lua_pushnumber(L, v.z);
}

// The bound lies just below 2^63, so the cast cannot overflow. Infinity equals its own truncation
// but fails the bound, and NaN fails the first test; both go in as floats.
void PushNumber(lua_State* L, double value)
{
    if (std::trunc(value) == value && std::fabs(value) < 9.2e18)
        lua_pushinteger(L, static_cast<lua_Integer>(value));
    else
        lua_pushnumber(L, value);
}

// Lua counts the number 0 as true, so scripts have to compare the result with 0 instead of testing
// it directly.
void PushFlag(lua_State* L, bool value)
{
    lua_pushinteger(L, value ? 1 : 0);
}

// Numbers are accepted as well, since Lua converts them to strings. Copying by length keeps
// embedded zero bytes, and the copy stays valid after the value leaves the stack.
std::string ArgString(lua_State* L, int index, const char* defaultValue)
{
    if (lua_isnone(L, index))
        return defaultValue ? defaultValue : "";
    std::size_t length = 0;
    const char* text = luaL_checklstring(L, index, &length);
    return std::string(text, length);
}

// Lowers only A to Z, whatever the locale; other bytes pass unchanged.
std::string ArgKeyword(lua_State* L, int index)
{
    std::size_t length = 0;
    const char* text = luaL_checklstring(L, index, &length);
    std::string keyword(text, length);
    for (char& c : keyword)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return keyword;
}

uint32_t ArgColourComponent(lua_State* L, int index, uint32_t defaultValue)
{
    const int32_t value = ArgInt(L, index, static_cast<int32_t>(defaultValue));
    return static_cast<uint32_t>(value < 0 ? 0 : (value > 255 ? 255 : value));
}

// A float 3.0 becomes "3", where Lua's own tostring gives "3.0". Other types go through
// luaL_tolstring, which honours a __tostring metamethod and pushes its result, so the text is
// copied before that is popped.
std::string ScriptValueText(lua_State* L, int index)
{
    if (lua_type(L, index) == LUA_TNUMBER) {
        char text[64];
        const double value = static_cast<double>(lua_tonumber(L, index));
        if (lua_isinteger(L, index))
            std::snprintf(text, sizeof text, "%lld", static_cast<long long>(lua_tointeger(L, index)));
        else if (std::trunc(value) == value && std::fabs(value) < 9.2e18)
            std::snprintf(text, sizeof text, "%lld", static_cast<long long>(value));
        else
            std::snprintf(text, sizeof text, "%.14g", value);
        return text;
    }
    std::size_t length = 0;
    const char* text = luaL_tolstring(L, index, &length);
    std::string result(text ? text : "", text ? length : 0);
    lua_pop(L, 1);
    return result;
}

// ---------------------------------------------------------------------------------
// Hooks.

bool CallScriptHook(lua_State* L, const char* name, std::initializer_list<HookArg> args, int resultCount,
                    std::vector<HookResult>* results)
{
    if (!L || !name)
        return false;
    // Tells a missing hook from a failed one: both answer false, but a missing hook ends with
    // LUA_OK and logs nothing.
    bool defined = false;
    // Gathered apart from the caller's vector, which stays untouched unless the whole call
    // succeeds.
    std::vector<HookResult> read;
    std::string error;
    const int status = ProtectedCall(
        L,
        [&](lua_State* S) {
            // Room for the function, its arguments and its results. Asked for inside the protected
            // call, because luaL_checkstack raises an error when the stack cannot grow.
            luaL_checkstack(S, static_cast<int>(args.size()) + resultCount + 2, "hook arguments");
            if (lua_getglobal(S, name) != LUA_TFUNCTION)
                return;
            defined = true;
            for (const HookArg& arg : args) {
                switch (arg.kind) {
                case HookArg::Kind::Number:
                    PushNumber(S, arg.number);
                    break;
                case HookArg::Kind::String:
                    lua_pushlstring(S, arg.text.data(), arg.text.size());
                    break;
                case HookArg::Kind::Object:
                    PushObject(S, arg.object);
                    break;
                }
            }
            lua_call(S, static_cast<int>(args.size()), resultCount);
            // lua_call pads or cuts the results to resultCount, so these indices always exist. For
            // two results it reads -2, the first returned, then -1; one the script left out is nil
            // and reads as 0 with empty text.
            for (int i = -resultCount; i < 0; ++i) {
                HookResult result;
                result.number = lua_tonumber(S, i);
                if (lua_type(S, i) == LUA_TSTRING || lua_type(S, i) == LUA_TNUMBER)
                    result.text = lua_tostring(S, i);
                read.push_back(std::move(result));
            }
        },
        &error);
    if (status != LUA_OK) {
        LogText(ScriptConsole(), error.c_str());
        return false;
    }
    if (!defined)
        return false;
    if (results)
        *results = std::move(read);
    return true;
}

bool CallScriptHook(qimScene* scene, const char* name, std::initializer_list<HookArg> args, int resultCount,
                    std::vector<HookResult>* results)
{
    if (!scene)
        return false;
    CScriptHost* host = scene->GetScriptHost();
    return host && CallScriptHook(host->GetState(), name, args, resultCount, results);
}

// ---------------------------------------------------------------------------------
// Maths.

float HeadingAngle(const Vec3& v)
{
    constexpr float kPi = 3.1415927f;
    constexpr float kTwoPi = 6.2831855f;
    const float x = v.x;
    const float z = v.z;
    if (x == 0.0f && z == 0.0f)
        return kTwoPi;
    // Dividing the smaller component by the larger keeps the ratio within -1 and 1 and never
    // divides by zero. atan covers only half a turn, so the sign of the larger component picks the
    // half. For x = 1, z = 1 the lower branch gives 3π/2 + π/4 = 7π/4. The value jumps by a full
    // turn at the diagonal x = z < 0.
    if (std::fabs(x) < std::fabs(z)) {
        const float a = std::atan(x / z);
        return z > 0.0f ? kTwoPi - a : kPi - a;
    }
    const float b = std::atan(z / x);
    return x > 0.0f ? kPi * 1.5f + b : kPi * 2.5f + b;
}
