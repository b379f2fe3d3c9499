// Levels of the scene: loading on a thread, empty levels, switching, requests between
// frames and release.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "core/ErrorReport.h"
#include "core/Locks.h"
#include "core/Log.h"
#include "env/Water.h"
#include "level/LevelDescription.h"
#include "level/LevelGeometry.h"
#include "level/SkyBox.h"
#include "render/Decal.h"
#include "render/Material.h"
#include "render/Texture.h"
#include "scene/ForceFieldManager.h"
#include "scene/LevelController.h"
#include "scene/LevelMarkers.h"
#include "scene/LoadedLevel.h"
#include "scene/ModelObject.h"
#include "scene/Scene.h"
#include "script/ScriptInterface.h"
#include "script/ScriptFunctions.h"

namespace {

// A lightmap is a square image with three bytes per texel, so a row takes 256 * 3 = 768 bytes and
// the whole image 256 * 768 = 196608 bytes. LoadLevel compares each record's size with that last
// value.
constexpr uint32_t kLightmapSize = 256;
constexpr uint32_t kLightmapPitch = kLightmapSize * 3;
constexpr uint32_t kLightmapBytes = kLightmapSize * kLightmapPitch;
// Stands for "no linkage" in a record and for "no material" or "no lightmap" in the arguments of
// GetLightmapMaterialName.
constexpr uint16_t kNoIndex = 0xFFFF;

// A failure of the loader with its text, reported as "qimLib: <text>".
struct LevelLoadError {
    std::string text;
};

// Turns a null name into the empty key, so the public methods can take null without a check of
// their own; null and "" therefore reach the same table entry.
std::string KeyOf(const char* name)
{
    return name ? std::string(name) : std::string();
}

// A fixed-size text field of a record, which need not end in a zero.
template <std::size_t N>
std::string FieldText(const char (&field)[N])
{
    return std::string(field, strnlen(field, N));
}

// The link between a lightmap texture and the materials that use it is this string: LoadLevel
// registers the texture under it and later writes it into the lightmap stage. Both places have to
// build it here. Index 7 of level "a" gives "[a]-lmap#0007".
std::string LightmapTextureName(const std::string& levelName, uint32_t index)
{
    char name[512];
    std::snprintf(name, sizeof name, "[%s]-lmap#%04u", levelName.c_str(), index);
    return name;
}

// Copies a linkage record's names into the object's "name" and "parent" properties.
void ApplyLinkage(CSceneObject* object, const CLevelDescription& description, uint16_t linkage)
{
    // Every way of having no linkage ends here and leaves the object's properties as they were: no
    // object, the kNoIndex mark, no table, or an id past the table's end.
    if (!object || linkage == kNoIndex || !description.linkages || linkage >= description.linkageCount)
        return;
    const KRV_LINKAGE_T& record = description.linkages[linkage];
    object->SetProperty("name", FieldText(record.name));
    object->SetProperty("parent", FieldText(record.parent));
}

// Prints a section's progress line just when the section has entries. The format must take exactly
// one unsigned value.
void LogCount(CConsoleLines* console, const char* format, uint32_t count)
{
    if (count > 0)
        LogMessage(console, format, count);
}

// The loading thread's routine: the answer becomes the thread's exit code.
int32_t LevelLoadingThread(qimScene* scene, CLoadedLevel* level)
{
    CConsoleLines* console = scene ? scene->GetConsole() : nullptr;
    // LoadLevel answers false for a null level, so the object count further down is read from a
    // real level.
    if (!scene || !scene->LoadLevel(level)) {
        LogMessage(console, "Level not loaded!");
        return 0;
    }
    LogMessage(console, "Level loaded: %u objects\n", static_cast<uint32_t>(level->GetObjectCount()));
    return 1;
}

// Calls the object's SwitchLevel for every object of the level, over a copy of the list.
void SwitchObjects(qimScene* scene, CLoadedLevel* level, bool entering)
{
    // All pointers are gathered before the first call, so an object that some SwitchLevel adds to
    // the level is not visited in this round, and the walk does not depend on the live list
    // keeping its order.
    std::vector<CSceneObject*> objects;
    objects.reserve(static_cast<std::size_t>(level->GetObjectCount()));
    for (int32_t i = 0; i < level->GetObjectCount(); ++i)
        objects.push_back(level->GetObject(i));
    for (CSceneObject* object : objects) {
        if (object)
            object->SwitchLevel(scene, entering);
    }
}

} // namespace

