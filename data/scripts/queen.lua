-- The white queen: a stately walk and a sceptre blast.
if not FigureScript then console("run scripts\\figures.lua") end
FigureScript("queen", {speed = 95, reach = 120, strike = 1.0, attack = 1.8, death = 1.3})
