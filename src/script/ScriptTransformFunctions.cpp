// Script functions for transforms, hierarchy and bones of model objects and particle
// sources. Reading takes the world matrix, writing stores the local matrix.
#include <lauxlib.h>
#include <lua.h>

#include <cstring>
#include <string>

#include "core/BoundingBox.h"
#include "core/PmFile.h"
#include "env/ParticleSource.h"
#include "render/PMTemplate.h"
#include "scene/ModelObject.h"
#include "scene/Scene.h"
#include "script/ScriptFunctions.h"
#include "script/ScriptInterface.h"
#include "script/ScriptObjectArgs.h"

namespace {

// Null and objects of any other kind give false and leave matrix untouched, so a caller must not
// use it after false.
bool GetObjectTransform(CSceneObject* object, Matrix4& matrix)
{
    if (!object)
        return false;
    if (CModelObject* model = object->AsModelObject()) {
        matrix = model->GetWorldMatrix();
        return true;
    }
    if (CParticleSource* source = object->AsParticleSource()) {
        matrix = source->GetTransform();
        return true;
    }
    return false;
}

// The callers here drop the result: each has already had GetObjectTransform succeed on the same
// object, and that tests for the same two kinds. A new kind of object therefore has to be added to
// both functions.
bool SetObjectTransform(CSceneObject* object, const Matrix4& matrix)
{
    if (!object)
        return false;
    if (CModelObject* model = object->AsModelObject()) {
        model->SetLocalMatrix(matrix);
        return true;
    }
    if (CParticleSource* source = object->AsParticleSource()) {
        source->SetTransform(matrix);
        return true;
    }
    return false;
}

// The point or direction of a templated model carried by its attach matrix.
int PushAttached(lua_State* L, bool direction)
{
    if (!ScriptScene())
        return 0;
    CModelObject* model = ArgTemplateObject(L, 1);
    const Vec3 v = ArgVec3(L, 2);
    if (!model)
        return 0;
    Matrix4 attach = model->GetAttachMatrix();
    // A direction has no place, so only the rotation and scale of the attach matrix may act on it.
    // With a translation of (10, 0, 0) and no rotation, the point (1, 2, 3) becomes (11, 2, 3)
    // while the direction stays (1, 2, 3).
    if (direction)
        attach.SetTranslation(Vec3());
    PushVec3(L, v * attach);
    return 3;
}

// Leaves six numbers on the Lua stack, the minimum corner before the maximum, so the calling
// function has to return 6.
void PushBox(lua_State* L, const BoundingBox& box)
{
    PushVec3(L, box.min);
    PushVec3(L, box.max);
}

// The name is a fixed-size array that may be filled to its last byte without a closing zero.
// strnlen stops at the array's size, where a string built from the bare pointer would read on.
std::string HelperName(const PMHelper& helper)
{
    return std::string(helper.name, strnlen(helper.name, sizeof helper.name));
}

} // namespace

// Takes the object, three angles and two optional flags, pre and post, which count as set when
// above 0. With a flag the rotation is multiplied onto the present transform; without one it takes
// the place of the old rotation.
int LuaSetEulerRotation(lua_State* L)
{
    if (!ScriptScene())
        return 0;
    CSceneObject* object = ArgObject(L, 1);
    const Vec3 angles = ArgVec3(L, 2);
    const bool pre = ArgFloat(L, 5, 0.0f) > 0.0f;
    const bool post = ArgFloat(L, 6, 0.0f) > 0.0f;
    Matrix4 transform;
    if (!GetObjectTransform(object, transform))
        return 0;
    Matrix4 rotation = Matrix4::Identity();
    // Vectors stand on the left of a matrix here, so rotation * transform turns the object before
    // it is placed, and transform * rotation also swings its position round the origin: a half
    // turn about Y takes (10, 0, 0) to (-10, 0, 0).
    if (pre || post) {
        rotation.RotateY(angles.y);
        rotation.RotateX(angles.x);
        rotation.RotateZ(angles.z);
        // Both flags would give T x R x T and count the translation twice: pre wins.
        if (pre)
            rotation = rotation * transform;
        else
            rotation = transform * rotation;
    } else {
        // Scale and position kept, any former rotation replaced.
        const Vec3 scale = transform.GetScale();
        rotation.ScaleRow0(scale.x);
        rotation.ScaleRow1(scale.y);
        rotation.ScaleRow2(scale.z);
        // The turns run Y, Z, X here but Y, X, Z in the branch above, so the same angles can give
        // another orientation there once more than one of them is non-zero.
        rotation.RotateY(angles.y);
        rotation.RotateZ(angles.z);
        rotation.RotateX(angles.x);
        // Set last, so that the position read from the transform stands whatever the turns did to
        // the matrix.
        rotation.SetTranslation(transform.GetTranslation());
    }
    SetObjectTransform(object, rotation);
    return 0;
}

