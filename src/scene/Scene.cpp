/*
 * Sets up and tears down the scene, and serves the lookups, settings, object creation and device
 * state that hang off it. The constructor publishes the scene through a global pointer before it
 * loads anything, so GetScene already answers during the rest of the set-up. Config.ini flows into
 * properties, which later code reads back by name. Inserting or removing an object only queues the
 * change on its level. The class factory and the material table each have their own lock.
 */
#include "scene/Scene.h"

#include "core/AsciiCase.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>

#include "audio/SoundManager.h"
#include "core/Locks.h"
#include "core/Log.h"
#include "core/PathResolver.h"
#include "core/Random.h"
#include "core/SettingParsers.h"
#include "env/Water.h"
#include "physics/Car.h"
#include "physics/Character.h"
#include "physics/RigidAssembly.h"
#include "platform/Timer.h"
#include "scene/IniFile.h"
#include "scene/LevelController.h"
#include "render/VBManager.h"
#include "scene/LoadedLevel.h"
#include "script/ComboTracker.h"
#include "script/ScriptInterface.h"
#include "script/ScriptFunctions.h"

namespace {

std::atomic<qimScene*> g_scene{nullptr};

// Class names that RegisterBuiltInClasses ties to CCar; each numbered variant needs its own entry
// because the factory compares names, not prefixes.
const char* const kCarTemplates[] = {
    "models\\concept",  "models\\concept2", "models\\concept3", "models\\concept4", "models\\concept5",
    "models\\concept6", "models\\concept7", "models\\concept8", "models\\pikap",    "models\\jeep",
    "models\\furgon",   "models\\furgon1",  "models\\bus",      "models\\taxi",     "models\\police",
    "models\\tcar1",    "models\\universal",
};

} // namespace

qimScene* GetScene()
{
    return g_scene.load();
}

qimScene::qimScene()
{
    // Members start paused, with the values of their declarations.
    g_scene.store(this);
    // Settings load first because the script memory limit below is read from them.
    LoadConfigIni("Config.ini");
    m_scriptHost.SetMemoryLimitMB(ParseInt(GetProperty("ScriptMemoryMB"), CScriptHost::kDefaultMemoryLimitMB));
    RegisterBuiltInClasses();

    // The dialogs take a pointer to the language table, so the table is loaded and its language
    // selected before them.
    m_languages.Load("text.str");
    m_languages.SelectLanguage(1);
    m_dialogs.Load("text.dlg", &m_languages);

    m_mouseButtons = 0;
    LoadTexture(".\\Textures\\", "Sun", -1);

    m_keyTracker = new CComboTracker();
    m_console.AddListener(m_keyTracker);

    SRand15(platform::TickCount());
    m_sceneTime = 0.0f;
    m_levelController = nullptr;

    // Loads caust00 to caust31; each name is seven characters plus the terminator, well inside the
    // buffer.
    for (int i = 0; i < 32; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "caust%02d", i);
        LoadTexture(".\\Textures\\Caust\\", name, -1);
    }

    m_scriptHost.SetLuaNumber("MBALPHA", 0.5f);

    m_vbManager = new CVBManager();

    // Ends the paused state the members start in. It comes after the key tracker is created, since
    // Resume also resets the tracker.
    Resume();
}

qimScene::~qimScene()
{
    ReleaseScriptServices();
    ToggleAviRecording(false);
    LeaveLevel();
    ReleaseOnDeviceLost();
    ReplaceWeather(nullptr, nullptr);

    DestroyAllLevels();
    DeleteTemplates();
    DeleteTextures();
    ClearMaterials();

    // The device reference is dropped after levels, templates, textures and materials, so the
    // device is still there while they are torn down.
    m_device.Reset();

    // The console was given a plain pointer to the tracker, so the tracker is unregistered before
    // it is deleted.
    m_console.RemoveListener(m_keyTracker);
    CSceneObject* controller = m_levelController;
    // OnRemove runs while the controller, the tracker and the buffer manager all still exist; the
    // deletes follow.
    if (controller)
        controller->OnRemove(this);
    m_gui.OnRemove(this);
    delete m_keyTracker;
    m_keyTracker = nullptr;
    delete controller;
    delete m_vbManager;
    m_vbManager = nullptr;
    m_levelController = nullptr;

    qimScene* self = this;
    // Clears the global only if it still points to this scene, so a scene constructed later keeps
    // its place.
    g_scene.compare_exchange_strong(self, nullptr);

    m_namedResources.clear();
}

