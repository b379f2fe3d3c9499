// Script functions for the map editor, volume and CD audio.
#include <lauxlib.h>
#include <lua.h>

#include <string>

#include "audio/CDAudio.h"
#include "audio/MixerVolume.h"
#include "editor/EditorWindow.h"
#include "scene/Scene.h"
#include "script/ScriptFunctions.h"
#include "script/ScriptInterface.h"

namespace {

// Lets Lua scripts drive the map editor window, the mixer volumes and the CD player. The editor
// functions find their window through the scene's GUI manager by this name, so LuaCreateGridEditor
// has to run before the category and command functions have an effect. The CD functions share one
// lookup of the scene's player. When the window, mixer or player is absent a call does nothing,
// and the CD queries then return no value rather than 0.
constexpr const char* kEditorWindowName = "EDITOR WINDOW";

CEditorWindow* FindEditorWindow(qimScene* scene)
{
    if (!scene)
        return nullptr;
    // The cast gives null both when no window has this name and when the window found is of
    // another type, so callers need only one test.
    return dynamic_cast<CEditorWindow*>(scene->GetGUIManager()->FindWindowByName(kEditorWindowName));
}

CCDAudio* ScriptCDAudio()
{
    qimScene* scene = ScriptScene();
    return scene ? scene->GetCDAudio() : nullptr;
}

} // namespace

int LuaCreateGridEditor(lua_State* L)
{
    (void)L;
    qimScene* scene = ScriptScene();
    if (!scene || !scene->GetCurrentLevel())
        return 0;
    const int32_t width = static_cast<int32_t>(scene->GetViewport().width);
    const int32_t height = static_cast<int32_t>(scene->GetViewport().height);
    // The name is taken as soon as any window carries it, so a second one is not added even if the
    // existing window is not an editor. An editor already there is activated again at the current
    // viewport size.
    if (GUIElement* existing = scene->GetGUIManager()->FindWindowByName(kEditorWindowName)) {
        if (auto* editor = dynamic_cast<CEditorWindow*>(existing))
            editor->Activate(scene, 0, 0, width, height);
        return 0;
    }
    scene->GetGUIManager()->AddWindow(new CEditorWindow(scene, 0, 0, width, height, kEditorWindowName));
    return 0;
}

int LuaAddEditorCategory(lua_State* L)
{
    // The argument is checked before the editor is looked up, so a missing name raises a Lua error
    // even when no editor is open. An empty name is ignored.
    const std::string name = luaL_checkstring(L, 1);
    qimScene* scene = ScriptScene();
    CEditorWindow* editor = FindEditorWindow(scene);
    if (!name.empty() && editor)
        editor->AddCategory(scene, name.c_str());
    return 0;
}

int LuaAddObjectInEditorCategory(lua_State* L)
{
    const std::string category = luaL_checkstring(L, 1);
    const std::string templateName = luaL_checkstring(L, 2);
    qimScene* scene = ScriptScene();
    CEditorWindow* editor = FindEditorWindow(scene);
    if (!category.empty() && !templateName.empty() && editor)
        editor->AddObjectInCategory(scene, category.c_str(), templateName.c_str());
    return 0;
}

int LuaEditorCmd(lua_State* L)
{
    const std::string text = luaL_checkstring(L, 1);
    qimScene* scene = ScriptScene();
    CEditorWindow* editor = FindEditorWindow(scene);
    if (!text.empty() && editor)
        editor->ExecuteCommand(scene, text.c_str());
    return 0;
}

int LuaSetMasterVolume(lua_State* L)
{
    const float factor = ArgFloat(L, 1, 1.0f);
    if (CMixerVolume* mixer = GetMixerVolume())
        mixer->SetMasterVolume(factor);
    return 0;
}

int LuaSetCDVolume(lua_State* L)
{
    const float factor = ArgFloat(L, 1, 1.0f);
    if (CMixerVolume* mixer = GetMixerVolume())
        mixer->SetCDVolume(factor);
    return 0;
}

int LuaCDReset(lua_State* L)
{
    (void)L;
    // Reset is a renewed Open on the same player object.
    if (CCDAudio* cd = ScriptCDAudio())
        cd->Open();
    return 0;
}

int LuaCDStop(lua_State* L)
{
    (void)L;
    if (CCDAudio* cd = ScriptCDAudio())
        cd->Stop();
    return 0;
}

int LuaCDPlay(lua_State* L)
{
    const int32_t track = ArgInt(L, 1, 1);
    CCDAudio* cd = ScriptCDAudio();
    if (!cd)
        return 0;
    // Only a return value of exactly 1 counts as started; every other value reaches the script as
    // 0.
    lua_pushinteger(L, cd->Play(track) == 1 ? 1 : 0);
    return 1;
}

int LuaCDIsPlaying(lua_State* L)
{
    CCDAudio* cd = ScriptCDAudio();
    if (!cd)
        return 0;
    lua_pushinteger(L, cd->IsPlaying() == 1 ? 1 : 0);
    return 1;
}

int LuaCDPause(lua_State* L)
{
    (void)L;
    if (CCDAudio* cd = ScriptCDAudio())
        cd->Pause();
    return 0;
}

int LuaCDResume(lua_State* L)
{
    (void)L;
    if (CCDAudio* cd = ScriptCDAudio())
        cd->Resume();
    return 0;
}

int LuaCDGetNumberOfTracks(lua_State* L)
{
    CCDAudio* cd = ScriptCDAudio();
    if (!cd)
        return 0;
    lua_pushinteger(L, cd->GetTrackCount());
    return 1;
}

int LuaCDGetTrackLength(lua_State* L)
{
    // The track number is passed on unchecked, so range handling is left to GetTrackLength.
    const int32_t track = ArgInt(L, 1, 1);
    CCDAudio* cd = ScriptCDAudio();
    if (!cd)
        return 0;
    lua_pushinteger(L, cd->GetTrackLength(track));
    return 1;
}
