#pragma once
#include <cstdint>

#include "scene/SceneObject.h"

// The OpenAL sound manager; the process has at most one. Scripts and cars talk to it in
// text commands through OnCommand with code -1.
class CSoundManager : public CSceneObject {
public:
    // Stores the new object as the process-wide sound manager.
    CSoundManager();
    ~CSoundManager() override;

    bool InitialUpdate(qimScene* scene, CLoadedLevel* level) override;
    bool Update(qimScene* scene) override;
    void OnCommand(qimScene* scene, int32_t code, void* data) override;

    // Opens the default device with one context; false, after a log line, without one.
    bool OpenDevice();
};

// The process-wide sound manager, null while there is none.
CSoundManager* GetSoundManager();
void SetSoundManager(CSoundManager* manager);
