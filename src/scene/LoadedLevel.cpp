/*
 * Keeps a level's objects, materials, physics world and loading thread, and controls when objects
 * enter, leave and are deleted. Insertions and removals are queued, FlushPendingObjects carries
 * them out, and DeleteRemovedObjects later frees the owned objects that were taken out. Loading
 * runs on a second thread, whose result GetLoadState collects on the thread that polls. Ray,
 * sphere and triangle queries go through the list of static objects. The name, static and
 * deferred-draw lists hold plain pointers, so whatever deletes an object must clear it from them
 * first.
 */
#include "scene/LoadedLevel.h"

#include "core/AsciiCase.h"

#include <ode/ode.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_set>

#include "core/Locks.h"
#include "core/Startup.h"
#include "env/Water.h"
#include "level/LevelGeometry.h"
#include "level/SkyBox.h"
#include "platform/LastError.h"
#include "platform/StandardError.h"
#include "platform/ThreadPriority.h"
#include "scene/ModelObject.h"
#include "scene/Scene.h"
#include "scene/SceneObject.h"

namespace {

// Guards g_odeReady and g_redirected, which levels share across the process. g_redirectEnabled is
// atomic because it is read and set without this lock.
std::mutex g_processOnce;
bool g_odeReady = false;
std::atomic<bool> g_redirectEnabled{true};
bool g_redirected = false;

// The physics library is set up before the first world and closed at exit.
void InitPhysicsOnce()
{
    std::lock_guard<std::mutex> guard(g_processOnce);
    if (g_odeReady)
        return;
    dInitODE2(0);
    g_odeReady = true;
    AtExit([] {
        std::lock_guard<std::mutex> closing(g_processOnce);
        if (g_odeReady) {
            dCloseODE();
            // Cleared so that the flag matches the closed library; a level made after this would
            // set it up again.
            g_odeReady = false;
        }
    });
}

// Library warnings go to "stderr.txt"; the stream is moved once and never closed, so
// descriptor 2 can never be handed to another file.
void RedirectStandardErrorOnce()
{
    if (!g_redirectEnabled.load())
        return;
    std::lock_guard<std::mutex> guard(g_processOnce);
    if (g_redirected)
        return;
    // Set before the call, so the redirection is tried once whether or not it succeeds.
    g_redirected = true;
    platform::RedirectStandardError("stderr.txt");
}

// Turns the routine's result into a load state: 1 stays 1 (loaded), 0 becomes 3 (failed), and
// anything else, such as the -1 of a level with no result yet, becomes 0. State 2 is missing here
// because GetLoadState answers it while the thread runs.
int32_t MapExitCode(int32_t code)
{
    switch (code) {
    case 1:
        return 1;
    case 0:
        return 3;
    default:
        return 0;
    }
}

} // namespace

// Shared by the loading thread, which writes the two atomics, and the polling thread, which reads
// them and joins.
struct CLoadedLevel::LoadingThread {
    std::thread thread;
    std::atomic<bool> finished{false};
    std::atomic<int32_t> exitCode{-1};
};

void CLoadedLevel::EnableStandardErrorRedirect(bool enable)
{
    g_redirectEnabled.store(enable);
}

CLoadedLevel::CLoadedLevel(qimScene* scene, const std::string& directory, const std::string& fileName)
    : m_scene(scene), m_directory(directory), m_fileName(fileName)
{
    RedirectStandardErrorOnce();
    InitPhysicsOnce();
    m_world = dWorldCreate();
    CScriptHost* host = scene ? scene->GetScriptHost() : nullptr;
    // The solver settings come from the script globals CFM and ERP; without a script host both are
    // 0.
    const dReal cfm = host ? static_cast<dReal>(host->GetLuaNumber("CFM")) : dReal(0);
    const dReal erp = host ? static_cast<dReal>(host->GetLuaNumber("ERP")) : dReal(0);
    dWorldSetCFM(m_world, cfm);
    dWorldSetERP(m_world, erp);
    m_contactGroup = dJointGroupCreate(0);
}

