-- The start of every game in the moria arena: its air, its sounds and the tornado's hooks.
ArenaStart("moria", {fog = {2200, 9000, 92, 116, 150}, background = {84, 104, 134}, dust = 120,
            music = 7, ambient = {"sounds\\env\\drips.wav", 0.35}})
