// Script functions that create the environment's effect objects: flying papers, flocks
// and glass shards.
#include <lauxlib.h>
#include <lua.h>

#include "core/Log.h"
#include "env/Flock.h"
#include "env/MovableTris.h"
#include "scene/LevelController.h"
#include "scene/LoadedLevel.h"
#include "scene/Scene.h"
#include "script/ScriptFunctions.h"
#include "script/ScriptInterface.h"

namespace {

// Puts the new object into the current level at once and pushes its handle; without a
// level the object is dropped, the log says so and the result is 0.
int InsertIntoLevel(lua_State* L, CSceneObject* object, const char* what)
{
    qimScene* scene = ScriptScene();
    CLoadedLevel* level = scene ? scene->GetCurrentLevel() : nullptr;
    if (!level) {
        delete object;
        LogMessage(ScriptConsole(), "%s: no current level", what);
        PushNumber(L, 0);
        return 1;
    }
    object->InitialUpdate(scene, level);
    scene->InsertObject(object, level, true);
    level->FlushPendingObjects(scene);
    PushObject(L, object);
    return 1;
}

} // namespace

int LuaSpawnPapers(lua_State* L)
{
    PushNumber(L, SpawnPapersInLevel(ScriptScene()));
    return 1;
}

int LuaInsertFlock(lua_State* L)
{
    return InsertIntoLevel(L, new CFlock(), "InsertFlock");
}

int LuaInsertMovableTris(lua_State* L)
{
    return InsertIntoLevel(L, new CMovableTris(), "InsertMovableTris");
}
