#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "audio/CDAudio.h"
#include "core/Maths.h"
#include "core/MaterialDesc.h"
#include "core/ObjectFactoryEntry.h"
#include "env/SkyDome.h"
#include "gui/GUIManager.h"
#include "gui/LanguageSet.h"
#include "physics/ActorRegistry.h"
#include "physics/DialogSet.h"
#include "platform/gfx/Device.h"
#include "scene/SceneObject.h"
#include "script/Console.h"
#include "script/ScriptHost.h"

class CComboTracker;
class CLoadedLevel;
class CLevelController;
class CModelObject;
class CAviRecorder;
class CForceFieldManager;
class CVBManager;
class qimShadowManager;
class CLightManager;
class CFlowerSubsystem;
class CWeather;
class qimWater;
class qimTexture;
class CPMTemplate;
class CDynamicVB;
class CFrustum;
class CLevelDescription;

// The mouse word: level bits (a button is down) and event bits (this frame).
enum MouseButtonBits : uint32_t {
    kMouseRightDown = 0x1,
    kMouseLeftDown = 0x2,
    kMouseRightReleased = 0x4,
    kMouseLeftReleased = 0x8,
    kMouseRightPressed = 0x10,
    kMouseLeftPressed = 0x20,
    kMouseMiddleDown = 0x40, // the game's "look" button
    kMouseMiddleReleased = 0x80, // cleared only by a rewrite of the whole word
    kMouseMiddlePressed = 0x100,
    kMouseWheelUp = 0x200,
    kMouseWheelDown = 0x400,
    // The event bits the end of every update clears.
    kMouseUpdateClearMask = 0x73C,
};

// A model queued to cast a shadow this frame, with its world matrix.
struct ShadowCaster {
    CModelObject* object = nullptr;
    Matrix4 world;
};

// A named device resource, so that the list can be shown when a reset fails.
struct NamedDeviceResource {
    void* resource = nullptr;
    std::string name;
};

// The one engine object of the process. It owns every engine service (settings, the
// class factory, the device, the console, the script host, the GUI root, the levels)
// and is reached from everywhere through GetScene. Its property map is the settings
// map, filled from Config.ini.
class qimScene : public CSceneObject {
public:
    using ObjectMaker = ObjectFactoryEntry::Maker;

    qimScene();
    ~qimScene() override;

    // Settings.
    bool LoadConfigIni(const char* fileName);
    // Writes one entry into "config.ini" (the existing file of that name in any letter
    // case); the settings map is not changed.
    bool WriteConfigValue(const char* section, const char* key, const char* value);
    uint32_t GetDynamicVBUsage() const;
    // The same usage bits under the name the environment code uses.
    uint32_t IsDynamicVBEnabled(uint32_t /*vertexFormat*/) const { return GetDynamicVBUsage(); }
    // 1 (the managed pool) when OptimizeFor is "compatibility" in any case, else 0.
    int32_t GetOptimizeFor() const;

    // Object class factory: class names compare without regard to case.
    void RegisterObjectClass(const char* name, ObjectMaker maker);
    CSceneObject* CreateObjectByClass(const char* name);
    const std::vector<std::unique_ptr<ObjectFactoryEntry>>& GetObjectClasses() const { return m_factory; }

    // "OpenAL": the sound manager; "Water": the current level's water; otherwise the
    // current level's object of that name.
    CSceneObject* FindObject(const std::string& name) const;
    CSceneObject* FindObjectByName(const std::string& name) const { return FindObject(name); }

    // Levels.
    // 0 never loaded, 1 loaded, 2 loading, 3 failed.
    int32_t GetLevelState(const char* name) const;
    bool WaitForLevel(const char* name);
    bool StartLevelLoading(const char* directory, const char* fileName);
    bool LoadEmptyLevel(const char* name);
    // Makes the named level current; no level when the name is unknown.
    bool ActivateLevel(const char* name);
    void RequestLevelSwitch(const char* name);
    void RequestLevelRelease(const char* name);
    const std::string* GetPendingSwitch() const { return m_pendingSwitch.get(); }
    const std::string* GetPendingRelease() const { return m_pendingRelease.get(); }
    CLoadedLevel* FindLevel(const std::string& name) const;

    // Objects in levels; the level applies the queues on its next flush.
    bool InsertObject(CSceneObject* object, CLoadedLevel* level, bool owned);
    // Mode 0 keeps the owned flag, 1 deletes the object, 2 lets it survive.
    bool RemoveObject(CSceneObject* object, CLoadedLevel* level, int32_t mode);

    // Material descriptions by lower-cased name.
    MaterialDesc* GetOrCreateMaterial(const std::string& name);
    MaterialDesc* FindMaterial(const std::string& name) const;
    void ClearMaterials();
    void ResetMaterials();

    // Device resources by name tag.
    void AddNamedObject(const char* name, void* resource);
    void RemoveNamedObject(void* resource);
    const std::vector<NamedDeviceResource>& GetNamedObjects() const { return m_namedResources; }

