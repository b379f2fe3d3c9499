#pragma once
// The engine's script functions, by family. Each takes the Lua state and returns the
// number of results it pushed. They are registered through the table in
// ScriptRegistry.cpp; a family joins the table when its functions are built.

struct lua_State;

// Logging, the console, settings and the system.
int LuaPrint(lua_State* L);
int LuaConsole(lua_State* L);

// Time, pausing, input and the screen.
int LuaGetComboStatus(lua_State* L); // also ComboDown

// Environment settings.
int LuaMaterial(lua_State* L);
