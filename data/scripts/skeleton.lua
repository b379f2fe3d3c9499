-- The dark pawn: a rattling walk and a rusty sword cut; it falls apart.
if not FigureScript then console("run scripts\\figures.lua") end
FigureScript("skeleton", {speed = 100, strike = 0.7, attack = 1.3, death = 1.4})
