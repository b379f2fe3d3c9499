-- The white pawn: a brisk march and a spear thrust.
if not FigureScript then console("run scripts\\figures.lua") end
FigureScript("pawn", {speed = 100, strike = 0.8, attack = 1.5, death = 1.3})