CLoadedLevel::~CLoadedLevel()
{
    // The thread must end first: its routine may still be using the level, and destroying a
    // joinable std::thread terminates the process.
    if (m_loader && m_loader->thread.joinable())
        m_loader->thread.join();
    m_loader.reset();
    // Has to run before the insertion queue is cleared, since it consults that queue to spare
    // objects that are about to come back.
    DeleteRemovedObjects();
    // Owned objects still waiting to come in would otherwise be lost.
    std::vector<CSceneObject*> waiting;
    for (const ObjectEntry& entry : m_pendingInsertions) {
        // Listed objects are left to ReleaseContents, and the search of waiting keeps an object
        // queued twice from being deleted twice.
        if (entry.owned && entry.object && FindObjectIndex(entry.object) < 0 &&
            std::find(waiting.begin(), waiting.end(), entry.object) == waiting.end())
            waiting.push_back(entry.object);
    }
    m_pendingInsertions.clear();
    m_pendingRemovals.clear();
    // The objects go while the world and contact group still exist, so their OnRemove and
    // destructors run before either is destroyed.
    ReleaseContents();
    for (CSceneObject* object : waiting)
        delete object;
    if (m_contactGroup)
        dJointGroupDestroy(m_contactGroup);
    m_contactGroup = nullptr;
    if (m_world)
        dWorldDestroy(m_world);
    m_world = nullptr;
}

bool CLoadedLevel::StartLoading(std::function<int32_t()> routine)
{
    // A finished loader also blocks a new start until GetLoadState has collected it.
    if (m_loader)
        return false;
    auto loader = std::make_unique<LoadingThread>();
    // The thread gets the plain pointer because the state stays at the same address when the
    // unique_ptr moves into m_loader.
    LoadingThread* state = loader.get();
    try {
        loader->thread = std::thread([state, routine = std::move(routine)] {
            platform::SetCurrentThreadIdlePriority();
            int32_t code = 0;
            try {
                code = routine ? routine() : 0;
            } catch (...) {
                code = 0;
            }
            // Stored before finished, so a poll that sees finished also reads the final code.
            state->exitCode.store(code);
            state->finished.store(true);
        });
    } catch (const std::system_error& error) {
        // Thrown when the thread cannot be started. m_loader is still empty, so another start can
        // be tried.
        platform::SetLastError(static_cast<uint32_t>(error.code().value()));
        return false;
    }
    m_loader = std::move(loader);
    return true;
}

// Answers 2 while the thread runs. The first call after it has finished joins it, keeps its code
// and completes the level; later calls answer from the kept code.
int32_t CLoadedLevel::GetLoadState()
{
    bool reaped = false;
    {
        // The lock covers the check and the collecting, so of several callers just one reaps the
        // loader. It is released before FinishLevelLoading, which therefore runs without it.
        CScopedLock lock = CScopedLock::Enter(ProcessLock(EProcessLock::LevelLoadState));
        if (m_loader) {
            if (!m_loader->finished.load())
                return 2;
            if (m_loader->thread.joinable())
                m_loader->thread.join();
            m_exitCode = m_loader->exitCode.load();
            m_loader.reset();
            reaped = true;
        }
    }
    // Script events of the new objects run here, on the thread that polls, never on the
    // loading thread.
    if (reaped && m_exitCode == 1 && m_initialisationPending) {
        // Cleared before the call, so a poll made from within FinishLevelLoading does not start it
        // again.
        m_initialisationPending = false;
        if (m_scene)
            m_scene->FinishLevelLoading(this);
    }
    return MapExitCode(m_exitCode);
}

bool CLoadedLevel::WaitForLoadingThread()
{
    if (m_loader && m_loader->thread.joinable())
        m_loader->thread.join();
    // After the join the loader counts as finished, so this call collects it and completes the
    // level if that is still pending.
    GetLoadState();
    return true;
}

void CLoadedLevel::JoinLoadingThread()
{
    if (m_loader && m_loader->thread.joinable())
        m_loader->thread.join();
    // Dropping the pending flag first makes the call below collect the thread without finishing
    // the level, unlike WaitForLoadingThread.
    m_initialisationPending = false;
    GetLoadState();
}

void CLoadedLevel::ReleaseDeviceObjects()
{
    for (const ObjectEntry& entry : m_objects) {
        if (entry.object)
            entry.object->ReleaseDeviceObjects();
    }
    // Both are scene objects; they are reached through the base.
    CSceneObject* water = m_water;
    // The water and sky box are held outside m_objects, so the loop above does not reach them.
    CSceneObject* skyBox = m_skyBox;
    if (water)
        water->ReleaseDeviceObjects();
    if (skyBox)
        skyBox->ReleaseDeviceObjects();
}

