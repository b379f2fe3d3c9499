-- The start of every game in the desert arena: its air, its sounds and the tornado's hooks.
-- The storm keeps 10 sheets of rain up; every sheet is paid for at every pixel it
-- covers, so a few sheets of dense, bright streaks make the veil for less.
ArenaStart("desert", {fog = {2600, 9500, 150, 84, 66}, background = {150, 80, 60}, dust = 130,
            thunder = 18, weather = {"storm", 10},
            music = 12, ambient = {"sounds\\env\\wind.wav", 0.4}})
