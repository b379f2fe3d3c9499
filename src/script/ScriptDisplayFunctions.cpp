// Script functions for the camera, the display and level objects.
#include <lauxlib.h>
#include <lua.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "audio/SoundManager.h"
#include "core/Log.h"
#include "editor/FloorGrid.h"
#include "physics/Traffic.h"
#include "render/ShadowCoverage.h"
#include "scene/LevelController.h"
#include "scene/LoadedLevel.h"
#include "scene/ObjectRegistry.h"
#include "scene/Scene.h"
#include "script/ScriptFunctions.h"
#include "script/ScriptInterface.h"

namespace {

// The longest side of a floor grid a script may ask for, in cells.

// The traffic object scripts build between TrafficBegin and TrafficEnd.
std::unique_ptr<CTraffic> g_pendingTraffic;
// The sound manager EnableOpenAL made; the scene's end deletes it.
std::unique_ptr<CSoundManager> g_scriptSoundManager;

} // namespace

// Lends the unfinished traffic object without giving up ownership. The result is null before
// TrafficBegin and after TrafficEnd. Don't keep the pointer across script calls, because another
// TrafficBegin deletes the object it points to.
CTraffic* PendingTraffic()
{
    return g_pendingTraffic.get();
}

// Deletes traffic that was begun but not yet inserted. After TrafficEnd the pointer is already
// empty, so traffic handed to the level is not touched.
void ReleasePendingTraffic()
{
    g_pendingTraffic.reset();
}

// Frees the sound manager as well as pending traffic. Resetting an empty pointer does nothing, so
// repeated calls are harmless.
void ReleaseScriptServices()
{
    g_pendingTraffic.reset();
    g_scriptSoundManager.reset();
}

int LuaSetFOVAndClipPlanes(lua_State* L)
{
    qimScene* scene = ScriptScene();
    if (!scene)
        return 0;
    const float fov = ArgFloat(L, 1, 60.0f);
    const float nearPlane = ArgFloat(L, 2, 5.0f);
    const float farPlane = ArgFloat(L, 3, 20000.0f);
    scene->SetFOVAndClipPlanes(fov, nearPlane, farPlane);
    return 0;
}

int LuaLookAt(lua_State* L)
{
    qimScene* scene = ScriptScene();
    if (!scene)
        return 0;
    // Each vector takes three arguments: the eye uses 1 to 3 and the target 4 to 6, which puts the
    // roll at 7.
    const Vec3 eye = ArgVec3(L, 1);
    const Vec3 target = ArgVec3(L, 4);
    const float roll = ArgFloat(L, 7, 0.0f);
    scene->LookAt(eye, target, roll);
    return 0;
}

int LuaSetGamma(lua_State* L)
{
    qimScene* scene = ScriptScene();
    if (!scene)
        return 0;
    scene->SetGamma(ArgFloat(L, 1, 0.0f));
    return 0;
}

int LuaSetBGColor(lua_State* L)
{
    qimScene* scene = ScriptScene();
    if (!scene)
        return 0;
    // The mask keeps a channel from spilling into its neighbour when the value is out of range:
    // 256 becomes 0 and -1 becomes 255. Red 255, green 128, blue 0 then pack to 0xFF8000.
    const uint32_t red = static_cast<uint32_t>(ArgInt(L, 1, 0)) & 0xFFu;
    const uint32_t green = static_cast<uint32_t>(ArgInt(L, 2, 0)) & 0xFFu;
    const uint32_t blue = static_cast<uint32_t>(ArgInt(L, 3, 0)) & 0xFFu;
    const bool clear = ArgFlag(L, 4, false);
    scene->SetClearColor((red << 16) | (green << 8) | blue, clear);
    return 0;
}

int LuaSetFog(lua_State* L)
{
    qimScene* scene = ScriptScene();
    if (!scene)
        return 0;
    const bool on = ArgFlag(L, 1, true);
    const float start = ArgFloat(L, 2, 5.0f);
    const float end = ArgFloat(L, 3, 20000.0f);
    const float density = ArgFloat(L, 4, 1.0f);
    // Scripts give fog colours on a 0 to 255 scale, while SetFog gets them divided by 255. Nothing
    // is clamped here, so 510 arrives as 2.0.
    const float red = ArgFloat(L, 5, 255.0f) / 255.0f;
    const float green = ArgFloat(L, 6, 255.0f) / 255.0f;
    const float blue = ArgFloat(L, 7, 255.0f) / 255.0f;
    scene->SetFog(on, start, end, density, red, green, blue);
    return 0;
}

int LuaGetGameplay(lua_State* L)
{
    qimScene* scene = ScriptScene();
    if (!scene)
        return 0;
    PushObject(L, scene->GetLevelController());
    return 1;
}

int LuaNumObjects(lua_State* L)
{
    qimScene* scene = ScriptScene();
    CLoadedLevel* level = scene ? scene->GetCurrentLevel() : nullptr;
    // A count is pushed even without a scene or level, so the script can use the result as a
    // number unchecked.
    lua_pushinteger(L, level ? level->GetObjectCount() : 0);
    return 1;
}

