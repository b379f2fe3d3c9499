/*
 * Wraps one ODE body, or a fixed transform when there is none, together with the shape used for
 * collision. The constructors and Init methods reset the part, create the body, fill in the shape
 * and set the mass; SyncFromBody then derives the render matrix, world bounds and sphere centres
 * from the body's pose. It has to run again after each change of pose or shape. Bodies, radii and
 * centres are in physics units, while local and world boxes and the render matrix are in world
 * units.
 */
#include "physics/RigidPart.h"

#include <ode/ode.h>

#include <cmath>

#include "physics/ColFile.h"
#include "render/PMTemplate.h"
#include "scene/ModelObject.h"
#include "scene/LoadedLevel.h"

namespace {

// Bodies may be made on a loading thread; the library wants its per-thread data there.
void PreparePhysicsThread()
{
    // One flag per thread, so each thread that creates bodies allocates ODE's data once.
    thread_local bool prepared = false;
    if (!prepared) {
        dAllocateODEDataForThread(dAllocateMaskAll);
        prepared = true;
    }
}

bool PositiveFinite(float value) { return std::isfinite(value) && value > 0.0f; }

} // namespace

CRigidPart::CRigidPart()
{
    Reset();
    // Has to follow Reset, which clears the flag.
    m_static = true;
}

CRigidPart::CRigidPart(CLoadedLevel* level, const CPMTemplate* model, const Matrix4& transform, float mass,
                       int32_t kind)
{
    const Vec3 boxMin = model ? model->GetBoxMin() : Vec3();
    const Vec3 boxMax = model ? model->GetBoxMax() : Vec3();
    BuildFromBox(level, boxMin, boxMax, transform, mass, kind);
}

CRigidPart::CRigidPart(CLoadedLevel* level, const Vec3& boxMin, const Vec3& boxMax, const Matrix4& transform,
                       float mass, int32_t kind)
{
    BuildFromBox(level, boxMin, boxMax, transform, mass, kind);
}

CRigidPart::~CRigidPart() { DestroyBody(); }

void CRigidPart::DestroyBody()
{
    // Joints still attached to the body are detached by the library.
    if (body)
        dBodyDestroy(body);
    body = nullptr;
}

// Destroys the old body first, so body must already be null or valid here, even when called from a
// constructor.
void CRigidPart::Reset()
{
    DestroyBody();
    dynamic = true;
    levelCollision = true;
    flatGround = false;
    includeAttachments = false;
    onGround = false;
    friction = 300.0f;
    m_static = false;
    m_shape = CRigidShape();
    m_shapeType = ShapeBox;
    m_scale = Vec3(1.0f, 1.0f, 1.0f);
    m_offset = Vec3();
    m_hasOffset = false;
    m_render = Matrix4::Identity();
    m_staticTransform = Matrix4::Identity();
}

void CRigidPart::BuildFromBox(CLoadedLevel* level, const Vec3& boxMin, const Vec3& boxMax, const Matrix4& transform,
                              float mass, int32_t kind)
{
    Reset();
    // Comes before the shape is filled in: the mass setters need the body, and the corner sphere
    // needs the m_scale that SetTransform takes from the matrix.
    CreateBody(level, transform, kind == PartKindStatic);
    CRigidShape& shape = m_shape;
    switch (kind) {
    case PartKindBoxMass:
        shape.localMin = boxMin;
        shape.localMax = boxMax;
        shape.volume = (boxMax.x - boxMin.x) * (boxMax.y - boxMin.y) * (boxMax.z - boxMin.z);
        SetBoxMass(boxMin, boxMax, mass);
        break;
    case PartKindSphereCorner:
    case PartKindSphereHeight: {
        // For a box of 2 by 3 by 6 at scale 1 the corner kind takes half the diagonal, 7 / 2 =
        // 3.5, and the height kind half of y, 1.5. The height kind ignores the scale.
        const float e = kind == PartKindSphereCorner ? 0.5f * Vec3MulComponents(boxMax - boxMin, m_scale).Length()
                                                     : 0.5f * (boxMax.y - boxMin.y);
        m_shapeType = ShapeSphere;
        shape.localMin = Vec3(-e, -e, -e);
        shape.localMax = Vec3(e, e, e);
        shape.radius = shape.radiusCopy = kPhysicsScale * e;
        SetSphereMass(kPhysicsScale * e, mass);
        break;
    }
    // Kinds without a case of their own get bounds only; the mass argument is not used and the
    // body keeps the mass ODE gave it on creation.
    default:
        shape.localMin = boxMin;
        shape.localMax = boxMax;
        break;
    }
    // The syncs inside CreateBody ran before the bounds were known, so the world box is worked out
    // again here.
    SyncFromBody();
}

