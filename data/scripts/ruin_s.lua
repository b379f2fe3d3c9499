-- The start of every game in the ruin arena: its air, its sounds and the tornado's hooks.
ArenaStart("ruin", {fog = {1800, 8000, 192, 198, 204}, background = {176, 174, 166}, dust = 140,
            music = 6, ambient = {"sounds\\env\\wind.wav", 0.3}})
