-- The dark king: a hooded glide and a green bolt from the staff.
if not FigureScript then console("run scripts\\figures.lua") end
FigureScript("necromancer", {speed = 90, reach = 150, strike = 1.0, attack = 1.8, death = 1.5})
