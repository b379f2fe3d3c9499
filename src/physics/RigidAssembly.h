#pragma once
#include <vector>

#include "physics/ConstraintParticles.h"
#include "physics/RigidPart.h"
#include "scene/ModelObject.h"

// A model object made of rigid parts: cars, characters and the physics box build on it.
class CRigidAssembly : public CModelObject {
public:
    CRigidAssembly();
    ~CRigidAssembly() override;

    CRigidAssembly* AsRigidAssembly() override { return this; }

    const std::vector<CRigidPart*>& GetParts() const { return m_parts; }

protected:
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
