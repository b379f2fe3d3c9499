/*
 * Finds the contacts of sphere-shaped parts with plane sets, boxes and other spheres, and hands
 * them to a CContactList. A solid is a set of planes whose normals point into it; the overlap is
 * the radius less the centre's distance outside a plane. CollideWithPart picks sphere against
 * sphere or sphere against box, where six planes are built from the box part's current and
 * previous transforms. The tests also write onGround and the hit fields of the parts. Shape
 * centres and previous transforms must be current before a call, as nothing here refreshes them.
 */
#include "physics/RigidPart.h"

#include <cmath>

#include "scene/ModelObject.h"

namespace {

constexpr float kHalfPi = 1.57079632679f;

struct PlaneTest {
    Vec3 normal; // into the solid
    float d = 0.0f;
    float Outside(const Vec3& point) const { return d - Dot(normal, point); }
};

// Whether the point lies outside another plane of the set by the tolerance or more.
bool OutsideOthers(const PlaneTest* planes, int32_t count, int32_t skip, const Vec3& point, float tolerance)
{
    for (int32_t j = 0; j < count; ++j) {
        if (j != skip && planes[j].Outside(point) >= tolerance)
            return true;
    }
    return false;
}

// Rises from 0 to the radius as the depth reaches the radius, then falls back to 0 at twice the
// radius. With radius 2 and depth 1 it is 2 * sin(pi / 4), about 1.41.
float SoftenedDepth(float radius, float depth)
{
    return radius > 0.0f ? radius * std::sin(depth * kHalfPi / radius) : 0.0f;
}

} // namespace

int32_t CRigidPart::CollideWithPlanes(const Vec4* planes, int32_t count, CContactList& contacts,
                                      const uint8_t* enable)
{
    if (!planes || count <= 0 || (m_shapeType != ShapeSphere && m_shapeType != ShapeSphereSet))
        return 0;
    const bool single = m_shapeType == ShapeSphere;
    // A single sphere works in physics units, a sphere set in render units.
    const float planeScale = single ? kPhysicsScale : 1.0f;
    std::vector<PlaneTest> set(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i)
        set[static_cast<size_t>(i)] = PlaneTest{Vec3(planes[i].x, planes[i].y, planes[i].z), planes[i].w * planeScale};

    auto collideSphere = [&](const Vec3& centre, const Vec3& previous, float r) {
        for (int32_t i = 0; i < count; ++i) {
            if (enable && !enable[i])
                continue;
            const PlaneTest& plane = set[static_cast<size_t>(i)];
            // Already wholly behind the plane a step ago.
            if (!(plane.Outside(previous) > -r))
                continue;
            // With radius 1 and the centre 0.4 outside, o is 0.6 and t is 0.4, so a lies on the
            // plane and b is 0.6 behind it. Once the centre is behind the plane, t is 0 and a is
            // the centre.
            const float o = r - plane.Outside(centre);
            if (o < 0.0f || (single && o == 0.0f))
                continue;
            const float t = std::fmax(r - o, 0.0f);
            const Vec3 a = centre + plane.normal * t;
            Vec3 b = centre + plane.normal * r;
            const float tolerance = single ? 0.1f : 0.2f * SoftenedDepth(r, o);
            // Planes are endless, so one counts only where a is not beyond the solid's other
            // planes. Planes switched off by enable still bound the solid here.
            if (OutsideOthers(set.data(), count, i, a, tolerance))
                continue;
            Vec3 normal = -plane.normal;
            const float depth = std::fmin(o, 2.0f * r);
            if (normal.y > 0.5f) {
                onGround = true;
                if (flatGround) {
                    normal = Vec3(0.0f, 1.0f, 0.0f);
                    if (single)
                        b = Vec3(centre.x, b.y, centre.z);
                }
            }
            // Friction follows the real slope even after the normal was flattened: with friction
            // 300, a normal y of 0.6 gives 180 and a wall gives 0.
            const float mu = std::fabs(plane.normal.y) * friction;
            if (single) {
                NoteDepth(b * 100.0f, depth * 100.0f);
                contacts.AddContact(CContactList::MakeBounceContact(b, normal, depth, mu, 0.3f, 0.05f));
            } else {
                // A set is already in the render units NoteDepth takes, so the contact is scaled
                // instead.
                NoteDepth(b, depth);
                hitPartner = nullptr;
                secondPartner = nullptr;
                contacts.AddContact(CContactList::MakeBounceContact(b * kPhysicsScale, normal, depth * kPhysicsScale,
                                                                    mu, 0.01f, 0.001f));
            }
        }
    };

    if (single) {
        collideSphere(m_shape.centre, m_shape.previousCentre, m_shape.radius);
    } else {
        for (const ColSphere& sphere : m_shape.spheres)
            collideSphere(sphere.centre * 100.0f, sphere.previousCentre * 100.0f, sphere.radius * 100.0f);
    }
    return 0;
}

