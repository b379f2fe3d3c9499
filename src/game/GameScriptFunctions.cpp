#include "game/GameScriptFunctions.h"

#include <lauxlib.h>
#include <lua.h>

#include <cmath>
#include <iterator>

#include "core/Log.h"
#include "game/BoardPresenter.h"
#include "game/BoardWindowLink.h"
#include "game/ChessBoard.h"
#include "game/ChessFigure.h"
#include "game/GameApplication.h"
#include "game/GameApplicationLink.h"
#include "game/GameMessages.h"
#include "game/Tornado.h"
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
    level->FlushPendingObjects(scene);
    PushObject(L, board);
    return 1;
}

int LuaCreateTornado(lua_State* L)
{
    qimScene* scene = ScriptScene();
    CLoadedLevel* level = scene ? scene->GetCurrentLevel() : nullptr;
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
    if (board && board->GetPresenter()) {
        file = board->GetPresenter()->GetSelectedFile();
        rank = board->GetPresenter()->GetSelectedRank();
    }
    file = ArgInt(L, 1, file);
    rank = ArgInt(L, 2, rank);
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

const luaL_Reg kGameFunctions[] = {
    {"CreateChessBoard", &LuaCreateChessBoard},
    {"CreateTornado", &LuaCreateTornado},
    {"GetFigure", &LuaGetFigure},
    {"FadeOut", &LuaFadeOut},
    {"FadeIn", &LuaFadeIn},
    {"UpdateFigurePositions", &LuaUpdateFigurePositions},
};

} // namespace

int RegisterGameLuaFunctions(lua_State* L)
{
    return RegisterLuaFunctions(L, kGameFunctions, std::size(kGameFunctions));
}
