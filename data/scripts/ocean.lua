-- The ocean island arena: a small sandy island with palms in the open sea at sunset.
-- Run once, when the level first starts; ocean_s.lua runs at every start of a game here.
console("run scripts\\arena.lua")
ArenaFill("ocean", {"ocean_sky", "ocean_ground", "ocean_palms",
           "ocean_rocks"})
