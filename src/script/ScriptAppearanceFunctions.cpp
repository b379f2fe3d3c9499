// Script functions for model templates, animation and appearance. The on switches here
// count any number but 0 as on, without truncating it first.
#include <lauxlib.h>
#include <lua.h>

#include <memory>
#include <string>

#include "core/AsciiCase.h"
#include "core/SettingParsers.h"
#include "physics/Character.h"
#include "render/FinDeformer.h"
#include "render/PMTemplate.h"
#include "render/SineWaveDeformer.h"
#include "render/TwistDeformer.h"
#include "render/WingsDeformer.h"
#include "scene/ModelObject.h"
#include "scene/Scene.h"
#include "script/ScriptFunctions.h"
#include "script/ScriptInterface.h"
#include "script/ScriptObjectArgs.h"

namespace {

// Compares the float itself with zero, so 0.5 and -1 both count as on, whereas a cast to an
// integer would turn 0.5 into off. The default goes through the same test: 1.0f makes a switch on
// unless told otherwise, 0.0f makes it off.
bool ArgOn(lua_State* L, int index, float defaultValue)
{
    return ArgFloat(L, index, defaultValue) != 0.0f;
}

// (a, r, g, b) from the high byte down; each component defaults to 255.
uint32_t ArgColour(lua_State* L, int index)
{
    // Scripts give red, green, blue and then alpha, while the packed word has alpha on top, so the
    // fourth argument moves to the highest byte. Arguments 255, 128, 0, 255 become 0xFFFF8000.
    const uint32_t r = ArgColourComponent(L, index);
    const uint32_t g = ArgColourComponent(L, index + 1);
    const uint32_t b = ArgColourComponent(L, index + 2);
    const uint32_t a = ArgColourComponent(L, index + 3);
    return (a << 24) | (r << 16) | (g << 8) | b;
}

// The templated model of argument 1 after the scene check.
CModelObject* SceneTemplateObject(lua_State* L)
{
    // Without a scene argument 1 isn't looked up at all and the answer is null, so callers need
    // only the one null check on the model. They go on to use GetTemplate() unchecked, which
    // relies on this lookup answering only models that have a template.
    return ScriptScene() ? ArgTemplateObject(L, 1) : nullptr;
}

// The same scene check for functions that work on the model alone. A model found this way may have
// no template, so code that calls GetTemplate() must use SceneTemplateObject instead.
CModelObject* SceneModelObject(lua_State* L)
{
    return ScriptScene() ? ArgModelObject(L, 1) : nullptr;
}

} // namespace

// Swaps the model's template for the named one, loaded into the current level. The model stays as
// it was when there is no scene or level, when loading fails, or when the name is the one it
// already has.
int LuaSetTemplate(lua_State* L)
{
    qimScene* scene = ScriptScene();
    CModelObject* model = SceneTemplateObject(L);
    const std::string name = ArgString(L, 2, "Undefined");
    CLoadedLevel* level = scene ? scene->GetCurrentLevel() : nullptr;
    if (!model || !level)
        return 0;
    CPMTemplate* loaded = scene->LoadTemplate(name, level, 0, true, false);
    // The comparison ignores case and uses the loaded template's own name, not the script's
    // argument. It comes after the load, so asking for the current template still goes through
    // LoadTemplate but then skips the swap and the device work below.
    if (!loaded || EqualNoCase(loaded->GetName(), model->GetTemplate()->GetName()))
        return 0;
    model->SetTemplate(loaded);
    // The new template has to be set first, since the device objects are made for the model as it
    // now stands. Without a device this step is left out and the swap still holds.
    if (scene->GetDevice())
        model->CreateDeviceObjects(scene->GetDevice(), scene);
    return 0;
}

int LuaGetTemplate(lua_State* L)
{
    CModelObject* model = SceneTemplateObject(L);
    if (!model)
        return 0;
    const std::string& name = model->GetTemplate()->GetName();
    lua_pushlstring(L, name.data(), name.size());
    return 1;
}

// Turns the name into an ID through the template's LoadAnimation and makes that ID current in one
// go; the name defaults to "idle". The ID is passed on without a check, whatever LoadAnimation
// answers.
int LuaSetAnimation(lua_State* L)
{
    CModelObject* model = SceneTemplateObject(L);
    const std::string name = ArgString(L, 2, "idle");
    if (model)
        model->SetAnimationID(model->GetTemplate()->LoadAnimation(name));
    return 0;
}