void CLoadedLevel::SetWater(qimWater* water)
{
    // Setting the same water again must stop here, or the delete below would free the water just
    // stored.
    if (water == m_water)
        return;
    // Deleted through the base, as in ReleaseContents.
    CSceneObject* old = m_water;
    m_water = water;
    delete old;
}

// Empties the level but keeps the physics world, which the destructor frees. Device objects are
// released first, while the list still holds its pointers; then each object leaves, and at the end
// the other lists are cleared of those that left.
void CLoadedLevel::ReleaseContents()
{
    ReleaseDeviceObjects();
    // The parts go with their owners below.
    m_collisionPairs.clear();
    m_physicalParts.clear();
    // Deleted through the base below.
    CSceneObject* water = m_water;
    CSceneObject* skyBox = m_skyBox;

    // left collects the objects taken off the list and deleted the owned ones among them. Once an
    // object is deleted, its pointer is just compared in these sets, not followed.
    std::unordered_set<CSceneObject*> left;
    std::unordered_set<CSceneObject*> deleted;
    for (ObjectEntry& entry : m_objects) {
        CSceneObject* object = entry.object;
        // Cleared before OnRemove and the delete, so a search of the list made from there no
        // longer finds the object.
        entry.object = nullptr;
        // An object listed twice is skipped once its owned entry has deleted it.
        if (!object || deleted.count(object))
            continue;
        left.insert(object);
        object->OnRemove(m_scene);
        // A surviving object must not point at a level it has left.
        if (object->GetLevel() == this)
            object->SetLevel(nullptr);
        if (entry.owned) {
            // It may still be waiting there from an earlier removal, and DeleteRemovedObjects
            // would then delete it a second time.
            m_removedOwned.erase(std::remove(m_removedOwned.begin(), m_removedOwned.end(), object),
                                 m_removedOwned.end());
            deleted.insert(object);
            delete object;
        }
    }

    // Nothing may keep pointing at an object that left: names, static and deferred-draw
    // entries belong to listed objects only, and a queued removal of a deleted object
    // would touch it.
    for (auto named = m_named.begin(); named != m_named.end();) {
        if (left.count(named->second))
            named = m_named.erase(named);
        else
            ++named;
    }
    m_staticObjects.erase(std::remove_if(m_staticObjects.begin(), m_staticObjects.end(),
                                         [&left](CSceneObject* object) { return left.count(object) != 0; }),
                          m_staticObjects.end());
    m_deferredDraws.erase(std::remove_if(m_deferredDraws.begin(), m_deferredDraws.end(),
                                         [&left](CSceneObject* object) { return left.count(object) != 0; }),
                          m_deferredDraws.end());
    m_pendingRemovals.erase(std::remove_if(m_pendingRemovals.begin(), m_pendingRemovals.end(),
                                           [&left](const ObjectEntry& entry) { return left.count(entry.object) != 0; }),
                            m_pendingRemovals.end());
    // Narrower than the removal filter above: an object that left but was not deleted may still
    // come in at the next flush.
    m_pendingInsertions.erase(
        std::remove_if(m_pendingInsertions.begin(), m_pendingInsertions.end(),
                       [&deleted](const ObjectEntry& entry) { return deleted.count(entry.object) != 0; }),
        m_pendingInsertions.end());
    m_updateList.clear();
    m_listsDirty = true;

    delete water;
    m_water = nullptr;
    delete skyBox;
    m_skyBox = nullptr;

    m_objects.clear();
    m_materials.clear();
    // The geometry is just let go, not deleted here.
    m_geometry = nullptr;
    // Back to no result, so GetLoadState answers 0 until another load is collected.
    m_exitCode = -1;
}

// The object joins the list at the next flush. Until then neither the index nor the name lookups
// find it through this call.
void CLoadedLevel::QueueInsertion(CSceneObject* object, bool owned)
{
    m_pendingInsertions.push_back({object, owned});
}

void CLoadedLevel::QueueRemoval(CSceneObject* object, bool owned)
{
    m_pendingRemovals.push_back({object, owned});
}

