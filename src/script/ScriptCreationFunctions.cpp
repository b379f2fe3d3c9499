// Script functions for object creation and scene setup.
#include <lauxlib.h>
#include <lua.h>

#include <cfloat>
#include <string>

#include "core/AsciiCase.h"
#include "core/Log.h"
#include "env/ParticleSource.h"
#include "gui/GUIElement.h"
#include "gui/GUIManager.h"
#include "physics/Car.h"
#include "physics/Character.h"
#include "physics/TreeCollider.h"
#include "platform/gfx/Device.h"
#include "platform/window/MessagePump.h"
#include "render/LightManager.h"
#include "render/PMTemplate.h"
#include "render/VBManager.h"
#include "scene/LoadedLevel.h"
#include "scene/ModelObject.h"
#include "scene/Scene.h"
#include "script/Console.h"
#include "script/ScriptFunctions.h"
#include "script/ScriptInterface.h"
#include "script/ScriptTexture.h"

namespace {

// The identity turned about X, then Y, then Z.
Quaternion EulerXYZ(const Vec3& angles)
{
    // Rotations don't commute, so swapping these calls would turn objects differently for the same
    // angles. Both insert functions below go through here and therefore agree on what a script's
    // three angles mean.
    Matrix3 rotation(1.0f);
    rotation.RotateX(angles.x);
    rotation.RotateY(angles.y);
    rotation.RotateZ(angles.z);
    return Quaternion(rotation);
}

} // namespace

// Creates a model object from a template name, with position in arguments 2 to 4, angles in 5 to 7
// and scale in 8 to 10. Success answers the object, a missing level answers the number 0, and a
// missing scene or a failed load answers no value, so scripts see different results for these
// failures.
int LuaInsertObject(lua_State* L)
{
    qimScene* scene = ScriptScene();
    if (!scene)
        return 0;
    const std::string name = luaL_checkstring(L, 1);
    const Vec3 position = ArgVec3(L, 2);
    const Vec3 angles = ArgVec3(L, 5);
    const Vec3 scale = ArgVec3(L, 8, Vec3(1.0f, 1.0f, 1.0f));
    CLoadedLevel* level = scene->GetCurrentLevel();
    if (!level) {
        LogMessage(ScriptConsole(), "%s", "Can't insert object in NULL level");
        PushNumber(L, 0);
        return 1;
    }
    CPMTemplate* pmTemplate = scene->LoadTemplate(name, level, 0, true, true);
    if (!pmTemplate)
        return 0;
    // The same name serves as template and class name. If a class was registered under it, for
    // instance through LuaClassForName, the object is of that class; when nothing is created, a
    // plain CModelObject is used below.
    CSceneObject* created = scene->CreateObjectByClass(name.c_str());
    CModelObject* object = created ? created->AsModelObject() : nullptr;
    if (created && !object) {
        // A class of that name that is no model object cannot take the template.
        delete created;
        return 0;
    }
    if (!object)
        object = new CModelObject();
    // Template, animation, frame and placement are all set before InitialUpdate and the insertion,
    // so the level never receives a half-prepared object.
    object->SetTemplate(pmTemplate);
    object->SetAnimationID(0);
    object->SetFrame(0.0f);
    object->SetPositionRotation(position, scale, EulerXYZ(angles));
    object->InitialUpdate(scene, level);
    scene->InsertObject(object, level, true);
    // Flushes at once, so the object has left the pending list before the script gets it and the
    // script's next call can already work with it.
    level->FlushPendingObjects(scene);
    PushObject(L, object);
    return 1;
}