// Follows scene, current level, geometry and description, and gives null at the first missing
// link. LoadEmptyLevel sets no geometry, so callers must expect null even while a level is
// current.
CLevelDescription* GetCurrentLevelData(qimScene* scene)
{
    CLoadedLevel* level = scene ? scene->GetCurrentLevel() : nullptr;
    CLevelData* geometry = level ? level->GetGeometry() : nullptr;
    return geometry ? geometry->GetLevelDescription() : nullptr;
}

// ---------------------------------------------------------------------------------
// The level table and load states.

CLoadedLevel* qimScene::FindLevel(const std::string& name) const
{
    auto found = m_levels.find(name);
    return found != m_levels.end() ? found->second : nullptr;
}

// Gives 0 for a name that is not in the table. ActivateLevel shows how the other values are used:
// 1 is ready to enter, 2 is still loading, 3 could not be loaded.
int32_t qimScene::GetLevelState(const char* name) const
{
    CLoadedLevel* level = FindLevel(KeyOf(name));
    return level ? level->GetLoadState() : 0;
}

// An unknown name gives false at once, without waiting.
bool qimScene::WaitForLevel(const char* name)
{
    CLoadedLevel* level = FindLevel(KeyOf(name));
    return level && level->WaitForLoadingThread();
}

// ---------------------------------------------------------------------------------
// Loading.

bool qimScene::StartLevelLoading(const char* directory, const char* fileName)
{
    // The lock covers the lookup and the insertion together; otherwise two callers asking for the
    // same file could both miss it and both create a level.
    CScopedLock lock = CScopedLock::Enter(ProcessLock(EProcessLock::LevelLoadingStart));
    const std::string key = KeyOf(fileName);
    // True means that the table has an entry, which may still be loading or may have failed;
    // GetLevelState tells these apart. The key is the file name alone, so the same file name in
    // another directory counts as the same level.
    if (FindLevel(key))
        return true;
    auto* level = new CLoadedLevel(this, KeyOf(directory), key);
    // Entered before the thread starts, so GetLevelState and WaitForLevel can find the level while
    // it loads. If the thread can't start, the entry stays and the level is deleted by
    // ReleaseLevel or DestroyAllLevels.
    m_levels[key] = level;
    if (!level->StartLoading([this, level] { return LevelLoadingThread(this, level); })) {
        LogMessage(&m_console, "Can't start level loading thread");
        PrintLastError();
        return false;
    }
    return true;
}

