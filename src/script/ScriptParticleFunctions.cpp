// Script functions for particle sources and the constraint particles of model objects.
#include <lauxlib.h>
#include <lua.h>

#include <string>

#include "env/ParticleSource.h"
#include "physics/ConstraintParticles.h"
#include "render/PMTemplate.h"
#include "scene/ModelObject.h"
#include "scene/ObjectRegistry.h"
#include "scene/Scene.h"
#include "script/ScriptFunctions.h"
#include "script/ScriptInterface.h"
#include "script/ScriptObjectArgs.h"
#include "script/ScriptTexture.h"

namespace {

// The scene is tested first, so without one argument 1 is not read and cannot raise an error.
// Callers mostly read their other arguments before testing the pointer, so wrong types there are
// reported even when the handle is dead.
CParticleSource* SceneParticleSource(lua_State* L)
{
    return ScriptScene() ? ArgParticleSource(L, 1) : nullptr;
}

// The constraint particles of the model object of argument 1.
CConstraintParticles* SceneParticles(lua_State* L)
{
    // The result points at the particles held by the model, so it is fetched anew in each call and
    // not kept.
    CModelObject* model = ScriptScene() ? ArgModelObject(L, 1) : nullptr;
    return model ? &model->GetConstraintParticles() : nullptr;
}

// A name left out is passed on as "Undefined" and not refused, so the call still reaches the
// particle code with that name.
std::string ArgName(lua_State* L, int index)
{
    return ArgString(L, index, "Undefined");
}

} // namespace

// ---------------------------------------------------------------------------------
// Particle sources and script names.

int LuaRemoveAllParticles(lua_State* L)
{
    if (CParticleSource* source = SceneParticleSource(L))
        source->FreeParticles();
    return 0;
}

// Both numbers are passed on even when the flag is off; each defaults to 10.
int LuaSetChargeParams(lua_State* L)
{
    CParticleSource* source = SceneParticleSource(L);
    const bool on = ArgFlag(L, 2, false);
    const float a = ArgFloat(L, 3, 10.0f);
    const float b = ArgFloat(L, 4, 10.0f);
    if (source)
        source->SetChargeParams(on, a, b);
    return 0;
}

int LuaSetTraceParams(lua_State* L)
{
    CParticleSource* source = SceneParticleSource(L);
    const bool on = ArgFlag(L, 2, false);
    const std::string texture = ArgString(L, 3, "");
    const int32_t count = ArgInt(L, 4, 2);
    const float width = ArgFloat(L, 5, 0.0f);
    // The texture is loaded only once the source is known to exist, so a dead handle costs no
    // load. It is loaded even when the flag is off.
    if (source)
        source->SetTraceParams(on, LoadScriptTexture(ScriptScene(), texture, 1, "SetTraceParams"), count, width);
    return 0;
}

int LuaSetCreationFunction(lua_State* L)
{
    CParticleSource* source = SceneParticleSource(L);
    const std::string name = ArgString(L, 2, "");
    if (source)
        source->SetCreationFunction(name);
    return 0;
}

// Serves two kinds of object: a particle source is tried first, then a model object, and any other
// kind is ignored. The model takes a C string, so its name ends at the first zero byte.
int LuaSetUpdateFunction(lua_State* L)
{
    CSceneObject* object = ScriptScene() ? ArgObject(L, 1) : nullptr;
    const std::string name = ArgString(L, 2, "");
    if (!object)
        return 0;
    if (CParticleSource* source = object->AsParticleSource())
        source->SetUpdateFunction(name);
    else if (CModelObject* model = object->AsModelObject())
        model->SetUpdateFunction(name.c_str());
    return 0;
}

int LuaGetUpdateFunction(lua_State* L)
{
    CSceneObject* object = ScriptScene() ? ArgObject(L, 1) : nullptr;
    // Points at the string inside the object, so nothing is copied until lua_pushlstring makes
    // Lua's own copy. It stays null for a dead handle or another kind of object, and then nothing
    // is pushed.
    const std::string* name = nullptr;
    if (CParticleSource* source = object ? object->AsParticleSource() : nullptr)
        name = &source->GetUpdateFunction();
    else if (CModelObject* model = object ? object->AsModelObject() : nullptr)
        name = &model->GetUpdateFunction();
    if (!name)
        return 0;
    lua_pushlstring(L, name->data(), name->size());
    return 1;
}

// ---------------------------------------------------------------------------------
// Constraint particles.

int LuaCP_enable(lua_State* L)
{
    // A flag left out means off, so enabling needs an explicit non-zero argument.
    CConstraintParticles* particles = SceneParticles(L);
    const bool on = ArgFlag(L, 2, false);
    if (particles)
        particles->Enable(on);
    return 0;
}

int LuaCP_iterate(lua_State* L)
{
    qimScene* scene = ScriptScene();
    CModelObject* model = scene ? ArgModelObject(L, 1) : nullptr;
    // The step defaults to the scene's current frame time. The inner test is needed because this
    // line runs even without a scene.
    const float dt = ArgFloat(L, 2, scene ? scene->GetFrameTime() : 0.0f);
    if (!model)
        return 0;
    model->GetConstraintParticles().Iterate(scene, dt);
    // Done after the step so that the normals follow the model's new shape. The template does the
    // work, so a model without one is skipped even if it asks for normals.
    if (model->GetGenNormals() && model->GetTemplate())
        model->GetTemplate()->RecomputeNormals(model);
    return 0;
}

