-- The start of every game in the cave arena: its air, its sounds and the tornado's hooks.
ArenaStart("cave", {fog = {1200, 3800, 40, 26, 14}, background = {20, 16, 12}, dust = 90,
            music = 11, ambient = {"sounds\\env\\drips.wav", 0.4}})
