-- The ocean island arena: a small sandy island with palms in the open sea at sunset,
-- gulls overhead.
-- Run once, when the level first starts; ocean_s.lua runs at every start of a game here.
console("run scripts\\arena.lua")
ArenaFill("ocean", {"ocean_sky", "ocean_ground", "ocean_ground_floor", "ocean_palms",
           "ocean_rocks"},
          {flock = {"bird", 8, 250, 800}})

-- The sea round the island: the engine's ocean at its own height, below the sand's
-- edge and above the painted sea floor, with its ripple grid for drops. Its crests rise
-- some 15 above that height and a swell now and then 45: 50 below the sand round the
-- board (-20) they never show through the beach.
Water("init", 5, -0.5, 0.0008, 30, 10, 100, 100, 20, 300, 0, 1)
Water("Level", -70)
Water("on")
-- The sea's tint under the fog, and how far its ripples bend what it reflects and shows.
FFR, FFG, FFB = 0.55, 0.85, 1.0
BUMP_RSX, BUMP_RSZ, BUMP_RSY = 0.02, 0.02, 0
BUMP_SX, BUMP_SZ, BUMP_SY = 0.02, 0.02, 0
BUMP_HSX, BUMP_HSZ, BUMP_HSY = 0.03, 0.03, 0

-- Foam where the waves fold over: it grows on steep faces and fades on calm water.
FOAM_NORMALY, FOAM_WHIP, FOAM_FADEOUT, FOAM_BUBBLES = 0.9992, 1500, 0.6, 0.6

-- Spray where a fold waits for bubbles: a short burst of droplets, a few a second at
-- most so that a rough sea does not fill the level with sources.
local spray_budget, spray_time = 0, -1
function SpawnFoamBubbles(x, y, z, fold)
    if not ArenaEffectsOn() then return 0 end
    local now = GetTime()
    if now - spray_time > 0.25 then
        spray_time, spray_budget = now, 1
    end
    if spray_budget <= 0 then return 0 end
    spray_budget = spray_budget - 1
    InsertParticleSource("ParticleSystems\\foam.psf", x, y, z, 0, 0, 0, 1, 1, 1, 0, 1.5, 0.1)
    return 1
end
