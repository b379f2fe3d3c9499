-- The forest arena: a meadow among tall conifers and broadleaf trees in late-afternoon
-- light, grass and flowers round the board, leaves in the wind and birds overhead.
-- Run once, when the level first starts; forest_s.lua runs at every start of a game here.
console("run scripts\\arena.lua")
ArenaFill("forest", {"forest_sky", "forest_ground", "forest_conifers",
           "forest_broadleaf", "forest_grass", "forest_rocks"},
          {papers = "forest_ground", flock = {"bird", 10, 140, 520}})
