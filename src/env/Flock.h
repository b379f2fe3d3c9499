#pragma once
#include <cstdint>

#include "scene/SceneObject.h"

// A flock of birds; members come through its text command "Add".
class CFlock : public CSceneObject {
public:
    CFlock();
    ~CFlock() override;

    bool Update(qimScene* scene) override;
    void OnCommand(qimScene* scene, int32_t code, void* data) override;
};
