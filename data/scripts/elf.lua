-- The white bishop: a light step and an arrow shot.
if not FigureScript then console("run scripts\\figures.lua") end
FigureScript("elf", {speed = 100, reach = 150, strike = 0.9, attack = 1.6, death = 1.2})
