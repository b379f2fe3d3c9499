-- The ocean island arena: a small sandy island with palms in the open sea at sunset.
-- Run once, when the level first starts; ocean_s.lua runs at every start of a game here.
console("run scripts\\arena.lua")
ArenaFill("ocean", {"ocean_sky", "ocean_ground", "ocean_palms",
           "ocean_rocks"})

-- The sea round the island: the engine's ocean at its own height, below the sand's
-- edge and above the painted sea floor.
Water("init", 5, -0.5, 0.0008, 30, 10, 100, 100, 20, 300)
Water("Level", -26)
Water("on")
-- The sea's tint under the fog, and how far its ripples bend what it reflects and shows.
FFR, FFG, FFB = 0.55, 0.85, 1.0
BUMP_RSX, BUMP_RSZ, BUMP_RSY = 0.02, 0.02, 0
BUMP_SX, BUMP_SZ, BUMP_SY = 0.02, 0.02, 0
BUMP_HSX, BUMP_HSZ, BUMP_HSY = 0.03, 0.03, 0
