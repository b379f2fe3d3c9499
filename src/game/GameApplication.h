#pragma once
#include "scene/LevelController.h"

class qimScene;

// The chess game's top-level object, kept by the scene as its level controller.
class CMyrrowenApplication : public CLevelController {
public:
    explicit CMyrrowenApplication(qimScene* scene);
    ~CMyrrowenApplication() override;

    bool InitialUpdate(qimScene* scene, CLoadedLevel* level) override;
    bool Update(qimScene* scene) override;
    bool OnLevelStart(qimScene* scene) override;
    void* LoadDefaultCursor() override;
};

// The game's factory: the application object the scene keeps as its level controller.
CMyrrowenApplication* CreateGameApplication(qimScene* scene);