// Fills the level from its file in a fixed order: the lightmap materials copy the plain materials
// and name the lightmap textures, so both of those come first. A failure at any step lands in the
// handlers at the end, which empty the level and answer false.
bool qimScene::LoadLevel(CLoadedLevel* level)
{
    if (!level)
        return false;
    CConsoleLines* console = GetConsole();
    try {
        level->ReleaseContents();
        // The two parts are joined as they are, so the directory has to end in its own separator;
        // the texture directory below relies on the same.
        const std::string path = level->GetDirectory() + level->GetFileName();
        LogMessage(console, "Loading level [%s]", path.c_str());

        // A maker set on the scene takes the place of the plain CLevelData. A null answer from it
        // is treated as a failed load.
        CLevelData* geometry = m_levelGeometryMaker ? m_levelGeometryMaker() : new CLevelData();
        if (!geometry)
            throw LevelLoadError{"Level not loaded"};
        LogMessage(console, "Loading level data");
        CLevelDescription* description = geometry->Load(path.c_str());
        if (!description) {
            // The level has not been given the geometry yet, so emptying the level in the handler
            // could not free it.
            delete geometry;
            throw LevelLoadError{"Level not loaded"};
        }
        level->SetGeometry(geometry);
        InsertObject(geometry, level, true);
        // Each table read below has its own null check, so a missing table counts as zero entries
        // even when its count field says otherwise.
        const CLevelDescription& d = *description;

        if (d.skyBoxCount > 0) {
            LogMessage(console, "Loading skybox");
            level->SetSkyBox(new qimSkyBox(0));
        }

        // Level materials, registered under "Mtl-lmap#<index>FFFF".
        LogCount(console, "Loading [%u] materials", d.materialCount);
        const std::string textureDirectory = level->GetDirectory() + "Textures\\";
        const uint32_t materialCount = d.materials ? d.materialCount : 0;
        // The plain materials go in before any lightmap material because faces name them by matId,
        // which is later passed to level->GetMaterial as a position in the level's list.
        for (uint32_t i = 0; i < materialCount; ++i) {
            const KRV_MATERIAL_T& record = d.materials[i];
            auto* material = new CMaterial();
            const std::string stages[3] = {FieldText(record.path), FieldText(record.detail), FieldText(record.bump)};
            for (int32_t stage = 0; stage < 3; ++stage) {
                // LoadTexture's answer is not kept: the stage stores the name and a null texture.
                // An empty name loads nothing, but its stage is still set.
                if (!stages[stage].empty())
                    LoadTexture(textureDirectory, stages[stage], -1);
                material->SetStage(stage, stages[stage], nullptr);
            }
            // A material that was not accepted still belongs to this loop and is deleted here; an
            // accepted one must not be.
            if (!AddLevelMaterial(material, level, GetLightmapMaterialName(static_cast<int32_t>(i), kNoIndex)))
                delete material;
        }

        // Lightmaps become textures of their own, entered under the level's name.
        LogCount(console, "Loading [%u] lightmaps", d.lightmapCount);
        const uint32_t lightmapCount = d.lightmaps ? d.lightmapCount : 0;
        for (uint32_t i = 0; i < lightmapCount; ++i) {
            const KRV_LIGHTMAP_T& record = d.lightmaps[i];
            // A lightmap shorter than a whole image counts as missing (the level file's
            // reader has logged it): no texture, and its faces draw without it.
            if (!record.data || record.size < kLightmapBytes)
                continue;
            // The name carries the record's own index, not a running count. If lightmap 1 is
            // skipped, lightmap 2 keeps number 2, and the lightmapId of the faces still leads to
            // the right texture.
            qimTexture* texture =
                qimTexture::FromPixels(LightmapTextureName(level->GetFileName(), i), kLightmapSize, kLightmapSize,
                                       kLightmapPitch, record.data, gfx::Format::R8G8B8, gfx::Format::R8G8B8, -1);
            if (texture)
                RegisterTexture(texture);
        }

        // One lightmap material per pair of material and lightmap that faces use, in
        // lightmap order and then face order.
        const uint32_t faceCount = d.faces ? d.faceCount : 0;
        // Groups face indices by lightmap in one pass, instead of searching all faces once per
        // lightmap. With two lightmaps and faces using lightmaps 1, 0, 1 and 5, the groups are {1}
        // and {0, 2}; face 3 is out of range and gets no lightmap material.
        std::vector<std::vector<uint32_t>> facesByLightmap(lightmapCount);
        for (uint32_t f = 0; f < faceCount; ++f) {
            if (d.faces[f].lightmapId < lightmapCount)
                facesByLightmap[d.faces[f].lightmapId].push_back(f);
        }
        for (uint32_t i = 0; i < lightmapCount; ++i) {
            for (uint32_t f : facesByLightmap[i]) {
                uint16_t matId = d.faces[f].matId;
                // Ids past the material table are folded into one value, so all such faces share a
                // single material per lightmap instead of making one for each bad id.
                if (matId >= materialCount)
                    matId = kNoIndex;
                const std::string name = GetLightmapMaterialName(matId, static_cast<int32_t>(i));
                // The name encodes the pair, so a second face with material 3 and lightmap 1 finds
                // the material made for the first and adds nothing.
                if (level->FindMaterialIndex(name) >= 0)
                    continue;
                CMaterial* source = matId == kNoIndex ? nullptr : level->GetMaterial(matId);
                // The copy keeps the stages of the plain material, and only the lightmap stage is
                // replaced. Without a source the lightmap is the one stage set here.
                auto* material = source ? new CMaterial(*source) : new CMaterial();
                material->SetStage(CMaterial::kStageLightmap, LightmapTextureName(level->GetFileName(), i), nullptr);
                if (!AddLevelMaterial(material, level, name))
                    delete material;
            }
        }

        // Placed objects: records of type 0 only.
        LogCount(console, "Loading [%u] objects", d.objectCount);
        const uint32_t objectCount = d.objects ? d.objectCount : 0;
        const uint32_t keyCount = d.keys ? d.keyCount : 0;
        int32_t placed = 0;
        for (uint32_t i = 0; i < objectCount; ++i) {
            const KRV_OBJECT_T& record = d.objects[i];
            if (record.type != 0)
                continue;
            const std::string name = FieldText(record.name);
            // Skipped before placed is counted, so an unnamed record does not use up one of the
            // two start positions.
            if (name.empty()) {
                DebugPrint("qimLib: Warning - Empty object template name!\n");
                continue;
            }
            CPMTemplate* pmTemplate = LoadTemplate(name, level, 0, true, false);
            // The template name is also tried as a class name. Where no class answers to it, the
            // record becomes a plain CModelObject, which then shows the template.
            CSceneObject* object = CreateObjectByClass(name.c_str());
            if (!object)
                object = new CModelObject();
            CModelObject* model = object->AsModelObject();
            if (model) {
                model->SetTemplate(pmTemplate);
                model->SetAnimation(0, 0.0f);
            }
            // An object whose keyID is past the key table keeps the position it was constructed
            // with, but is still inserted and still counted in placed.
            if (record.keyID < keyCount) {
                const KRV_KEY_T& key = d.keys[record.keyID];
                const Vec3 position(key.p.x, key.p.y, key.p.z);
                // The first two placed objects also give start positions 0 and 1. The slot follows
                // placed, so if the first object has no valid key, this loop leaves slot 0 unset
                // and the second object still goes into slot 1.
                if (placed < 2) {
                    geometry->startPosition[placed] = position;
                    geometry->startPositionSet[placed] = true;
                }
                if (model)
                    model->SetPositionRotation(position, Vec3(key.scale.x, key.scale.y, key.scale.z),
                                               Quaternion(key.quat[0], key.quat[1], key.quat[2], key.quat[3]));
            }
            ++placed;
            InsertObject(object, level, true);
            ApplyLinkage(object, d, record.linkage);
        }

        LogCount(console, "Loading [%u] decals", d.decalCount);
        const uint32_t decalCount = d.decals ? d.decalCount : 0;
        for (uint32_t i = 0; i < decalCount; ++i) {
            // Decals, teleports and paths are handed their index in the file's table, not the
            // record, so no entry may be skipped or renumbered in these loops.
            auto* decal = new CDecal(static_cast<int32_t>(i), level);
            InsertObject(decal, level, true);
            ApplyLinkage(decal, d, d.decals[i].linkage);
        }

        LogCount(console, "Loading [%u] teleports", d.teleportCount);
        const uint32_t teleportCount = d.teleports ? d.teleportCount : 0;
        for (uint32_t i = 0; i < teleportCount; ++i) {
            auto* teleport = new CTeleport(static_cast<int32_t>(i));
            InsertObject(teleport, level, true);
            ApplyLinkage(teleport, d, d.teleports[i].linkage);
        }

        LogCount(console, "Loading [%u] ai paths", d.aiPathCount);
        const uint32_t pathCount = d.aiPaths ? d.aiPathCount : 0;
        for (uint32_t i = 0; i < pathCount; ++i) {
            auto* path = new CAIPath(static_cast<int32_t>(i));
            InsertObject(path, level, true);
            ApplyLinkage(path, d, d.aiPaths[i].linkage);
        }

        CreateLevelWind(this, level);

        // The objects come into the list here; their initialisation, which runs script
        // events, waits for the main thread (FinishLevelLoading).
        level->FlushPendingObjects(this);
        // Set as the last step, once the objects are in the list; a failed load clears it below,
        // so an emptied level does not look as if it still awaited its initial updates.
        level->SetInitialisationPending(true);
        return true;
    } catch (const LevelLoadError& error) {
        DebugPrint("qimLib: %s\n", error.text.c_str());
    } catch (...) {
        DebugPrint("qimLib: General level loading error\n");
    }
    // Both handlers continue here. No exception leaves this method, so the thread routine gets a
    // plain false, logs it and ends with exit code 0.
    level->SetInitialisationPending(false);
    level->ReleaseContents();
    return false;
}

