-- The dark queen: a shuffling walk and a broom sweep.
if not FigureScript then console("run scripts\\figures.lua") end
FigureScript("witch", {speed = 95, strike = 0.9, attack = 1.6, death = 1.3})