// The rotation is not read back: the handle is checked and nothing is answered.
int LuaGetEulerRotation(lua_State* L)
{
    ArgObject(L, 1);
    return 0;
}

// The whole matrix is read and written back so that its other parts survive. An object without a
// transform is left alone and the script gets no error.
int LuaSetScale(lua_State* L)
{
    if (!ScriptScene())
        return 0;
    CSceneObject* object = ArgObject(L, 1);
    const Vec3 scale = ArgVec3(L, 2);
    Matrix4 transform;
    if (!GetObjectTransform(object, transform))
        return 0;
    transform.SetScale(scale);
    SetObjectTransform(object, transform);
    return 0;
}

// Answers three numbers, or none when there is no scene or the object has no transform; a script
// that assigns the result then sees nil.
int LuaGetScale(lua_State* L)
{
    if (!ScriptScene())
        return 0;
    Matrix4 transform;
    if (!GetObjectTransform(ArgObject(L, 1), transform))
        return 0;
    PushVec3(L, transform.GetScale());
    return 3;
}

int LuaSetPosition(lua_State* L)
{
    if (!ScriptScene())
        return 0;
    CSceneObject* object = ArgObject(L, 1);
    const Vec3 position = ArgVec3(L, 2);
    Matrix4 transform;
    if (!GetObjectTransform(object, transform))
        return 0;
    transform.SetTranslation(position);
    SetObjectTransform(object, transform);
    return 0;
}

int LuaGetPosition(lua_State* L)
{
    if (!ScriptScene())
        return 0;
    Matrix4 transform;
    if (!GetObjectTransform(ArgObject(L, 1), transform))
        return 0;
    PushVec3(L, transform.GetTranslation());
    return 3;
}

// Multiplies rather than replaces: an unrotated destination at (1, 0, 0) and an unrotated source
// at (0, 2, 0) put the destination at (1, 2, 0). Both matrices are read before the one write, so
// the two handles may name the same object.
int LuaCopyTransform(lua_State* L)
{
    if (!ScriptScene())
        return 0;
    CSceneObject* destination = ArgObject(L, 1);
    CSceneObject* source = ArgObject(L, 2);
    Matrix4 a, b;
    if (!GetObjectTransform(destination, a) || !GetObjectTransform(source, b))
        return 0;
    SetObjectTransform(destination, a * b);
    return 0;
}

int LuaTransPt(lua_State* L)
{
    return PushAttached(L, false);
}

int LuaTransDir(lua_State* L)
{
    return PushAttached(L, true);
}

// Arguments 2 to 4 are the start of the line and 5 to 7 its end. A hit and a miss both give seven
// numbers: point, normal and triangle index.
int LuaIntersectLine(lua_State* L)
{
    CSceneObject* object = ArgObject(L, 1);
    const Vec3 start = ArgVec3(L, 2);
    const Vec3 end = ArgVec3(L, 5);
    PickResult pick;
    if (ScriptScene() && object && object->IntersectRay(pick, start, end)) {
        PushVec3(L, pick.point);
        PushVec3(L, pick.normal);
        PushNumber(L, pick.triangleIndex);
        return 7;
    }
    // A miss answers the end of the line, the normal (0, 1, 0) and the index -1, which is what
    // marks it as a miss.
    PushVec3(L, end);
    PushNumber(L, 0);
    PushNumber(L, 1);
    PushNumber(L, 0);
    PushNumber(L, -1);
    return 7;
}

