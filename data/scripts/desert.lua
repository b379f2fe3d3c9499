-- The second desert arena: dusk over red rock mesas and cacti, a storm gathering.
-- Run once, when the level first starts; desert_s.lua runs at every start of a game here.
console("run scripts\\arena.lua")
ArenaFill("desert", {"desert_sky", "desert_ground", "desert_mesas",
           "desert_cacti", "desert_rocks"})
