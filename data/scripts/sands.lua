-- The desert arena ("sands"): the board on pale sand under a noon sky, with dunes
-- rising towards the horizon, and the tornado of the end of a game. Run once, when the
-- level first starts; sands_s.lua runs at every start of a game here.
-- The figures' scripts first: the board's figures take them up by their template names.
for _, figure in ipairs({"pawn", "skeleton", "dwarf", "golem", "pegasus", "werewolf",
                         "elf", "vampire", "queen", "witch", "king", "necromancer"}) do
    console("run scripts\\" .. figure .. ".lua")
end
InsertObject("models\\sands_sky")
InsertObject("models\\sands_ground")
InsertObject("models\\chessboard")
CreateChessBoard(0, 0, 0, 100)
sands_tornado = CreateTornado()
