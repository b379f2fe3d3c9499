#pragma once

struct lua_State;

// Registers the script function Window(name, keyword): finds a top-level window by name;
// "show" opens it, "hide" closes it, "visible" answers 1 when it is shown, else 0. An
// unknown window or keyword answers 0 and changes nothing. Answers the count registered.
int RegisterWindowLuaFunction(lua_State* L);
