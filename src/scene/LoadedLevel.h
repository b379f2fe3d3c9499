#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/BoundingBox.h"
#include "core/Maths.h"

class qimScene;
class CSceneObject;
class CLevelData;
class qimSkyBox;
class qimWater;
class CMaterial;
class CFrustum;
class CRigidPart;
class CRigidAssembly;
struct LevelContact;
struct dxWorld;
struct dxJointGroup;

// One level known to the engine: it owns the scene objects of the level, its geometry,
// sky box and water, its named objects and its render materials. Objects enter and
// leave the object list only through the pending lists, applied by FlushPendingObjects.
class CLoadedLevel {
public:
    struct ObjectEntry {
        CSceneObject* object = nullptr;
        bool owned = false;
    };
    struct MaterialEntry {
        std::string name;
        CMaterial* material = nullptr;
    };

    // Makes the level's physics world, its constraint mixing and error reduction taken
    // from the script globals "CFM" and "ERP" (0 when not numbers).
    CLoadedLevel(qimScene* scene, const std::string& directory, const std::string& fileName);
    // Waits for a loading thread that still runs before anything goes.
    virtual ~CLoadedLevel();

    CLoadedLevel(const CLoadedLevel&) = delete;
    CLoadedLevel& operator=(const CLoadedLevel&) = delete;

    // Empties the level: every listed object is told, owned ones are deleted; the water
    // and the sky box go too. Names, static entries and pending removals of the objects
    // that left go with them; pending insertions of objects still alive stay.
    void ReleaseContents();
    // Every listed object, the water and the sky box give their device objects back.
    void ReleaseDeviceObjects();

    // The loading thread. StartLoading runs the routine on a new thread at idle priority
    // and keeps its answer as the exit code; false when no thread could be made.
    bool StartLoading(std::function<int32_t()> routine);
    bool HasLoadingThread() const { return m_loader != nullptr; }
    // 0 not loaded, 1 loaded, 2 loading, 3 failed. A thread that has ended is reaped
    // here; a successful load then finishes on the calling (main) thread.
    int32_t GetLoadState();
    // Blocks until the loading thread ends, then reaps it; true also without a thread.
    bool WaitForLoadingThread();
    // Blocks until the loading thread ends and reaps it without initialising the
    // objects: for a level about to be destroyed.
    void JoinLoadingThread();
    // Set by the loader when the objects still wait for their initialisation, which the
    // main thread runs when it reaps the thread.
    void SetInitialisationPending(bool pending) { m_initialisationPending = pending; }
    bool IsInitialisationPending() const { return m_initialisationPending; }

    // Turns the redirect of standard error into "stderr.txt" on or off for the levels
    // made from now on (tests keep their stream). The redirect happens once per process.
    static void EnableStandardErrorRedirect(bool enable);

    // Object lists. Insertions are applied before removals.
    void QueueInsertion(CSceneObject* object, bool owned);
    void QueueRemoval(CSceneObject* object, bool owned);
    void FlushPendingObjects(qimScene* scene);
    // Owned objects that a flush took out of the list live on, without a level, until
    // this runs at the end of the frame, so walks over a snapshot of the list stay safe.
    void DeleteRemovedObjects();

    void RegisterName(CSceneObject* object);
    void UnregisterName(CSceneObject* object);
    virtual bool AddStaticObject(CSceneObject* object);
    void CollectGrids(std::vector<CSceneObject*>& grids) const;

    // The object list.
    int32_t GetObjectCount() const { return static_cast<int32_t>(m_objects.size()); }
    CSceneObject* GetObject(int32_t index) const;
    bool IsOwned(int32_t index) const;
    // The index of the object in the object list, -1 when it is not listed.
    int32_t FindObjectIndex(const CSceneObject* object) const;
    // The named-objects entry of the name (exact), or null.
    CSceneObject* FindNamedObject(const std::string& name) const;
    // The first listed object whose name equals name ignoring case, or null.
    CSceneObject* FindObjectIgnoringCase(const std::string& name) const;
    uint32_t GetObjectListVersion() const { return m_version; }
    const std::vector<CSceneObject*>& GetStaticObjects() const { return m_staticObjects; }

    // Queries over the static objects, in list order. The ray's end moves to every hit,
    // so the record ends with the nearest one.
    bool IntersectRay(PickResult& hit, const Vec3& origin, const Vec3& end) const;
    void QuerySphere(const Vec3& position, const Vec3& previous, float radius,
                     std::vector<LevelContact>& result) const;
    void CollectTriangles(const BoundingBox& box, void* output) const;
    // Appends the triangles (three corners each) of the static model objects the volume
    // does not reject.
    void CollectTriangles(const CFrustum& volume, std::vector<Vec3>& output) const;

    // The physics world and the group of its contact joints.
    dxWorld* GetWorld() const { return m_world; }
    dxJointGroup* GetContactGroup() const { return m_contactGroup; }

