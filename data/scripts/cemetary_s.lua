-- The start of every game in the cemetary arena: its air, its sounds and the tornado's hooks.
ArenaStart("cemetary", {fog = {700, 5200, 40, 50, 76}, background = {34, 40, 56}, dust = 60, thunder = 25,
            music = 5, ambient = {"sounds\\env\\wind.wav", 0.25}})
