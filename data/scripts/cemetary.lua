-- The cemetery arena: night under the moon, tombstones and crosses in dark grass, a ruined
-- chapel behind the board whose windows the tornado shatters, cypresses, ground fog and
-- bats. The sky is the sky dome at night, with its stars and planets.
-- Run once, when the level first starts; cemetary_s.lua runs at every start of a game here.
console("run scripts\\arena.lua")
ArenaFill("cemetary", {"cemetary_ground", "cemetary_tombs",
           "cemetary_crosses", "cemetary_chapel", "cemetary_cypresses"},
          {flock = {"bat", 8, 250, 800}, glass = "cemetary_windows"})