// Creates a particle source from a description file. Arguments 2 to 10 are placed as in
// LuaInsertObject, followed by start delay, lifetime and active time. The last two default to
// FLT_MAX, which in practice means no limit.
int LuaInsertParticleSource(lua_State* L)
{
    qimScene* scene = ScriptScene();
    if (!scene)
        return 0;
    const std::string file = luaL_checkstring(L, 1);
    const Vec3 position = ArgVec3(L, 2);
    const Vec3 angles = ArgVec3(L, 5);
    const Vec3 scale = ArgVec3(L, 8, Vec3(1.0f, 1.0f, 1.0f));
    const float delay = ArgFloat(L, 11, 0.0f);
    const float life = ArgFloat(L, 12, FLT_MAX);
    const float emission = ArgFloat(L, 13, FLT_MAX);
    CLoadedLevel* level = scene->GetCurrentLevel();
    if (!level) {
        LogMessage(ScriptConsole(), "%s", "Can't insert particle source in NULL level");
        PushNumber(L, 0);
        return 1;
    }
    auto* source = new CParticleSource();
    // Until InsertObject the source belongs to this function, so a failed load has to delete it
    // here. The script then gets the number 0, as it does without a level.
    if (!source->LoadDescription(scene, file.c_str())) {
        delete source;
        LogMessage(ScriptConsole(), "Can't start %s", file.c_str());
        PushNumber(L, 0);
        return 1;
    }
    source->SetTransform(position, scale, EulerXYZ(angles));
    source->SetStartDelay(delay);
    source->SetLifetime(life);
    source->SetActiveTime(emission);
    source->InitialUpdate(scene, level);
    // Joins the level's lists at the scene's next flush.
    scene->InsertObject(source, level, true);
    PushObject(L, source);
    return 1;
}

// Ties a name to the factory for characters or cars, which CreateObjectByClass can then use. It
// has to run before LuaInsertObject is called with that name; objects already created keep their
// type. The kind is matched in any case, and other kinds register nothing.
int LuaClassForName(lua_State* L)
{
    qimScene* scene = ScriptScene();
    const std::string name = ArgString(L, 1, "");
    const std::string kind = LowerAscii(ArgString(L, 2, ""));
    if (!scene || name.empty())
        return 0;
    if (kind == "character")
        scene->RegisterObjectClass(name.c_str(), &CCharacter::CreateInstance);
    else if (kind == "car")
        scene->RegisterObjectClass(name.c_str(), &CCar::CreateInstance);
    return 0;
}

int LuaAddLight(lua_State* L)
{
    qimScene* scene = ScriptScene();
    const Vec3 position = ArgVec3(L, 1);
    const float range = ArgFloat(L, 4, 0.0f);
    // Scales 0 to 255 down to 0 to 1 without clamping, so 510 gives 2.0 and makes a light brighter
    // than full. The same three values serve below as diffuse and ambient colour.
    const float r = ArgFloat(L, 5, 255.0f) / 255.0f;
    const float g = ArgFloat(L, 6, 255.0f) / 255.0f;
    const float b = ArgFloat(L, 7, 255.0f) / 255.0f;
    const float attenuation0 = ArgFloat(L, 8, 1.0f);
    const float attenuation1 = ArgFloat(L, 9, 0.0f);
    CLightManager* lights = scene ? scene->GetLightManager() : nullptr;
    if (!lights)
        return 0;
    gfx::Light light;
    light.type = gfx::LightType::Point;
    light.diffuse = {r, g, b, 0.0f};
    light.ambient = {r, g, b, 0.0f};
    light.specular = {0.0f, 0.0f, 0.0f, 0.0f};
    light.position[0] = position.x;
    light.position[1] = position.y;
    light.position[2] = position.z;
    light.direction[2] = 0.0f;
    light.range = range;
    light.attenuation0 = attenuation0;
    light.attenuation1 = attenuation1;
    lights->SubmitLight(light);
    return 0;
}

