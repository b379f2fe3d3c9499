-- The start of every game in the ocean arena: its air, its sounds and the tornado's hooks.
ArenaStart("ocean", {fog = {3500, 9800, 236, 150, 110}, background = {226, 136, 96}, dust = 160,
            music = 10, ambient = {"sounds\\env\\surf.wav", 0.45}, sea = true,
            sky = {hour = 18.5, covered = true}})