// ---------------------------------------------------------------------------------
// Settings.

bool qimScene::IsBoxCutByPassPlane(const Vec3& lo, const Vec3& hi, const Matrix4& world) const
{
    if (!m_passClipped)
        return false;
    // Bits 0, 1 and 2 of corner pick hi or lo on x, y and z, so corner 5 is (hi.x, lo.y, hi.z). A
    // single corner on the plane or on its positive side gives false; true needs all eight
    // strictly on the negative side.
    for (int corner = 0; corner < 8; ++corner) {
        const Vec3 local((corner & 1) ? hi.x : lo.x, (corner & 2) ? hi.y : lo.y, (corner & 4) ? hi.z : lo.z);
        if (PassPlaneSide(local * world) >= 0.0f)
            return false;
    }
    return true;
}

bool qimScene::LoadConfigIni(const char* fileName)
{
    const std::string path = ResolvePathForRead(fileName ? fileName : "");
    if (path.empty())
        return false;
    std::vector<IniSection> sections;
    if (!ReadIniFile(path, sections))
        return false;
    // Sections drop out: a key in a later section replaces the earlier value.
    for (const IniSection& section : sections) {
        for (const IniEntry& entry : section.entries) {
            const std::string value = IniSectionValue(section, entry.key);
            // An empty value is skipped, so it does not wipe out a value set by an earlier
            // section.
            if (!value.empty())
                SetProperty(entry.key, value);
        }
    }
    return true;
}

bool qimScene::WriteConfigValue(const char* section, const char* key, const char* value)
{
    if (!section || !key)
        return false;
    return WriteConfigValues({IniValue{section, key, value ? value : ""}});
}

bool qimScene::WriteConfigValues(const std::vector<IniValue>& values)
{
    // Only the file is written here; the properties in memory keep their values.
    return WriteIniValues(ResolvePathForWrite("Config.ini"), values);
}

uint32_t qimScene::GetDynamicVBUsage() const
{
    uint32_t usage = 0;
    if (ParseBool(GetProperty("DynamicVB"), true))
        usage |= gfx::kUsageDynamic;
    const uint32_t behavior = m_creationParams.behaviorFlags;
    // A device created with both flags does not count as software. Without a device the flags are
    // those of a default CreationParams.
    if ((behavior & gfx::kCreateSoftwareVertexProcessing) && !(behavior & gfx::kCreateHardwareVertexProcessing))
        usage |= gfx::kUsageSoftwareProcessing;
    return usage;
}

int32_t qimScene::GetOptimizeFor() const
{
    return LowerAscii(GetProperty("OptimizeFor")) == "compatibility" ? 1 : 0;
}

// ---------------------------------------------------------------------------------
// Object class factory.

void qimScene::RegisterBuiltInClasses()
{
    RegisterObjectClass("box", &CPhysBox::CreateInstance);
    RegisterObjectClass("models\\blackguy_with_bat", &CCharacter::CreateInstance);
    for (const char* name : kCarTemplates)
        RegisterObjectClass(name, &CCar::CreateInstance);
}

