-- What every chess figure does with the orders the board gives it. The board writes a
-- figure's variables; its template's script (scripts\<template>.lua) calls
-- FigureScript(template, settings) once, which defines the template's events:
--
--   mode 0 idle: the figure faces its default angle.
--   mode 2 walk: from its place to "target" ("x y z"), facing the way it goes, then
--     mode 0. A castling rook, an en passant pawn and a promoted pawn walk the same way.
--   mode 1 attack: walks towards "target"; once close it strikes, the figure named
--     "target_figure" is killed (its mode 3), and the walk ends on the target, mode 0.
--   mode 3 killed: a figure still drawn falls and then hides itself.
--
-- The settings: speed (units a second), reach (distance of the strike), strike (seconds
-- into the attack when the blow lands), attack (length of the attack), death (length of
-- the fall). Animations "idle", "walk", "attack" and "death" play when the engine has
-- the animation functions.

local function Point(text)
    local x, y, z = string.match(text or "", "^%s*(%S+)%s+(%S+)%s+(%S+)")
    return tonumber(x) or 0, tonumber(y) or 0, tonumber(z) or 0
end

-- The turn about the vertical axis that makes the figure look along (dx, dz).
local function Heading(dx, dz)
    return math.atan(-dx, dz)
end

local function Animate(h, name)
    if SetAnimation and GetNumber(h, "anim_" .. name) == 0 then
        SetAnimation(h, name)
        for _, other in ipairs({"idle", "walk", "attack", "death"}) do
            SetNumber(h, "anim_" .. other, 0)
        end
        SetNumber(h, "anim_" .. name, 1)
        if SetFrame then SetFrame(h, 0) end
    end
end

local function PlayFrames(h, loop)
    if not (SetFrame and GetFrame and GetNumberOfFrames) then return end
    local count = GetNumberOfFrames(h) or 0
    if count <= 1 then return end
    local frame = GetFrame(h) + 30 * GetDT()
    if frame >= count - 1 then
        frame = loop and frame % (count - 1) or count - 1
    end
    SetFrame(h, frame)
end

local function Speed(settings)
    local fast = FASTMOVEMENT and FASTMOVEMENT ~= 0
    return settings.speed * (fast and 2 or 1)
end

-- A promoted pawn takes the look of the piece it became, in its side's colours: that
-- piece's template, whose script then plays its walk and fight. The board gives it the
-- pawn's look back when a new game sets it up.
local LOOKS = {queen = {"queen", "witch"}, rook = {"dwarf", "golem"},
               knight = {"pegasus", "werewolf"}, bishop = {"elf", "vampire"}}

local function PromotedLook(h)
    local look = LOOKS[GetString(h, "promoted")]
    if not look or not SetTemplate then return end
    SetTemplate(h, "models\\" .. look[GetNumber(h, "type") == 1 and 2 or 1])
    for _, name in ipairs({"idle", "walk", "attack", "death"}) do
        SetNumber(h, "anim_" .. name, 0)
    end
end

-- The walk is over: the order's variables are cleared, the figure rests.
local function Arrive(h)
    if GetNumber(h, "promote") ~= 0 then
        SetString(h, "promoted", GetString(h, "promote_piece"))
        SetNumber(h, "promote", 0)
        PromotedLook(h)
    end
    SetNumber(h, "castling", 0)
    SetNumber(h, "enpassant", 0)
    SetNumber(h, "phase", 0)
    SetNumber(h, "timer", 0)
    SetNumber(h, "mode", 0)
end

local function Strike(h)
    local victim = FindObject(GetString(h, "target_figure"))
    if victim and victim ~= 0 and victim ~= h then
        SetNumber(victim, "timer", 0)
        SetNumber(victim, "mode", 3)
    end
end