    // The device. Device creation hands its device here; the creation parameters are read
    // back from it.
    void SetDevice(gfx::Ref<gfx::Device> device);
    gfx::Device* GetDevice() const { return m_device.Get(); }
    const gfx::Viewport& GetViewport() const { return m_viewport; }

    // Accessors.
    Console* GetConsole();
    CScriptHost* GetScriptHost() { return &m_scriptHost; }
    CComboTracker* GetKeyTracker() const { return m_keyTracker; }
    CLoadedLevel* GetCurrentLevel() const { return m_currentLevel; }
    qimWater* GetLevelWater() const;
    CLevelController* GetLevelController() const { return m_levelController; }
    GUIManager* GetGUIManager() { return &m_gui; }
    CLanguageSet* GetLanguageSet() { return &m_languages; }
    CDialogSet* GetDialogSet() { return &m_dialogs; }
    CCDAudio* GetCDAudio() { return &m_cdAudio; }
    CActorRegistry* GetActorRegistry() { return &m_actors; }
    CForceFieldManager* GetForceFields() const { return m_forceFields; }
    tlSkyDome* GetSkyDome() { return &m_skyDome; }
    CWeather* GetWeather() const { return m_weather; }
    void EnableSkyDome(bool on) { m_skyDomeOn = on; }
    bool IsSkyDomeEnabled() const { return m_skyDomeOn; }
    void EnableWeather(bool on) { m_weatherOn = on; }
    bool IsWeatherEnabled() const { return m_weatherOn; }
    qimShadowManager* GetShadowManager() const { return m_shadowManager; }
    CLightManager* GetLightManager() const { return m_lightManager; }
    CFrustum* GetFrustum() const { return m_frustum; }
    const Vec3& GetCameraPosition() const { return m_eye; }
    const Matrix4& GetBiasedProjection() const { return m_biasedProjection; }
    float GetTime() const { return m_sceneTime; }
    float GetLevelTime() const;
    int32_t GetRenderMode() const { return m_renderMode; }
    void SetRenderMode(int32_t mode) { m_renderMode = mode; }
    bool IsFrustumLocked() const { return m_frustumLocked; }
    void SetFrustumLocked(bool locked) { m_frustumLocked = locked; }
    bool IsFreeFly() const { return m_freeFly; }
    // Turns the free-fly camera on or off; answers the new state.
    bool ToggleFreeFly();

    // Pause mode: only objects that support it keep being updated.
    void Pause();
    void Resume();
    bool IsPaused() const { return m_paused; }

    // Display gamma from one value: 0.5 gives the identity ramp. Nothing without a device.
    void SetGamma(float gamma);

    // Mouse state.
    void SetMouseButtons(uint32_t bits) { m_mouseButtons = bits; }
    uint32_t GetMouseButtons() const { return m_mouseButtons; }
    // Drops the event bits at the end of an update (0x80 stays).
    void ClearMouseEvents() { m_mouseButtons &= ~static_cast<uint32_t>(kMouseUpdateClearMask); }
    void SetMousePos(int32_t x, int32_t y)
    {
        m_mouseX = x;
        m_mouseY = y;
    }
    void GetMousePos(int32_t& x, int32_t& y) const
    {
        x = m_mouseX;
        y = m_mouseY;
    }
    void SetMouseDelta(int32_t dx, int32_t dy)
    {
        m_mouseDX = dx;
        m_mouseDY = dy;
    }
    void GetMouseDelta(int32_t& dx, int32_t& dy) const
    {
        dx = m_mouseDX;
        dy = m_mouseDY;
    }

    // Frame time in seconds, smoothed: frame time += (dt - frame time) x 0.125.
    float GetFrameTime() const { return m_frameTime; }
    void SetFrameTime(float dt) { m_frameTime += (dt - m_frameTime) * 0.125f; }

    // Queues filled during a frame and emptied by the frame.
    void QueueDecalShadow(CSceneObject* object) { m_decalShadows.push_back(object); }
    void AddShadowCaster(CModelObject* object, const Matrix4& world) { m_shadowCasters.push_back({object, world}); }
    std::vector<CSceneObject*>& GetDecalShadowQueue() { return m_decalShadows; }
    int32_t GetShadowCasterCount() const { return static_cast<int32_t>(m_shadowCasters.size()); }
    const ShadowCaster* GetShadowCasters() const { return m_shadowCasters.data(); }

    // Pass flags the water sets around its extra draws of the scene.
    bool IsReflectionPass() const { return m_reflectionPass; }
    void SetReflectionPass(bool on) { m_reflectionPass = on; }
    bool IsSkyOnlyPass() const { return m_skyOnlyPass; }
    void SetSkyOnlyPass(bool on) { m_skyOnlyPass = on; }
    bool IsWaterPass() const { return m_waterPass; }
    void SetWaterPass(bool on) { m_waterPass = on; }

private:
    void RegisterBuiltInClasses();
    void LeaveLevel();

