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
int LuaGetTime(lua_State* L);
int LuaGetDT(lua_State* L);

// Object handles, lookup and flags.
int LuaFindObject(lua_State* L);
int LuaSetRenderable(lua_State* L);
int LuaSetUpdatable(lua_State* L);
int LuaGetRenderable(lua_State* L);

// Transforms.
int LuaSetEulerRotation(lua_State* L);
int LuaSetPosition(lua_State* L);
int LuaGetPosition(lua_State* L);

// Values kept on objects.
int LuaSetNumber(lua_State* L);
int LuaGetNumber(lua_State* L);
int LuaSetString(lua_State* L);
int LuaGetString(lua_State* L);

// Object creation and scene setup.
int LuaInsertObject(lua_State* L);

// Environment settings.
int LuaMaterial(lua_State* L);

// Environment effects.
int LuaSpawnPapers(lua_State* L);
int LuaInsertFlock(lua_State* L);
int LuaInsertMovableTris(lua_State* L);
int LuaWeather(lua_State* L);
int LuaSkyDome(lua_State* L);
