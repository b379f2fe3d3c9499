// Script functions for logging, the console, settings and the system.
#include <lauxlib.h>
#include <lua.h>

#include "core/Log.h"
#include "platform/DetachedProgram.h"
#include "platform/SettingsStore.h"
#include "scene/Scene.h"
#include "script/Console.h"
#include "script/ScriptFunctions.h"
#include "script/ScriptInterface.h"

namespace {

constexpr std::size_t kMaxText = 4095;
// The key the installation's values live under, and the longest value read back.
constexpr const char* kRegistryKey = "Software\\Veltrano\\Torvane";
constexpr std::size_t kMaxRegistryValue = 127;

// tostring of every argument, joined without separators and cut to kMaxText characters.
// Numbers show without a fraction when they are whole.
std::string JoinArguments(lua_State* L)
{
    // Taken before tostring is pushed, so that the function is not joined as an argument.
    const int count = lua_gettop(L);
    std::string text;
    lua_getglobal(L, "tostring");
    const int tostring = lua_gettop(L);
    for (int i = 1; i <= count; ++i) {
        std::string piece;
        // lua_type tests the real type, so a string such as "1.0" goes through tostring and keeps
        // its spelling.
        if (lua_type(L, i) == LUA_TNUMBER) {
            piece = ScriptValueText(L, i);
        } else {
            lua_pushvalue(L, tostring);
            lua_pushvalue(L, i);
            // An error raised by a __tostring metamethod is not caught here and goes on to the
            // script.
            lua_call(L, 1, 1);
            std::size_t length = 0;
            const char* s = lua_tolstring(L, -1, &length);
            if (s)
                piece.assign(s, length);
            lua_pop(L, 1);
        }
        // Only what still fits is appended: with 4090 characters collected, the next piece gives
        // at most 5.
        if (text.size() < kMaxText)
            text.append(piece, 0, kMaxText - text.size());
    }
    // Drops tostring and leaves the caller's arguments as they were.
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

// The joined arguments form a single console command, so "fov " and 90 run as "fov 90".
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

int LuaPrintDebug(lua_State* L)
{
    if (!ScriptScene())
        return 0;
    lua_Debug record{};
    // Level 0 is this function itself and level 1 is its caller, the code whose position is
    // wanted.
    if (!lua_getstack(L, 1, &record) || !lua_getinfo(L, "nSl", &record))
        return 0;
    CConsoleLines* console = ScriptConsole();
    LogMessage(console, "line: %d", record.currentline);
    LogMessage(console, "linedefined: %d", record.linedefined);
    // Lua leaves name null when it finds none for the function, and "%s" must not be given a null
    // pointer.
    LogMessage(console, "func: (%s) %s", record.namewhat && *record.namewhat ? record.namewhat : "(null)",
               record.name ? record.name : "(null)");
    LogMessage(console, "short_src: (%s)", record.short_src);
    return 0;
}

// Splits the line into a program and its arguments and starts it detached. A failure is only
// logged; the script gets no result either way.
int LuaWinExec(lua_State* L)
{
    if (!ScriptScene())
        return 0;
    const std::string line = luaL_checkstring(L, 1);
    const std::vector<std::string> argv = platform::SplitCommandLine(line);
    if (!platform::StartDetachedProgram(argv))
        LogMessage(ScriptConsole(), "WinExec: cannot start \"%s\"", line.c_str());
    return 0;
}

// A value that cannot be read gives no result, so a script can tell it from a stored empty text.
int LuaReadRegistry(lua_State* L)
{
    if (!ScriptScene())
        return 0;
    const std::string name = ArgString(L, 1, "");
    std::string value;
    if (platform::ReadStoredSetting(platform::SettingsStorePath(), kRegistryKey, name, value, kMaxRegistryValue) !=
        platform::StoredSetting::kFound)
        return 0;
    lua_pushlstring(L, value.data(), value.size());
    return 1;
}

int LuaWriteRegistry(lua_State* L)
{
    if (!ScriptScene())
        return 0;
    const std::string name = ArgString(L, 1, "");
    // lua_isnone is true only if the argument is absent; an explicit nil passes this test and goes
    // on to ArgString.
    if (lua_isnone(L, 2))
        return 0;
    const std::string value = ArgString(L, 2, "");
    if (!platform::WriteStoredSetting(platform::SettingsStorePath(), kRegistryKey, name, value))
        LogMessage(ScriptConsole(), "WriteRegistry: cannot store \"%s\"", name.c_str());
    return 0;
}

// Reads the scene's own properties, not the store that LuaReadRegistry uses.
int LuaGetSetting(lua_State* L)
{
    qimScene* scene = ScriptScene();
    if (!scene)
        return 0;
    const std::string key = ArgString(L, 1, "");
    const std::string value = scene->GetProperty(key);
    lua_pushlstring(L, value.data(), value.size());
    return 1;
}

// Sets the scene property that LuaGetSetting reads; this function does not write to the settings
// store itself.
int LuaSetSetting(lua_State* L)
{
    qimScene* scene = ScriptScene();
    if (!scene)
        return 0;
    const std::string key = ArgString(L, 1, "");
    const std::string value = ArgString(L, 2, "");
    scene->SetProperty(key, value);
    return 0;
}
