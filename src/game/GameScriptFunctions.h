#pragma once

struct lua_State;

// Registers the game's script functions as Lua globals, in this order:
//   CreateChessBoard(x, y, z, size) -> board handle: the board of the current level
//       (one per level), initialised and in the level at once.
//   CreateTornado() -> tornado handle: the end-of-game tornado, one per level.
//   GetFigure(file, rank) -> figure handle or 0: the figure on the square of the board
//       linked to the window "ChessBoard" (default: the selected square).
//   FadeOut(), FadeIn(): the application's fader.
//   UpdateFigurePositions(): the window "ChessBoard" rebuilds its figure icons.
// Each returns nothing without the engine; bad arguments raise a Lua error. Answers the
// number registered.
int RegisterGameLuaFunctions(lua_State* L);