// The second half of a load, run after LoadLevel has succeeded: first the template hooks put off
// during loading, then the initial updates of the objects. An exception from either empties the
// level again.
void qimScene::FinishLevelLoading(CLoadedLevel* level)
{
    if (!level)
        return;
    const std::string path = level->GetDirectory() + level->GetFileName();
    try {
        RunDeferredTemplateHooks();
        LogMessage(&m_console, "Initializing loaded objects");
        InitialUpdate(this, level);
        LogMessage(&m_console, "Level [%s] successfully loaded", path.c_str());
        return;
    } catch (const LevelLoadError& error) {
        DebugPrint("qimLib: %s\n", error.text.c_str());
    } catch (...) {
        DebugPrint("qimLib: General level loading error\n");
    }
    level->ReleaseContents();
    // LevelLoadingThread has already answered 1 for this level, so the failure has to replace that
    // exit code.
    level->SetExitCode(0);
}

// Makes a level without a file, entirely on the calling thread. It gets wind and one water object,
// and its initial updates run here at once instead of in FinishLevelLoading.
bool qimScene::LoadEmptyLevel(const char* name)
{
    CScopedLock lock = CScopedLock::Enter(ProcessLock(EProcessLock::EmptyLevel));
    const std::string key = KeyOf(name);
    if (FindLevel(key))
        return true;
    auto* level = new CLoadedLevel(this, std::string(), key);
    m_levels[key] = level;
    try {
        level->ReleaseContents();
        // No thread will deliver an exit code for this level, so the value that LevelLoadingThread
        // gives on success is set by hand.
        level->SetExitCode(1);
        LogMessage(&m_console, "Loading empty level [%s]", key.c_str());
        CreateLevelWind(this, level);
        LogMessage(&m_console, "Initializing loaded objects");
        auto* water = new qimWater(0, 1);
        // The level has a water object, but one that is not to be drawn. It is set before
        // InitialUpdate so that it is in place when the objects start.
        water->SetRenderable(false);
        level->SetWater(water);
        InitialUpdate(this, level);
        LogMessage(&m_console, "Empty level [%s] successfully loaded", key.c_str());
        return true;
    } catch (const LevelLoadError& error) {
        DebugPrint("qimLib: %s\n", error.text.c_str());
    } catch (...) {
        DebugPrint("qimLib: General level loading error\n");
    }
    level->ReleaseContents();
    return false;
}

