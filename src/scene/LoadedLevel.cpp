#include "scene/LoadedLevel.h"

#include <algorithm>

#include "env/Water.h"
#include "level/SkyBox.h"
#include "scene/SceneObject.h"

namespace {

char LowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualNoCase(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (LowerAscii(a[i]) != LowerAscii(b[i]))
            return false;
    }
    return true;
}

} // namespace

CLoadedLevel::CLoadedLevel(qimScene* scene, const std::string& directory, const std::string& fileName)
    : m_scene(scene), m_directory(directory), m_fileName(fileName)
{
    // TODO: the stderr redirect, the ODE world from the Lua globals "CFM" and "ERP" and the
    // contact joint group (physics step).
}

CLoadedLevel::~CLoadedLevel()
{
    DeleteRemovedObjects();
    // Owned objects still waiting to come in would otherwise be lost.
    std::vector<CSceneObject*> waiting;
    for (const ObjectEntry& entry : m_pendingInsertions) {
        if (entry.owned && entry.object && FindObjectIndex(entry.object) < 0 &&
            std::find(waiting.begin(), waiting.end(), entry.object) == waiting.end())
            waiting.push_back(entry.object);
    }
    m_pendingInsertions.clear();
    m_pendingRemovals.clear();
    ReleaseContents();
    for (CSceneObject* object : waiting)
        delete object;
}

void CLoadedLevel::ReleaseContents()
{
    for (const ObjectEntry& entry : m_objects) {
        if (entry.object)
            entry.object->ReleaseDeviceObjects();
    }
    // Both are scene objects; they are reached through the base.
    CSceneObject* water = m_water;
    CSceneObject* skyBox = m_skyBox;
    if (water)
        water->ReleaseDeviceObjects();
    if (skyBox)
        skyBox->ReleaseDeviceObjects();

    for (ObjectEntry& entry : m_objects) {
        CSceneObject* object = entry.object;
        entry.object = nullptr;
        if (!object)
            continue;
        object->OnRemove(m_scene);
        // A surviving object must not point at a level it has left.
        if (object->GetLevel() == this)
            object->SetLevel(nullptr);
        if (entry.owned) {
            m_removedOwned.erase(std::remove(m_removedOwned.begin(), m_removedOwned.end(), object),
                                 m_removedOwned.end());
            delete object;
        }
    }

    delete water;
    m_water = nullptr;
    delete skyBox;
    m_skyBox = nullptr;

    m_objects.clear();
    m_materials.clear();
    m_geometry = nullptr;
    m_exitCode = -1;
}

void CLoadedLevel::QueueInsertion(CSceneObject* object, bool owned)
{
    m_pendingInsertions.push_back({object, owned});
}

void CLoadedLevel::QueueRemoval(CSceneObject* object, bool owned)
{
    m_pendingRemovals.push_back({object, owned});
}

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
            if (!entry.object->GetName().empty())
                m_named[entry.object->GetName()] = entry.object;
        }
        ++m_version;
        m_listsDirty = true;
    }

    if (!m_pendingRemovals.empty()) {
        std::vector<ObjectEntry> removals;
        removals.swap(m_pendingRemovals);
        for (const ObjectEntry& removal : removals) {
            CSceneObject* object = removal.object;
            if (!object)
                continue;
            object->SetLevel(nullptr);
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
                m_objects.erase(listed);
                // TODO: take a rigid assembly's parts out of the physics (physics step).
                if (!object->GetName().empty()) {
                    auto named = m_named.find(object->GetName());
                    if (named != m_named.end() && named->second == object)
                        m_named.erase(named);
                }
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
    removed.swap(m_removedOwned);
    for (CSceneObject* object : removed) {
        // An object taken in again since its removal lives on.
        const bool waiting = std::any_of(m_pendingInsertions.begin(), m_pendingInsertions.end(),
                                         [object](const ObjectEntry& entry) { return entry.object == object; });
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
    auto named = m_named.find(object->GetName());
    if (named != m_named.end())
        m_named.erase(named);
}

bool CLoadedLevel::AddStaticObject(CSceneObject* object)
{
    m_staticObjects.push_back(object);
    return true;
}

void CLoadedLevel::CollectGrids(std::vector<CSceneObject*>& grids) const
{
    for (const ObjectEntry& entry : m_objects) {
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

CSceneObject* CLoadedLevel::FindNamedObject(const std::string& name) const
{
    auto found = m_named.find(name);
    return found != m_named.end() ? found->second : nullptr;
}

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
    for (std::size_t i = 0; i < m_materials.size(); ++i) {
        if (m_materials[i].name == name)
            return static_cast<int32_t>(i);
    }
    return -1;
}
