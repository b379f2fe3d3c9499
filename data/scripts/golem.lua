-- The dark rook: a heavy stomp and a fist of stone; it crumbles.
if not FigureScript then console("run scripts\\figures.lua") end
FigureScript("golem", {speed = 80, strike = 1.1, attack = 2.0, death = 1.5})
