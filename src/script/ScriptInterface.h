#pragma once
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "core/Maths.h"

struct lua_State;
struct luaL_Reg;
class qimScene;
class CSceneObject;
class CConsoleLines;

// ---------------------------------------------------------------------------------
// Registration.

// Registers the engine's script functions as globals. Returns the number registered.
int RegisterEngineLuaApi(lua_State* L);
// Registers further functions (the game's) the same way: each runs behind the guard
// that turns a C++ exception into a Lua error.
int RegisterLuaFunctions(lua_State* L, const luaL_Reg* functions, std::size_t count);
// The names the engine registers, in table order.
std::vector<std::string> EngineLuaFunctionNames();

// ---------------------------------------------------------------------------------
// Conventions shared by the script functions.

// The scene, or null before it exists and after it has gone.
qimScene* ScriptScene();
// The console the engine's messages go to (the scene's, else the log's).
CConsoleLines* ScriptConsole();

// Optional arguments take their default only when left out: an explicit nil raises the
// Lua error, as a wrong type does.
//
// A handle argument: a number read with the default 0, truncated; an id that names no
// live object, a negative or a huge number all give null.
CSceneObject* ArgObject(lua_State* L, int index);
// Pushes the object's handle (0 for null).
void PushObject(lua_State* L, CSceneObject* object);
// Integer argument truncated towards zero, clamped to 32 bits.
int32_t ArgInt(lua_State* L, int index, int32_t defaultValue);
// A flag: the integer part is non-zero.
bool ArgFlag(lua_State* L, int index, bool defaultValue);
float ArgFloat(lua_State* L, int index, float defaultValue);
// Three numbers from index on, each defaulting to the matching component.
Vec3 ArgVec3(lua_State* L, int index, const Vec3& defaultValue = Vec3{});
void PushVec3(lua_State* L, const Vec3& v);
// A number; a whole one goes in as a Lua integer, so that scripts show it as such.
void PushNumber(lua_State* L, double value);
void PushFlag(lua_State* L, bool value);
// A string argument, or the default when missing; raises the Lua error for other types.
std::string ArgString(lua_State* L, int index, const char* defaultValue);
// The lower-cased keyword argument (required).
std::string ArgKeyword(lua_State* L, int index);
// A colour component 0..255 (the default when missing), clamped.
uint32_t ArgColourComponent(lua_State* L, int index, uint32_t defaultValue = 255);

// Text of a value as print shows it: whole numbers without a fraction.
std::string ScriptValueText(lua_State* L, int index);

// ---------------------------------------------------------------------------------
// Hooks.

// One argument of a hook call.
struct HookArg {
    enum class Kind { Number, String, Object };
    Kind kind = Kind::Number;
    double number = 0.0;
    std::string_view text;
    CSceneObject* object = nullptr;

    HookArg(double value) : kind(Kind::Number), number(value) {}
    HookArg(int value) : kind(Kind::Number), number(value) {}
    HookArg(const char* value) : kind(Kind::String), text(value ? value : "") {}
    HookArg(std::string_view value) : kind(Kind::String), text(value) {}
    HookArg(const std::string& value) : kind(Kind::String), text(value) {}
    static HookArg Object(CSceneObject* value)
    {
        HookArg arg(0);
        arg.kind = Kind::Object;
        arg.object = value;
        return arg;
    }
};

// One result of a hook call: its number (0 when not a number) and its text (empty
// when neither a string nor a number).
struct HookResult {
    double number = 0.0;
    std::string text;
};

// Calls the global function `name` with the arguments, protected. Only when the call
// succeeds are `resultCount` results read, deepest first, into `results` (when given).
// A name that is no function calls nothing and answers false; a call that fails logs
// Lua's error text and answers false. The stack is left as it was.
bool CallScriptHook(lua_State* L, const char* name, std::initializer_list<HookArg> args,
                    int resultCount = 0, std::vector<HookResult>* results = nullptr);
// The same through the scene's script host; false without a scene or a state.
bool CallScriptHook(qimScene* scene, const char* name, std::initializer_list<HookArg> args,
                    int resultCount = 0, std::vector<HookResult>* results = nullptr);

// ---------------------------------------------------------------------------------
// Maths.

// Heading of v's x/z direction in radians, in (3π/4, 11π/4]: +z 2π, +x 3π/2, −z π,
// −x 5π/2. The zero direction gives 2π.
float HeadingAngle(const Vec3& v);