local function Walk(h, settings)
    local tx, ty, tz = Point(GetString(h, "target"))
    local x, y, z = GetPosition(h)
    if not x then return end
    local dx, dz = tx - x, tz - z
    local distance = math.sqrt(dx * dx + dz * dz)
    local attacking = GetNumber(h, "mode") == 1
    local phase = GetNumber(h, "phase")

    -- An attacker stops to strike once it is close (phase 1), then walks on (phase 2).
    if attacking and phase == 0 and distance <= settings.reach then
        SetNumber(h, "phase", 1)
        SetNumber(h, "timer", 0)
        phase = 1
    end
    if phase == 1 then
        local t = GetNumber(h, "timer") + GetDT()
        if t >= settings.strike and GetNumber(h, "struck") == 0 then
            Strike(h)
            SetNumber(h, "struck", 1)
        end
        SetNumber(h, "timer", t)
        Animate(h, "attack")
        PlayFrames(h, false)
        if t >= settings.attack then
            SetNumber(h, "phase", 2)
            SetNumber(h, "struck", 0)
        end
        return
    end

    local step = Speed(settings) * GetDT()
    if distance <= step or distance < 0.01 then
        SetPosition(h, tx, ty, tz)
        -- A blow that never landed (the target was reached at once) lands now.
        if attacking and phase == 0 then Strike(h) end
        Arrive(h)
        return
    end
    SetEulerRotation(h, 0, Heading(dx, dz), 0)
    SetPosition(h, x + dx / distance * step, y + (ty - y) * step / distance, z + dz / distance * step)
    Animate(h, "walk")
    PlayFrames(h, true)
end

local function Die(h, settings)
    local t = GetNumber(h, "timer") + GetDT()
    SetNumber(h, "timer", t)
    Animate(h, "death")
    PlayFrames(h, false)
    if t >= settings.death then
        SetNumber(h, "timer", 0)
        SetRenderable(h, 0)
        SetUpdatable(h, 0)
    end
end

-- The "Characters Detail" option (DETAIL, 0..1) as the figures' level-of-detail
-- threshold: 0 thins them to half the middle's, the middle (0.5) draws them as finely as
-- they show from the game's camera, and 1 gives the full meshes at every distance the
-- camera reaches.
local function DetailThreshold()
    local d = math.min(1, math.max(0, tonumber(DETAIL) or 0.5))
    if d <= 0.5 then
        return 0.25 + 0.25 * d / 0.5
    end
    return 0.5 + 15.5 * (d - 0.5) / 0.5
end

function FigureScript(name, settings)
    settings.speed = settings.speed or 100
    settings.reach = settings.reach or 70
    settings.strike = settings.strike or 0.8
    settings.attack = settings.attack or 1.5
    settings.death = settings.death or 1.2

    _G[name .. "_InitialUpdate"] = function(h)
        SetNumber(h, "phase", 0)
        SetNumber(h, "timer", 0)
    end

    _G[name .. "_Update"] = function(h)
        if SetLODThresold then SetLODThresold(h, DetailThreshold()) end
        local mode = GetNumber(h, "mode")
        if mode == 1 or mode == 2 then
            Walk(h, settings)
        elseif mode == 3 then
            Die(h, settings)
        else
            SetEulerRotation(h, 0, GetNumber(h, "default_angle"), 0)
            Animate(h, "idle")
            PlayFrames(h, true)
        end
    end

    _G[name .. "_Kill"] = function(h)
        SetNumber(h, "phase", 0)
        SetNumber(h, "timer", 0)
        SetNumber(h, "struck", 0)
    end

    _G[name .. "_Reanimate"] = function(h)
        SetNumber(h, "phase", 0)
        SetNumber(h, "timer", 0)
        SetNumber(h, "struck", 0)
        SetEulerRotation(h, 0, GetNumber(h, "default_angle"), 0)
    end
end

-- A pawn of a loaded game that stands for a promoted piece.
function pawn_Promote(h)
    SetString(h, "promoted", GetString(h, "promote_piece"))
    PromotedLook(h)
end
