-- The start of every game in the forest arena: its air, its sounds and the tornado's hooks.
ArenaStart("forest", {fog = {2500, 9000, 226, 204, 160}, background = {150, 160, 110}, dust = 110,
            music = 4, ambient = {"sounds\\env\\birds.wav", 0.4}, flowers = true})
