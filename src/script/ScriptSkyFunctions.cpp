// Script functions for the weather and the sky dome.
#include <lauxlib.h>
#include <lua.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <string>

#include "env/SkyDome.h"
#include "env/Weather.h"
#include "scene/Scene.h"
#include "script/ScriptFunctions.h"
#include "script/ScriptInterface.h"

namespace {

// For required arguments: luaL_checknumber raises a Lua error and does not return if the value is
// missing or cannot be read as a number.
float CheckFloat(lua_State* L, int index)
{
    return static_cast<float>(luaL_checknumber(L, index));
}

// An object switched on after the scene's device objects were made gets its own now.
void CreateIfMissing(qimScene* scene, CSceneObject* object, bool created)
{
    // If the scene has not made its device objects yet, or has no device, nothing is created here.
    if (!created && scene->DeviceObjectsExist() && scene->GetDevice())
        object->CreateDeviceObjects(scene->GetDevice(), scene);
}

// Truncated towards zero and clamped to 32 bits; not a number gives 0.
int32_t TruncatedInt(lua_Number value)
{
    // Has to come first: std::clamp would let a NaN through, and converting it to an integer is
    // undefined.
    if (std::isnan(value))
        return 0;
    // 2.9 gives 2, -2.9 gives -2 and 5e9 gives 2147483647. Clamping before the cast keeps the
    // conversion within range.
    return static_cast<int32_t>(std::clamp<lua_Number>(std::trunc(value), INT32_MIN, INT32_MAX));
}

} // namespace

// Returns 1 only when a state keyword is given and SetState accepts it, and 0 in the other cases,
// also when there is no weather.
int LuaWeather(lua_State* L)
{
    const std::string keyword = ArgKeyword(L, 1);
    qimScene* scene = ScriptScene();
    CWeather* weather = scene ? scene->GetWeather() : nullptr;
    if (!weather) {
        lua_pushinteger(L, 0);
        return 1;
    }
    if (keyword == "enable" || keyword == "on") {
        scene->EnableWeather(true);
        CreateIfMissing(scene, weather, weather->IsCreated());
    } else if (keyword == "disable" || keyword == "off") {
        scene->EnableWeather(false);
    } else if (keyword == "rain") {
        weather->SetMaxRainDrops(TruncatedInt(luaL_checknumber(L, 2)));
    }
    // The position in this table is the state number handed to SetState, so "overcast" means 2.
    // Reordering the names changes what scripts get.
    static const char* const kStates[4] = {"fine", "cloudy", "overcast", "storm"};
    for (int32_t state = 0; state < 4; ++state) {
        if (keyword == kStates[state]) {
            // The duration is required; without it the call ends in a Lua error and the state
            // stays as it was.
            const float duration = CheckFloat(L, 2);
            lua_pushinteger(L, weather->SetState(state, duration) ? 1 : 0);
            return 1;
        }
    }
    lua_pushinteger(L, 0);
    return 1;
}

// Returns 1 for a keyword it knows and 0 for an unknown one or a missing scene; "get_time" returns
// the time instead.
int LuaSkyDome(lua_State* L)
{
    const std::string keyword = ArgKeyword(L, 1);
    qimScene* scene = ScriptScene();
    if (!scene) {
        lua_pushinteger(L, 0);
        return 1;
    }
    tlSkyDome* sky = scene->GetSkyDome();
    int result = 1;
    if (keyword == "enable" || keyword == "on") {
        scene->EnableSkyDome(true);
        CreateIfMissing(scene, sky, sky->IsCreated());
    } else if (keyword == "disable" || keyword == "off") {
        scene->EnableSkyDome(false);
    } else if (keyword == "time") {
        sky->SetTime(CheckFloat(L, 2));
    } else if (keyword == "speed") {
        // Hours the sky moves on per colour pass (the setting TimeSpeed until a level's
        // script sets its own; a level switch takes the setting again).
        const float hours = CheckFloat(L, 2);
        // isfinite is needed because a NaN fails both comparisons and would pass as valid. Both
        // ends are allowed, so 0 and 1 are accepted.
        if (!std::isfinite(hours) || hours < 0.0f || hours > 1.0f)
            return luaL_error(L, "SkyDome: speed %f is not within 0..1 hours a pass", static_cast<double>(hours));
        sky->SetTimeStep(hours);
    } else if (keyword == "get_time") {
        // Returns at once, so the status is not pushed on top of the time.
        PushNumber(L, sky->GetTime());
        return 1;
    } else if (keyword == "sunsize") {
        sky->SetSunSize(CheckFloat(L, 2));
    } else if (keyword == "disp_on") {
        sky->SetRenderable(true);
    } else if (keyword == "disp_off") {
        sky->SetRenderable(false);
    } else if (keyword == "covered") {
        // 1: a painted sky covers the dome, which then only lights and makes the highlight.
        sky->SetCovered(CheckFloat(L, 2) != 0.0f);
    } else if (keyword == "planets") {
        const std::string sub = ArgKeyword(L, 2);
        if (sub == "add") {
            // Arguments 3 to 10 are all read before AddPlanet is called, so a missing or wrong one
            // raises its error without adding a planet.
            const std::string name = luaL_checkstring(L, 3);
            const float size = CheckFloat(L, 4);
            const float spin = CheckFloat(L, 5);
            const float orbitAngle = CheckFloat(L, 6);
            const float orbitSpeed = CheckFloat(L, 7);
            const Vec3 axis(CheckFloat(L, 8), CheckFloat(L, 9), CheckFloat(L, 10));
            sky->AddPlanet(scene, name.c_str(), size, spin, orbitAngle, orbitSpeed, axis);
        } else if (sub == "clear") {
            sky->ClearPlanets();
        } else {
            // An unknown word after "planets" reports 0, like an unknown keyword.
            result = 0;
        }
    } else {
        result = 0;
    }
    lua_pushinteger(L, result);
    return 1;
}
