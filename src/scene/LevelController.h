#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "scene/SceneObject.h"

class CModelObject;

// A small task bound to a level; Tick answers false once it is finished.
class CLevelTask {
public:
    virtual ~CLevelTask() = default;
    virtual bool Tick(qimScene* scene) = 0;

    std::string name;
    CLoadedLevel* level = nullptr;
};

// The scene's level controller: runs each level's start scripts and its level tasks,
// and tells the frame how the pointer is shown. The game derives its application
// object from it. Declared here; its body comes with the level start.
class CLevelController : public CSceneObject {
public:
    CLevelController();
    ~CLevelController() override;

    bool ReleaseDeviceObjects() override;
    bool CreateDeviceObjects(gfx::Device* device, qimScene* scene) override;
    bool Update(qimScene* scene) override;
    int32_t Render(gfx::Device* device, qimScene* scene) override;

    virtual void ReservedOpC(uint32_t, uint32_t, uint32_t, uint32_t);
    // True when the pointer is a screen cursor; false when the mouse turns the view.
    virtual bool UsesPointer();
    // The cursor to show; the system arrow by default.
    virtual void* LoadDefaultCursor();
    // Runs the level's scripts when a level becomes current.
    virtual bool OnLevelStart(qimScene* scene);
    // Leaves both outputs untouched in the base.
    virtual void CreateObjectByName(qimScene* scene, const char* className, void** outTemplate,
                                    CModelObject** outObject);

    // The player's object (cars and characters read it), null when none.
    CSceneObject* GetControlledObject() const { return m_controlled; }
    void SetControlledObject(CSceneObject* object) { m_controlled = object; }

    // Ticks the current level's tasks in order until one finishes; that one is deleted
    // and the rest wait for the next frame.
    void TickTasks(qimScene* scene);
    // The controller owns the task from now on.
    void AddTask(CLevelTask* task);
    const std::vector<CLevelTask*>& GetTasks() const { return m_tasks; }

protected:
    std::vector<void*> m_derived;
    std::vector<CLevelTask*> m_tasks;
    CSceneObject* m_controlled = nullptr;
};

// The file name of path without directory and extension; a path without a dot whole.
std::string FileStem(const std::string& path);

// Creates flying papers in the current level: 1, or 0 without a current level.
int32_t SpawnPapersInLevel(qimScene* scene);
