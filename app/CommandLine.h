#pragma once
// The program's command line: with --arena it starts a game at once, without the menus.
//
//   torvane [--arena NAME [--white human|computer] [--dark human|computer] [--skill 0-9]
//            [--moves "f2f3 e7e5 ..."] [--exit-at-end] [--max-moves N]] [--time-scale X]
//
// --arena       the arena's level name (sands, forest, ...)
// --white/dark  who plays the side; the default is a player as white against the
//               computer as dark; the computer plays dark alone or both sides
// --skill       the computer's skill, 0 strongest .. 9 weakest (4 by default); in a game of
//               the computer against itself each side draws its own, as the game does
// --moves       moves in long algebraic notation played first, each as a move from a
//               network peer once the figures are at rest; the sides take over after
// --exit-at-end the program ends (exit code 0) once the end of the game begins, or once
//               the listed moves are played when no side is the computer
// --max-moves   the program ends (exit code 0) once N moves are played and at rest
// --time-scale  the scene runs X times as fast as real time and the computer thinks
//               1/X as long (for tests; the setting TimeScale does the same)
//
//   torvane --arena NAME --host [PORT]    hosts a network game of that arena (white)
//   torvane --join HOST[:PORT]            joins the network game of that host (dark)
// The game starts once the second player has joined. --white computer on the host, or
// --dark computer on the joiner, has the computer play that peer's side (with --skill);
// both together make a whole network game run unattended. PORT is 1..65535, the setting
// NetPort by default.
#include <cstdint>
#include <string>
#include <vector>

#if TORVANE_HAS_GAME
#include "game/QuickStart.h"
#endif

// Exit code for a command line the program does not understand.
constexpr int kExitBadOption = 3;

struct ProgramOptions {
    bool help = false;
    float timeScale = 1.0f;
    bool hasTimeScale = false;
#if TORVANE_HAS_GAME
    bool startGame = false;
    QuickStartOptions game;
    // Network play: host (with the arena of --arena) or join; port -1 for the setting.
    bool hostSession = false;
    bool joinSession = false;
    std::string joinHost;
    int32_t netPort = -1;
    // The computer plays this peer's side of the network game.
    bool netComputer = false;
#endif
};

// Reads the arguments after the program's name. False, with the reason, for an unknown
// option, a missing or bad value, or options that make no game.
bool ParseCommandLine(const std::vector<std::string>& arguments, ProgramOptions& options, std::string& error);
// The usage text.
const char* CommandLineUsage();