void CRigidPart::InitSphere(CLoadedLevel* level, float radius, const Matrix4& transform, float mass)
{
    Reset();
    m_shapeType = ShapeSphere;
    CreateBody(level, transform, false);
    m_shape.radius = m_shape.radiusCopy = kPhysicsScale * radius;
    SetSphereMass(kPhysicsScale * radius, mass);
    m_shape.localMin = Vec3(-radius, -radius, -radius);
    m_shape.localMax = Vec3(radius, radius, radius);
    // The volume of the enclosing cube, (2r) cubed, in world units: radius 2 gives 64.
    m_shape.volume = 8.0f * radius * radius * radius;
    SyncFromBody();
}

bool CRigidPart::InitFromColFile(CLoadedLevel* level, const std::string& path, const Matrix4& transform, float mass,
                                 const Vec3* bodyOffset)
{
    Reset();
    m_shapeType = ShapeSphereSet;
    // Set before CreateBody, which subtracts the offset when it places the body.
    if (bodyOffset) {
        m_offset = *bodyOffset;
        m_hasOffset = true;
    }
    CreateBody(level, transform, false);
    ColFile file;
    // A file that holds no primitive is as good as a missing one.
    if (!file.Read(path) || file.primitives.empty())
        return false;
    Vec3 boxMin;
    Vec3 boxMax;
    for (size_t i = 0; i < file.primitives.size(); ++i) {
        const ColPrimitive& primitive = file.primitives[i];
        const Vec3 centre = (primitive.boxMin + primitive.boxMax) * 0.5f + m_offset;
        // Each primitive becomes a sphere around its box. A box of 2 by 3 by 6 has a diagonal of
        // 7, so the sphere's radius is 3.5 world units, while the overall box reaches only 1.75
        // from the centre on each axis.
        const float half = (primitive.boxMax - primitive.boxMin).Length() * 0.5f;
        ColSphere sphere;
        sphere.localCentre = centre;
        sphere.radius = kPhysicsScale * half;
        m_shape.spheres.push_back(sphere);
        const Vec3 reach(half * 0.5f, half * 0.5f, half * 0.5f);
        if (i == 0) {
            boxMin = centre - reach;
            boxMax = centre + reach;
        }
        for (int axis = 0; axis < 3; ++axis) {
            boxMin[axis] = std::fmin(boxMin[axis], centre[axis] - reach[axis]);
            boxMax[axis] = std::fmax(boxMax[axis], centre[axis] + reach[axis]);
        }
    }
    // Lowers the bottom by 150 world units. Radius, volume and mass are computed afterwards, so
    // they include the extension.
    boxMin.y -= 150.0f;
    m_shape.localMin = boxMin;
    m_shape.localMax = boxMax;
    // Half the diagonal times 0.01: a diagonal of 400 gives 2.
    m_shape.radius = (boxMax - boxMin).Length() * 0.005f;
    m_shape.volume = (boxMax.x - boxMin.x) * (boxMax.y - boxMin.y) * (boxMax.z - boxMin.z);
    // The spheres were added after CreateBody's syncs, so this is the first one to place their
    // centres.
    SyncFromBody();
    SetBoxMass(boxMin, boxMax, mass);
    return true;
}

