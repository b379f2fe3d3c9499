#pragma once
#include <cstddef>
#include <string>

class CChessPosition;

// Saved games in PGN: a block of tags, a blank line and the moves in standard notation.
namespace chess {

// Writes the tags, the moves of the position's history and the result ("*" while the game
// goes on, also as the Result tag); a history that does not begin at the start position
// gets SetUp and FEN tags. False for an empty history (no file is made) or a file that
// cannot be written.
bool WritePgn(CChessPosition& game, const char* path, const char* arenaName, int mode,
              float difficulty, float whiteTime, float darkTime);

// Reads the Arena, Mode, Difficulty, WhiteTime and DarkTime tags (names in any case);
// each out-parameter may be null, arenaName holds arenaSize characters.
bool ReadPgnHeader(const char* path, char* arenaName, size_t arenaSize, int* mode,
                   float* difficulty, float* whiteTime, float* darkTime);

// How a replay ended: complete at the game's result; otherwise where it stopped (the
// move number and the text that could not be read, or an empty text when the move list
// ends without its result, as a file cut short does).
// The most half-moves a saved game is replayed for: longer than any game the rules allow.
constexpr uint32_t kMaxReplayPlies = 12000;

struct PgnMovesReport {
    bool complete = true;
    bool tooLong = false; // stopped at the bound on the plies replayed
    int moveNumber = 0;
    std::string token;
};

// Starts a new game (from the FEN tag's position when there is one) and replays the
// file's first game, skipping comments, variations and annotation glyphs; stops at a
// result, "*", the next game's tags or the first move that does not parse or is not
// legal. darkToMove is 1 when dark is to move. A replay that stops before the game's
// result logs where and why, and says so in the report when one is given. A game whose
// starting position cannot be set up is refused with a log line: false, and nothing
// changed.
bool ReadPgnMoves(CChessPosition& game, const char* path, int* darkToMove, PgnMovesReport* report = nullptr);

// One tag line, "[Name "value"]": false when the line is not a well-formed tag. Names and
// values longer than 127 characters are cut.
bool ParsePgnTag(const std::string& line, std::string& name, std::string& value);

} // namespace chess