    // Physics. A pair with one part null pairs the other with the geometry and the static
    // objects. StepPhysics (unless paused) advances the level time, sets the gravity and
    // runs CollidePairs, which collides the pairs and steps the world once.
    struct CollisionPair {
        CRigidPart* a = nullptr;
        CRigidPart* b = nullptr;
    };
    void StepPhysics(qimScene* scene);
    // The step itself with the frame time and the gravity given.
    void AdvancePhysics(qimScene* scene, float frameTime, float gravity);
    bool CollidePairs(qimScene* scene);
    // The world steps by the frame time held to [kMinPhysicsStep, kMaxPhysicsStep].
    bool CollidePairs(qimScene* scene, float frameTime);
    static constexpr float kMinPhysicsStep = 0.02f;
    static constexpr float kMaxPhysicsStep = 0.1f;
    // False when the pair is already registered in either order or names no part.
    virtual bool AddCollisionPair(CRigidPart* a, CRigidPart* b);
    // Lists the part; answers false.
    virtual bool AddPhysicalPart(CRigidPart* part);
    // Takes the assembly's parts and every pair naming them out of the physics.
    void RemoveAssemblyParts(qimScene* scene, CRigidAssembly* assembly);
    const std::vector<CollisionPair>& GetCollisionPairs() const { return m_collisionPairs; }
    const std::vector<CRigidPart*>& GetPhysicalParts() const { return m_physicalParts; }

    // The update list and its dirty mark, which the scene's update rebuilds.
    std::vector<CSceneObject*>& GetUpdateList() { return m_updateList; }
    void MarkListsDirty() { m_listsDirty = true; }
    bool AreListsDirty() const { return m_listsDirty; }
    void ClearListsDirty() { m_listsDirty = false; }

    // Objects drawn once more by the scene's normal pass after the level's objects; the
    // pass then empties the list. An object leaves it when it leaves the level.
    void AddDeferredDraw(CSceneObject* object);
    std::vector<CSceneObject*>& GetDeferredDraws() { return m_deferredDraws; }

    qimScene* GetScene() const { return m_scene; }
    const std::string& GetDirectory() const { return m_directory; }
    // The prefix of the level's data folder, under the name the game side uses.
    const std::string& GetName() const { return m_directory; }
    const std::string& GetFileName() const { return m_fileName; }
    CLevelData* GetGeometry() const { return m_geometry; }
    void SetGeometry(CLevelData* geometry) { m_geometry = geometry; }
    qimSkyBox* GetSkyBox() const { return m_skyBox; }
    void SetSkyBox(qimSkyBox* skyBox) { m_skyBox = skyBox; }
    qimWater* GetWater() const { return m_water; }
    // The level owns its water: a replaced one is deleted.
    void SetWater(qimWater* water);

    bool IsLevelScriptRun() const { return m_levelScriptRun; }
    void SetLevelScriptRun(bool run) { m_levelScriptRun = run; }
    int32_t GetExitCode() const { return m_exitCode; }
    void SetExitCode(int32_t code) { m_exitCode = code; }
    float GetLevelTime() const { return m_levelTime; }
    void SetLevelTime(float seconds) { m_levelTime = seconds; }

    // Render materials, in registration order.
    int32_t GetMaterialCount() const { return static_cast<int32_t>(m_materials.size()); }
    CMaterial* GetMaterial(int32_t index) const;
    CMaterial* GetMaterialValue(const std::string& name) const;
    int32_t FindMaterialIndex(const std::string& name) const;
    std::vector<MaterialEntry>& Materials() { return m_materials; }

private:
    std::vector<CSceneObject*> m_updateList;
    bool m_listsDirty = true;
    std::vector<CSceneObject*> m_deferredDraws;
    std::unordered_map<std::string, CSceneObject*> m_named;
    std::vector<CSceneObject*> m_staticObjects;
    bool m_levelScriptRun = false;
    qimScene* m_scene = nullptr;
    std::string m_directory;
    std::string m_fileName;
    CLevelData* m_geometry = nullptr;
    qimSkyBox* m_skyBox = nullptr;
    qimWater* m_water = nullptr;
    std::vector<ObjectEntry> m_objects;
    std::vector<MaterialEntry> m_materials;
    int32_t m_exitCode = -1;
    std::vector<ObjectEntry> m_pendingInsertions;
    std::vector<ObjectEntry> m_pendingRemovals;
    float m_levelTime = 0.0f;
    uint32_t m_version = 0;
    std::vector<CSceneObject*> m_removedOwned;
    dxWorld* m_world = nullptr;
    dxJointGroup* m_contactGroup = nullptr;
    struct LoadingThread;
    std::unique_ptr<LoadingThread> m_loader;
    bool m_initialisationPending = false;
    std::vector<CollisionPair> m_collisionPairs;
    std::vector<CRigidPart*> m_physicalParts;
};
