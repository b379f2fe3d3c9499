-- The desert arena: the board on pale sand under a noon sky, with dunes rising towards
-- the horizon, sand blowing over it.
-- Run once, when the level first starts; sands_s.lua runs at every start of a game here.
console("run scripts\\arena.lua")
ArenaFill("sands", {"sands_sky", "sands_ground"},
          {papers = "sands_ground",
           particles = {{"dust", -2000, 10, -300}, {"dust", -2100, 10, 500}, {"dust", -1900, 10, 1300},
                        {"dust", -2200, 10, 2100}}})
