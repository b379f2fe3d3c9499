-- The dark bishop: a gliding walk and a cape swirl.
if not FigureScript then console("run scripts\\figures.lua") end
FigureScript("vampire", {speed = 100, strike = 0.8, attack = 1.5, death = 1.2})
