-- The white king: a slow walk and a sword cut.
if not FigureScript then console("run scripts\\figures.lua") end
FigureScript("king", {speed = 90, strike = 0.9, attack = 1.7, death = 1.5})
