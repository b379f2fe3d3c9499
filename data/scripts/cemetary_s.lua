-- The start of every game in the cemetary arena: its air, its sounds and the tornado's hooks.
ArenaStart("cemetary", {fog = {700, 5200, 40, 50, 76}, background = {34, 40, 56}, dust = 60, thunder = 25,
            music = 5, ambient = {"sounds\\env\\wind.wav", 0.25},
            -- Deep night all game long: the sky's time moves on by about 0.7 hours in an
            -- hour of play. The moon just over the tombs left of the chapel, the red planet
            -- right of it, low enough for the game's camera to show them as it turns; both
            -- climb slowly.
            sky = {hour = 2.2, speed = 0.0005, light = {0.62, 0.68, 0.86},
                   planets = {{"Moon", 75, 2, 93.5, 0.00003, -1, 0, -0.15},
                              {"Red", 45, 4, 273, 0.00003, -1, 0, 0.25}}}})