// Insertions are carried out before removals, so an object queued for both in one flush ends up
// removed.
void CLoadedLevel::FlushPendingObjects(qimScene* scene)
{
    if (!m_pendingInsertions.empty()) {
        // Objects may queue more while they are taken in; those wait for the next flush.
        std::vector<ObjectEntry> insertions;
        insertions.swap(m_pendingInsertions);
        for (const ObjectEntry& entry : insertions) {
            if (!entry.object)
                continue;
            m_objects.push_back(entry);
            entry.object->SetLevel(this);
            // An object arriving with a name already in use takes the name over from the earlier
            // one.
            if (!entry.object->GetName().empty())
                m_named[entry.object->GetName()] = entry.object;
        }
        // Raised once for the whole batch, not for each object.
        ++m_version;
        m_listsDirty = true;
    }

    if (!m_pendingRemovals.empty()) {
        std::vector<ObjectEntry> removals;
        removals.swap(m_pendingRemovals);
        // An object queued twice is taken out once; the later entry would touch an
        // object its first removal may already have ended.
        std::unordered_set<CSceneObject*> done;
        for (const ObjectEntry& removal : removals) {
            CSceneObject* object = removal.object;
            if (!object || !done.insert(object).second)
                continue;
            // The missing level also tells DeleteRemovedObjects that the object has not been taken
            // in again.
            object->SetLevel(nullptr);
            // Each turn takes out one list entry and at most one static entry, until the object is
            // no longer listed. An object listed twice therefore gets OnRemove twice but enters
            // m_removedOwned once.
            for (;;) {
                auto staticEntry = std::find(m_staticObjects.begin(), m_staticObjects.end(), object);
                if (staticEntry != m_staticObjects.end())
                    m_staticObjects.erase(staticEntry);
                auto listed = std::find_if(m_objects.begin(), m_objects.end(),
                                           [object](const ObjectEntry& entry) { return entry.object == object; });
                if (listed == m_objects.end())
                    break;
                // The queue's flag decides: RemoveObject may have asked to keep or to
                // delete the object whatever the list held.
                const bool owned = removal.owned;
                // The entry is erased before OnRemove, so that callback sees a list with this
                // entry gone.
                m_objects.erase(listed);
                m_deferredDraws.erase(std::remove(m_deferredDraws.begin(), m_deferredDraws.end(), object),
                                      m_deferredDraws.end());
                if (CRigidAssembly* assembly = object->AsRigidAssembly())
                    RemoveAssemblyParts(scene, assembly);
                // The name goes whichever object of that name is removed.
                if (!object->GetName().empty())
                    m_named.erase(object->GetName());
                object->OnRemove(scene);
                object->ReleaseDeviceObjects();
                // Deleted at the end of the frame, once no walk can still hold it.
                if (owned && std::find(m_removedOwned.begin(), m_removedOwned.end(), object) == m_removedOwned.end())
                    m_removedOwned.push_back(object);
            }
        }
        ++m_version;
        m_listsDirty = true;
    }
}

void CLoadedLevel::DeleteRemovedObjects()
{
    std::vector<CSceneObject*> removed;
    // Swapped out first, so removals recorded while destructors run go to a fresh list and wait
    // for the next call.
    removed.swap(m_removedOwned);
    for (CSceneObject* object : removed) {
        // An object taken in again since its removal lives on.
        const bool waiting = std::any_of(m_pendingInsertions.begin(), m_pendingInsertions.end(),
                                         [object](const ObjectEntry& entry) { return entry.object == object; });
        // An object that has a level again or waits for insertion is spared and also dropped from
        // this list; it needs a new removal to be deleted later.
        if (object->GetLevel() == nullptr && !waiting)
            delete object;
    }
}

void CLoadedLevel::RegisterName(CSceneObject* object)
{
    if (object && !object->GetName().empty())
        m_named[object->GetName()] = object;
}

void CLoadedLevel::UnregisterName(CSceneObject* object)
{
    if (!object || object->GetName().empty())
        return;
    // Found by the object's present name, so call this before renaming it. The entry goes even
    // when another object has since taken the name.
    auto named = m_named.find(object->GetName());
    if (named != m_named.end())
        m_named.erase(named);
}

void CLoadedLevel::AddDeferredDraw(CSceneObject* object)
{
    if (object)
        m_deferredDraws.push_back(object);
}

bool CLoadedLevel::AddStaticObject(CSceneObject* object)
{
    // Null and repeated objects are stored as they come, which is why the queries below test each
    // pointer.
    m_staticObjects.push_back(object);
    return true;
}