// The position fills arguments 3 to 5, which puts the radius at 6 and the inverse mass at 7.
int LuaCP_addParticle(lua_State* L)
{
    CConstraintParticles* particles = SceneParticles(L);
    const std::string name = ArgName(L, 2);
    const Vec3 position = ArgVec3(L, 3);
    const float radius = ArgFloat(L, 6, 1.0f);
    const float inverseMass = ArgFloat(L, 7, 1.0f);
    if (particles)
        particles->AddParticle(name.c_str(), position, radius, inverseMass);
    return 0;
}

// Argument 2 names the constraint itself, and 3 and 4 name its two ends. The length is 100 when
// left out.
int LuaCP_addConstraint(lua_State* L)
{
    CConstraintParticles* particles = SceneParticles(L);
    const std::string name = ArgName(L, 2);
    const std::string a = ArgName(L, 3);
    const std::string b = ArgName(L, 4);
    const float length = ArgFloat(L, 5, 100.0f);
    if (particles)
        particles->AddConstraint(name.c_str(), a.c_str(), b.c_str(), length);
    return 0;
}

int LuaCP_addSoftConstraint(lua_State* L)
{
    CConstraintParticles* particles = SceneParticles(L);
    const std::string name = ArgName(L, 2);
    const std::string a = ArgName(L, 3);
    const std::string b = ArgName(L, 4);
    const float distance = ArgFloat(L, 5, 100.0f);
    // The single distance from the script fills both last parameters, so scripts cannot set them
    // apart.
    if (particles)
        particles->AddSoftConstraint(name.c_str(), a.c_str(), b.c_str(), distance, distance);
    return 0;
}

int LuaCP_addBone(lua_State* L)
{
    CConstraintParticles* particles = SceneParticles(L);
    const std::string bone = ArgName(L, 2);
    std::string points[5];
    // The five point names are arguments 3 to 7, so the number after them is argument 8. Each name
    // left out becomes "Undefined" separately.
    for (int i = 0; i < 5; ++i)
        points[i] = ArgName(L, 3 + i);
    const int32_t value = ArgInt(L, 8, 0);
    if (particles)
        particles->AddBone(bone.c_str(), points[0].c_str(), points[1].c_str(), points[2].c_str(),
                           points[3].c_str(), points[4].c_str(), value);
    return 0;
}

// Fetches the model itself, not just its particles, because AssignVertices needs both.
int LuaCP_assignVertices(lua_State* L)
{
    CModelObject* model = ScriptScene() ? ArgModelObject(L, 1) : nullptr;
    const std::string bone = ArgName(L, 2);
    const std::string node = ArgName(L, 3);
    if (model)
        model->GetConstraintParticles().AssignVertices(bone.c_str(), node.c_str(), model);
    return 0;
}

// The other object may be of any kind, not only a model. Both handles must be live or nothing is
// added.
int LuaCP_addCollisionObject(lua_State* L)
{
    CConstraintParticles* particles = SceneParticles(L);
    CSceneObject* other = ArgObject(L, 2);
    // Kept as its handle, so that an object deleted later reads as gone.
    if (particles && other)
        particles->AddCollisionObject(ObjectToHandle(other));
    return 0;
}

// The point takes arguments 3 to 5, after the particle's name.
int LuaCP_move(lua_State* L)
{
    CConstraintParticles* particles = SceneParticles(L);
    const std::string name = ArgName(L, 2);
    const Vec3 point = ArgVec3(L, 3);
    if (particles)
        particles->Move(name.c_str(), point);
    return 0;
}

int LuaCP_accelerate(lua_State* L)
{
    CConstraintParticles* particles = SceneParticles(L);
    const std::string name = ArgName(L, 2);
    const Vec3 vector = ArgVec3(L, 3);
    if (particles)
        particles->Accelerate(name.c_str(), vector);
    return 0;
}

// The value is the inverse of the mass and defaults to 1, as in LuaCP_addParticle.
int LuaCP_setInvMass(lua_State* L)
{
    CConstraintParticles* particles = SceneParticles(L);
    const std::string name = ArgName(L, 2);
    const float value = ArgFloat(L, 3, 1.0f);
    if (particles)
        particles->SetInvMass(name.c_str(), value);
    return 0;
}

int LuaCP_setFriction(lua_State* L)
{
    CConstraintParticles* particles = SceneParticles(L);
    const std::string name = ArgName(L, 2);
    const float value = ArgFloat(L, 3, 0.0f);
    if (particles)
        particles->SetFriction(name.c_str(), value);
    return 0;
}

// Takes no particle name, so the vector starts at argument 2. It is written straight to the field
// and thus replaces the earlier gravity instead of adding to it.
int LuaCP_setGravity(lua_State* L)
{
    CConstraintParticles* particles = SceneParticles(L);
    const Vec3 gravity = ArgVec3(L, 2);
    if (particles)
        particles->gravity = gravity;
    return 0;
}

// A whole distance reaches the script as an integer, through PushNumber; a handle that names no
// model gives nil.
int LuaCP_getDist(lua_State* L)
{
    CConstraintParticles* particles = SceneParticles(L);
    const std::string a = ArgName(L, 2);
    const std::string b = ArgName(L, 3);
    if (!particles)
        return 0;
    PushNumber(L, particles->GetDistance(a.c_str(), b.c_str()));
    return 1;
}

// Once the handle names a model object, three numbers are pushed whether or not the particle name
// is known, so a script cannot detect a wrong name by testing for nil.
int LuaCP_getPos(lua_State* L)
{
    CConstraintParticles* particles = SceneParticles(L);
    const std::string name = ArgName(L, 2);
    if (!particles)
        return 0;
    Vec3 point;
    particles->GetPosition(name.c_str(), point);
    PushVec3(L, point);
    return 3;
}
