-- The white rook: short strides and a two-handed axe chop.
if not FigureScript then console("run scripts\\figures.lua") end
FigureScript("dwarf", {speed = 90, strike = 1.0, attack = 1.8, death = 1.3})