void CLoadedLevel::CollectGrids(std::vector<CSceneObject*>& grids) const
{
    for (const ObjectEntry& entry : m_objects) {
        // Appends to grids without clearing it, so the caller starts with an empty list if it
        // wants this level's grids alone.
        if (entry.object && entry.object->AsGrid())
            grids.push_back(entry.object);
    }
}

CSceneObject* CLoadedLevel::GetObject(int32_t index) const
{
    if (index < 0 || index >= GetObjectCount())
        return nullptr;
    return m_objects[static_cast<std::size_t>(index)].object;
}

bool CLoadedLevel::IsOwned(int32_t index) const
{
    if (index < 0 || index >= GetObjectCount())
        return false;
    return m_objects[static_cast<std::size_t>(index)].owned;
}

int32_t CLoadedLevel::FindObjectIndex(const CSceneObject* object) const
{
    for (std::size_t i = 0; i < m_objects.size(); ++i) {
        if (m_objects[i].object == object)
            return static_cast<int32_t>(i);
    }
    return -1;
}

// Matches case exactly and gives the object that registered the name last.
CSceneObject* CLoadedLevel::FindNamedObject(const std::string& name) const
{
    auto found = m_named.find(name);
    return found != m_named.end() ? found->second : nullptr;
}

// Walks the list instead of the name map, so among equal names the first listed object wins, not
// the last registered.
CSceneObject* CLoadedLevel::FindObjectIgnoringCase(const std::string& name) const
{
    for (const ObjectEntry& entry : m_objects) {
        if (entry.object && EqualNoCase(entry.object->GetName(), name))
            return entry.object;
    }
    return nullptr;
}

CMaterial* CLoadedLevel::GetMaterial(int32_t index) const
{
    if (index < 0 || index >= GetMaterialCount())
        return nullptr;
    return m_materials[static_cast<std::size_t>(index)].material;
}

CMaterial* CLoadedLevel::GetMaterialValue(const std::string& name) const
{
    const int32_t index = FindMaterialIndex(name);
    return index >= 0 ? GetMaterial(index) : nullptr;
}

int32_t CLoadedLevel::FindMaterialIndex(const std::string& name) const
{
    // Of two materials with the same name, the lower index is found.
    for (std::size_t i = 0; i < m_materials.size(); ++i) {
        if (m_materials[i].name == name)
            return static_cast<int32_t>(i);
    }
    return -1;
}

bool CLoadedLevel::IntersectRay(PickResult& hit, const Vec3& origin, const Vec3& end) const
{
    Vec3 nearest = end;
    bool any = false;
    for (CSceneObject* object : m_staticObjects) {
        if (object && object->IntersectRay(hit, origin, nearest)) {
            any = true;
            // Shortens the ray to the latest hit: on a ray from 0 to 100 with a hit at 40, the
            // next object is tested up to 40. A farther hit therefore cannot replace a nearer one,
            // provided each object sets hit.point when it answers true.
            nearest = hit.point;
        }
    }
    return any;
}

void CLoadedLevel::QuerySphere(const Vec3& position, const Vec3& previous, float radius,
                               std::vector<LevelContact>& result) const
{
    // The level geometry answers first, once even when it is also marked static.
    CSceneObject* collider = m_geometry ? m_geometry->GetCollisionObject() : nullptr;
    // A collider that is also in the static list is left to the loop below, which would otherwise
    // report its contacts again.
    if (collider && std::find(m_staticObjects.begin(), m_staticObjects.end(), collider) == m_staticObjects.end())
        collider->QuerySphere(position, previous, radius, result);
    for (CSceneObject* object : m_staticObjects) {
        if (object)
            object->QuerySphere(position, previous, radius, result);
    }
}

void CLoadedLevel::CollectTriangles(const BoundingBox& box, void* output) const
{
    for (CSceneObject* object : m_staticObjects) {
        if (object)
            object->CollectTriangles(box, output);
    }
}

void CLoadedLevel::CollectTriangles(const CFrustum& volume, std::vector<Vec3>& output) const
{
    for (CSceneObject* object : m_staticObjects) {
        // Static objects that are not model objects add nothing to this query, unlike the box
        // query above.
        if (CModelObject* model = object ? object->AsModelObject() : nullptr)
            model->CollectTriangles(volume, output);
    }
}
