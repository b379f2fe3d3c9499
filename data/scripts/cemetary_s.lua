-- The start of every game in the cemetary arena: its air, its sounds and the tornado's hooks.
ArenaStart("cemetary", {fog = {700, 5200, 40, 50, 76}, background = {34, 40, 56}, dust = 60, thunder = 25,
            music = 5, ambient = {"sounds\\env\\wind.wav", 0.25},
            sky = {hour = 3, light = {0.62, 0.68, 0.86}, planets = {{"Moon", 110, 2, 338, 0.0005, 1, 0, 0.03},
                                                                    {"Red", 45, 4, 346, 0.0004, 1, 0, 0.16}}}})