void CRigidPart::CreateBody(CLoadedLevel* level, const Matrix4& transform, bool makeStatic)
{
    DestroyBody();
    m_static = makeStatic;
    // Without a level or world no body is made, yet m_static stays false for a non-static part.
    // Code that needs the body must test body itself.
    dxWorld* world = level ? level->GetWorld() : nullptr;
    if (!makeStatic && world) {
        PreparePhysicsThread();
        body = dBodyCreate(world);
        dBodyEnable(body);
        // Starts where it is placed, so its first previous position is not the origin.
        const Vec3 p = (transform.GetTranslation() - m_offset) * kPhysicsScale;
        dBodySetPosition(body, p.x, p.y, p.z);
    }
    onGround = false;
    includeAttachments = false;
    flatGround = false;
    SetTransform(transform);
    friction = 300.0f;
}

void CRigidPart::SetSphereMass(float radius, float mass)
{
    // A zero radius or mass would divide by zero: the body keeps its mass.
    if (!body || !PositiveFinite(radius) || !PositiveFinite(mass))
        return;
    dMass m;
    dMassSetZero(&m);
    // Density 1 is only a start, as dMassAdjust scales to the wanted mass. The doubled radius
    // therefore changes just the inertia, making it four times as large: mass 1 and radius 0.5
    // give 0.4 and not 0.1.
    dMassSetSphere(&m, 1.0, 2.0 * static_cast<dReal>(radius));
    dMassAdjust(&m, mass);
    dBodySetMass(body, &m);
}

void CRigidPart::SetBoxMass(const Vec3& boxMin, const Vec3& boxMax, float mass)
{
    // The factor for x is twice that of y and z, so a cube of side 100 is weighed as 2 by 1 by 1.
    // The total mass is unaffected, but at mass 1 the inertia about y and z becomes 5/12, against
    // 2/12 about x.
    const float x = 0.02f * (boxMax.x - boxMin.x);
    const float y = 0.01f * (boxMax.y - boxMin.y);
    const float z = 0.01f * (boxMax.z - boxMin.z);
    if (!body || !PositiveFinite(x) || !PositiveFinite(y) || !PositiveFinite(z) || !PositiveFinite(mass))
        return;
    dMass m;
    dMassSetZero(&m);
    dMassSetBox(&m, 1.0, x, y, z);
    dMassAdjust(&m, mass);
    dBodySetMass(body, &m);
}

void CRigidPart::SetTransform(const Matrix4& transform)
{
    Matrix4 m = transform;
    if (m_hasOffset)
        m.SetTranslation(m.GetTranslation() - m_offset);
    m_staticTransform = m;
    m_render = m;
    // Runs while the body still has its old pose, so m_render holds the old place and the sync at
    // the end stores that as the previous centre.
    SyncFromBody();
    m_scale = m.GetScale();
    if (!body)
        return;
    // A body takes only the translation and scale from the transform and starts unrotated; a part
    // without a body keeps the whole matrix.
    const dQuaternion identity = {1.0, 0.0, 0.0, 0.0};
    dBodySetQuaternion(body, identity);
    const Vec3 p = m.GetTranslation() * kPhysicsScale;
    dBodySetPosition(body, p.x, p.y, p.z);
    SyncFromBody();
}

