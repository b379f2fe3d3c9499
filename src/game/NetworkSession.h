#pragma once
#include <cstdint>
#include <string>

class CMyrrowenNetwork;

// A host text as the player types it: "name:port" split at the last ':'; without a ':'
// the port is -1 (the port setting). False for a port that is not a whole number in
// 1..65535.
bool SplitHostText(const std::string& text, std::string& host, int32_t& port);

// Hosts a session named "player/arena" that starts the arena of that index (0..9) when a
// player joins. The network's result code; its error text says why on failure.
int32_t HostNetworkGame(CMyrrowenNetwork& network, int32_t arenaIndex, const std::string& playerName);

// Joins the first session of the host (empty: this machine; port -1: the port setting)
// and tells the host the player's name ("#JOINED name").
int32_t JoinNetworkGame(CMyrrowenNetwork& network, const std::string& host, int32_t port,
                        const std::string& playerName);