void qimScene::RegisterObjectClass(const char* name, ObjectMaker maker)
{
    // The loading thread walks the list under the factory lock, so changes take it too.
    CScopedLock lock = CScopedLock::Enter(ProcessLock(EProcessLock::ObjectFactory));
    if (name) {
        // Registering a known name again replaces its maker in place, so a later registration
        // overrides a built-in one and names stay unique.
        for (auto& entry : m_factory) {
            if (EqualNoCase(entry->className, name)) {
                entry->maker = maker;
                return;
            }
        }
    }
    m_factory.push_back(std::make_unique<ObjectFactoryEntry>(name, maker));
}

CSceneObject* qimScene::CreateObjectByClass(const char* name)
{
    if (!name)
        return nullptr;
    CScopedLock lock = CScopedLock::Enter(ProcessLock(EProcessLock::ObjectFactory));
    for (auto& entry : m_factory) {
        // The first match ends the search, even when its maker is null. The maker runs with the
        // factory lock still held.
        if (EqualNoCase(entry->className, name))
            return entry->maker ? entry->maker() : nullptr;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------------
// Lookup.

CSceneObject* qimScene::FindObject(const std::string& name) const
{
    // These two names are matched exactly and come before the level's own objects, which they
    // hide. OpenAL is answered without a current level, while Water is then null.
    if (name == "OpenAL")
        return GetSoundManager();
    if (name == "Water")
        return GetLevelWater();
    if (!m_currentLevel)
        return nullptr;
    if (CSceneObject* named = m_currentLevel->FindNamedObject(name))
        return named;
    return m_currentLevel->FindObjectIgnoringCase(name);
}

qimWater* qimScene::GetLevelWater() const
{
    return m_currentLevel ? m_currentLevel->GetWater() : nullptr;
}

float qimScene::GetLevelTime() const
{
    return m_currentLevel ? m_currentLevel->GetLevelTime() : 0.0f;
}

Console* qimScene::GetConsole()
{
    {
        CScopedLock lock = CScopedLock::Enter(ProcessLock(EProcessLock::Console));
    }
    return &m_console;
}

// Levels: SceneLevels.cpp.

// ---------------------------------------------------------------------------------
// Objects in levels.

bool qimScene::InsertObject(CSceneObject* object, CLoadedLevel* level, bool owned)
{
    if (!object || !level)
        return false;
    // True means the insertion was queued, not that the object is in the level yet.
    level->QueueInsertion(object, owned);
    return true;
}

bool qimScene::RemoveObject(CSceneObject* object, CLoadedLevel* level, int32_t mode)
{
    if (!object || !level)
        return false;
    const int32_t index = level->FindObjectIndex(object);
    if (index < 0)
        return false;
    // Mode 0 passes on the ownership the level recorded for the object, 1 forces it to true and 2
    // to false. Another mode queues nothing, and the result still says the object was found.
    switch (mode) {
    case 0:
        level->QueueRemoval(object, level->IsOwned(index));
        break;
    case 1:
        level->QueueRemoval(object, true);
        break;
    case 2:
        level->QueueRemoval(object, false);
        break;
    default:
        break;
    }
    return true;
}

// ---------------------------------------------------------------------------------
// Materials and device resources.

MaterialDesc* qimScene::GetOrCreateMaterial(const std::string& name)
{
    std::unique_lock<std::shared_mutex> lock(m_materialLock);
    // The exclusive lock covers both the lookup and the creation, so two threads asking for the
    // same new name get the same material.
    MaterialDesc*& slot = m_materials[name];
    if (!slot)
        slot = new MaterialDesc;
    return slot;
}

MaterialDesc* qimScene::FindMaterial(const std::string& name) const
{
    // The lock ends with the call, but the returned pointer stays usable until ClearMaterials
    // deletes the material.
    std::shared_lock<std::shared_mutex> lock(m_materialLock);
    auto found = m_materials.find(name);
    return found != m_materials.end() ? found->second : nullptr;
}

void qimScene::ClearMaterials()
{
    std::unique_lock<std::shared_mutex> lock(m_materialLock);
    for (auto& entry : m_materials)
        delete entry.second;
    m_materials.clear();
}

void qimScene::ResetMaterials()
{
    std::unique_lock<std::shared_mutex> lock(m_materialLock);
    // Materials are reset in place, so pointers handed out earlier stay valid, unlike after
    // ClearMaterials.
    for (auto& entry : m_materials) {
        if (entry.second)
            entry.second->Reset();
    }
}

void qimScene::AddNamedObject(const char* name, void* resource)
{
    m_namedResources.push_back({resource, name ? name : ""});
}

void qimScene::RemoveNamedObject(void* resource)
{
    // Removes the first entry with this address, so a resource added twice needs two removals. The
    // resource itself is not released.
    auto found = std::find_if(m_namedResources.begin(), m_namedResources.end(),
                              [resource](const NamedDeviceResource& entry) { return entry.resource == resource; });
    if (found != m_namedResources.end())
        m_namedResources.erase(found);
}

// ---------------------------------------------------------------------------------
// Device, pause, gamma, camera.

void qimScene::SetDevice(gfx::Ref<gfx::Device> device)
{
    m_device = std::move(device);
    // Back to defaults first, so that a null device does not leave the old device's flags for
    // GetDynamicVBUsage.
    m_creationParams = gfx::CreationParams();
    if (m_device)
        m_device->GetCreationParameters(m_creationParams);
}

void qimScene::Pause()
{
    m_paused = true;
    if (m_currentLevel)
        m_currentLevel->MarkListsDirty();
}

void qimScene::Resume()
{
    m_paused = false;
    if (m_keyTracker)
        m_keyTracker->Reset();
    if (m_currentLevel)
        m_currentLevel->MarkListsDirty();
}

void qimScene::SetGamma(float gamma)
{
    if (!m_device)
        return;
    // The step is truncated like a C cast; out-of-range values clamp first.
    double step = (static_cast<double>(gamma) + 0.5) * 256.0;
    // A NaN would pass through the clamp, and converting it to an integer is undefined.
    if (std::isnan(step))
        step = 0.0;
    // With this bound, value + increment stays within 131070 and cannot overflow.
    step = std::clamp(step, -65535.0, 65535.0);
    const int32_t increment = static_cast<int32_t>(step);

    gfx::GammaRamp ramp{};
    int32_t value = 0;
    for (int i = 0; i < 256; ++i) {
        const auto entry = static_cast<uint16_t>(value);
        ramp.red[i] = ramp.green[i] = ramp.blue[i] = entry;
        value = std::clamp(value + increment, 0, 65535);
    }
    constexpr uint32_t kGammaCalibrate = 1;
    m_device->SetGammaRamp(kGammaCalibrate, ramp);
    gfx::Caps caps;
    // The ramp has been set whatever the caps say; they only decide the notice, which is logged at
    // most once per scene.
    if (!m_gammaUnsupportedLogged && gfx::Succeeded(m_device->GetDeviceCaps(caps)) &&
        !(caps.caps2 & gfx::kCaps2FullScreenGamma)) {
        m_gammaUnsupportedLogged = true;
        LogMessage(&m_console, "%s", "Gamma: this display takes no gamma ramp; the Gamma option changes nothing here");
    }
}

bool qimScene::ToggleFreeFly()
{
    m_freeFly = !m_freeFly;
    if (m_freeFly) {
        m_flyPitch = 0.0f;
        m_flyYaw = 0.0f;
        // Row 3 of the inverse view matrix holds the camera position, stored here negated: a
        // camera at (10, 2, -5) gives (-10, -2, 5). Flight starts from that position with both
        // angles at zero, not with the camera's former heading.
        m_flyOffset = Vec3(-m_inverseView.m[3][0], -m_inverseView.m[3][1], -m_inverseView.m[3][2]);
        LogMessage(&m_console, "Free fly enabled");
    } else {
        LogMessage(&m_console, "Free fly disabled");
    }
    return m_freeFly;
}