// A sphere set takes part as one sphere with its bounding radius. The result is the growth of the
// list, so a contact merged into an earlier record is not counted.
int32_t CRigidPart::CollideSphereWithBox(CRigidPart* boxPart, const Vec3& boxMin, const Vec3& boxMax,
                                         CContactList& contacts)
{
    const bool single = m_shapeType == ShapeSphere;
    const float m = single ? 10.0f : 20.0f;
    // Faces are in the box part's model space, the sides moved out by a margin. For a single
    // sphere, boxMax.x of 50 gives a face at 60 and boxMax.z of 100 one at 115.
    const PlaneTest faces[6] = {
        {Vec3(0.0f, -1.0f, 0.0f), -boxMax.y},
        {Vec3(1.0f, 0.0f, 0.0f), boxMin.x - m},
        {Vec3(-1.0f, 0.0f, 0.0f), -(boxMax.x + m)},
        {Vec3(0.0f, 0.0f, 1.0f), boxMin.z - 1.5f * m},
        {Vec3(0.0f, 0.0f, -1.0f), -(boxMax.z + 1.5f * m)},
        {Vec3(0.0f, 1.0f, 0.0f), boxMin.y},
    };
    // The bottom face makes no contact but still bounds the box in OutsideOthers.
    const bool enabled[6] = {true, true, true, true, true, false};
    auto place = [](const PlaneTest& face, const Matrix4& transform) {
        Vec3 normal = face.normal * Matrix3(transform);
        if (normal.Length() < 1e-10f)
            normal = Vec3(0.0f, 1.0f, 0.0f);
        else
            normal = normal.Normalized();
        // The normal times d is a point on the face. Moving that point to the world and projecting
        // it on the new normal gives the new d, also under translation and scale.
        const Vec3 point = (face.normal * face.d) * transform;
        return PlaneTest{normal, Dot(normal, point) * kPhysicsScale};
    };
    PlaneTest now[6];
    PlaneTest before[6];
    for (int i = 0; i < 6; ++i) {
        now[i] = place(faces[i], boxPart->m_render);
        before[i] = place(faces[i], boxPart->m_shape.previousTransform);
    }

    const Vec3 centre = m_shape.centre;
    const Vec3 previous = m_shape.previousCentre;
    const float r = m_shape.radius;
    const int32_t startCount = contacts.Count();
    for (int i = 0; i < 6; ++i) {
        if (!enabled[i] || !(before[i].Outside(previous) <= r))
            continue;
        const float o = r - now[i].Outside(centre);
        if (o < 0.0f)
            continue;
        const float t = std::fmax(r - o, 0.0f);
        const Vec3 a = centre + now[i].normal * t;
        const Vec3 b = centre + now[i].normal * r;
        if (OutsideOthers(now, 6, i, a, 0.2f * SoftenedDepth(r, o)))
            continue;
        Vec3 normal = -now[i].normal;
        const float depth = std::fmin(o, 2.0f * r);
        if (normal.y > 0.5f) {
            onGround = true;
            if (flatGround)
                normal = Vec3(0.0f, 1.0f, 0.0f);
        }
        const float mu = single ? std::fabs(now[i].normal.y) * friction : 0.0f;
        NoteDepth(b * 100.0f, depth * 100.0f);
        hitPartner = boxPart->owner;
        // The box part keeps its deepest hit too, not the last face's.
        if (!single && depth * 100.0f > boxPart->hitDepth) {
            boxPart->NoteDepth(b * 100.0f, depth * 100.0f);
            boxPart->hitPartner = owner;
        }
        contacts.AddContact(
            CContactList::MakeBounceContact(b, normal, depth, mu, single ? 0.3f : 0.5f, 0.01f));
    }
    return contacts.Count() - startCount;
}

