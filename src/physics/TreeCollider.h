#pragma once
#include "scene/SceneObject.h"

// A static collider of tree trunks; its data is built by its text command "Create".
class CTreeCollider : public CSceneObject {
public:
    CTreeCollider();
    ~CTreeCollider() override;

    bool InitialUpdate(qimScene* scene, CLoadedLevel* level) override;
    void QuerySphere(const Vec3& position, const Vec3& previous, float radius,
                     std::vector<LevelContact>& result) override;
    void OnCommand(qimScene* scene, int32_t code, void* data) override;
};
