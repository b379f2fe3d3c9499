-- The flying islands arena: the board on a floating island among others in a bright sky,
-- clouds below, waterfalls off the edges and birds about.
-- Run once, when the level first starts; skyfly_s.lua runs at every start of a game here.
console("run scripts\\arena.lua")
ArenaFill("skyfly", {"skyfly_sky", "skyfly_ground", "skyfly_islands",
           "skyfly_clouds", "skyfly_trees", "skyfly_falls",
           "skyfly_falls2"},
          {flock = {"bird", 12, 160, 560}})
