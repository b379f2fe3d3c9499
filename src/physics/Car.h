#pragma once
#include "physics/RigidAssembly.h"

// The rigid assembly every piece of a car is made of: wheels and movable body parts.
class CVehicle : public CRigidAssembly {
public:
    CVehicle();
    ~CVehicle() override;

    int32_t Render(gfx::Device* device, qimScene* scene) override;
};

// The drivable car.
class CCar : public CVehicle {
public:
    CCar();
    ~CCar() override;

    CCar* AsCar() override { return this; }
    void OnCommand(qimScene* scene, int32_t code, void* data) override;
    void Respawn();

    // The factory's maker.
    static CSceneObject* CreateInstance();
};
