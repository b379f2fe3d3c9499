/*
 * Publishes C++ functions to a Lua state as global functions. The engine's own functions sit in a
 * constant table whose entries are already wrapped by GuardedLuaFunction, and RegisterEngineLuaApi
 * sets them as they are. RegisterLuaFunctions takes a table from its caller instead; those
 * pointers are known only at run time, so each one becomes the upvalue of a GuardedUpvalue closure
 * that fetches and calls it whenever a script uses the name. Both do their work inside
 * ProtectedCall, and both write plain globals, so a later registration under the same name
 * replaces the earlier one.
 */
#include <lauxlib.h>
#include <lua.h>

#include <iterator>

#include "script/LuaCall.h"
#include "script/ScriptFunctions.h"
#include "script/ScriptInterface.h"

namespace {

// The engine's script functions, registered as globals in this order. Two names may
// share one function.
const luaL_Reg kEngineFunctions[] = {
    {"print", &GuardedLuaFunction<&LuaPrint>},
    {"console", &GuardedLuaFunction<&LuaConsole>},
    {"print_debug", &GuardedLuaFunction<&LuaPrintDebug>},
    {"WinExec", &GuardedLuaFunction<&LuaWinExec>},
    {"ReadRegistry", &GuardedLuaFunction<&LuaReadRegistry>},
    {"WriteRegistry", &GuardedLuaFunction<&LuaWriteRegistry>},
    {"GetSetting", &GuardedLuaFunction<&LuaGetSetting>},
    {"SetSetting", &GuardedLuaFunction<&LuaSetSetting>},
    {"GetComboStatus", &GuardedLuaFunction<&LuaGetComboStatus>},
    {"ComboDown", &GuardedLuaFunction<&LuaGetComboStatus>},
    {"Material", &GuardedLuaFunction<&LuaMaterial>},
    {"Weather", &GuardedLuaFunction<&LuaWeather>},
    {"SkyDome", &GuardedLuaFunction<&LuaSkyDome>},
    {"Water", &GuardedLuaFunction<&LuaWater>},
    {"GetTime", &GuardedLuaFunction<&LuaGetTime>},
    {"GetDT", &GuardedLuaFunction<&LuaGetDT>},
    {"Pause", &GuardedLuaFunction<&LuaPause>},
    {"IsPaused", &GuardedLuaFunction<&LuaIsPaused>},
    {"Resume", &GuardedLuaFunction<&LuaResume>},
    {"GetMouseDelta", &GuardedLuaFunction<&LuaGetMouseDelta>},
    {"GetMousePos", &GuardedLuaFunction<&LuaGetMousePos>},
    {"GetMouseButtons", &GuardedLuaFunction<&LuaGetMouseButtons>},
    {"GetLine", &GuardedLuaFunction<&LuaGetLine>},
    {"ScrSize", &GuardedLuaFunction<&LuaScrSize>},
    {"ScrClip", &GuardedLuaFunction<&LuaScrClip>},
    {"ScrVector", &GuardedLuaFunction<&LuaScrVector>},
    {"ScrPos", &GuardedLuaFunction<&LuaScrPos>},
    {"TrafficBegin", &GuardedLuaFunction<&LuaTrafficBegin>},
    {"TrafficNetwork", &GuardedLuaFunction<&LuaTrafficNetwork>},
    {"TrafficEnd", &GuardedLuaFunction<&LuaTrafficEnd>},
    {"Cmd", &GuardedLuaFunction<&LuaCmd>},
    {"AddGrid", &GuardedLuaFunction<&LuaAddGrid>},
    {"SetAsStatic", &GuardedLuaFunction<&LuaSetAsStatic>},
    {"InsertShadowCoverage", &GuardedLuaFunction<&LuaInsertShadowCoverage>},
    {"EnableOpenAL", &GuardedLuaFunction<&LuaEnableOpenAL>},
    {"LookAt", &GuardedLuaFunction<&LuaLookAt>},
    {"GetGameplay", &GuardedLuaFunction<&LuaGetGameplay>},
    {"SetFOVAndClipPlanes", &GuardedLuaFunction<&LuaSetFOVAndClipPlanes>},
    {"SetBGColor", &GuardedLuaFunction<&LuaSetBGColor>},
    {"SetGamma", &GuardedLuaFunction<&LuaSetGamma>},
    {"SetFog", &GuardedLuaFunction<&LuaSetFog>},
    {"NumObjects", &GuardedLuaFunction<&LuaNumObjects>},
    {"CreateGridEditor", &GuardedLuaFunction<&LuaCreateGridEditor>},
    {"AddEditorCategory", &GuardedLuaFunction<&LuaAddEditorCategory>},
    {"AddObjectInEditorCategory", &GuardedLuaFunction<&LuaAddObjectInEditorCategory>},
    {"EditorCmd", &GuardedLuaFunction<&LuaEditorCmd>},
    {"SetMasterVolume", &GuardedLuaFunction<&LuaSetMasterVolume>},
    {"SetCDVolume", &GuardedLuaFunction<&LuaSetCDVolume>},
    {"CD_Reset", &GuardedLuaFunction<&LuaCDReset>},
    {"CD_Stop", &GuardedLuaFunction<&LuaCDStop>},
    {"CD_Play", &GuardedLuaFunction<&LuaCDPlay>},
    {"CD_IsPlaying", &GuardedLuaFunction<&LuaCDIsPlaying>},
    {"CD_Pause", &GuardedLuaFunction<&LuaCDPause>},
    {"CD_Resume", &GuardedLuaFunction<&LuaCDResume>},
    {"FindObject", &GuardedLuaFunction<&LuaFindObject>},
    {"SetRenderable", &GuardedLuaFunction<&LuaSetRenderable>},
    {"SetUpdatable", &GuardedLuaFunction<&LuaSetUpdatable>},
    {"GetRenderable", &GuardedLuaFunction<&LuaGetRenderable>},
    {"Destroy", &GuardedLuaFunction<&LuaDestroy>},
    {"Reset", &GuardedLuaFunction<&LuaReset>},
    {"SetSupportPauseMode", &GuardedLuaFunction<&LuaSetSupportPauseMode>},
    {"IsSupportPauseMode", &GuardedLuaFunction<&LuaIsSupportPauseMode>},
    {"SetName", &GuardedLuaFunction<&LuaSetName>},
    {"GetName", &GuardedLuaFunction<&LuaGetName>},
    {"GetVisible", &GuardedLuaFunction<&LuaGetVisible>},
    {"GetUpdatable", &GuardedLuaFunction<&LuaGetUpdatable>},
    {"SameObjects", &GuardedLuaFunction<&LuaSameObjects>},
    {"GetDist", &GuardedLuaFunction<&LuaGetDist>},
    {"ObjectAtIdx", &GuardedLuaFunction<&LuaObjectAtIdx>},
    {"ClassID", &GuardedLuaFunction<&LuaClassID>},
    {"SetEulerRotation", &GuardedLuaFunction<&LuaSetEulerRotation>},
    {"SetPosition", &GuardedLuaFunction<&LuaSetPosition>},
    {"GetPosition", &GuardedLuaFunction<&LuaGetPosition>},
    {"GetEulerRotation", &GuardedLuaFunction<&LuaGetEulerRotation>},
    {"SetScale", &GuardedLuaFunction<&LuaSetScale>},
    {"GetScale", &GuardedLuaFunction<&LuaGetScale>},
    {"IntersectLine", &GuardedLuaFunction<&LuaIntersectLine>},
    {"GetHelper", &GuardedLuaFunction<&LuaGetHelper>},
    {"GetHelperById", &GuardedLuaFunction<&LuaGetHelperById>},
    {"GetBoneCenter", &GuardedLuaFunction<&LuaGetBoneCenter>},
    {"AddRecalcHierarchy", &GuardedLuaFunction<&LuaAddRecalcHierarchy>},
    {"AddBoneTrans", &GuardedLuaFunction<&LuaAddBoneTrans>},
    {"TransPt", &GuardedLuaFunction<&LuaTransPt>},
    {"TransDir", &GuardedLuaFunction<&LuaTransDir>},
    {"SetParent", &GuardedLuaFunction<&LuaSetParent>},
    {"GetParent", &GuardedLuaFunction<&LuaGetParent>},
    {"CopyTransform", &GuardedLuaFunction<&LuaCopyTransform>},
    {"RecalcTransform", &GuardedLuaFunction<&LuaRecalcTransform>},
    {"LinkWithBone", &GuardedLuaFunction<&LuaLinkWithBone>},
    {"Unlink", &GuardedLuaFunction<&LuaUnlink>},
    {"GetBox", &GuardedLuaFunction<&LuaGetBox>},
    {"RotateVector", &GuardedLuaFunction<&LuaRotateVector>},
    {"GenNormals", &GuardedLuaFunction<&LuaGenNormals>},
    {"UseStaticBuffers", &GuardedLuaFunction<&LuaUseStaticBuffers>},
    {"VertexShader", &GuardedLuaFunction<&LuaVertexShader>},
    {"DispCaust", &GuardedLuaFunction<&LuaDispCaust>},
    {"DispRefl", &GuardedLuaFunction<&LuaDispRefl>},
    {"DispBump", &GuardedLuaFunction<&LuaDispBump>},
    {"SetColor", &GuardedLuaFunction<&LuaSetColor>},
    {"SetSkin", &GuardedLuaFunction<&LuaSetSkin>},
    {"SetReflectivity", &GuardedLuaFunction<&LuaSetReflectivity>},
    {"SetRoadNetwork", &GuardedLuaFunction<&LuaSetRoadNetwork>},
    {"SetLODThresold", &GuardedLuaFunction<&LuaSetLODThresold>},
    {"GetLODThresold", &GuardedLuaFunction<&LuaGetLODThresold>},
    {"SetAnimation", &GuardedLuaFunction<&LuaSetAnimation>},
    {"GetAnimation", &GuardedLuaFunction<&LuaGetAnimation>},
    {"FindAnimation", &GuardedLuaFunction<&LuaFindAnimation>},
    {"SetAnimationByID", &GuardedLuaFunction<&LuaSetAnimationByID>},
    {"GetAnimationID", &GuardedLuaFunction<&LuaGetAnimationID>},
    {"SetFrame", &GuardedLuaFunction<&LuaSetFrame>},
    {"GetFrame", &GuardedLuaFunction<&LuaGetFrame>},
    {"GetPrevFrame", &GuardedLuaFunction<&LuaGetPrevFrame>},
    {"GetNumberOfFrames", &GuardedLuaFunction<&LuaGetNumberOfFrames>},
    {"EnableClipDistance", &GuardedLuaFunction<&LuaEnableClipDistance>},
    {"SetClipFactor", &GuardedLuaFunction<&LuaSetClipFactor>},
    {"SetTemplate", &GuardedLuaFunction<&LuaSetTemplate>},
    {"GetTemplate", &GuardedLuaFunction<&LuaGetTemplate>},
    {"SetNumber", &GuardedLuaFunction<&LuaSetNumber>},
    {"GetNumber", &GuardedLuaFunction<&LuaGetNumber>},
    {"SetString", &GuardedLuaFunction<&LuaSetString>},
    {"GetString", &GuardedLuaFunction<&LuaGetString>},
    {"SetVector", &GuardedLuaFunction<&LuaSetVector>},
    {"GetVector", &GuardedLuaFunction<&LuaGetVector>},
    {"TrafficMember", &GuardedLuaFunction<&LuaTrafficMember>},
    {"GetHitDepth", &GuardedLuaFunction<&LuaGetHitDepth>},
    {"GetSpeed", &GuardedLuaFunction<&LuaGetSpeed>},
    {"MoveBody", &GuardedLuaFunction<&LuaMoveBody>},
    {"ScrRect", &GuardedLuaFunction<&LuaScrRect>},
    {"CD_GetNumberOfTracks", &GuardedLuaFunction<&LuaCDGetNumberOfTracks>},
    {"CD_GetTrackLength", &GuardedLuaFunction<&LuaCDGetTrackLength>},
    {"Vector2Angle", &GuardedLuaFunction<&LuaVector2Angle>},
    {"Normalize", &GuardedLuaFunction<&LuaNormalize>},
    {"SubVectors", &GuardedLuaFunction<&LuaSubVectors>},
    {"AddVectors", &GuardedLuaFunction<&LuaAddVectors>},
    {"DivVector", &GuardedLuaFunction<&LuaDivVector>},
    {"MulVector", &GuardedLuaFunction<&LuaMulVector>},
    {"MirrorVector", &GuardedLuaFunction<&LuaMirrorVector>},
    {"DotProduct", &GuardedLuaFunction<&LuaDotProduct>},
    {"VectorLength", &GuardedLuaFunction<&LuaVectorLength>},
    {"CrossProduct", &GuardedLuaFunction<&LuaCrossProduct>},
    {"InsertObject", &GuardedLuaFunction<&LuaInsertObject>},
    {"ClassForName", &GuardedLuaFunction<&LuaClassForName>},
    {"InsertTreeCollider", &GuardedLuaFunction<&LuaInsertTreeCollider>},
    {"ShowGUI", &GuardedLuaFunction<&LuaShowGUI>},
    {"MemStat", &GuardedLuaFunction<&LuaMemStat>},
    {"InsertParticleSource", &GuardedLuaFunction<&LuaInsertParticleSource>},
    {"AddLight", &GuardedLuaFunction<&LuaAddLight>},
    {"AddFlare", &GuardedLuaFunction<&LuaAddFlare>},
    {"Window", &GuardedLuaFunction<&LuaWindow>},
    {"SpawnPapers", &GuardedLuaFunction<&LuaSpawnPapers>},
    {"InsertFlock", &GuardedLuaFunction<&LuaInsertFlock>},
    {"InsertMovableTris", &GuardedLuaFunction<&LuaInsertMovableTris>},
    {"RemoveAllParticles", &GuardedLuaFunction<&LuaRemoveAllParticles>},
    {"SetChargeParams", &GuardedLuaFunction<&LuaSetChargeParams>},
    {"SetTraceParams", &GuardedLuaFunction<&LuaSetTraceParams>},
    {"SetCreationFunction", &GuardedLuaFunction<&LuaSetCreationFunction>},
    {"SetUpdateFunction", &GuardedLuaFunction<&LuaSetUpdateFunction>},
    {"GetUpdateFunction", &GuardedLuaFunction<&LuaGetUpdateFunction>},
    {"CP_enable", &GuardedLuaFunction<&LuaCP_enable>},
    {"CP_iterate", &GuardedLuaFunction<&LuaCP_iterate>},
    {"CP_addParticle", &GuardedLuaFunction<&LuaCP_addParticle>},
    {"CP_addCollisionObject", &GuardedLuaFunction<&LuaCP_addCollisionObject>},
    {"CP_addConstraint", &GuardedLuaFunction<&LuaCP_addConstraint>},
    {"CP_addSoftConstraint", &GuardedLuaFunction<&LuaCP_addSoftConstraint>},
    {"CP_addBone", &GuardedLuaFunction<&LuaCP_addBone>},
    {"CP_assignVertices", &GuardedLuaFunction<&LuaCP_assignVertices>},
    {"CP_setInvMass", &GuardedLuaFunction<&LuaCP_setInvMass>},
    {"CP_setFriction", &GuardedLuaFunction<&LuaCP_setFriction>},
    {"CP_move", &GuardedLuaFunction<&LuaCP_move>},
    {"CP_accelerate", &GuardedLuaFunction<&LuaCP_accelerate>},
    {"CP_getDist", &GuardedLuaFunction<&LuaCP_getDist>},
    {"CP_getPos", &GuardedLuaFunction<&LuaCP_getPos>},
    {"CP_setGravity", &GuardedLuaFunction<&LuaCP_setGravity>},
};

// Calls the function in upvalue 1 behind the exception guard.
int GuardedUpvalue(lua_State* L)
{
    // RegisterLuaFunctions stored the pointer here. Each closure carries its own upvalue, which is
    // how this one function can stand behind any number of script names. lua_tocfunction gives
    // null if the value is not a C function.
    lua_CFunction function = lua_tocfunction(L, lua_upvalueindex(1));
    // Declared outside the try block because the text must outlive the handler: what() points into
    // the exception object, which is gone once the catch block ends.
    std::string message;
    try {
        // The function runs on the same Lua stack, so it finds the script's arguments at their
        // usual indices, and its result count is handed on unchanged. A null function gives no
        // results.
        return function ? function(L) : 0;
    } catch (const std::exception& e) {
        message = e.what();
    }
    // Reached only after an exception. Raising the error here, after the catch block, means the
    // exception object is already destroyed when luaL_error leaves the function, which it does
    // without returning. The message goes in as an argument of "%s", so percent signs in it are
    // not read as format codes. Lua puts the calling script's file and line in front when it knows
    // them.
    return luaL_error(L, "%s", message.c_str());
}

} // namespace

