-- The start of every game in the desert arena. The tornado waits out of sight until the
-- game ends; then it rises far behind the loser's side, sweeps across the board and
-- drifts on into the dunes. The hooks are set here, at every start, because another
-- arena may have set its own since.
local BOARD_X, BOARD_Z = -400, 400
local tornado_time = -1
local tornado_from = 1

local function Place(h, x, z, brightness)
    SetString(h, "pos", string.format("%f %f %f", x, -20, z))
    SetString(h, "clr", string.format("%d", brightness))
end

function tornado_Off()
    tornado_time = -1
    if sands_tornado and sands_tornado ~= 0 then
        SetRenderable(sands_tornado, 0)
        Place(sands_tornado, BOARD_X, BOARD_Z + 6000, 0)
    end
end

-- winner: 1 white, 0 dark, 2 a draw.
function tornado_Start(winner)
    tornado_time = 0
    -- From the loser's side; from the far side after a draw.
    tornado_from = (winner == 0) and -1 or 1
    if sands_tornado and sands_tornado ~= 0 then
        SetRenderable(sands_tornado, 1)
    end
end

function tornado_Update(h)
    if tornado_time < 0 then return end
    tornado_time = tornado_time + GetDT()
    -- 2500 units away at first, over the board after 12 seconds, then on.
    local z = BOARD_Z + tornado_from * (2500 - 210 * tornado_time)
    local x = BOARD_X + 300 * math.sin(tornado_time * 0.35)
    -- Dark while it gathers, pale desert dust once it is close.
    local brightness = math.min(150, math.floor(tornado_time * 15))
    Place(h, x, z, brightness)
end

tornado_Off()
