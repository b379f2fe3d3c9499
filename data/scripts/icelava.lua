-- The ice and lava arena: ice floes and snow on one side, black rock and lava rivers on
-- the other, meeting at the board; snow falls on the ice.
-- Run once, when the level first starts; icelava_s.lua runs at every start of a game here.
console("run scripts\\arena.lua")
ArenaFill("icelava", {"icelava_sky", "icelava_ground", "icelava_floes",
           "icelava_icespikes", "icelava_embers", "icelava_rocks"},
          {particles = {{"snow", -1500, 800, -100}, {"snow", -1700, 800, 800}, {"snow", -1300, 800, 1700},
                        {"snow", -2400, 800, 400}}})
