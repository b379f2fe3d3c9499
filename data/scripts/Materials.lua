-- Run once at start, before the first frame: the material descriptions every level
-- shares, and the physics constants new levels read.
--
-- A material is found by the lower-cased name of the texture on its first stage;
-- anything without an entry of its own draws with "default".
--
--   Material(name, "diffuse" | "ambient" | "specular" | "emissive" | "illumination", r, g, b, a)
--   Material(name, "power", p)                 -- specular highlights when above 0
--   Material(name, "envmapname" | "reflectmapname" | "paintmapname", texture)
--   Material(name, "envmapcolor", r, g, b, a)  -- 0..1
--   Material(name, "mipmaplodbias", bias)      Material(name, "maxmiplevel", level)
--   Material(name, "mixmode", "blend" | "add") Material(name, "autolight" | "receiveshadow", "yes" | "no")
--   Material(name, "=", source)                -- copy of another description

-- Everything without a description of its own.
Material("default", "reset")
Material("default", "diffuse", 1, 1, 1, 1)
Material("default", "ambient", 0.15, 0.15, 0.15, 0.15)
Material("default", "power", 0)

-- The chess board and its arena variant: a little gloss.
Material("board", "diffuse", 1, 1, 1, 1)
Material("board", "ambient", 0.3, 0.3, 0.3, 1)
Material("board", "specular", 0.35, 0.35, 0.35, 1)
Material("board", "power", 24)
Material("board", "receiveshadow", "yes")
Material("board1", "=", "board")

-- Blob shadows under the figures and cars: plain blending, never lit.
Material("shadow", "diffuse", 1, 1, 1, 1)
Material("shadow", "ambient", 1, 1, 1, 1)
Material("shadow", "mixmode", "blend")
Material("shadow", "autolight", "no")

-- Sprites: smoke glows on what is behind it, paper is lit a little.
Material("smoke5", "diffuse", 1, 1, 1, 1)
Material("smoke5", "mixmode", "add")
Material("paper_fly", "diffuse", 1, 1, 1, 1)
Material("paper_fly", "ambient", 0.5, 0.5, 0.5, 1)

-- The water surface: the first is handed to the device when the water draws.
Material("water1", "diffuse", 0.55, 0.65, 0.7, 0.8)
Material("water1", "ambient", 0.2, 0.25, 0.3, 0.8)
Material("water1", "specular", 1, 1, 1, 1)
Material("water1", "power", 40)
Material("water1", "envmapcolor", 0.6, 0.7, 0.8, 0.5)
Material("water2", "=", "water1")
Material("water2", "power", 16)

-- Constraint force mixing and error reduction of every level's physics world.
CFM = 0.00001
ERP = 0.2
-- Gravity of the physics step, physics units per second squared.
G_GRAVITY = -9.81
