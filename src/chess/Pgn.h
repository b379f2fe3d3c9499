#pragma once
#include <cstddef>
#include <string>

class CChessPosition;

// Saved games in PGN: a block of tags, a blank line and the moves in standard notation.
namespace chess {

// Writes the tags and the moves of the position's history; false for an empty history
// (no file is made) or a file that cannot be written.
bool WritePgn(CChessPosition& game, const char* path, const char* arenaName, int mode,
              float difficulty, float whiteTime, float darkTime);

// Reads the Arena, Mode, Difficulty, WhiteTime and DarkTime tags (names in any case);
// each out-parameter may be null, arenaName holds arenaSize characters.
bool ReadPgnHeader(const char* path, char* arenaName, size_t arenaSize, int* mode,
                   float* difficulty, float* whiteTime, float* darkTime);

// Starts a new game and replays the file's moves; stops quietly at a result, "*" or the
// first move that does not parse or is not legal. darkToMove is 1 when dark is to move.
bool ReadPgnMoves(CChessPosition& game, const char* path, int* darkToMove);

// One tag line, "[Name "value"]": false when the line is not a well-formed tag. Names and
// values longer than 127 characters are cut.
bool ParsePgnTag(const std::string& line, std::string& name, std::string& value);

} // namespace chess