// Answers the ID that LuaSetAnimation would use, but leaves the model's current animation alone. A
// script can keep the number and hand it to LuaSetAnimationByID later, which saves the lookup by
// name.
int LuaFindAnimation(lua_State* L)
{
    CModelObject* model = SceneTemplateObject(L);
    const std::string name = ArgString(L, 2, "idle");
    if (!model)
        return 0;
    PushNumber(L, model->GetTemplate()->LoadAnimation(name));
    return 1;
}

// Takes the ID as given, without checking it against the template's animations. IDs belong to a
// template, so one found on a model with another template may mean something else here.
int LuaSetAnimationByID(lua_State* L)
{
    CModelObject* model = SceneTemplateObject(L);
    const int32_t index = ArgInt(L, 2, 0);
    if (model)
        model->SetAnimationID(index);
    return 0;
}

int LuaGetAnimationID(lua_State* L)
{
    CModelObject* model = SceneTemplateObject(L);
    if (!model)
        return 0;
    PushNumber(L, model->GetAnimationID());
    return 1;
}

// Goes from the current ID back to a name through the template. When the template has no name for
// that ID, the function returns no value instead of an empty string.
int LuaGetAnimation(lua_State* L)
{
    CModelObject* model = SceneTemplateObject(L);
    const char* name = model ? model->GetTemplate()->GetAnimationName(model->GetAnimationID()) : nullptr;
    if (!name)
        return 0;
    lua_pushstring(L, name);
    return 1;
}

int LuaSetFrame(lua_State* L)
{
    CModelObject* model = SceneTemplateObject(L);
    const float frame = ArgFloat(L, 2, 0.0f);
    if (model)
        model->SetFrame(frame);
    return 0;
}

int LuaGetFrame(lua_State* L)
{
    CModelObject* model = SceneTemplateObject(L);
    if (!model)
        return 0;
    PushNumber(L, model->GetFrame());
    return 1;
}

int LuaGetPrevFrame(lua_State* L)
{
    CModelObject* model = SceneTemplateObject(L);
    if (!model)
        return 0;
    PushNumber(L, model->GetPrevFrame());
    return 1;
}

// Counts the frames of the animation that is current now, so the answer can change after a script
// sets another animation or template.
int LuaGetNumberOfFrames(lua_State* L)
{
    CModelObject* model = SceneTemplateObject(L);
    if (!model)
        return 0;
    PushNumber(L, model->GetTemplate()->GetAnimationFrameCount(model->GetAnimationID()));
    return 1;
}

// Works on two kinds of object: a model is tried first, then a particle source, and any other
// object is left alone. The colour arguments are read before the object is tested, so they are
// handled the same way with or without one.
int LuaSetColor(lua_State* L)
{
    CSceneObject* object = ScriptScene() ? ArgObject(L, 1) : nullptr;
    const uint32_t colour = ArgColour(L, 2);
    if (!object)
        return 0;
    if (CModelObject* model = object->AsModelObject())
        model->SetColor(colour);
    else if (CParticleSource* source = object->AsParticleSource())
        source->SetColor(colour);
    return 0;
}

int LuaSetSkin(lua_State* L)
{
    CModelObject* model = SceneTemplateObject(L);
    const int32_t index = ArgInt(L, 2, 0);
    if (model)
        model->SetSkin(index);
    return 0;
}

int LuaSetReflectivity(lua_State* L)
{
    // Road networks keep no colour: the arguments are checked and nothing changes.
    ArgObject(L, 1);
    ArgColour(L, 2);
    return 0;
}

// Needs both objects; if either is missing the character keeps its present network. Otherwise the
// result of AsRoadNetwork is stored as it is, so a null from that conversion replaces the earlier
// network.
int LuaSetRoadNetwork(lua_State* L)
{
    CSceneObject* object = ScriptScene() ? ArgObject(L, 1) : nullptr;
    CSceneObject* network = ArgObject(L, 2);
    CCharacter* character = object ? object->AsCharacter() : nullptr;
    if (character && network)
        character->roadNetwork = network->AsRoadNetwork();
    return 0;
}

int LuaSetLODThresold(lua_State* L)
{
    CModelObject* model = SceneModelObject(L);
    const float value = ArgFloat(L, 2, 0.0f);
    if (model)
        model->SetLodThreshold(value);
    return 0;
}

int LuaGetLODThresold(lua_State* L)
{
    CModelObject* model = SceneModelObject(L);
    if (!model)
        return 0;
    PushNumber(L, model->GetLodThreshold());
    return 1;
}