// Works without a scene or an object. The turn order Y, X, Z is the one LuaSetEulerRotation uses
// when a flag is set.
int LuaRotateVector(lua_State* L)
{
    const Vec3 v = ArgVec3(L, 1);
    const Vec3 angles = ArgVec3(L, 4);
    Matrix3 rotation(1.0f);
    rotation.RotateY(angles.y);
    rotation.RotateX(angles.x);
    rotation.RotateZ(angles.z);
    PushVec3(L, v * rotation);
    return 3;
}

// Gives six numbers in every case: without a scene or a model the box keeps its two Vec3()
// corners, so a script never has to deal with nil.
int LuaGetBox(lua_State* L)
{
    CModelObject* model = ScriptScene() ? ArgTemplateObject(L, 1) : nullptr;
    BoundingBox box{Vec3(), Vec3()};
    if (model) {
        const CPMTemplate* pmTemplate = model->GetTemplate();
        box.SetTransformed(pmTemplate->GetBoxMin(), pmTemplate->GetBoxMax(), model->GetAttachMatrix());
    }
    PushBox(L, box);
    return 6;
}

int LuaGetHelper(lua_State* L)
{
    if (!ScriptScene())
        return 0;
    CModelObject* model = ArgTemplateObject(L, 1);
    const std::string name = ArgString(L, 2, "Point01");
    const bool local = ArgFlag(L, 3, false);
    if (!model)
        return 0;
    Vec3 position;
    // A helper that is not found falls back to the model's world position, whatever the local flag
    // says.
    if (!model->FindHelper(name.c_str(), position, local))
        position = model->GetWorldMatrix().GetTranslation();
    PushVec3(L, position);
    return 3;
}

int LuaGetHelperById(lua_State* L)
{
    if (!ScriptScene())
        return 0;
    CModelObject* model = ArgTemplateObject(L, 1);
    // As an unsigned number the default -1 becomes 4294967295, so a missing or negative index ends
    // in the same branch as one that is too large. With 3 helpers, 0 to 2 answer name and
    // position, while 3 or -1 answer just the count, 3.
    const uint32_t index = static_cast<uint32_t>(ArgInt(L, 2, -1));
    const bool local = ArgFlag(L, 3, false);
    if (!model)
        return 0;
    const CPMTemplate* pmTemplate = model->GetTemplate();
    const uint32_t count = static_cast<uint32_t>(pmTemplate->GetHelperCount());
    if (index >= count) {
        PushNumber(L, count);
        return 1;
    }
    const PMHelper& helper = pmTemplate->GetHelpers()[index];
    Vec3 position = helper.position;
    // The template keeps the position in the model's own space; unless the script asked for that,
    // the attach matrix carries it out, as PushAttached does for a point.
    if (!local)
        position = position * model->GetAttachMatrix();
    const std::string name = HelperName(helper);
    lua_pushlstring(L, name.data(), name.size());
    PushVec3(L, position);
    return 4;
}