int32_t CRigidPart::CollideSphereWithPart(CRigidPart* other, CContactList& contacts)
{
    const Vec3 between = m_shape.centre - other->m_shape.centre;
    const float d = between.Length();
    const float r1 = m_shape.radius;
    const float r2 = other->m_shape.radius;
    if (d > r1 + r2)
        return 0;
    Vec3 normal(1.0f, 0.0f, 0.0f);
    Vec3 position = m_shape.centre;
    float depth = r1 + r2;
    if (d > 0.0f) {
        normal = between * (1.0f / d);
        // The middle of the overlap: with radii 1 and 2 and centres 2.5 apart, the offset is (2 -
        // 1 - 2.5) / 2 = -0.75, towards the other sphere, and the depth is 0.5.
        position = m_shape.centre + normal * ((r2 - r1 - d) * 0.5f);
        depth = r1 + r2 - d;
    }
    dContact contact = CContactList::MakeBounceContact(position, normal, depth, 0.0f, 0.0f, 0.0f);
    // Replaces the whole mode, so ODE ignores the bounce fields and uses a soft joint with
    // force-dependent slip.
    contact.surface.mode = dContactSoftERP | dContactSoftCFM | dContactSlip1 | dContactSlip2;
    contact.surface.mu = 1e20;
    contact.surface.soft_erp = 0.5;
    contact.surface.soft_cfm = 0.3;
    contact.surface.slip1 = 0.1;
    contact.surface.slip2 = 0.1;
    contacts.AddContact(contact);
    hitPartner = other->owner;
    other->hitPartner = owner;
    return 1;
}

int32_t CRigidPart::CollideWithPart(CRigidPart* other, CContactList& contacts)
{
    if (!other || other == this || m_shapeType == ShapeBox || other->m_shapeType == ShapeBox)
        return 0;
    const bool thisSphere = m_shapeType == ShapeSphere;
    const bool otherSphere = other->m_shapeType == ShapeSphere;
    if (thisSphere && otherSphere)
        return CollideSphereWithPart(other, contacts);
    // The sphere against the box part's own box and, when it covers them, the boxes of its
    // solid attachments; the results summed.
    auto againstBoxes = [&contacts](CRigidPart* sphere, CRigidPart* boxPart) {
        BoundingBox box;
        boxPart->GetLocalBounds(box);
        int32_t found = sphere->CollideSphereWithBox(boxPart, box.min, box.max, contacts);
        for (const BoundingBox& child : boxPart->SolidAttachmentBoxes())
            found += sphere->CollideSphereWithBox(boxPart, child.min, child.max, contacts);
        return found;
    };
    // Of two sphere sets, the one with the smaller box volume acts as the sphere; at equal volumes
    // the other part does.
    if (thisSphere || (!otherSphere && other->m_shape.volume > m_shape.volume))
        return againstBoxes(this, other);
    // The other part acts as the sphere against this part's box.
    const bool swap = contacts.GetSwap();
    // The normals now point towards the other part, so these records must attach the bodies the
    // other way round. The caller's flag is put back afterwards.
    contacts.SetSwap(true);
    const int32_t found = againstBoxes(other, this);
    contacts.SetSwap(swap);
    return found;
}
