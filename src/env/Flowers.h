#pragma once
#include <cstdint>

#include "scene/SceneObject.h"

// The flowers and grass around the camera; made with the scene's device objects.
class CFlowerSubsystem : public CSceneObject {
public:
    CFlowerSubsystem();
    ~CFlowerSubsystem() override;

    bool ReleaseDeviceObjects() override;
    bool CreateDeviceObjects(gfx::Device* device, qimScene* scene) override;
    bool Update(qimScene* scene) override;
    int32_t Render(gfx::Device* device, qimScene* scene) override;
};
