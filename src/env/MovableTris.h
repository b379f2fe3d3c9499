#pragma once
#include <cstdint>

#include "scene/SceneObject.h"

// Glass shards; other objects find it by its name "MovableTris".
class CMovableTris : public CSceneObject {
public:
    CMovableTris();
    ~CMovableTris() override;

    bool Update(qimScene* scene) override;
    int32_t Render(gfx::Device* device, qimScene* scene) override;
    void OnCommand(qimScene* scene, int32_t code, void* data) override;
};