    // 1-7: factory, mouse, frame timing, pause.
    std::vector<std::unique_ptr<ObjectFactoryEntry>> m_factory;
    uint32_t m_mouseButtons = 0;
    int32_t m_mouseX = 0, m_mouseY = 0;
    int32_t m_mouseDX = 0, m_mouseDY = 0;
    float m_frameTime = 0.05f;
    float m_sceneTime = 0.0f;
    bool m_paused = true;
    // 8-12: AVI capture.
    CAviRecorder* m_aviRecorder = nullptr;
    gfx::Ref<gfx::Surface> m_captureSurface;
    bool m_recording = false;
    bool m_blurRestart = true;
    int32_t m_recordingCounter = 0;
    // 13-15: frame queues. TODO: the render queue (render queue subsystem).
    std::vector<CSceneObject*> m_decalShadows;
    std::vector<ShadowCaster> m_shadowCasters;
    // 16-22: levels and resource tables.
    std::unique_ptr<std::string> m_pendingSwitch;
    std::unique_ptr<std::string> m_pendingRelease;
    CLoadedLevel* m_currentLevel = nullptr;
    int32_t m_levelPollCountdown = 0;
    std::unordered_map<std::string, qimTexture*> m_textures;
    std::unordered_map<std::string, CPMTemplate*> m_templates;
    std::unordered_map<std::string, CLoadedLevel*> m_levels;
    // 23-30: camera.
    Matrix4 m_world = Matrix4::Identity();
    Matrix4 m_view = Matrix4::Identity();
    Matrix4 m_inverseView = Matrix4::Identity();
    Matrix4 m_projection = Matrix4::Identity();
    bool m_clearTarget = false;
    CDynamicVB* m_dynamicVBs[9] = {};
    Vec3 m_eye;
    CFrustum* m_frustum = nullptr; // TODO: embedded frustum (view frustum)
    // 31-44: services.
    Console m_console;
    CComboTracker* m_keyTracker = nullptr;
    CLanguageSet m_languages;
    CDialogSet m_dialogs;
    GUIManager m_gui;
    CCDAudio m_cdAudio;
    CScriptHost m_scriptHost;
    CLevelController* m_levelController = nullptr;
    CForceFieldManager* m_forceFields = nullptr; // TODO: embedded manager (force fields)
    CActorRegistry m_actors;
    CVBManager* m_vbManager = nullptr;
    qimShadowManager* m_shadowManager = nullptr;
    CLightManager* m_lightManager = nullptr;
    CFlowerSubsystem* m_flowers = nullptr;
    // 45-64: the device and device objects. TODO: the render-to-surface objects and the
    // unit sphere (device creation).
    gfx::Ref<gfx::Device> m_device;
    gfx::PresentParams m_presentParams;
    gfx::CreationParams m_creationParams;
    gfx::Caps m_caps;
    bool m_deviceObjectsExist = false;
    bool m_reflectionPass = false;
    bool m_skyOnlyPass = false;
    bool m_waterPass = false;
    bool m_reflectCity = false;
    bool m_motionBlur = true;
    bool m_stencilShadows = false;
    bool m_frustumLocked = false;
    bool m_waterReflectionPending = false;
    gfx::Ref<gfx::Texture> m_blurTexture;
    gfx::Ref<gfx::VertexBuffer> m_blurQuad;
    gfx::Viewport m_viewport;
    // 65-75: projection, free fly and fog.
    float m_fieldOfView = 60.0f;
    float m_nearPlane = 5.0f;
    float m_farPlane = 20000.0f;
    Matrix4 m_biasedProjection = Matrix4::Identity();
    bool m_freeFly = false;
    float m_flyPitch = 0.0f;
    float m_flyYaw = 0.0f;
    Vec3 m_flyOffset;
    bool m_fogOn = false;
    float m_fogStart = 5.0f;
    float m_fogEnd = 20000.0f;
    float m_fogDensity = 1.0f;
    float m_fogColor[3] = {1.0f, 1.0f, 1.0f};
    // 76-83: sky, weather, materials, render mode, clear colour, resources.
    tlSkyDome m_skyDome;
    bool m_skyDomeOn = false;
    CWeather* m_weather = nullptr;
    bool m_weatherOn = false;
    std::unordered_map<std::string, MaterialDesc*> m_materials;
    int32_t m_renderMode = 0;
    uint32_t m_clearColor = 0;
    std::vector<NamedDeviceResource> m_namedResources;
};

// The engine singleton; null before it is built and after it has gone.
qimScene* GetScene();

// Releases the object held in a field, clears the field and answers the count left.
template <class T>
uint32_t SafeRelease(T*& field)
{
    if (!field)
        return 0;
    const uint32_t left = field->Release();
    field = nullptr;
    return left;
}

// The description of the current level's geometry, or null without a level or geometry.
CLevelDescription* GetCurrentLevelData(qimScene* scene);
