/*
 * Turns typed host text into a name and port, and runs the steps that host or join a session. Both
 * start functions hand back the network's result code, and joining stops at the first step that
 * fails.
 */
#include "game/NetworkSession.h"

#include <charconv>

#include "game/ArenaTable.h"
#include "game/Localization.h"
#include "game/MyrrowenNetwork.h"

bool SplitHostText(const std::string& text, std::string& host, int32_t& port)
{
    const std::size_t colon = text.rfind(':');
    if (colon == std::string::npos) {
        host = text;
        port = -1;
        return true;
    }
    const std::string digits = text.substr(colon + 1);
    int32_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // from_chars stops at the first character it can't use, so the end check is what refuses
    // "80x"; "host:" fails as empty and "host:70000" as out of range. On failure host and port
    // keep their old values.
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() || value < 1 || value > 65535)
        return false;
    host = text.substr(0, colon);
    port = value;
    return true;
}

int32_t HostNetworkGame(CMyrrowenNetwork& network, int32_t arenaIndex, const std::string& playerName)
{
    const ArenaEntry* arena = GetArena(arenaIndex);
    if (!arena)
        return CMyrrowenNetwork::kFail;
    // Stored before hosting starts, since the arena and name are read back when a player's
    // "#JOINED" line arrives.
    network.SetHostedGame(arenaIndex, playerName);
    // The session name is at most 255 characters.
    const std::string name = playerName + "/" + Localize(arena->displayName);
    return network.Host(name.substr(0, platform::net::TcpPeer::kMaxSessionName), 2);
}

int32_t JoinNetworkGame(CMyrrowenNetwork& network, const std::string& host, int32_t port,
                        const std::string& playerName)
{
    int32_t result = network.EnumerateSessions(host, port);
    if (result != CMyrrowenNetwork::kOk)
        return result;
    // Index 0 is the first session of the list that EnumerateSessions has just filled, so the two
    // calls must keep this order.
    result = network.Connect(0);
    if (result != CMyrrowenNetwork::kOk)
        return result;
    return network.Send("#JOINED %s", playerName.c_str());
}
