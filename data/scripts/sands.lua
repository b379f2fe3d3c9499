-- The desert arena: the board on pale sand under a noon sky, with dunes rising towards
-- the horizon.
-- Run once, when the level first starts; sands_s.lua runs at every start of a game here.
console("run scripts\\arena.lua")
ArenaFill("sands", {"sands_sky", "sands_ground"})
