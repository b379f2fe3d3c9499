#pragma once
#include <cstdint>

#include "scene/SceneObject.h"

// Sheets of paper and leaves blown about around the camera.
class CFlyingPapers : public CSceneObject {
public:
    CFlyingPapers();
    ~CFlyingPapers() override;

    bool InitialUpdate(qimScene* scene, CLoadedLevel* level) override;
    bool Update(qimScene* scene) override;
    int32_t Render(gfx::Device* device, qimScene* scene) override;
    void OnCommand(qimScene* scene, int32_t code, void* data) override;
};