// ---------------------------------------------------------------------------------
// Switching.

bool qimScene::ActivateLevel(const char* name)
{
    const std::string key = KeyOf(name);
    // A null or unknown name gives no target. The call then leaves the current level, enters none
    // and still answers true.
    CLoadedLevel* target = name ? FindLevel(key) : nullptr;
    if (target) {
        // The wait's answer is not looked at: the state is read again below, and a level that is
        // still loading shows up there as 2.
        if (target->GetLoadState() == 2) {
            LogMessage(&m_console, "Waiting for end of level [%s] loading", key.c_str());
            WaitForLevel(key.c_str());
        }
        switch (target->GetLoadState()) {
        case 1:
            break;
        case 2:
            LogMessage(&m_console, "Level [%s] not yet loaded", key.c_str());
            return false;
        case 3:
            LogMessage(&m_console, "Can't load level [%s]", key.c_str());
            return false;
        default:
            LogMessage(&m_console, "Level [%s] not loaded", key.c_str());
            return false;
        }
    }

    // All refusals come before this call, so a target that is not ready leaves the current level
    // untouched and still entered.
    LeaveLevel();
    m_currentLevel = target;
    if (target) {
        // Its update list may have been made under another pause state.
        target->MarkListsDirty();
        const std::string stem = FileStem(target->GetFileName());
        // The controller goes first, then the level's script hook, then the templates. Pending
        // objects are flushed in between, so what the controller inserts is already in the list
        // when the script runs.
        if (CLevelController* controller = m_levelController) {
            static_cast<CSceneObject*>(controller)->InitialUpdate(this, target);
            controller->OnLevelStart(this);
            target->FlushPendingObjects(this);
        }
        // For the stem "arena" the script function is _arena_InitialUpdate; _arena_SwitchLevel is
        // called with 1 on entering and with 0 on leaving.
        CallScriptHook(this, ("_" + stem + "_InitialUpdate").c_str(), {});
        InitialUpdateTemplates(target);
        target->FlushPendingObjects(this);
    }

    // Device objects are dropped and made again for the new current level, even when there is
    // none. If that fails, the partial set is released and the method still answers true, so
    // callers must check m_deviceObjectsExist.
    ReleaseOnDeviceLost();
    m_console.SetOpen(false);
    if (!CreateSceneDeviceObjects())
        ReleaseOnDeviceLost();

    // Read afresh instead of using target, so the entering calls go to whichever level is current
    // after the hooks above.
    if (CLoadedLevel* level = m_currentLevel) {
        CallScriptHook(this, ("_" + FileStem(level->GetFileName()) + "_SwitchLevel").c_str(), {1});
        SwitchObjects(this, level, true);
    }
    return true;
}

