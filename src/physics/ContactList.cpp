/*
 * Gathers contact points and turns them into ODE contact joints. AddContact folds a new contact
 * into an earlier one that lies close enough, so a cluster of near points ends as few joints.
 * CreateJoints then makes one joint per record, in the world and joint group given to the
 * constructor.
 */
#include "physics/RigidPart.h"

#include <ode/ode.h>

#include <algorithm>

CContactList::CContactList(dxWorld* world, dxJointGroup* contactGroup, int32_t maxContacts, float mergeDistance)
    : m_group(contactGroup), m_world(world), m_maxContacts(maxContacts), m_mergeDistance(mergeDistance)
{
}

CContactList::~CContactList() = default;

void CContactList::AddContact(const dContact& contact)
{
    // Distances are compared squared, which spares a square root; a contact exactly at the merge
    // distance still merges.
    const dReal limit = static_cast<dReal>(m_mergeDistance) * m_mergeDistance;
    const dReal* p = contact.geom.pos;
    for (ContactRecord& record : m_records) {
        dContactGeom& geom = record.contact.geom;
        const dReal dx = geom.pos[0] - p[0];
        const dReal dy = geom.pos[1] - p[1];
        const dReal dz = geom.pos[2] - p[2];
        if (dx * dx + dy * dy + dz * dz > limit)
            continue;
        dReal normal[3];
        for (int i = 0; i < 3; ++i)
            normal[i] = (geom.normal[i] + contact.geom.normal[i]) * dReal(0.5);
        // Opposite normals cancel out: the older one stays rather than a zero normal.
        if (normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2] > dReal(1e-12)) {
            for (int i = 0; i < 3; ++i)
                geom.normal[i] = normal[i];
        }
        for (int i = 0; i < 3; ++i)
            geom.pos[i] = (geom.pos[i] + p[i]) * dReal(0.5);
        // The shallower depth weighs more: 0.1 and 0.3 merge to 0.07 + 0.09 = 0.16, below their
        // average of 0.2.
        const dReal low = std::min(geom.depth, contact.geom.depth);
        const dReal high = std::max(geom.depth, contact.geom.depth);
        geom.depth = dReal(0.7) * low + dReal(0.3) * high;
        // Only the first record in range takes the contact, and it keeps its own surface settings
        // and swap flag.
        return;
    }
    m_records.push_back(ContactRecord{contact, m_swap});
}

void CContactList::CreateJoints(dxBody* first, dxBody* second)
{
    // One body may be null, which ODE treats as the static environment; with both null there is
    // nothing to push.
    if ((!first && !second) || !m_world || !m_group)
        return;
    for (const ContactRecord& record : m_records) {
        dJointID joint = dJointCreateContact(m_world, m_group, &record.contact);
        if (record.swap)
            dJointAttach(joint, second, first);
        else
            dJointAttach(joint, first, second);
    }
}

dContact CContactList::MakeBounceContact(const Vec3& position, const Vec3& normal, float depth, float mu,
                                         float bounce, float bounceVelocity)
{
    dContact contact{};
    contact.surface.mode = dContactBounce;
    contact.surface.mu = mu;
    contact.surface.bounce = bounce;
    contact.surface.bounce_vel = bounceVelocity;
    for (int i = 0; i < 3; ++i) {
        contact.geom.pos[i] = position[i];
        contact.geom.normal[i] = normal[i];
    }
    contact.geom.depth = depth;
    contact.geom.g1 = nullptr;
    contact.geom.g2 = nullptr;
    return contact;
}
