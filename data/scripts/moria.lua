-- The blue gorge arena: the floor of a deep canyon of blue-grey rock, glowing crystals
-- along its walls and waterfalls down the cliffs, in cold light.
-- Run once, when the level first starts; moria_s.lua runs at every start of a game here.
console("run scripts\\arena.lua")
ArenaFill("moria", {"moria_sky", "moria_ground", "moria_crystals",
           "moria_rocks", "moria_fall", "moria_fall2"})