// Adds a flare billboard whose colour darkens in a straight line with the distance from the
// camera.
int LuaAddFlare(lua_State* L)
{
    qimScene* scene = ScriptScene();
    const Vec3 position = ArgVec3(L, 1);
    const float size = ArgFloat(L, 4, 0.0f);
    const std::string texture = ArgString(L, 5, "");
    const float u = ArgFloat(L, 6, 0.0f);
    const float v = ArgFloat(L, 7, 0.0f);
    const float colour[3] = {ArgFloat(L, 8, 255.0f), ArgFloat(L, 9, 255.0f), ArgFloat(L, 10, 255.0f)};
    ArgFloat(L, 11, 255.0f); // alpha: read, not used
    if (!scene)
        return 0;
    // The factor 0.0002 puts the limit at 5000 units: at 2500 the fade is 0.5, and past 5000
    // nothing is drawn. The test is written as a negated comparison so that a NaN distance is
    // turned away too. It stands before the texture load, so a distant flare loads nothing.
    const float fade = (position - scene->GetCameraPosition()).Length() * 0.0002f;
    if (!(fade <= 1.0f))
        return 0;
    qimTexture* found = LoadScriptTexture(scene, texture, 1, "AddFlare");
    uint32_t word = 0xFF000000u;
    for (int i = 0; i < 3; ++i) {
        const float faded = (1.0f - fade) * colour[i];
        // Clamps before the cast, because converting a negative or too large float to an unsigned
        // integer is undefined; NaN fails both tests and becomes 0.
        const uint32_t c = faded >= 255.0f ? 255u : (faded > 0.0f ? static_cast<uint32_t>(faded) : 0u);
        // Clearing the low five bits leaves eight levels per component, in steps of 32. With a
        // fade of 0.5, 255 becomes 127 and then 96. The shifts 16, 8 and 0 place red, green and
        // blue under the fixed alpha of 255.
        word |= (c & ~31u) << (16 - 8 * i);
    }
    scene->AddAxisBillboard(position, size, found, 8, u, v, word);
    return 0;
}

// Always answers a number when there is a name. For "show" and "hide" 1 means that the window was
// found; for "visible" it is the window's state. An unknown window, an unknown action and a hidden
// window all answer 0, so a script can't tell them apart.
int LuaWindow(lua_State* L)
{
    qimScene* scene = ScriptScene();
    const std::string name = luaL_checkstring(L, 1);
    const std::string action = ArgKeyword(L, 2);
    GUIElement* window = scene ? scene->GetGUIManager()->FindWindowByName(name.c_str()) : nullptr;
    int result = 0;
    if (window) {
        if (action == "show") {
            window->Open(scene);
            result = 1;
        } else if (action == "hide") {
            window->Close(scene);
            result = 1;
        } else if (action == "visible") {
            result = window->IsVisible() ? 1 : 0;
        }
    }
    PushNumber(L, result);
    return 1;
}

// Draws and presents a whole frame holding only the GUI, right inside the script call. Without a
// scene or device it returns early, and then no key is taken either.
int LuaShowGUI(lua_State* L)
{
    qimScene* scene = ScriptScene();
    const bool takeKey = ArgFlag(L, 1, false);
    gfx::Device* device = scene ? scene->GetDevice() : nullptr;
    if (!device)
        return 0;
    device->BeginScene();
    device->Clear(0, nullptr, gfx::kClearTarget | gfx::kClearDepth, 0, 1.0f, 0);
    scene->GetGUIManager()->Render(device, scene);
    device->EndScene();
    device->Present(nullptr, nullptr);
    namespace window = platform::window;
    window::Message message;
    // The flag is tested first, so without it the message queue isn't touched. Both ends of the
    // filter are the key-down message, so other messages aren't picked, and one call handles at
    // most one key.
    if (takeKey && window::PeekMessage(message, window::kWmKeyDown, window::kWmKeyDown)) {
        Console* console = scene->GetConsole();
        const auto key = static_cast<int32_t>(message.wParam);
        // The same key goes to both console handlers, the editing one first; only that one is told
        // whether Control was held.
        console->ConsoleEditKey(key, (message.modifiers & window::kModControl) != 0, scene);
        console->ConsoleKeyDown(key, static_cast<uint32_t>(message.lParam), scene);
    }
    return 0;
}

int LuaMemStat(lua_State* /*L*/)
{
    qimScene* scene = ScriptScene();
    if (scene && scene->GetVBManager())
        scene->GetVBManager()->LogStats(scene);
    return 0;
}

int LuaInsertTreeCollider(lua_State* L)
{
    qimScene* scene = ScriptScene();
    if (!scene)
        return 0;
    // Without a current level nothing is created.
    PushObject(L, InsertTreeCollider(scene, scene->GetCurrentLevel()));
    return 1;
}