int LuaGetBoneCenter(lua_State* L)
{
    if (!ScriptScene())
        return 0;
    CModelObject* model = ArgTemplateObject(L, 1);
    const std::string bone = ArgString(L, 2, "Bip01 Head");
    const Vec3 point = ArgVec3(L, 3);
    if (!model)
        return 0;
    const CPMTemplate* pmTemplate = model->GetTemplate();
    const int32_t animation = model->GetAnimationID();
    // The node is looked up in the animation the model is playing, and its matrix is taken at a
    // whole frame: a fraction is cut off, so 12.9 reads frame 12.
    const int32_t node = pmTemplate->FindAnimationNode(animation, bone);
    Matrix4 nodeMatrix;
    // The node has to be tested first, so that a negative one is not handed on as an index.
    if (node < 0 ||
        !pmTemplate->GetAnimationNodeMatrix(animation, node, static_cast<int32_t>(model->GetFrame()), nodeMatrix))
        return 0;
    // The point is given in the bone's space, so the node matrix acts on it first and the attach
    // matrix second; (0, 0, 0) yields the bone's own origin.
    PushVec3(L, point * (nodeMatrix * model->GetAttachMatrix()));
    return 3;
}

int LuaAddBoneTrans(lua_State* L)
{
    if (!ScriptScene())
        return 0;
    CModelObject* model = ArgTemplateObject(L, 1);
    const std::string bone = ArgString(L, 2, "Bip01 Head");
    const Vec3 position = ArgVec3(L, 3);
    const Vec3 angles = ArgVec3(L, 6);
    // The scale defaults to 1 on each axis, so a script that leaves it out does not shrink the
    // bone to nothing.
    const Vec3 scale = ArgVec3(L, 9, Vec3(1.0f, 1.0f, 1.0f));
    if (!model)
        return 0;
    Matrix4 matrix = Matrix4::Identity();
    // Here the turns run Z, Y, X, unlike in LuaSetEulerRotation, and the rows are scaled after
    // them.
    matrix.RotateZ(angles.z);
    matrix.RotateY(angles.y);
    matrix.RotateX(angles.x);
    matrix.ScaleRow0(scale.x);
    matrix.ScaleRow1(scale.y);
    matrix.ScaleRow2(scale.z);
    matrix.SetTranslation(position);
    model->SetBoneTransform(bone, matrix);
    return 0;
}

int LuaAddRecalcHierarchy(lua_State* L)
{
    if (!ScriptScene())
        return 0;
    CModelObject* model = ArgTemplateObject(L, 1);
    const std::string first = ArgString(L, 2, "Bip01 Head");
    const std::string second = ArgString(L, 3, "Bip01 Head");
    // The two names are added to the template and not to this one object, so they count for
    // whatever else uses that template.
    if (model)
        model->GetTemplate()->AddRecalcHierarchy(first, second);
    return 0;
}

// The object may be a model or a particle source, but the parent has to be a model. A null parent
// is passed on as it is, where a null object ends the call.
int LuaSetParent(lua_State* L)
{
    if (!ScriptScene())
        return 0;
    CSceneObject* object = ArgObject(L, 1);
    CModelObject* parent = ArgModelObject(L, 2);
    if (!object)
        return 0;
    if (CModelObject* model = object->AsModelObject())
        model->SetParent(parent); // refuses the object itself and its descendants
    else if (CParticleSource* source = object->AsParticleSource())
        source->SetParent(parent);
    return 0;
}

int LuaGetParent(lua_State* L)
{
    if (!ScriptScene())
        return 0;
    CModelObject* model = ArgModelObject(L, 1);
    if (!model)
        return 0;
    PushObject(L, model->GetParent());
    return 1;
}

int LuaRecalcTransform(lua_State* L)
{
    if (!ScriptScene())
        return 0;
    if (CModelObject* model = ArgModelObject(L, 1)) {
        // The mark has to come before the update, so that the update finds the link dirty.
        model->MarkLinkDirty();
        model->UpdateBoneLink();
    }
    return 0;
}

int LuaLinkWithBone(lua_State* L)
{
    if (!ScriptScene())
        return 0;
    CModelObject* model = ArgModelObject(L, 1);
    const std::string bone = ArgString(L, 2, "");
    if (model)
        model->LinkWithBone(bone);
    return 0;
}

int LuaUnlink(lua_State* L)
{
    if (!ScriptScene())
        return 0;
    if (CModelObject* model = ArgModelObject(L, 1))
        model->Unlink();
    return 0;
}
