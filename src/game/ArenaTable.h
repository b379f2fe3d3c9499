#pragma once
#include <cstdint>
#include <string>

// The arenas a game can be played in: a display name (translated where it is shown) and
// the level name of the arena's empty level and scripts. The windows and the network
// exchange an arena as its index in this table.
struct ArenaEntry {
    const char* displayName;
    const char* levelName;
};

constexpr int32_t kArenaCount = 10;

// The arena of an index 0..9; null outside.
const ArenaEntry* GetArena(int32_t index);
// The index of the arena with that level name (exact), or -1.
int32_t FindArenaByLevelName(const std::string& levelName);