// Tells the current level that it is being left, but does not unload it. Pending objects are
// flushed first so that they get SwitchLevel(false) too, and m_currentLevel is cleared last so
// that the script and the objects can still reach their level through the scene.
void qimScene::LeaveLevel()
{
    CLoadedLevel* level = m_currentLevel;
    if (!level)
        return;
    level->FlushPendingObjects(this);
    CallScriptHook(this, ("_" + FileStem(level->GetFileName()) + "_SwitchLevel").c_str(), {0});
    SwitchObjects(this, level, false);
    m_currentLevel = nullptr;
}

// Only records the name; ProcessLevelRequests does the work, so code running inside the level can
// ask for a switch without losing the level under its feet. A later request replaces a waiting
// one, and null is ignored.
void qimScene::RequestLevelSwitch(const char* name)
{
    if (name)
        m_pendingSwitch = std::make_unique<std::string>(name);
}

// Has a slot of its own, so a release and a switch can wait together; the release is served first.
void qimScene::RequestLevelRelease(const char* name)
{
    if (name)
        m_pendingRelease = std::make_unique<std::string>(name);
}

bool qimScene::ProcessLevelRequests()
{
    if (m_pendingRelease) {
        // Taken out first: a request made during the release waits for the next frame.
        const std::unique_ptr<std::string> release = std::move(m_pendingRelease);
        ReleaseLevel(release->c_str());
    }
    if (!m_pendingSwitch)
        return true;
    const std::string* request = m_pendingSwitch.get();
    // Copied because a switch requested during ActivateLevel replaces m_pendingSwitch and frees
    // the string that request points to. The pointer itself is then used only for the comparison.
    const std::string name = *request;
    // The answer is not used: a switch refused because its level is not ready is dropped like a
    // finished one, as long as the device objects exist.
    ActivateLevel(name.c_str());
    // Without device objects the switch is tried again next frame. A switch requested by
    // the switch itself replaces this one and stays.
    if (m_deviceObjectsExist && m_pendingSwitch.get() == request)
        m_pendingSwitch.reset();
    return m_deviceObjectsExist;
}

// ---------------------------------------------------------------------------------
// Release.

bool qimScene::ReleaseLevel(const char* name)
{
    const std::string key = KeyOf(name);
    CLoadedLevel* level = FindLevel(key);
    if (!level)
        return false;
    // A level is never destroyed under its loading thread.
    level->JoinLoadingThread();

    // The level is made current during its cleanup, so code that asks the scene for the current
    // level gets the one being released. Afterwards the former level returns, or null if it was
    // this one, so the scene keeps no pointer to a deleted level.
    CLoadedLevel* remembered = m_currentLevel;
    m_currentLevel = level;
    level->FlushPendingObjects(this);
    level->ReleaseDeviceObjects();
    m_currentLevel = remembered == level ? nullptr : remembered;

    // Taken out of the table before the delete, so no lookup can return a level that is being
    // destroyed.
    m_levels.erase(key);
    ReleasePendingTraffic();
    delete level;
    return true;
}

// Empties the table before the first delete, so a lookup made by a destructor finds nothing. Each
// thread is joined before its level goes, and m_currentLevel is cleared before the level it points
// to.
void qimScene::DestroyAllLevels()
{
    std::vector<CLoadedLevel*> levels;
    for (auto& entry : m_levels)
        levels.push_back(entry.second);
    m_levels.clear();
    for (CLoadedLevel* level : levels) {
        if (!level)
            continue;
        level->JoinLoadingThread();
        if (m_currentLevel == level)
            m_currentLevel = nullptr;
        delete level;
    }
}
