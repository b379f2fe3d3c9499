-- The start of every game in the sands arena: its air, its sounds and the tornado's hooks.
ArenaStart("sands", {background = {226, 230, 228}, dust = 150,
            music = 3, ambient = {"sounds\\env\\wind.wav", 0.35}})
