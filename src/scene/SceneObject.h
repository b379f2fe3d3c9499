#pragma once
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/BoundingBox.h"
#include "core/Maths.h"

namespace platform::gfx {
class Device;
}
namespace gfx = platform::gfx;

class qimScene;
class CLoadedLevel;
class CModelObject;
class CParticleSource;
class CDecalShadow;
class CTeleport;
class CCar;
class CCharacter;
class CAIPath;
class CRigidAssembly;
class CRigidPart;
class CRoadNetwork;
class CFloorGrid;
struct LevelContact;

// Object message codes of OnCommand.
enum ObjectMessage : int32_t {
    kMsgConsoleLine = 0, // data: CommandArgs
    kMsgTextCommand = -1, // data: const char*
    kMsgKeyDown = -3, // data: key record, first 32-bit field the virtual-key code
    kMsgActor = 1, // data: a record the two actor classes agree on
};

// Class ids that a few classes set so that others can recognise them cheaply.
enum SceneClassId : int32_t {
    kClassNone = 0,
    kClassRigidAssembly = 1,
    kClassAIPath = 2,
    kClassCharacter = 4,
    kClassTeleport = 5,
    kClassTornado = 6,
    kClassEditorGrid = 7,
    kClassCar = 333,
    kClassChessBoard = 0x432B6A95,
};

// The argument of OnCommand with code 0: a console line split into words.
struct CommandArgs {
    std::vector<std::string> words;
    uint32_t reserved = 0;
    bool privileged = true;
};

// The words of a console line handed to OnCommand; null for other codes and empty lines.
inline const CommandArgs* ConsoleCommand(int32_t code, void* data)
{
    if (code != kMsgConsoleLine || !data)
        return nullptr;
    const auto* args = static_cast<const CommandArgs*>(data);
    return args->words.empty() ? nullptr : args;
}

// The base of everything the engine updates, draws, picks or addresses by name.
class CSceneObject {
public:
    CSceneObject();
    virtual ~CSceneObject();

    CSceneObject(const CSceneObject&) = delete;
    CSceneObject& operator=(const CSceneObject&) = delete;

    virtual bool IsSupportPauseMode() { return m_supportPause; }
    virtual bool SetUpdatable(bool updatable);
    virtual bool SetRenderable(bool renderable);
    virtual bool ReleaseDeviceObjects() { return true; }
    virtual bool CreateDeviceObjects(gfx::Device* /*device*/, qimScene* /*scene*/) { return true; }
    virtual void ReservedOpA(uint32_t, uint32_t) {}
    virtual bool InitialUpdate(qimScene* /*scene*/, CLoadedLevel* /*level*/) { return true; }
    virtual bool Update(qimScene* /*scene*/) { return true; }
    // Number of triangles drawn; negative results are ignored by callers.
    virtual int32_t Render(gfx::Device* /*device*/, qimScene* /*scene*/) { return 0; }
    virtual void SwitchLevel(qimScene* /*scene*/, bool /*entering*/) {}
    virtual int32_t CollideObject(qimScene* /*scene*/, CRigidPart* /*part*/) { return 0; }
    virtual void QuerySphere(const Vec3& /*position*/, const Vec3& /*previous*/, float /*radius*/,
                             std::vector<LevelContact>& /*result*/) {}
    virtual bool OnRemove(qimScene* /*scene*/) { return false; }
    virtual bool IntersectRay(PickResult& /*hit*/, const Vec3& /*start*/, const Vec3& /*end*/) { return false; }
    virtual bool ReservedOpB(uint32_t, uint32_t, uint32_t) { return false; }
    virtual void CollectTriangles(const BoundingBox& /*box*/, void* /*output*/) {}
    virtual void OnCommand(qimScene* /*scene*/, int32_t /*code*/, void* /*data*/) {}

    // Type queries: a class answers its own with itself, everything else is null.
    virtual CRoadNetwork* AsRoadNetwork() { return nullptr; }
    virtual CSceneObject* AsReservedTypeA() { return nullptr; }
    virtual CSceneObject* AsMeshObject() { return nullptr; }
    virtual CParticleSource* AsParticleSource() { return nullptr; }
    virtual CModelObject* AsModelObject() { return nullptr; }
    virtual CFloorGrid* AsGrid() { return nullptr; }
    virtual CDecalShadow* AsDecalShadow() { return nullptr; }
    virtual CSceneObject* AsControlledObject() { return nullptr; }
    virtual CTeleport* AsTeleport() { return nullptr; }
    virtual CCar* AsCar() { return nullptr; }
    virtual CCharacter* AsCharacter() { return nullptr; }
    virtual CSceneObject* AsReservedTypeB() { return nullptr; }
    virtual CAIPath* AsAIPath() { return nullptr; }
    virtual CRigidAssembly* AsRigidAssembly() { return nullptr; }
    virtual CSceneObject* AsSceneObject() { return this; }

    void SetSupportPauseMode(bool support);

    // Property map: free-form strings; absent and empty read alike.
    std::string GetProperty(const std::string& key) const;
    void SetProperty(const std::string& key, const std::string& value);
    void GetPropertyNames(std::vector<std::string>& names) const;
    bool HasProperty(const std::string& key) const { return m_properties.count(key) != 0; }

    // Number map: 32-bit patterns by key, created as 0 on first access.
    uint32_t& NumberBits(const std::string& key) { return m_numbers[key]; }
    float GetNumberFloat(const std::string& key);
    void SetNumberFloat(const std::string& key, float value);
    int32_t GetNumberInt(const std::string& key);
    void SetNumberInt(const std::string& key, int32_t value);

    bool IsRenderable() const { return m_renderable; }
    bool IsUpdatable() const { return m_updatable; }
    bool IsVisible() const { return m_visible; }
    void SetVisible(bool visible) { m_visible = visible; }
    CLoadedLevel* GetLevel() const { return m_level; }
    void SetLevel(CLoadedLevel* level) { m_level = level; }
    const std::string& GetName() const { return m_name; }
    void SetName(const std::string& name) { m_name = name; }
    float GetHealth() const { return m_health; }
    void SetHealth(float health) { m_health = health; }
    int32_t GetClassId() const { return m_classId; }
    void SetClassId(int32_t id) { m_classId = id; }

    // The 32-bit id this object has in the script handle registry (0 = none yet).
    uint32_t GetHandle() const { return m_handle; }
    void SetHandle(uint32_t handle) { m_handle = handle; }

protected:
    void MarkLevelDirty();

    bool m_renderable = true;
    bool m_updatable = true;
    bool m_visible = true;
    CLoadedLevel* m_level = nullptr;
    bool m_supportPause = false;
    std::string m_name;
    float m_health = 100.0f;
    std::unordered_map<std::string, std::string> m_properties;
    std::unordered_map<std::string, uint32_t> m_numbers;
    int32_t m_classId = 0;
    uint32_t m_handle = 0;
};
