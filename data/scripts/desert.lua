-- The second desert arena: dusk over red rock mesas and cacti, a storm gathering, red
-- dust on the wind.
-- Run once, when the level first starts; desert_s.lua runs at every start of a game here.
console("run scripts\\arena.lua")
ArenaFill("desert", {"desert_sky", "desert_ground", "desert_mesas",
           "desert_cacti", "desert_rocks"},
          {papers = "desert_ground",
           particles = {{"dust_red", -2000, 10, -200}, {"dust_red", -2100, 10, 700}, {"dust_red", -1900, 10, 1600}}})
