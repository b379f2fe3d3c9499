-- The start of every game in the icelava arena: its air, its sounds and the tornado's hooks.
ArenaStart("icelava", {fog = {3000, 9500, 190, 150, 136}, background = {130, 86, 74}, dust = 170,
            smoke = {{600, 1500}, {1400, 700}, {900, 2600}, {2000, 1900}},
            music = 8, ambient = {"sounds\\env\\fire.wav", 0.3}})
