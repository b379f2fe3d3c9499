-- What every arena's scripts share: filling the empty level once (the figures' scripts,
-- the arena's scenery, the board and the tornado) and, at every start of a game, the
-- arena's air (fog and clear colour), its sounds and the tornado's hooks.
arena_tornadoes = arena_tornadoes or {}
arena_smoke = arena_smoke or {}
-- The player's own water-reflection setting, given back in arenas without a sea.
arena_water_refl = arena_water_refl or GetSetting("WaterRefl")

local FIGURES = {"pawn", "skeleton", "dwarf", "golem", "pegasus", "werewolf",
                 "elf", "vampire", "queen", "witch", "king", "necromancer"}

-- Run once per level: the figures' scripts first, as the board's figures take them up
-- by their template names; then the scenery pieces (models\<piece>), the board and the
-- tornado.
function ArenaFill(level, pieces)
    for _, figure in ipairs(FIGURES) do
        console("run scripts\\" .. figure .. ".lua")
    end
    for _, piece in ipairs(pieces) do
        InsertObject("models\\" .. piece)
    end
    InsertObject("models\\chessboard")
    CreateChessBoard(0, 0, 0, 100)
    arena_tornadoes[level] = CreateTornado()
end

local BOARD_X, BOARD_Z = -400, 400

-- Run at every start of a game in the level. look:
--   fog = {start, end, r, g, b} or nil for clear air;
--   background = {r, g, b}: what shows where no scenery is;
--   dust = the tornado's brightness once it is close (0..255);
--   music = the track; ambient = {file, gain} looping round the board;
--   thunder = seconds between distant thunderclaps, or nil;
--   weather = {state, rain drops} (state fine, cloudy, overcast or storm), or nil for none;
--   smoke = {{x, z}, ...}: smoke rising there, made once per level;
--   sea = {hour = h} where the level's water is on: the sea shows its floor and mirrors
--   the sky only with the full water reflection, and the sky dome, set to that hour at
--   every start, is what it mirrors and what lights it.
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
    if look.weather then
        Weather("on")
        Weather("rain", look.weather[2])
        Weather(look.weather[1], 0)
    else
        Weather("off")
    end
    if look.sea then
        SetSetting("WaterRefl", "1")
        SkyDome("on")
        SkyDome("time", look.sea.hour)
    else
        SetSetting("WaterRefl", arena_water_refl)
        SkyDome("off")
    end
    if look.smoke and not arena_smoke[level] then
        arena_smoke[level] = true
        for _, at in ipairs(look.smoke) do
            InsertParticleSource("ParticleSystems\\smoke.psf", at[1], 0, at[2])
        end
    end
    ArenaSounds(look)
    LookAt_modifier = ArenaCamera

    local tornado_time = -1
    local tornado_from = 1
    local thunder_wait = look.thunder

    local function Place(h, x, z, brightness)
        SetString(h, "pos", string.format("%f %f %f", x, -20, z))
        SetString(h, "clr", string.format("%d", brightness))
    end

    function tornado_Off()
        tornado_time = -1
        if tornado and tornado ~= 0 then
            SetRenderable(tornado, 0)
            Place(tornado, BOARD_X, BOARD_Z + 6000, 0)
        end
    end

    -- winner: 1 white, 0 dark, 2 a draw.
    function tornado_Start(winner)
        tornado_time = 0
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
        if thunder_wait then
            thunder_wait = thunder_wait - GetDT()
            if thunder_wait <= 0 then
                thunder_wait = look.thunder * (0.6 + 0.8 * math.random())
                ArenaPlay("sounds\\env\\thunder.wav", "arena_thunder", 0, 0.8)
            end
        end
        if tornado_time < 0 then return end
        tornado_time = tornado_time + GetDT()
        local z = BOARD_Z + tornado_from * (2500 - 210 * tornado_time)
        local x = BOARD_X + 300 * math.sin(tornado_time * 0.35)
        local brightness = math.min(look.dust or 150, math.floor(tornado_time * 15))
        Place(h, x, z, brightness)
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
