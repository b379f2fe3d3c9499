#pragma once
#include <cstddef>
#include <string>

class qimScene;
class CMyrrowenBoard;
class CMyrrowenNetwork;

// A received "#" line split into its command (the text after "#" up to the first blank,
// upper case) and its argument (the text after that blank).
struct NetworkCommand {
    std::string command;
    std::string argument;
};

// The longest received line handled whole; a longer chat line is cut, a longer "#"
// line dropped (a cut could change the command).
constexpr std::size_t kMaxDispatchedLine = 255;

bool SplitNetworkCommand(const std::string& line, NetworkCommand& out);

// The first board object of the current level; null without a level or a board.
CMyrrowenBoard* FindLevelBoard(qimScene* scene);

// Hands the peer's received lines to the game, once per frame on the main thread: chat
// to "Chat", clocks to "Game Status", the start of the game, the end of the session and
// the peer's moves. Every line is outside input: a line out of place changes nothing and
// logs one line. A move that arrives while figures are moving is held for the next
// frame, ahead of the lines that arrive meanwhile.
void DispatchNetworkLines(qimScene* scene, CMyrrowenNetwork& network);

// Gives the current network board and "Game Status" the peer as the place their lines
// go; the board also learns whether this peer hosts.
void LinkNetworkPeer(qimScene* scene, CMyrrowenNetwork& network);
