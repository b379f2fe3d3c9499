#pragma once
#include "physics/RigidAssembly.h"

class CRoadNetwork;

// The pedestrian, driver, passenger and animal actor.
class CCharacter : public CRigidAssembly {
public:
    CCharacter();
    ~CCharacter() override;

    CCharacter* AsCharacter() override { return this; }
    void FaceTowards(const Vec3& point, bool immediately);

    // The factory's maker.
    static CSceneObject* CreateInstance();

    CRoadNetwork* roadNetwork = nullptr;
};
