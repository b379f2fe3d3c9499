-- The treasure cave arena: a cavern lit by torches, heaps of gold and open chests,
-- stalactites and stalagmites, bats under the roof.
-- Run once, when the level first starts; cave_s.lua runs at every start of a game here.
console("run scripts\\arena.lua")
ArenaFill("cave", {"cave_sky", "cave_ground", "cave_stalactites",
           "cave_stalagmites", "cave_gold", "cave_chests",
           "cave_torches"},
          {flock = {"bat", 10, 250, 700}})
