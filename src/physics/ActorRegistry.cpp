/*
 * Finds the actors in a view cone and tells whether a place is free, treating actors as spheres.
 * Two lists of plain pointers take turns: Update empties one and flips the selector, so the
 * other's entries outlast it, and queries walk Front() alone. The lists don't own the actors, yet
 * queries dereference them, so an actor must be taken out with Remove before it is destroyed.
 */
#include "physics/ActorRegistry.h"

#include <algorithm>
#include <cmath>

#include "render/PMTemplate.h"
#include "scene/ModelObject.h"

namespace {

// An actor's sphere: the attach point and the template's bounding radius.
void ActorSphere(CModelObject* actor, Vec3& centre, float& radius)
{
    centre = actor->GetAttachMatrix().GetTranslation();
    const CPMTemplate* pm = actor->GetTemplate();
    // Without a template the actor is tested as a point.
    radius = pm ? pm->GetRadius() : 0.0f;
}

} // namespace

void CActorRegistry::Clear()
{
    m_selector = 1;
    m_listA.clear();
    m_listB.clear();
}

bool CActorRegistry::CreateDeviceObjects(gfx::Device* /*device*/, qimScene* /*scene*/)
{
    Clear();
    return true;
}

bool CActorRegistry::InitialUpdate(qimScene* /*scene*/, CLoadedLevel* /*level*/)
{
    Clear();
    return true;
}

bool CActorRegistry::Update(qimScene* /*scene*/)
{
    (FrontIsB() ? m_listB : m_listA).clear();
    m_selector = FrontIsB() ? 0 : 1;
    return true;
}

void CActorRegistry::Remove(const CModelObject* actor)
{
    for (std::vector<CModelObject*>* list : {&m_listA, &m_listB})
        list->erase(std::remove(list->begin(), list->end(), actor), list->end());
}

bool CActorRegistry::QueryCone(const CModelObject* self, const Vec3& apex, const Vec3& axis, float halfAngle,
                               float range, std::vector<CModelObject*>& result) const
{
    ViewCone cone;
    cone.apex = apex;
    cone.axis = axis;
    cone.halfAngle = halfAngle;
    cone.range = range;
    // Hits are appended without clearing result, so entries it already held also make the return
    // value true.
    CollectInCone(self, cone, result);
    return !result.empty();
}

void CActorRegistry::CollectInCone(const CModelObject* self, const ViewCone& cone,
                                   std::vector<CModelObject*>& result) const
{
    for (CModelObject* actor : Front()) {
        if (!actor || actor == self)
            continue;
        Vec3 centre;
        float radius = 0.0f;
        ActorSphere(actor, centre, radius);
        if (SphereInCone(cone, centre, radius))
            result.push_back(actor);
    }
}

bool CActorRegistry::IsPlaceFree(const CModelObject* self, const Vec3& point, float radius) const
{
    for (CModelObject* actor : Front()) {
        if (!actor || actor == self)
            continue;
        Vec3 centre;
        float r = 0.0f;
        ActorSphere(actor, centre, r);
        // Height plays no part: the distance is taken in x and z.
        const float dx = centre.x - point.x;
        const float dz = centre.z - point.z;
        if (r * r - radius * radius > dx * dx + dz * dz)
            return false;
    }
    return true;
}

bool CActorRegistry::SphereInCone(const ViewCone& cone, const Vec3& centre, float radius)
{
    // Wholly beyond the range.
    const Vec3 v = (centre - cone.apex).Normalized();
    // The dot product below is the centre's distance from the apex minus the range: with range 10,
    // a centre 12 away is rejected at radius 1 (2 > 1) but goes on at radius 3.
    const Vec3 end = cone.apex + v * cone.range;
    if (Dot(v, centre - end) > radius)
        return false;

    // The axis must have unit length, and the half angle is in radians with a sine above zero, as
    // the shift divides by it: 30 degrees and radius 1 move the apex back by 2.
    const float sinA = std::sin(cone.halfAngle);
    const float cosA = std::cos(cone.halfAngle);
    // Against the cone moved back so that its surface lies the radius further out.
    const Vec3 u = cone.apex - cone.axis * (radius / sinA);
    const Vec3 delta = centre - u;
    // The sign is tested before squaring, which would let a centre behind the moved apex pass.
    const float a = Dot(cone.axis, delta);
    if (a <= 0.0f || a * a < cosA * cosA * Dot(delta, delta))
        return false;

    // Behind the apex only a sphere that contains the apex counts.
    const Vec3 fromApex = centre - cone.apex;
    // Positive when the centre lies behind the apex. With 30 degrees, radius 1 and a centre 1.5
    // straight behind, the moved cone still holds the centre, but 2.25 <= 1 fails and the sphere
    // counts as outside.
    const float b = -Dot(cone.axis, fromApex);
    if (b <= 0.0f || b * b < sinA * sinA * Dot(fromApex, fromApex))
        return true;
    return Dot(fromApex, fromApex) <= radius * radius;
}
