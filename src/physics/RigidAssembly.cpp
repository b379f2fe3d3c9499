/*
 * Ties a scene model to the rigid parts that move it. InitialUpdate creates the parts, pairs them
 * for collision and lists them with the level; after that Update reads the bodies back and moves
 * the model along with the first part. The assembly owns the parts in m_parts and deletes them on
 * removal or destruction. The factory function at the end makes the plain box version.
 */
#include "physics/RigidAssembly.h"

#include <ode/ode.h>

#include <new>

#include "scene/LoadedLevel.h"

namespace {

bool PairsWithAssemblies(int32_t classId)
{
    return classId == kClassRigidAssembly || classId == kClassCharacter || classId == kClassCar;
}

} // namespace

CRigidAssembly::CRigidAssembly() { SetClassId(kClassRigidAssembly); }

CRigidAssembly::~CRigidAssembly() { DeleteParts(); }

void CRigidAssembly::DeleteParts()
{
    for (CRigidPart* part : m_parts)
        delete part;
    // Emptied so that the destructor finds nothing left to delete after OnRemove.
    m_parts.clear();
}

bool CRigidAssembly::InitialUpdate(qimScene* scene, CLoadedLevel* level)
{
    // Pairing and registration both loop over m_parts, so the parts have to exist first. In a
    // level without geometry no part is made and the later steps loop over nothing.
    AddPart(scene, level);
    BuildCollisionPairs(scene, level);
    RegisterParts(scene, level);
    return CModelObject::InitialUpdate(scene, level);
}

bool CRigidAssembly::Update(qimScene* scene)
{
    for (CRigidPart* part : m_parts)
        part->SyncFromBody();
    // While the first body is disabled the local matrix is left alone, so a matrix set from
    // elsewhere is not overwritten.
    if (!m_parts.empty() && m_parts.front()->body && dBodyIsEnabled(m_parts.front()->body))
        SetLocalMatrix(m_parts.front()->GetRenderMatrix());
    return CModelObject::Update(scene);
}

bool CRigidAssembly::OnRemove(qimScene* /*scene*/)
{
    DeleteParts();
    return true;
}

void CRigidAssembly::OnCommand(qimScene* /*scene*/, int32_t code, void* data)
{
    if (code != kMsgActor || !data)
        return;
    // Relies on kMsgActor records starting with their int32_t type, which is checked before the
    // out pointer is read. Without parts the sender's box stays as it was.
    const auto* query = static_cast<const ActorBoundsQuery*>(data);
    if (query->type != kActorLocalBoundsQuery || !query->out || m_parts.empty())
        return;
    m_parts.front()->GetLocalBounds(*query->out);
}

void CRigidAssembly::EnableBodies()
{
    for (CRigidPart* part : m_parts) {
        if (part->body)
            dBodyEnable(part->body);
    }
}

void CRigidAssembly::DisableBodies()
{
    for (CRigidPart* part : m_parts) {
        if (part->body)
            dBodyDisable(part->body);
    }
}

bool CRigidAssembly::GetPartLocalBounds(BoundingBox* out)
{
    if (!out || m_parts.empty())
        return true;
    return m_parts.front()->GetLocalBounds(*out);
}

bool CRigidAssembly::AddPart(qimScene* /*scene*/, CLoadedLevel* level)
{
    if (!level || !level->GetGeometry())
        return false;
    m_parts.push_back(new CRigidPart(level, GetTemplate(), GetWorldMatrix(), 1.0f, PartKindBox));
    return true;
}

bool CRigidAssembly::RegisterParts(qimScene* /*scene*/, CLoadedLevel* level)
{
    if (!level || !level->GetGeometry())
        return false;
    for (CRigidPart* part : m_parts) {
        part->owner = this;
        level->AddPhysicalPart(part);
    }
    return true;
}

bool CRigidAssembly::BuildCollisionPairs(qimScene* /*scene*/, CLoadedLevel* level)
{
    if (!level)
        return true;
    for (CRigidPart* part : m_parts) {
        // A null second part stands for the level itself. This pairing depends on IsStatic(),
        // while pairing with other assemblies depends on the dynamic flag.
        if (collideWithLevel && !part->IsStatic())
            level->AddCollisionPair(part, nullptr);
        if (!part->dynamic || !collideWithOthers)
            continue;
        for (int32_t i = 0; i < level->GetObjectCount(); ++i) {
            CSceneObject* object = level->GetObject(i);
            if (!object || object == this || !PairsWithAssemblies(object->GetClassId()))
                continue;
            CRigidAssembly* other = object->AsRigidAssembly();
            if (!other)
                continue;
            // Only this assembly's collideWithOthers is consulted, not the other's. One static
            // side is allowed; two static parts are not paired.
            for (CRigidPart* otherPart : other->GetParts()) {
                if (otherPart->dynamic && !(part->IsStatic() && otherPart->IsStatic()))
                    level->AddCollisionPair(part, otherPart);
            }
        }
    }
    return true;
}

// Each body gets the full force, so three bodies receive three times as much in total. ODE clears
// forces after a world step, so a lasting push must be added again before each step.
void CRigidAssembly::AddForce(const Vec3& force)
{
    for (CRigidPart* part : m_parts) {
        if (part->body)
            dBodyAddForce(part->body, force.x, force.y, force.z);
    }
}

CPhysBox::CPhysBox() = default;

CPhysBox::~CPhysBox() = default;

// Gives null instead of throwing when memory runs out.
CSceneObject* CPhysBox::CreateInstance() { return new (std::nothrow) CPhysBox; }