void CRigidPart::SyncFromBody()
{
    CRigidShape& shape = m_shape;
    // Without a body, the previous values and the sphere centres are left as they were.
    if (!body) {
        m_render = m_staticTransform;
    } else {
        for (ColSphere& sphere : shape.spheres)
            sphere.previousCentre = sphere.centre;
        // Saved before m_render is overwritten. Two syncs with no movement between them make the
        // previous and current centres equal.
        shape.previousCentre = m_render.GetTranslation() * kPhysicsScale;
        shape.previousTransform = m_render;
        const dReal* p = dBodyGetPosition(body);
        const dReal* r = dBodyGetRotation(body);
        Matrix4 pose = Matrix4::Identity();
        for (int row = 0; row < 3; ++row) {
            // ODE stores rotation rows four values apart for column vectors, while points here are
            // multiplied from the left, so the matrix is transposed: row 0, column 1 reads r[4].
            // Scaling a whole row scales one local axis.
            for (int column = 0; column < 3; ++column)
                pose.m[row][column] = static_cast<float>(r[column * 4 + row]) * m_scale[row];
        }
        pose.SetTranslation(Vec3(static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2])));
        // Must come before the translation is multiplied by 100, as sphere centres stay in physics
        // units.
        for (ColSphere& sphere : shape.spheres)
            sphere.centre = (sphere.localCentre * kPhysicsScale) * pose;
        pose.SetTranslation(pose.GetTranslation() * 100.0f);
        if (m_hasOffset)
            pose = Matrix4::Translation(m_offset) * pose;
        m_render = pose;
    }
    // A sphere's bounds are only moved; rotation and scale do not alter them.
    if (m_shapeType == ShapeSphere) {
        const Vec3 t = m_render.GetTranslation();
        shape.worldMin = shape.localMin + t;
        shape.worldMax = shape.localMax + t;
    } else {
        BoundingBox box;
        BoundingBox local;
        local.Set(shape.localMin, shape.localMax);
        for (const BoundingBox& child : SolidAttachmentBoxes())
            local.Extend(child);
        box.SetTransformed(local.min, local.max, m_render);
        shape.worldMin = box.min;
        shape.worldMax = box.max;
    }
    for (int row = 0; row < 3; ++row) {
        // Dividing by the scale leaves pure rotation; a zero scale is replaced by 1 to avoid
        // dividing by zero.
        const float s = m_scale[row] != 0.0f ? m_scale[row] : 1.0f;
        for (int column = 0; column < 3; ++column)
            shape.rotation.m[row][column] = m_render.m[row][column] / s;
    }
    shape.centre = m_render.GetTranslation() * kPhysicsScale;
}

bool CRigidPart::OnContact(qimScene* /*scene*/, CRigidPart* /*other*/, CContactList& /*contacts*/) { return false; }

// Boxes of the owner's direct children, in the model's own frame; deeper children are not visited.
// The list is empty until owner is set, and CreateBody turns includeAttachments off, so that flag
// must be set after building the part.
std::vector<BoundingBox> CRigidPart::SolidAttachmentBoxes() const
{
    std::vector<BoundingBox> boxes;
    CModelObject* model = includeAttachments && owner ? owner->AsModelObject() : nullptr;
    if (!model)
        return boxes;
    for (const CModelObject* child : model->GetChildren()) {
        const CPMTemplate* t = child ? child->GetTemplate() : nullptr;
        if (!t || !child->IsRenderable() || !child->IsSolidAttachment())
            continue;
        BoundingBox box;
        box.SetTransformed(t->GetBoxMin(), t->GetBoxMax(), child->GetLocalMatrix());
        boxes.push_back(box);
    }
    return boxes;
}

bool CRigidPart::GetBounds(BoundingBox& box)
{
    box.Set(m_shape.worldMin, m_shape.worldMax);
    return true;
}

// The stored local box is unscaled, so the scale is applied here. Attachment boxes are not
// included, unlike in the world bounds.
bool CRigidPart::GetLocalBounds(BoundingBox& box)
{
    box.Set(Vec3MulComponents(m_shape.localMin, m_scale), Vec3MulComponents(m_shape.localMax, m_scale));
    return true;
}

// Keeps the deepest point: depths 0.2, 0.5 and 0.3 leave 0.5, and a tie keeps the earlier point.
// Reset does not clear hitDepth, so starting a new maximum is up to the caller.
void CRigidPart::NoteDepth(const Vec3& point, float depth)
{
    if (depth > hitDepth) {
        hitDepth = depth;
        hitPoint = point;
    }
}
