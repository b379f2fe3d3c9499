-- What every arena's scripts share: filling the empty level once (the figures' scripts,
-- the arena's scenery, the board and the tornado) and, at every start of a game, the
-- arena's air (fog and clear colour), its sounds and the tornado's hooks.
arena_tornadoes = arena_tornadoes or {}
-- The player's own water-reflection setting, given back in arenas without a sea.
arena_water_refl = arena_water_refl or GetSetting("WaterRefl")
arena_water_blur = arena_water_blur or GetSetting("WaterBlur")

local BOARD_X, BOARD_Z = -400, 400

local FIGURES = {"pawn", "skeleton", "dwarf", "golem", "pegasus", "werewolf",
                 "elf", "vampire", "queen", "witch", "king", "necromancer"}

-- What each level made of its extras, kept for its starts: {flock = {handle, members},
-- glass = handle, shards = handle, papers = handle, particles = {handles}, smoke =
-- {handles}}.
arena_made = arena_made or {}

-- The model the flock's "Add" takes next.
local flock_next = 0
function ArenaFlockMember()
    return flock_next
end

-- A flock of models\<model>: count members wheeling round the camera. The flock keeps
-- its members between 100 and 1500 below its own zero; they hang from an anchor that
-- lifts that band to between low and high over the ground and flattens it to fit, and
-- each member is stretched upright as much, so that it keeps its own shape. The anchor
-- is as good as invisible and always in view: a model is drawn only while its parent
-- is renderable and was in view at its last draw.
local function ArenaFlock(f)
    local model, count, low, high = f[1], f[2], f[3], f[4]
    local squash = (high - low) / 1400
    local flock = InsertFlock()
    local anchor = InsertObject("models\\anchor")
    if not flock or flock == 0 or not anchor or anchor == 0 then return nil end
    SetPosition(anchor, 0, high + 100 * squash, 0)
    SetScale(anchor, 1, squash, 1)
    local members = {}
    for i = 1, count do
        local h = InsertObject("models\\" .. model)
        if h and h ~= 0 then
            local a = i * 2.4
            SetPosition(h, BOARD_X + math.cos(a) * (600 + 90 * i), -300 - 80 * i,
                        BOARD_Z + math.sin(a) * (600 + 90 * i))
            SetScale(h, 1, 1 / squash, 1)
            SetAnimation(h, "fly")
            flock_next = h
            Cmd(flock, "Add ArenaFlockMember")
            SetParent(h, anchor)
            members[#members + 1] = h
        end
    end
    flock_next = 0
    return {handle = flock, members = members}
end

-- The middle of a piece's box on the ground.
function ArenaPieceCentre(h)
    local x0, y0, z0, x1, y1, z1 = GetBox(h)
    return (x0 + x1) / 2, (z0 + z1) / 2
end

-- The flock's wing beats, every frame.
function ArenaFlap(members)
    local dt = GetDT()
    for _, h in ipairs(members) do
        local count = GetNumberOfFrames(h) or 0
        if count > 1 then
            SetFrame(h, (GetFrame(h) + 30 * dt) % (count - 1))
        end
    end
end

-- Run once per level: the figures' scripts first, as the board's figures take them up
-- by their template names; then the board, the scenery pieces (models\<piece>, listed
-- far to near and put in near first), the tornado and the arena's extras, all optional:
--   papers = piece: paper sheets and fallen leaves round the camera on that scenery
--     piece (the ground, made solid for them), blown about by the wind's gusts and swept
--     up by the tornado;
--   flock = {model, count, low, high}: birds or bats flying mostly between those heights;
--   glass = piece: window panes (models\<piece>) that shatter when the tornado passes;
--   particles = {{effect, x, y, z}, ...}: sources of ParticleSystems\<effect>.psf that
--     run as long as the level: blowing dust, snow.
function ArenaFill(level, pieces, extras)
    for _, figure in ipairs(FIGURES) do
        console("run scripts\\" .. figure .. ".lua")
    end
    -- The level draws its objects in the order they came in: near to far (the board,
    -- the props, the ground, the sky last) lets the depth test turn away what is
    -- hidden before it is shaded.
    local inserted = {}
    InsertObject("models\\chessboard")
    for i = #pieces, 1, -1 do
        inserted[pieces[i]] = InsertObject("models\\" .. pieces[i])
    end
    CreateChessBoard(0, 0, 0, 100)
    arena_tornadoes[level] = CreateTornado()

    extras = extras or {}
    local made = {particles = {}}
    local ground = extras.papers and inserted[extras.papers]
    if ground and ground ~= 0 then
        SetAsStatic(ground)
        -- The level takes the papers in at once: they are its last object.
        if SpawnPapers() == 1 then
            made.papers = ObjectAtIdx(NumObjects() - 1)
        end
    end
    if extras.flock then
        made.flock = ArenaFlock(extras.flock)
    end
    if extras.glass then
        made.glass = InsertObject("models\\" .. extras.glass)
        made.shards = InsertMovableTris()
    end
    for _, p in ipairs(extras.particles or {}) do
        local h = InsertParticleSource("ParticleSystems\\" .. p[1] .. ".psf", p[2], p[3], p[4])
        if h and h ~= 0 then
            made.particles[#made.particles + 1] = h
        end
    end
    arena_made[level] = made
end


-- Run at every start of a game in the level. look:
--   fog = {start, end, r, g, b} or nil for clear air;
--   background = {r, g, b}: what shows where no scenery is;
--   dust = the tornado's brightness once it is close (0..255);
--   music = the track; ambient = {file, gain} looping round the board;
--   thunder = seconds between distant thunderclaps, or nil;
--   weather = {state, rain drops} (state fine, cloudy, overcast or storm), or nil for none;
--   smoke = {{x, z}, ...}: smoke rising there, made once per level;
--   sky = {hour = h, speed = hours a pass, planets = {{texture, size, spin, orbit angle,
--   orbit speed, axis x, y, z}, ...}, light = {r, g, b}}: the sky dome with its sun,
--   stars and planets at that hour, in place of a painted sky, its time moving on by
--   speed hours each colour pass (2.5 s; TimeSpeed when not given); the dome aims and
--   colours the light, never darker than light (0..1) where given, so that the figures
--   keep their colours at night; covered = true where a painted sky covers the dome in
--   the view: the dome then only lights and is mirrored, and is not drawn under it;
--   flowers = true: the level's flowers ("<level>.gcf") sway round the board;
--   sea = true where the level's water is on: the sea shows its floor and mirrors the sky
--   only with the full water reflection; the sky dome is what it mirrors and what lights
--   it, blurred; now and then a drop rings its ripples; the idle orbit dives under it
--   now and then, where the sun's rays show.
-- The hooks are set here, at every start, because another arena may have set its own
-- since.
function ArenaStart(level, look)
    local tornado = arena_tornadoes[level]
    if look.fog then
        local f = look.fog
        SetFog(1, f[1], f[2], 1, f[3], f[4], f[5])
    else
        SetFog(0)
    end
    local bg = look.background or {0, 0, 0}
    SetBGColor(bg[1], bg[2], bg[3], 1)
    local fx_shown = ArenaEffectsOn()
    ArenaShowWeather(look, fx_shown)
    SetSetting("WaterRefl", look.sea and "1" or arena_water_refl)
    SetSetting("WaterBlur", look.sea and "1" or arena_water_blur)
    SetSetting("GodRays", look.sea and "2" or "0")
    if look.sky then
        SkyDome("on")
        SkyDome("time", look.sky.hour)
        SkyDome("covered", look.sky.covered and 1 or 0)
    else
        SkyDome("off")
    end
    -- The planets hang 15000 units out: the view reaches them where there are any.
    SetFOVAndClipPlanes(70, 10, (look.sky and look.sky.planets) and 16000 or 10000)
    -- The dome's light, filtered by the level's hook.
    local floor = look.sky and look.sky.light
    if floor then
        _G["_" .. level .. "_FilterLight"] = function(under, r, g, b)
            return math.max(r, floor[1]), math.max(g, floor[2]), math.max(b, floor[3])
        end
    end
    -- The flowers of the level's cache (made when the level starts).
    SetSetting("DrawFlowers", look.flowers and "1" or "0")
    arena_made[level] = arena_made[level] or {}
    local made = arena_made[level]
    -- The panes are whole again at every start.
    local glass_broken = false
    local glass_x, glass_z
    if made.glass then
        SetRenderable(made.glass, 1)
        glass_x, glass_z = ArenaPieceCentre(made.glass)
    end
    local flock = made.flock and made.flock.members or {}
    if look.smoke and not made.smoke then
        made.smoke = {}
        for _, at in ipairs(look.smoke) do
            local h = InsertParticleSource("ParticleSystems\\smoke.psf", at[1], 0, at[2])
            if h and h ~= 0 then
                table.insert(made.smoke, h)
            end
        end
    end
    ArenaShowDecoration(level, fx_shown)
    ArenaSounds(look)
    LookAt_modifier = look.sea and ArenaSeaCamera or ArenaCamera

    local tornado_time = -1
    local tornado_from = 1
    local thunder_wait = look.thunder
    local drop_wait = 0

    -- The planets go up on the first frame: a level switch remakes the device objects,
    -- and with them the dome forgets its planets, after this script has run.
    local planets = look.sky and look.sky.planets
    local sky_speed = look.sky and look.sky.speed

    local function Place(h, x, z, brightness)
        SetString(h, "pos", string.format("%f %f %f", x, -20, z))
        SetString(h, "clr", string.format("%d", brightness))
    end

    function tornado_Off()
        tornado_time = -1
        arena_tornado_on = false
        if tornado and tornado ~= 0 then
            SetRenderable(tornado, 0)
            Place(tornado, BOARD_X, BOARD_Z + 6000, 0)
        end
    end

    -- winner: 1 white, 0 dark, 2 a draw.
    function tornado_Start(winner)
        tornado_time = 0
        arena_tornado_on = true
        -- From the loser's side; from the far side after a draw.
        tornado_from = (winner == 0) and -1 or 1
        if tornado and tornado ~= 0 then
            SetRenderable(tornado, 1)
        end
    end

    -- The tornado rises 2500 units away, stands over the board after 12 seconds and
    -- drifts on; dark while it gathers, the arena's dust once it is close. Its update,
    -- every frame, also times the arena's thunder.
    function tornado_Update(h)
        -- The options window changes SPECIALFX while the game runs.
        local fx = ArenaEffectsOn()
        if fx ~= fx_shown then
            fx_shown = fx
            ArenaShowWeather(look, fx)
            ArenaShowDecoration(level, fx)
        end
        if thunder_wait then
            thunder_wait = thunder_wait - GetDT()
            if thunder_wait <= 0 then
                thunder_wait = look.thunder * (0.6 + 0.8 * math.random())
                ArenaPlay("sounds\\env\\thunder.wav", "arena_thunder", 0, 0.8)
            end
        end
        if sky_speed then
            SkyDome("speed", sky_speed)
            sky_speed = nil
        end
        if planets then
            SkyDome("planets", "clear")
            for _, p in ipairs(planets) do
                SkyDome("planets", "add", p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8])
            end
            planets = nil
        end
        ArenaFlap(flock)
        if look.sea then
            drop_wait = drop_wait - GetDT()
            if drop_wait <= 0 then
                drop_wait = 0.4 + 0.8 * math.random()
                Water("drop", math.random(2, 29), math.random(2, 29))
            end
        end
        if tornado_time < 0 then return end
        tornado_time = tornado_time + GetDT()
        local z = BOARD_Z + tornado_from * (2500 - 210 * tornado_time)
        local x = BOARD_X + 300 * math.sin(tornado_time * 0.35)
        local brightness = math.min(look.dust or 150, math.floor(tornado_time * 15))
        Place(h, x, z, brightness)
        -- The shards fly only with the special effects on; the panes stay whole without.
        if made.glass and not glass_broken and fx_shown and (glass_x - x) ^ 2 + (glass_z - z) ^ 2 < 900 * 900 then
            glass_broken = true
            ShatterGlass(made.glass)
            ArenaPlay("sounds\\env\\glass.wav", "arena_glass", 0, 0.9)
        end
    end

    tornado_Off()
end

-- The arenas' camera: the game's orbit round the board, drawn back by a third and
-- panned to the right by a seventh of its distance, so that the whole board, with its
-- figures, stays clear of the game windows (the captured pieces and the game status on
-- the left, the 2D board at the top right) at every screen size, from either side.
local CAMERA_PULL, CAMERA_PAN = 1.3, 0.15

function ArenaCamera(ex, ey, ez, tx, ty, tz)
    local dx, dy, dz = ex - tx, ey - ty, ez - tz
    local flat = math.sqrt(dx * dx + dz * dz)
    if flat < 0.001 then return ex, ey, ez, tx, ty, tz end
    local pan = CAMERA_PAN * math.sqrt(dx * dx + dy * dy + dz * dz)
    local px, pz = dz / flat * pan, -dx / flat * pan
    return tx + dx * CAMERA_PULL + px, ty + dy * CAMERA_PULL, tz + dz * CAMERA_PULL + pz,
           tx + px, ty, tz + pz
end

-- The "Special effects" option (SPECIALFX): what only decorates an arena, its particle
-- sources, weather, flocks, flying papers and the shards of the panes the tornado
-- breaks, shows only while it is on; the tornado itself, the game's end, always comes.
-- The arenas check it every frame, so a change in the options takes at once.
function ArenaEffectsOn()
    return SPECIALFX == nil or SPECIALFX ~= 0
end

function ArenaShowWeather(look, on)
    if look.weather and on then
        Weather("on")
        Weather("rain", look.weather[2])
        Weather(look.weather[1], 0)
    else
        Weather("off")
    end
end

function ArenaShowDecoration(level, on)
    local made = arena_made[level] or {}
    local flag = on and 1 or 0
    local function Show(h)
        if h and h ~= 0 then
            SetRenderable(h, flag)
            SetUpdatable(h, flag)
        end
    end
    for _, h in ipairs(made.particles or {}) do Show(h) end
    for _, h in ipairs(made.smoke or {}) do Show(h) end
    Show(made.papers)
    if made.flock then
        SetUpdatable(made.flock.handle, flag)
        for _, h in ipairs(made.flock.members) do SetRenderable(h, flag) end
    end
end

-- How long the game's idle camera has been orbiting, 0 while the player moves it.
function ArenaOrbitTime()
    local game = GetGameplay()
    return game and game ~= 0 and GetNumber(game, "orbit") or 0
end

-- Over a sea the idle orbit dives now and then: 12 s into the orbit (20 s into a game
-- left alone) and every minute after, it sinks out over the deep water and looks back at
-- the island's foot from under the waves for a while, where the sun's rays show, then
-- comes up again. Not while the tornado ends a game: that is to be seen.
local DIVE_FIRST, DIVE_EVERY, DIVE_EASE, DIVE_LENGTH = 12, 60, 4, 16
local DIVE_OUT, DIVE_DEPTH, DIVE_LOOK, DIVE_LOOK_DEPTH = 2100, -170, 1000, -110

local function Ease(a, b, x)
    local t = math.min(1, math.max(0, (x - a) / (b - a)))
    return t * t * (3 - 2 * t)
end

function ArenaSeaCamera(ex, ey, ez, tx, ty, tz)
    ex, ey, ez, tx, ty, tz = ArenaCamera(ex, ey, ez, tx, ty, tz)
    local orbit = ArenaOrbitTime()
    if orbit < DIVE_FIRST or arena_tornado_on then return ex, ey, ez, tx, ty, tz end
    local phase = (orbit - DIVE_FIRST) % DIVE_EVERY
    local s = Ease(0, DIVE_EASE, phase) * (1 - Ease(DIVE_LENGTH - DIVE_EASE, DIVE_LENGTH, phase))
    if s <= 0 then return ex, ey, ez, tx, ty, tz end
    local dx, dz = ex - BOARD_X, ez - BOARD_Z
    local flat = math.sqrt(dx * dx + dz * dz)
    if flat < 0.001 then return ex, ey, ez, tx, ty, tz end
    dx, dz = dx / flat, dz / flat
    local function Mix(a, b) return a + (b - a) * s end
    return Mix(ex, BOARD_X + dx * DIVE_OUT), Mix(ey, DIVE_DEPTH), Mix(ez, BOARD_Z + dz * DIVE_OUT),
           Mix(tx, BOARD_X + dx * DIVE_LOOK), Mix(ty, DIVE_LOOK_DEPTH), Mix(tz, BOARD_Z + dz * DIVE_LOOK)
end

-- A sound by the board: looped or once, at a gain. Nothing without the sound manager.
function ArenaPlay(file, name, loop, gain)
    local sound = FindObject("OpenAL")
    if not sound or sound == 0 then return end
    Cmd(sound, "Close " .. name)
    Cmd(sound, "Open " .. file .. " " .. loop .. " 0 " .. name)
    Cmd(sound, "Gain " .. name .. " " .. gain .. " 0 1")
    Cmd(sound, "Dist " .. name .. " 6000 2000")
    Cmd(sound, "Move " .. name .. " " .. BOARD_X .. " 200 " .. BOARD_Z)
    Cmd(sound, "Play " .. name)
end

-- The arena's music track and its ambient loop, in place of the last arena's. The sound
-- manager is made on the first start of a game.
function ArenaSounds(look)
    local sound = FindObject("OpenAL")
    if not sound or sound == 0 then
        sound = EnableOpenAL()
    end
    if sound and sound ~= 0 then
        Cmd(sound, "Close arena_ambient")
        Cmd(sound, "Close arena_thunder")
    end
    if look.ambient then
        ArenaPlay(look.ambient[1], "arena_ambient", 1, look.ambient[2])
    end
    if look.music then
        CD_Stop()
        CD_Play(look.music)
    end
end
