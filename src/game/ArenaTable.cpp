/*
 * Looks up arenas in a fixed table, by index or by exact level name.
 */
#include "game/ArenaTable.h"

namespace {

// An entry's position is its index, so inserting or reordering entries changes what a stored or
// sent index means.
const ArenaEntry kArenas[kArenaCount] = {
    {"Desert", "sands"},         {"Forest", "forest"},        {"Cemetery", "cemetary"}, {"Ruins", "ruin"},
    {"Blue Gorge", "moria"},     {"Ice and Lava", "icelava"}, {"Flying Islands", "skyfly"},
    {"Ocean Island", "ocean"},   {"Treasure Cave", "cave"},   {"Desert 2", "desert"},
};

} // namespace

const ArenaEntry* GetArena(int32_t index)
{
    return index >= 0 && index < kArenaCount ? &kArenas[index] : nullptr;
}

int32_t FindArenaByLevelName(const std::string& levelName)
{
    for (int32_t i = 0; i < kArenaCount; ++i) {
        if (levelName == kArenas[i].levelName)
            return i;
    }
    return -1;
}
