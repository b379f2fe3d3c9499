-- The map editor over a floor grid of 16 x 16 cells beside the board, its palette
-- holding the models the game is built from: the figures, the board and the props of
-- every arena (their grounds and sky domes are far larger than a grid). From the
-- console: run scripts\editor.lua
if not editor_grid then
    editor_grid = AddGrid(-2400, 0, -800, 16, 16, 100, "sands_ground", "chessboard")
end
-- A level without a sky of its own shows the grid over a plain slate background.
SetBGColor(70, 84, 100, 1)
CreateGridEditor()

local palette = {
    {"FIGURES", {"pawn", "skeleton", "dwarf", "golem", "pegasus", "werewolf",
                 "elf", "vampire", "queen", "witch", "king", "necromancer"}},
    {"PEOPLE", {"pedestrian"}},
    {"BOARD", {"chessboard"}},
    {"CAVE", {"cave_chests", "cave_gold", "cave_stalactites", "cave_stalagmites", "cave_torches"}},
    {"CEMETARY", {"cemetary_chapel", "cemetary_crosses", "cemetary_cypresses", "cemetary_tombs"}},
    {"DESERT", {"desert_cacti", "desert_mesas", "desert_rocks"}},
    {"FOREST", {"forest_broadleaf", "forest_conifers", "forest_grass", "forest_rocks"}},
    {"ICE AND LAVA", {"icelava_embers", "icelava_floes", "icelava_icespikes", "icelava_rocks"}},
    {"MINES", {"moria_crystals", "moria_fall", "moria_fall2", "moria_rocks"}},
    {"OCEAN", {"ocean_palms", "ocean_rocks"}},
    {"RUIN", {"ruin_arch", "ruin_arch2", "ruin_columns", "ruin_rubble"}},
    {"SKY ISLANDS", {"skyfly_clouds", "skyfly_falls", "skyfly_falls2", "skyfly_islands", "skyfly_trees"}},
}
for _, category in ipairs(palette) do
    AddEditorCategory(category[1])
    for _, model in ipairs(category[2]) do
        AddObjectInEditorCategory(category[1], "models\\" .. model)
    end
end