int LuaSetAsStatic(lua_State* L)
{
    qimScene* scene = ScriptScene();
    if (!scene)
        return 0;
    CSceneObject* object = ArgObject(L, 1);
    CLoadedLevel* level = scene->GetCurrentLevel();
    if (!level) {
        LogMessage(ScriptConsole(), "%s", "Can't set static object in NULL level");
        PushFlag(L, false);
        return 1;
    }
    if (!object) {
        PushFlag(L, false);
        return 1;
    }
    // The level drops a static object only when the object leaves its list, so only
    // its own objects may be static, and each once.
    const auto& statics = level->GetStaticObjects();
    if (level->FindObjectIndex(object) < 0) {
        LogMessage(ScriptConsole(), "SetAsStatic: object %u is not in the current level", ObjectToHandle(object));
        PushFlag(L, false);
        return 1;
    }
    // A repeated call for the same object adds nothing and still reports success.
    if (std::find(statics.begin(), statics.end(), object) == statics.end())
        level->AddStaticObject(object);
    PushFlag(L, true);
    return 1;
}

int LuaInsertShadowCoverage(lua_State* L)
{
    qimScene* scene = ScriptScene();
    if (!scene)
        return 0;
    // A null result is logged, but the push below runs either way, so the script gets one result
    // in both cases.
    CShadowCoverage* coverage = CShadowCoverage::Insert(scene);
    if (!coverage)
        LogMessage(ScriptConsole(), "%s", "InsertShadowCoverage: no current level");
    PushObject(L, coverage);
    return 1;
}

int LuaAddGrid(lua_State* L)
{
    qimScene* scene = ScriptScene();
    if (!scene)
        return 0;
    const lua_Number x = luaL_checknumber(L, 1);
    const lua_Number y = luaL_checknumber(L, 2);
    const lua_Number z = luaL_checknumber(L, 3);
    // These two calls only enforce that columns and rows are present and numeric, raising a Lua
    // error otherwise. ArgInt below does the conversion and would on its own accept a default of
    // 0.
    luaL_checknumber(L, 4);
    luaL_checknumber(L, 5);
    const int32_t columns = ArgInt(L, 4, 0);
    const int32_t rows = ArgInt(L, 5, 0);
    const lua_Number cellSize = luaL_checknumber(L, 6);
    const std::string topTexture = luaL_checkstring(L, 7);
    const std::string sideTexture = luaL_checkstring(L, 8);
    CLoadedLevel* level = scene->GetCurrentLevel();
    if (!level) {
        PushFlag(L, false);
        return 1;
    }
    // The grid keeps every cell's column: its size comes from the script, so it is bounded
    // (the same bound as an editor map's grid).
    const Vec3 origin(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z));
    CFloorGrid* grid = CFloorGrid::Create(origin, columns, rows, static_cast<float>(cellSize), topTexture.c_str(),
                                          sideTexture.c_str());
    if (!grid) {
        PushFlag(L, false);
        return 1;
    }
    grid->InitialUpdate(scene, level);
    // Until the insert succeeds the grid belongs to this function, so a refusal has to delete it
    // here.
    if (!scene->InsertObject(grid, level, true)) {
        delete grid;
        PushFlag(L, false);
        return 1;
    }
    level->FlushPendingObjects(scene);
    // Device objects come last, after the insert has succeeded, so the failure path above never
    // has any to deal with.
    grid->CreateDeviceObjects(scene->GetDevice(), scene);
    PushFlag(L, true);
    return 1;
}

int LuaCmd(lua_State* L)
{
    qimScene* scene = ScriptScene();
    if (!scene)
        return 0;
    CSceneObject* object = ArgObject(L, 1);
    // True only when no second argument was passed at all. An explicit nil counts as an argument
    // and goes on to ArgString.
    if (lua_isnone(L, 2))
        return 0;
    const std::string text = ArgString(L, 2, "");
    // The text lives in a local string, so the pointer is valid only during this call and a
    // handler must copy whatever it wants to keep.
    if (object)
        object->OnCommand(scene, -1, const_cast<char*>(text.c_str()));
    return 0;
}

int LuaTrafficBegin(lua_State* L)
{
    (void)L;
    qimScene* scene = ScriptScene();
    if (!scene || !scene->GetCurrentLevel())
        return 0;
    // Assigning a new object deletes one left from an earlier TrafficBegin, together with what was
    // set on it.
    g_pendingTraffic = std::make_unique<CTraffic>();
    return 0;
}

int LuaTrafficNetwork(lua_State* L)
{
    if (!ScriptScene())
        return 0;
    CSceneObject* object = ArgObject(L, 1);
    if (!object || !g_pendingTraffic)
        return 0;
    // An object that yields no road network leaves the previously set one in place.
    if (CRoadNetwork* network = object->AsRoadNetwork())
        g_pendingTraffic->roadNetwork = network;
    return 0;
}

int LuaTrafficEnd(lua_State* L)
{
    (void)L;
    qimScene* scene = ScriptScene();
    CLoadedLevel* level = scene ? scene->GetCurrentLevel() : nullptr;
    // Without a level the pending object is kept, so a later TrafficEnd can still insert it.
    if (!level || !g_pendingTraffic)
        return 0;
    // Releasing empties the global, so ReleasePendingTraffic cannot delete traffic that has been
    // handed to the scene, and a second TrafficEnd does nothing until the next TrafficBegin.
    CTraffic* traffic = g_pendingTraffic.release();
    traffic->InitialUpdate(scene, level);
    scene->InsertObject(traffic, level, true);
    level->FlushPendingObjects(scene);
    return 0;
}

int LuaEnableOpenAL(lua_State* L)
{
    if (!ScriptScene())
        return 0;
    // An existing manager is returned as it is, without another OpenDevice call. Only one made
    // here is owned by the global pointer and deleted by ReleaseScriptServices.
    CSoundManager* manager = GetSoundManager();
    if (!manager) {
        g_scriptSoundManager = std::make_unique<CSoundManager>();
        manager = g_scriptSoundManager.get();
        manager->OpenDevice();
    }
    PushObject(L, manager);
    return 1;
}