// Sets every engine function as a global and returns the number of table entries, or 0 if the
// state is null or the registration failed. Names are counted, not functions: GetComboStatus and
// ComboDown share one function and count as two. Registering again on the same state just sets the
// same globals anew.
int RegisterEngineLuaApi(lua_State* L)
{
    if (!L)
        return 0;
    // Setting a global can raise a Lua error, for example when memory runs out. Outside a
    // protected call such an error would end in Lua's panic handler and abort the program; here it
    // comes back as a status. Inside the lambda only S, the state handed in, may be used.
    const int status = ProtectedCall(L, [](lua_State* S) {
        for (const luaL_Reg& entry : kEngineFunctions) {
            // The entry is already a guarded wrapper, so it is pushed without an upvalue, unlike
            // the functions in RegisterLuaFunctions.
            lua_pushcfunction(S, entry.func);
            // lua_setglobal pops the function it stores. Each round therefore leaves the stack as
            // it found it, and the length of the table does not affect the stack space needed.
            lua_setglobal(S, entry.name);
        }
    });
    // A failure part of the way through gives 0 too, although the globals set before it stay in
    // place: nothing here takes them back.
    return status == LUA_OK ? static_cast<int>(std::size(kEngineFunctions)) : 0;
}

// Registers a caller's functions as globals, each behind GuardedUpvalue. The array is needed only
// during the call, because Lua makes its own copy of each name and the closure keeps the function
// pointer. The caller may release the table afterwards, but the functions themselves must stay
// loaded as long as scripts can call them.
int RegisterLuaFunctions(lua_State* L, const luaL_Reg* functions, std::size_t count)
{
    // A null table gives 0 even when count is not zero, before anything is read from it.
    if (!L || !functions)
        return 0;
    const int status = ProtectedCall(L, [functions, count](lua_State* S) {
        for (std::size_t i = 0; i < count; ++i) {
            // An entry with a null name or function is skipped and the loop goes on. The usual
            // closing pair of nulls in a luaL_Reg array is therefore harmless but does not end the
            // table; count alone does, so it must not exceed the real length.
            if (!functions[i].name || !functions[i].func)
                continue;
            // Pushed first as a plain value, because lua_pushcclosure takes its upvalues from the
            // top of the stack.
            lua_pushcfunction(S, functions[i].func);
            // Pops the function just pushed and makes it upvalue 1, the index GuardedUpvalue
            // reads. Changing the number or order of upvalues here means changing that lookup as
            // well.
            lua_pushcclosure(S, &GuardedUpvalue, 1);
            // The script name leads to the closure and not to the caller's function, so calls made
            // through it pass the guard.
            lua_setglobal(S, functions[i].name);
        }
    });
    // On success the result is the count passed in, with skipped entries included: five entries of
    // which one has no name still give 5. An empty table gives 0, the same as a failure.
    return status == LUA_OK ? static_cast<int>(count) : 0;
}

// Lists the script names of the engine table in registration order, shared functions under each of
// their names. It reads only the constant table, so it needs no Lua state and works before or
// without any registration. The strings are copies that belong to the caller.
std::vector<std::string> EngineLuaFunctionNames()
{
    std::vector<std::string> names;
    for (const luaL_Reg& entry : kEngineFunctions)
        names.emplace_back(entry.name);
    return names;
}
