-- The dark knight: a hunched lope and a claw swipe.
if not FigureScript then console("run scripts\\figures.lua") end
FigureScript("werewolf", {speed = 115, strike = 0.6, attack = 1.2, death = 1.2})
