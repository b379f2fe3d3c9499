/*
 * Exposes board creation, the tornado, figure lookup, the fader, icon refresh and glass shattering
 * to Lua scripts. RegisterGameLuaFunctions hands the table of names to the script interface; from
 * then on control enters from Lua, and a function finds its scene through ScriptScene instead of
 * keeping state here. A function's return value is the count of results it pushed, so a return of
 * 0 gives the script nothing. CreateChessBoard and CreateTornado share one path: look for an
 * existing object of the class, create, initialise, insert, flush, then push the handle.
 */
#include "game/GameScriptFunctions.h"

#include <lauxlib.h>
#include <lua.h>

#include <cmath>
#include <iterator>

#include "core/Log.h"
#include "core/Random.h"
#include "env/MovableTris.h"
#include "game/BoardPresenter.h"
#include "game/BoardWindowLink.h"
#include "game/ChessBoard.h"
#include "game/ChessFigure.h"
#include "game/GameApplication.h"
#include "game/GameApplicationLink.h"
#include "game/GameMessages.h"
#include "game/Tornado.h"
#include "render/PMTemplate.h"
#include "scene/ModelObject.h"
#include "scene/LoadedLevel.h"
#include "scene/Scene.h"
#include "script/ScriptInterface.h"

namespace {

// The first listed object of the level with the class id, or null.
CSceneObject* FindObjectOfClass(CLoadedLevel* level, int32_t classId)
{
    for (int32_t i = 0; i < level->GetObjectCount(); ++i) {
        CSceneObject* object = level->GetObject(i);
        if (object && object->GetClassId() == classId)
            return object;
    }
    return nullptr;
}

// A required number that must be finite.
float CheckFinite(lua_State* L, int index)
{
    // The bound lies below the largest float, about 3.4e38, so the cast stays finite: 1e39 passes
    // isfinite as a double but is refused here. luaL_argerror does not return.
    const lua_Number value = luaL_checknumber(L, index);
    if (!std::isfinite(value) || std::fabs(value) > 3.0e38)
        luaL_argerror(L, index, "finite number expected");
    return static_cast<float>(value);
}

int LuaCreateChessBoard(lua_State* L)
{
    qimScene* scene = ScriptScene();
    if (!scene)
        return 0;
    const Vec3 origin(CheckFinite(L, 1), CheckFinite(L, 2), CheckFinite(L, 3));
    const float size = CheckFinite(L, 4);
    // Checked before the new below: a Lua error leaves the function at once, so a board allocated
    // earlier would be lost.
    if (!(size > 0.0f))
        luaL_argerror(L, 4, "square size above 0 expected");
    CLoadedLevel* level = scene->GetCurrentLevel();
    if (!level)
        return 0;
    // Two boards would share the one chess position and fight over its figures.
    if (FindObjectOfClass(level, kClassChessBoard)) {
        LogMessage(GameLog(scene), "%s", "CreateChessBoard: this level has a board already");
        return 0;
    }
    auto* board = new CMyrrowenBoard(origin, size);
    board->InitialUpdate(scene, level);
    scene->InsertObject(board, level, true);
    // Brings the inserted board into the level's object list now, where a second call's
    // FindObjectOfClass will meet it.
    level->FlushPendingObjects(scene);
    PushObject(L, board);
    return 1;
}

int LuaCreateTornado(lua_State* L)
{
    qimScene* scene = ScriptScene();
    CLoadedLevel* level = scene ? scene->GetCurrentLevel() : nullptr;
    // A second call while a tornado exists gives the script nothing, not the existing handle.
    if (!level || FindObjectOfClass(level, kClassTornado))
        return 0;
    CSceneObject* tornado = CMyrrowenTornado::CreateInstance();
    if (!tornado)
        return 0;
    tornado->InitialUpdate(scene, level);
    scene->InsertObject(tornado, level, true);
    level->FlushPendingObjects(scene);
    PushObject(L, tornado);
    return 1;
}

int LuaGetFigure(lua_State* L)
{
    qimScene* scene = ScriptScene();
    if (!scene)
        return 0;
    CBoardWindowLink* window = FindBoardWindow(scene, "ChessBoard");
    CMyrrowenBoard* board = window ? window->GetLinkedBoard() : nullptr;
    int32_t file = 0, rank = 0;
    // The selected square is the default for a left-out argument; without a board or presenter it
    // is 0, 0.
    if (board && board->GetPresenter()) {
        file = board->GetPresenter()->GetSelectedFile();
        rank = board->GetPresenter()->GetSelectedRank();
    }
    file = ArgInt(L, 1, file);
    rank = ArgInt(L, 2, rank);
    // With no linked board a null object is still pushed, so the script gets one result.
    PushObject(L, board ? board->FindFigureAt(file, rank) : nullptr);
    return 1;
}

int LuaFadeOut(lua_State* /*L*/)
{
    if (CMyrrowenApplication* application = GetGameApplication(ScriptScene()))
        application->StartFadeOut();
    return 0;
}

int LuaFadeIn(lua_State* /*L*/)
{
    if (CMyrrowenApplication* application = GetGameApplication(ScriptScene()))
        application->StartFadeIn();
    return 0;
}

int LuaUpdateFigurePositions(lua_State* /*L*/)
{
    if (CBoardWindowLink* window = FindBoardWindow(ScriptScene(), "ChessBoard"))
        window->RebuildFigureIcons();
    return 0;
}

// ShatterGlass(model): the model's triangles fly apart as shards of the level's
// "MovableTris" (InsertMovableTris), away from the model's middle and up, falling for
// two to three seconds; the model is hidden. 1 when it broke; 0 for no model, no
// shards object, or a model already hidden.
int LuaShatterGlass(lua_State* L)
{
    qimScene* scene = ScriptScene();
    CSceneObject* object = scene ? ArgObject(L, 1) : nullptr;
    CModelObject* model = object ? object->AsModelObject() : nullptr;
    // A script may give the name to anything: only shards take shards.
    auto* shards = scene ? dynamic_cast<CMovableTris*>(scene->FindObjectByName(CMovableTris::kName)) : nullptr;
    const CPMTemplate* pm = model ? model->GetTemplate() : nullptr;
    if (!pm || !shards || !model->IsRenderable()) {
        PushNumber(L, 0);
        return 1;
    }
    BoundingBox box{Vec3(), Vec3()};
    // The box is taken to world space because the shard vertices below are in world space too;
    // middle and at must share one space to be subtracted.
    box.SetTransformed(pm->GetBoxMin(), pm->GetBoxMax(), model->GetWorldMatrix());
    const Vec3 middle = (box.min + box.max) * 0.5f;
    for (int32_t i = 0; i < pm->GetTriangleCount(); ++i) {
        MovableTriangle shard;
        bool glass = false;
        shard.material = pm->GetTriangleWorldVertices(model, i, shard.vertices, glass);
        const Vec3 at = (shard.vertices[0].position + shard.vertices[1].position + shard.vertices[2].position) * (1.0f / 3.0f);
        // With the middle at (0, 50, 0) and a triangle centred at (30, 90, 40), away flattens to
        // (30, 0, 40) and normalises to (0.6, 0, 0.8). If both speed draws give 0.5, the shard
        // leaves with velocity (120, 170, 160).
        Vec3 away = at - middle;
        away.y = 0.0f;
        shard.velocity = away.Normalized() * (120.0f + 160.0f * Rand01()) + Vec3(0.0f, 80.0f + 180.0f * Rand01(), 0.0f);
        shard.lifetime = 2.0f + Rand01();
        shards->AddTriangle(shard);
    }
    model->SetRenderable(false);
    PushNumber(L, 1);
    return 1;
}

const luaL_Reg kGameFunctions[] = {
    {"CreateChessBoard", &LuaCreateChessBoard},
    {"CreateTornado", &LuaCreateTornado},
    {"GetFigure", &LuaGetFigure},
    {"FadeOut", &LuaFadeOut},
    {"FadeIn", &LuaFadeIn},
    {"UpdateFigurePositions", &LuaUpdateFigurePositions},
    {"ShatterGlass", &LuaShatterGlass},
};

} // namespace

int RegisterGameLuaFunctions(lua_State* L)
{
    return RegisterLuaFunctions(L, kGameFunctions, std::size(kGameFunctions));
}
