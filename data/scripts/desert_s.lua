-- The start of every game in the desert arena: its air, its sounds and the tornado's hooks.
-- The storm keeps 4 sheets of rain up; every sheet is paid for at every pixel it
-- covers, so a few sheets of dense, bright streaks make the veil for less. Its clouds
-- are painted on the arena's sky: the weather's own cloud layer goes under the scenery,
-- where the sky would cover all of it, so the weather stays "fine" and only rains.
ArenaStart("desert", {fog = {2600, 9500, 150, 84, 66}, background = {150, 80, 60}, dust = 130,
            thunder = 18, weather = {"fine", 4},
            music = 12, ambient = {"sounds\\env\\wind.wav", 0.4}})
