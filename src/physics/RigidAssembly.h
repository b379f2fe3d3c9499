#pragma once
#include <vector>

#include "physics/ConstraintParticles.h"
#include "physics/RigidPart.h"
#include "scene/ModelObject.h"

// Actor record kind that asks an assembly for its first part's local bounds. Only C++
// senders build it; the answer is written into the box it names.
inline constexpr int32_t kActorLocalBoundsQuery = 15;
struct ActorBoundsQuery {
    int32_t type = kActorLocalBoundsQuery;
    BoundingBox* out = nullptr;
};

// A model object made of rigid parts: cars, characters and the physics box build on it.
// It owns its parts, registers them with its level's physics and follows its first part.
class CRigidAssembly : public CModelObject {
public:
    CRigidAssembly();
    ~CRigidAssembly() override;

    bool InitialUpdate(qimScene* scene, CLoadedLevel* level) override;
    // Reads the bodies; the model follows the first part while its body is enabled.
    bool Update(qimScene* scene) override;
    bool OnRemove(qimScene* scene) override;
    void OnCommand(qimScene* scene, int32_t code, void* data) override;
    CRigidAssembly* AsRigidAssembly() override { return this; }

    virtual float ReservedAssemblyValue() { return 0.0f; }
    virtual bool ReservedAssemblyFlag() { return true; }
    virtual void EnableBodies();
    virtual void DisableBodies();
    // True when out is null or there are no parts; else the first part's local bounds.
    virtual bool GetPartLocalBounds(BoundingBox* out);
    // One box part from the template at the world matrix; false in a level without
    // geometry.
    virtual bool AddPart(qimScene* scene, CLoadedLevel* level);
    // Owner set and listed with the level; false in a level without geometry.
    virtual bool RegisterParts(qimScene* scene, CLoadedLevel* level);
    // Pairs each dynamic part with the level, and each colliding part with the parts of
    // the other assemblies, cars and characters already in the level.
    virtual bool BuildCollisionPairs(qimScene* scene, CLoadedLevel* level);

    // The force (physics units) on every body.
    void AddForce(const Vec3& force);

    const std::vector<CRigidPart*>& GetParts() const { return m_parts; }

    int32_t userFlags = 0;
    bool collideWithOthers = true;
    bool collideWithLevel = true;

protected:
    void DeleteParts();

    std::vector<CRigidPart*> m_parts;
};

// The physics box, created by the class name "box".
class CPhysBox : public CRigidAssembly {
public:
    CPhysBox();
    ~CPhysBox() override;

    // The factory's maker.
    static CSceneObject* CreateInstance();
};
