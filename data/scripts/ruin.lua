-- The ruins arena: an overcast day over broken marble columns, a fallen arch, ivy and
-- rubble, dust and leaves in the wind.
-- Run once, when the level first starts; ruin_s.lua runs at every start of a game here.
console("run scripts\\arena.lua")
ArenaFill("ruin", {"ruin_sky", "ruin_ground", "ruin_columns",
           "ruin_arch", "ruin_arch2", "ruin_rubble"},
          {papers = "ruin_ground",
           particles = {{"dust", -2000, 10, 200}, {"dust", -2100, 10, 1200}}})
