// The level's physics step: collision pairs, contacts and the world step.
#include "scene/LoadedLevel.h"

#include <ode/ode.h>

#include <algorithm>

#include "core/SettingParsers.h"
#include "level/LevelGeometry.h"
#include "physics/RigidAssembly.h"
#include "physics/RigidPart.h"
#include "scene/Scene.h"

namespace {

// A part without a body counts as inactive, as does one whose body ODE has disabled, so
// CollidePairs skips pairs that name it.
bool Active(const CRigidPart* part) { return part->body && dBodyIsEnabled(part->body); }

} // namespace

void CLoadedLevel::StepPhysics(qimScene* scene)
{
    // While paused, neither the level time nor the world moves on. A null scene counts as not
    // paused and steps with zero gravity and a zero frame time.
    if (scene && scene->IsPaused())
        return;
    float gravity = 0.0f;
    if (scene) {
        gravity = scene->GetScriptHost()->GetLuaNumber("G_GRAVITY");
        // The console word "tg" switches the gravity off until it is switched on again.
        const std::string setting = scene->GetProperty("gravity");
        // An empty property keeps the script's gravity; only a value that parses to 0 overrides
        // it.
        if (!setting.empty() && ParseInt(setting, 0) == 0)
            gravity = 0.0f;
    }
    AdvancePhysics(scene, scene ? scene->GetFrameTime() : 0.0f, gravity);
}

void CLoadedLevel::AdvancePhysics(qimScene* scene, float frameTime, float gravity)
{
    // The clock takes the raw frame time, whereas CollidePairs clamps it. After a 0.5 s frame the
    // level time grows by 0.5 but the world by 0.1.
    m_levelTime += frameTime;
    if (m_world)
        dWorldSetGravity(m_world, 0, gravity, 0);
    CollidePairs(scene, frameTime);
}

bool CLoadedLevel::CollidePairs(qimScene* scene) { return CollidePairs(scene, scene ? scene->GetFrameTime() : 0.0f); }

bool CLoadedLevel::CollidePairs(qimScene* scene, float frameTime)
{
    if (!m_world)
        return true;
    CSceneObject* collider = m_geometry ? m_geometry->GetCollisionObject() : nullptr;
    // Notifications may register pairs; those wait for the next step.
    const std::vector<CollisionPair> pairs = m_collisionPairs;
    // Copied like the pairs, so a handler that changes the static list cannot invalidate the loop
    // below.
    const std::vector<CSceneObject*> statics = m_staticObjects;
    for (const CollisionPair& pair : pairs) {
        // Only the sides that are set are tested, and one inactive part drops the whole pair.
        if ((pair.a && !Active(pair.a)) || (pair.b && !Active(pair.b)))
            continue;
        if (!pair.a || !pair.b) {
            CRigidPart* part = pair.a ? pair.a : pair.b;
            if (collider)
                collider->CollideObject(scene, part);
            for (CSceneObject* object : statics)
                object->CollideObject(scene, part);
            continue;
        }
        BoundingBox boxA;
        BoundingBox boxB;
        pair.a->GetBounds(boxA);
        pair.b->GetBounds(boxB);
        // The cheap box test comes first, so the part-against-part test runs only for boxes that
        // overlap.
        if (!boxA.Overlaps(boxB.min, boxB.max))
            continue;
        CContactList contacts(m_world, m_contactGroup, 10, 0.01f);
        if (pair.a->CollideWithPart(pair.b, contacts) <= 0)
            continue;
        // Both parts hear of the contact, each with the other as partner, before any joint exists.
        pair.a->OnContact(scene, pair.b, contacts);
        pair.b->OnContact(scene, pair.a, contacts);
        // A part that takes no joints stands for the static world; the normal keeps
        // pushing the first part, so a lone second body attaches on the second side.
        if (pair.a->dynamic)
            contacts.CreateJoints(pair.a->body, pair.b->dynamic ? pair.b->body : nullptr);
        else if (pair.b->dynamic)
            contacts.CreateJoints(nullptr, pair.b->body);
    }
    // A 0.005 s frame steps the world by 0.02 and a 0.25 s frame by 0.1.
    const float step = std::clamp(frameTime, kMinPhysicsStep, kMaxPhysicsStep);
    dWorldStep(m_world, step);
    // Contact joints hold for one step only. Left in the group, they would still constrain bodies
    // that have since separated.
    dJointGroupEmpty(m_contactGroup);
    return true;
}

bool CLoadedLevel::AddCollisionPair(CRigidPart* a, CRigidPart* b)
{
    if (!a && !b)
        return false;
    for (const CollisionPair& pair : m_collisionPairs) {
        // Order does not matter: with (a, b) listed, (b, a) is refused too.
        if ((pair.a == a && pair.b == b) || (pair.a == b && pair.b == a))
            return false;
    }
    m_collisionPairs.push_back(CollisionPair{a, b});
    return true;
}

bool CLoadedLevel::AddPhysicalPart(CRigidPart* part)
{
    if (part)
        m_physicalParts.push_back(part);
    return false;
}

void CLoadedLevel::RemoveAssemblyParts(qimScene* /*scene*/, CRigidAssembly* assembly)
{
    if (!assembly)
        return;
    for (CRigidPart* part : assembly->GetParts()) {
        auto listed = std::find(m_physicalParts.begin(), m_physicalParts.end(), part);
        if (listed != m_physicalParts.end())
            m_physicalParts.erase(listed);
        m_collisionPairs.erase(std::remove_if(m_collisionPairs.begin(), m_collisionPairs.end(),
                                              [part](const CollisionPair& pair) {
                                                  // Matching either side also removes pairs whose
                                                  // other side is null, so no pair keeps a pointer to
                                                  // the part.
                                                  return pair.a == part || pair.b == part;
                                              }),
                               m_collisionPairs.end());
    }
}