int LuaEnableClipDistance(lua_State* L)
{
    CModelObject* model = SceneTemplateObject(L);
    // Unlike the other switches in this file, this one defaults to on: a call with the model alone
    // enables the clip distance.
    const bool on = ArgOn(L, 2, 1.0f);
    if (model)
        model->EnableClipDistance(on);
    return 0;
}

int LuaSetClipFactor(lua_State* L)
{
    CModelObject* model = SceneTemplateObject(L);
    const float factor = ArgFloat(L, 2, 1.0f);
    if (model)
        model->SetClipFactor(factor);
    return 0;
}

int LuaGenNormals(lua_State* L)
{
    CModelObject* model = SceneModelObject(L);
    const bool on = ArgOn(L, 2, 0.0f);
    if (model)
        model->SetGenNormals(on);
    return 0;
}

// The switch is kept by the template, not the model, so it applies to every model that shares this
// template object.
int LuaUseStaticBuffers(lua_State* L)
{
    CModelObject* model = SceneTemplateObject(L);
    const bool on = ArgOn(L, 2, 0.0f);
    if (model)
        model->GetTemplate()->UseStaticBuffers(on);
    return 0;
}

int LuaDispCaust(lua_State* L)
{
    CModelObject* model = SceneModelObject(L);
    const bool on = ArgOn(L, 2, 0.0f);
    if (model)
        model->SetCaustics(on);
    return 0;
}

int LuaDispRefl(lua_State* L)
{
    CSceneObject* object = ScriptScene() ? ArgObject(L, 1) : nullptr;
    const bool on = ArgOn(L, 2, 0.0f);
    if (!object)
        return 0;
    if (CModelObject* model = object->AsModelObject())
        model->SetReflection(on);
    else if (CParticleSource* source = object->AsParticleSource())
        source->SetDrawInReflections(on);
    return 0;
}

// Like LuaUseStaticBuffers, this changes the template and so reaches all models that share it,
// whereas LuaDispCaust and LuaDispRefl set their switch on the one object.
int LuaDispBump(lua_State* L)
{
    CModelObject* model = SceneTemplateObject(L);
    const bool on = ArgOn(L, 2, 0.0f);
    if (model)
        model->GetTemplate()->SetBumpMapping(on);
    return 0;
}

// Sets up vertex deformation on the model's template. Argument 2 picks the kind, in any case, and
// arguments 3 to 6 are read as text because their meaning depends on that kind. An unknown kind
// changes nothing.
int LuaVertexShader(lua_State* L)
{
    CModelObject* model = SceneTemplateObject(L);
    const std::string kind = LowerAscii(ArgString(L, 2, ""));
    const std::string a = ArgString(L, 3, "");
    const std::string b = ArgString(L, 4, "");
    const std::string c = ArgString(L, 5, "");
    const std::string d = ArgString(L, 6, "");
    if (!model)
        return 0;
    CPMTemplate* pmTemplate = model->GetTemplate();
    std::unique_ptr<CVertexDeformer> deformer;
    if (kind == "timeout") {
        // This kind makes no deformer: it only sets the template's interval, so the pointer stays
        // null and the hand-over at the end is skipped.
        pmTemplate->SetDeformerInterval(ParseInt(a, 0));
    } else if (kind == "sinewave") {
        // Sine wave and fin take three numbers and then a text in argument 6. For the fin the
        // third is parsed as a whole number before it becomes a float.
        deformer = std::make_unique<CSineWaveDeformer>(ParseFloat(a, 0.0f), ParseFloat(b, 0.0f), ParseInt(c, 0), d);
    } else if (kind == "fin") {
        deformer = std::make_unique<CFinDeformer>(ParseFloat(a, 0.0f), ParseFloat(b, 0.0f),
                                                  static_cast<float>(ParseInt(c, 0)), d);
    } else if (kind == "twist") {
        // Twist and wings take only two numbers, so their text is argument 5 and argument 6 is
        // ignored.
        deformer = std::make_unique<CTwistDeformer>(ParseFloat(a, 0.0f), ParseFloat(b, 0.0f), c);
    } else if (kind == "wings") {
        deformer = std::make_unique<CWingsDeformer>(ParseFloat(a, 0.0f), ParseFloat(b, 0.0f), c);
    }
    // The template takes the deformer only when it has none of that kind yet; a refused
    // one is freed here.
    if (deformer && pmTemplate->AddVertexDeformer(deformer.get()))
        deformer.release();
    return 0;
}
