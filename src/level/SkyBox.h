#pragma once
#include <cstdint>

#include "scene/SceneObject.h"

// The sky box of a level file: owned by its level, not listed in it.
class qimSkyBox : public CSceneObject {
public:
    explicit qimSkyBox(int32_t index);
    ~qimSkyBox() override;

    bool InitialUpdate(qimScene* scene, CLoadedLevel* level) override;
    bool Update(qimScene* scene) override;
    int32_t Render(gfx::Device* device, qimScene* scene) override;
    bool CreateDeviceObjects(gfx::Device* device, qimScene* scene) override;
    bool ReleaseDeviceObjects() override;
};
