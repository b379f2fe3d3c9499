-- The start of every game in the skyfly arena: its air, its sounds and the tornado's hooks.
ArenaStart("skyfly", {background = {236, 242, 252}, dust = 200,
            music = 9, ambient = {"sounds\\env\\wind.wav", 0.3}})
