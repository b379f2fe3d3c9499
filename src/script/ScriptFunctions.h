#pragma once
// The engine's script functions, by family. Each takes the Lua state and returns the
// number of results it pushed. They are registered through the table in
// ScriptRegistry.cpp; a family joins the table when its functions are built.

struct lua_State;
struct GUIRect;
class CTraffic;

// Logging, the console, settings and the system.
int LuaPrint(lua_State* L);
int LuaConsole(lua_State* L);
int LuaPrintDebug(lua_State* L);
int LuaWinExec(lua_State* L);
int LuaReadRegistry(lua_State* L);
int LuaWriteRegistry(lua_State* L);
int LuaGetSetting(lua_State* L);
int LuaSetSetting(lua_State* L);

// Time, pausing, input and the screen.
int LuaGetComboStatus(lua_State* L); // also ComboDown
int LuaGetTime(lua_State* L);
int LuaGetDT(lua_State* L);
int LuaPause(lua_State* L);
int LuaIsPaused(lua_State* L);
int LuaResume(lua_State* L);
int LuaGetMouseDelta(lua_State* L);
int LuaGetMousePos(lua_State* L);
int LuaGetMouseButtons(lua_State* L);
int LuaGetLine(lua_State* L);
int LuaScrSize(lua_State* L);
int LuaScrClip(lua_State* L);
int LuaScrVector(lua_State* L);
int LuaScrPos(lua_State* L);
// The screen clip rectangle ScrClip sets and ScrRect's items take.
GUIRect& ScreenClipRect();

// The camera, the display and level objects.
int LuaSetFOVAndClipPlanes(lua_State* L);
int LuaLookAt(lua_State* L);
int LuaSetGamma(lua_State* L);
int LuaSetBGColor(lua_State* L);
int LuaSetFog(lua_State* L);
int LuaGetGameplay(lua_State* L);
int LuaNumObjects(lua_State* L);
int LuaSetAsStatic(lua_State* L);
int LuaInsertShadowCoverage(lua_State* L);
int LuaAddGrid(lua_State* L);
int LuaCmd(lua_State* L);
int LuaTrafficBegin(lua_State* L);
int LuaTrafficNetwork(lua_State* L);
int LuaTrafficEnd(lua_State* L);
int LuaEnableOpenAL(lua_State* L);
// The traffic between TrafficBegin and TrafficEnd, or null.
CTraffic* PendingTraffic();
// Deletes the pending traffic (a level goes away).
void ReleasePendingTraffic();
// Deletes what the script functions made for the process: the pending traffic and the
// sound manager of EnableOpenAL. The scene's end calls it.
void ReleaseScriptServices();

// The map editor, volume and CD audio.
int LuaCreateGridEditor(lua_State* L);
int LuaAddEditorCategory(lua_State* L);
int LuaAddObjectInEditorCategory(lua_State* L);
int LuaEditorCmd(lua_State* L);
int LuaSetMasterVolume(lua_State* L);
int LuaSetCDVolume(lua_State* L);
int LuaCDReset(lua_State* L);
int LuaCDStop(lua_State* L);
int LuaCDPlay(lua_State* L);
int LuaCDIsPlaying(lua_State* L);
int LuaCDPause(lua_State* L);
int LuaCDResume(lua_State* L);
int LuaCDGetNumberOfTracks(lua_State* L);
int LuaCDGetTrackLength(lua_State* L);

// Object handles, lookup and flags.
int LuaFindObject(lua_State* L);
int LuaSetRenderable(lua_State* L);
int LuaSetUpdatable(lua_State* L);
int LuaGetRenderable(lua_State* L);
int LuaDestroy(lua_State* L);
int LuaReset(lua_State* L);
int LuaSetSupportPauseMode(lua_State* L);
int LuaIsSupportPauseMode(lua_State* L);
int LuaSetName(lua_State* L);
int LuaGetName(lua_State* L);
int LuaGetVisible(lua_State* L);
int LuaGetUpdatable(lua_State* L);
int LuaSameObjects(lua_State* L);
int LuaGetDist(lua_State* L);
int LuaObjectAtIdx(lua_State* L);
int LuaClassID(lua_State* L);

