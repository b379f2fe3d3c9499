-- The white knight: a glide with slow wing beats, a hoof and wing buffet.
if not FigureScript then console("run scripts\\figures.lua") end
FigureScript("pegasus", {speed = 120, strike = 0.8, attack = 1.5, death = 1.3})
