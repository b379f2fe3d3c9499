-- The cemetery arena: night under the moon, tombstones and crosses in dark grass, a ruined
-- chapel behind the board, cypresses and ground fog.
-- Run once, when the level first starts; cemetary_s.lua runs at every start of a game here.
console("run scripts\\arena.lua")
ArenaFill("cemetary", {"cemetary_sky", "cemetary_ground", "cemetary_tombs",
           "cemetary_crosses", "cemetary_chapel", "cemetary_cypresses"})