// Transforms.
int LuaSetEulerRotation(lua_State* L);
int LuaSetPosition(lua_State* L);
int LuaGetPosition(lua_State* L);
int LuaGetEulerRotation(lua_State* L);
int LuaSetScale(lua_State* L);
int LuaGetScale(lua_State* L);
int LuaCopyTransform(lua_State* L);
int LuaTransPt(lua_State* L);
int LuaTransDir(lua_State* L);
int LuaIntersectLine(lua_State* L);
int LuaRotateVector(lua_State* L);
int LuaGetBox(lua_State* L);
int LuaGetHelper(lua_State* L);
int LuaGetHelperById(lua_State* L);
int LuaGetBoneCenter(lua_State* L);
int LuaAddBoneTrans(lua_State* L);
int LuaAddRecalcHierarchy(lua_State* L);
int LuaSetParent(lua_State* L);
int LuaGetParent(lua_State* L);
int LuaRecalcTransform(lua_State* L);
int LuaLinkWithBone(lua_State* L);
int LuaUnlink(lua_State* L);

// Model templates, animation and appearance.
int LuaSetTemplate(lua_State* L);
int LuaGetTemplate(lua_State* L);
int LuaSetAnimation(lua_State* L);
int LuaFindAnimation(lua_State* L);
int LuaSetAnimationByID(lua_State* L);
int LuaGetAnimationID(lua_State* L);
int LuaGetAnimation(lua_State* L);
int LuaSetFrame(lua_State* L);
int LuaGetFrame(lua_State* L);
int LuaGetPrevFrame(lua_State* L);
int LuaGetNumberOfFrames(lua_State* L);
int LuaSetColor(lua_State* L);
int LuaSetSkin(lua_State* L);
int LuaSetReflectivity(lua_State* L);
int LuaSetRoadNetwork(lua_State* L);
int LuaSetLODThresold(lua_State* L);
int LuaGetLODThresold(lua_State* L);
int LuaEnableClipDistance(lua_State* L);
int LuaSetClipFactor(lua_State* L);
int LuaGenNormals(lua_State* L);
int LuaUseStaticBuffers(lua_State* L);
int LuaDispCaust(lua_State* L);
int LuaDispRefl(lua_State* L);
int LuaDispBump(lua_State* L);
int LuaVertexShader(lua_State* L);

// Values kept on objects.
int LuaSetNumber(lua_State* L);
int LuaGetNumber(lua_State* L);
int LuaSetString(lua_State* L);
int LuaGetString(lua_State* L);
int LuaSetVector(lua_State* L);
int LuaGetVector(lua_State* L);
int LuaGetSpeed(lua_State* L);
int LuaGetHitDepth(lua_State* L);
int LuaMoveBody(lua_State* L);
int LuaScrRect(lua_State* L);
int LuaTrafficMember(lua_State* L);

// Vector maths.
int LuaVector2Angle(lua_State* L);
int LuaNormalize(lua_State* L);
int LuaAddVectors(lua_State* L);
int LuaSubVectors(lua_State* L);
int LuaMulVector(lua_State* L);
int LuaDivVector(lua_State* L);
int LuaMirrorVector(lua_State* L);
int LuaDotProduct(lua_State* L);
int LuaCrossProduct(lua_State* L);
int LuaVectorLength(lua_State* L);

// Object creation and scene setup.
int LuaInsertObject(lua_State* L);
int LuaInsertParticleSource(lua_State* L);
int LuaInsertTreeCollider(lua_State* L);
int LuaClassForName(lua_State* L);
int LuaAddLight(lua_State* L);
int LuaAddFlare(lua_State* L);
int LuaWindow(lua_State* L);
int LuaShowGUI(lua_State* L);
int LuaMemStat(lua_State* L);

// Environment settings.
int LuaMaterial(lua_State* L);
int LuaWater(lua_State* L);

// Environment effects.
int LuaSpawnPapers(lua_State* L);
int LuaInsertFlock(lua_State* L);
int LuaInsertMovableTris(lua_State* L);
int LuaWeather(lua_State* L);
int LuaSkyDome(lua_State* L);

// Particle sources and constraint particles.
int LuaRemoveAllParticles(lua_State* L);
int LuaSetChargeParams(lua_State* L);
int LuaSetTraceParams(lua_State* L);
int LuaSetCreationFunction(lua_State* L);
int LuaSetUpdateFunction(lua_State* L);
int LuaGetUpdateFunction(lua_State* L);
int LuaCP_enable(lua_State* L);
int LuaCP_iterate(lua_State* L);
int LuaCP_addParticle(lua_State* L);
int LuaCP_addCollisionObject(lua_State* L);
int LuaCP_addConstraint(lua_State* L);
int LuaCP_addSoftConstraint(lua_State* L);
int LuaCP_addBone(lua_State* L);
int LuaCP_assignVertices(lua_State* L);
int LuaCP_setInvMass(lua_State* L);
int LuaCP_setFriction(lua_State* L);
int LuaCP_move(lua_State* L);
int LuaCP_accelerate(lua_State* L);
int LuaCP_getDist(lua_State* L);
int LuaCP_getPos(lua_State* L);
int LuaCP_setGravity(lua_State* L);
