#pragma once
#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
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
#include "render/Frustum.h"
#include "render/RenderQueue.h"
#include "platform/gfx/RenderToSurface.h"
#include "platform/gfx/Mesh.h"
#include "scene/ForceFieldManager.h"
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
struct KRV_DECAL_T;
class CLevelData;
class CMaterial;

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
struct IniValue;

class qimScene : public CSceneObject {
public:
    using ObjectMaker = ObjectFactoryEntry::Maker;

    qimScene();
    ~qimScene() override;

    // Settings.
    bool LoadConfigIni(const char* fileName);
    // Writes one entry into "Config.ini" (the existing file of that name in any letter
    // case); the settings map is not changed.
    bool WriteConfigValue(const char* section, const char* key, const char* value);
    // Several values in one write of Config.ini (a window saving its settings).
    bool WriteConfigValues(const std::vector<IniValue>& values);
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
    // Carries out the pending release, then the pending switch; a switch stays pending
    // until the scene's device objects exist. False while it waits.
    bool ProcessLevelRequests();
    // Destroys the named level (after its loading thread has ended); false when unknown.
    bool ReleaseLevel(const char* name);
    // Destroys every level of the table.
    void DestroyAllLevels();
    // The loader proper: reads the level's file into it on the loading thread. Script
    // events of the new objects wait for FinishLevelLoading on the main thread.
    bool LoadLevel(CLoadedLevel* level);
    // Initialises a loaded level's objects; run where the finished thread is reaped.
    void FinishLevelLoading(CLoadedLevel* level);
    // Makes the geometry object of a level being loaded; a level file is read through it.
    using LevelGeometryMaker = CLevelData* (*)();
    void SetLevelGeometryMaker(LevelGeometryMaker maker) { m_levelGeometryMaker = maker; }

    // Objects in levels; the level applies the queues on its next flush.
    bool InsertObject(CSceneObject* object, CLoadedLevel* level, bool owned);
    // Mode 0 keeps the owned flag, 1 deletes the object, 2 lets it survive.
    bool RemoveObject(CSceneObject* object, CLoadedLevel* level, int32_t mode);

    // Material descriptions by lower-cased name.
    MaterialDesc* GetOrCreateMaterial(const std::string& name);
    MaterialDesc* FindMaterial(const std::string& name) const;
    void ClearMaterials();
    void ResetMaterials();
    // Adds a render material to the level's list (queued as an owned object) and attaches
    // the description of its base texture's name, else "default". False, changing
    // nothing, when the level already has a material of that name.
    bool AddLevelMaterial(CMaterial* material, CLoadedLevel* level, const std::string& name);
    // "Mtl-lmap#%08X" of (a << 16) | (b & 0xFFFF).
    static std::string GetLightmapMaterialName(int32_t a, int32_t b);

    // Textures by name (without directory). LoadTexture reads directory + name once; a
    // name already held answers true without touching the files. -1 mip levels asks for
    // the full chain. Safe from the level-loading thread.
    // A texture that cannot be found is logged once by name, unless it is optional.
    bool LoadTexture(const std::string& directory, const std::string& name, int32_t mipLevels = -1,
                     bool optional = false);
    // Enters the texture under its name; an entry of that name is replaced, not deleted.
    bool RegisterTexture(qimTexture* texture);
    qimTexture* FindTexture(const std::string& name) const;

    // Mesh templates by name, exact case (SceneTemplates.cpp). The first request loads
    // level directory + name + ".pm"; every request for a level that does not list the
    // template yet queues it there (not owned) and calls the hook "template_OnLoad"(name).
    // Null, logged, when the file cannot be loaded; nothing is cached then. Requests on
    // another thread than the scene's leave their hook calls to RunDeferredTemplateHooks.
    CPMTemplate* LoadTemplate(const std::string& name, CLoadedLevel* level, int32_t reserved, bool setupMaterials,
                              bool keepGlassApart);
    // The hook calls of requests made on other threads; the scene's thread only.
    void RunDeferredTemplateHooks();
    // InitialUpdate of every cached template for the level.
    void InitialUpdateTemplates(CLoadedLevel* level);

    // Start-up content: runs "scripts\Materials.lua", makes sure "default" exists and
    // creates the game's application object as the level controller.
    void InitializeContent();
    // The game's factory for its application object (the game installs it).
    using GameApplicationFactory = CLevelController* (*)(qimScene* scene);
    static void SetGameApplicationFactory(GameApplicationFactory factory);

    // Device resources by name tag.
    void AddNamedObject(const char* name, void* resource);
    void RemoveNamedObject(void* resource);
    const std::vector<NamedDeviceResource>& GetNamedObjects() const { return m_namedResources; }

    // The device. Device creation hands its device here; the creation parameters are read
    // back from it.
    void SetDevice(gfx::Ref<gfx::Device> device);
    gfx::Device* GetDevice() const { return m_device.Get(); }
    const gfx::Viewport& GetViewport() const { return m_viewport; }

    // Device creation and the scene's device objects (SceneDevice.cpp).
    // Makes a hardware device on the adapter for the parameters' window, without an
    // automatic depth buffer (the scene makes its own). A null system or an adapter beyond
    // the count throws ErrorInvalidParam; a failed creation answers false.
    bool CreateDevice(gfx::System* system, const gfx::PresentParams& params, uint32_t adapter,
                      uint32_t behaviorFlags);
    // Turns the effects the capabilities cannot give off in the settings ("BumpMapping",
    // "EMBM"); the main frame calls it before it creates the device.
    void DisableUnsupportedEffects(const gfx::Caps& caps);
    // Rebuilds everything that depends on the device: the managers, the scene's own
    // objects, the current level's objects. After a reset and on level activation.
    bool CreateSceneDeviceObjects();
    bool CreateDeviceObjects(gfx::Device* device, qimScene* scene) override;
    bool ReleaseDeviceObjects() override;
    // Releases everything that depends on the device, templates and level objects too.
    bool ReleaseOnDeviceLost();
    // The fixed render and stage states; a failed call throws ErrorDXFail.
    void SetDefaultDeviceState();
    // The device-loss test at the start of a frame. True when the frame is skipped: the
    // device is lost (after a pause of 100 ms) or was reset in this call. A failed reset
    // logs the device-resource registry and asks the program to quit with code 1.
    bool HandleDeviceLoss();

    const gfx::Caps& GetCaps() const { return m_caps; }
    const gfx::PresentParams& GetPresentParams() const { return m_presentParams; }
    bool DeviceObjectsExist() const { return m_deviceObjectsExist; }
    bool IsMotionBlurOn() const { return m_motionBlur; }
    bool IsStencilShadowsOn() const { return m_stencilShadows; }
    bool IsReflectCityOn() const { return m_reflectCity; }
    gfx::Format GetDepthFormat() const { return m_depthFormat; }
    gfx::Texture* GetBlurTexture() const { return m_blurTexture.Get(); }
    gfx::VertexBuffer* GetBlurQuad() const { return m_blurQuad.Get(); }
    gfx::RenderToSurface* GetBlurTarget() const { return m_blurTarget.Get(); }
    // The two shared helpers of TempRSWidth x TempRSHeight: with and without depth buffer.
    gfx::RenderToSurface* GetRenderToSurfaceDepth() const { return m_renderToSurfaceDepth.Get(); }
    gfx::RenderToSurface* GetRenderToSurface() const { return m_renderToSurface.Get(); }
    gfx::Mesh* GetUnitSphere() const { return m_unitSphere.Get(); }

    // Scene matrices, kinds 0 world, 1 view, 2 inverse view, 3 projection; another kind
    // throws ErrorInvalidParam. Setting the view or the projection refreshes the frustum
    // and the eye position unless the frustum is locked (SceneMatrices.cpp).
    Matrix4 GetMatrix(int32_t kind) const;
    void SetMatrix(int32_t kind, const Matrix4& matrix);
    void UpdateViewProjection();
    // World, view and projection onto the device; a failed call throws ErrorDXFail.
    void SetTransforms(gfx::Device* device);

    // Camera and lens (SceneCamera.cpp).
    // Stores the lens and rebuilds the normal and the biased projection; the normal one
    // becomes current. A near plane <= 0 or a far plane <= near keeps the old lens.
    void SetFOVAndClipPlanes(float fieldOfView, float nearPlane, float farPlane);
    float GetFieldOfView() const { return m_fieldOfView; }
    float GetNearPlane() const { return m_nearPlane; }
    float GetFarPlane() const { return m_farPlane; }
    const Matrix4& GetNormalProjection() const { return m_normalProjection; }
    // Makes one of the two projections current (SetMatrix kind 3).
    void UseNormalProjection();
    void UseBiasedProjection();
    // Looks from eye at target with up (0, 1, 0), then rolls by roll radians; the script
    // hook LookAt_modifier may move eye and target. Nothing while free fly is on.
    void LookAt(const Vec3& eye, const Vec3& target, float roll);

    // The frame (SceneUpdate.cpp, SceneFrame.cpp).
    // Advances the services and the current level in their fixed order.
    bool Update(qimScene* scene) override;
    // Initialises a newly made level: sky, weather, its objects, a new weather, the water.
    bool InitialUpdate(qimScene* scene, CLoadedLevel* level) override;
    // The nearest hit of the level geometry and the level's model objects; each is asked
    // with a copy of the caller's record.
    bool IntersectRay(PickResult& hit, const Vec3& origin, const Vec3& end) override;
    // F2 and the console word "avi" toggle AVI recording; "tg" toggles gravity.
    void OnCommand(qimScene* scene, int32_t code, void* data) override;
    // Draws and presents one frame; the triangles drawn, 0 for a skipped frame.
    int32_t RenderFrame();
    // The 3D scene of the current level for the current pass.
    int32_t Render(gfx::Device* device, qimScene* scene) override;
    bool ToggleAviRecording(bool on);
    bool IsRecordingAvi() const { return m_recording; }
    CAviRecorder* GetAviRecorder() const { return m_aviRecorder; }

    // The nine streaming vertex buffers (0..8; null outside or before device objects).
    CDynamicVB* GetDynamicVB(int32_t index) const { return index >= 0 && index < 9 ? m_dynamicVBs[index] : nullptr; }
    // The next lock of each discards: the start of every draw pass.
    void RestartDynamicVBs();
    CVBManager* GetVBManager() const { return m_vbManager; }

    // Render queue (SceneRenderQueue.cpp): reserve, add, fill the three vertices, insert.
    CRenderQueue* GetRenderQueue() { return &m_renderQueue; }
    void ReserveRenderItems(int32_t count);
    VertexPNT2* AddRenderItem(uint32_t material, int32_t kind, uint32_t textureFactor);
    VertexPNT2* AddTexturedRenderItem(qimTexture* texture, int32_t kind, uint32_t textureFactor);
    VertexPNT2* AddLevelRenderItem(qimTexture* texture, int32_t kind, uint32_t textureFactor)
    {
        return AddTexturedRenderItem(texture, kind, textureFactor);
    }
    int32_t InsertQueuedTriangle();
    int32_t FlushRenderQueue(gfx::Device* device);
    // The frame's reset of the counts, and the release of the arrays with the device objects.
    void ResetRenderQueue();
    void FreeRenderQueue();
    // Binds a level material's stages: mode 0 level pass, 1 mesh pass; 0xFFFF (or an index
    // beyond the level's list) switches stages 0 and 1 off.
    bool SetStageTexture(gfx::Device* device, uint32_t material, int32_t mode, bool keepBase, int32_t variant);
    // An upright quad turned about the vertical axis towards the viewer.
    void AddBillboard(const Vec3& position, float width, float height, qimTexture* texture, int32_t kind,
                      uint32_t textureFactor);
    // A square facing the eye; false (logged) for a kind outside 0..17.
    bool AddAxisBillboard(const Vec3& position, float size, qimTexture* texture, int32_t kind, float u, float v,
                          uint32_t textureFactor);
    // A decal's flat quad from its description, box matrix and level material.
    int32_t AddDecalQuad(const KRV_DECAL_T& desc, const Matrix4& matrix, uint16_t material);
    // The projection pass of the queued decal shadows, run before the flush.
    int32_t RenderDecalShadows(gfx::Device* device);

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
    CForceFieldManager* GetForceFields() { return &m_forceFields; }
    tlSkyDome* GetSkyDome() { return &m_skyDome; }
    CWeather* GetWeather() const { return m_weather; }
    void EnableSkyDome(bool on) { m_skyDomeOn = on; }
    bool IsSkyDomeEnabled() const { return m_skyDomeOn; }
    void EnableWeather(bool on) { m_weatherOn = on; }
    bool IsWeatherEnabled() const { return m_weatherOn; }
    qimShadowManager* GetShadowManager() const { return m_shadowManager; }
    CLightManager* GetLightManager() const { return m_lightManager; }
    // The flowers of the current level (made with the device objects), or null.
    CFlowerSubsystem* GetFlowers() const { return m_flowers; }
    CFrustum* GetFrustum() { return &m_frustum; }
    const CFrustum* GetFrustum() const { return &m_frustum; }
    const Vec3& GetCameraPosition() const { return m_eye; }
    const Matrix4& GetBiasedProjection() const { return m_biasedProjection; }
    float GetTime() const { return m_sceneTime; }
    // The fog end distance and colour (r, g, b in 0..1).
    float GetFogEnd() const { return m_fogEnd; }
    const float* GetFogColor() const { return m_fogColor; }
    bool IsFogOn() const { return m_fogOn; }
    float GetFogStart() const { return m_fogStart; }
    float GetFogDensity() const { return m_fogDensity; }
    void SetFog(bool on, float start, float end, float density, float red, float green, float blue)
    {
        m_fogOn = on;
        m_fogStart = start;
        m_fogEnd = end;
        m_fogDensity = density;
        m_fogColor[0] = red;
        m_fogColor[1] = green;
        m_fogColor[2] = blue;
    }
    // The clear colour (0x00RRGGBB) and whether the frame clears the target with it.
    void SetClearColor(uint32_t color, bool clearTarget)
    {
        m_clearColor = color;
        m_clearTarget = clearTarget;
    }
    uint32_t GetClearColor() const { return m_clearColor; }
    bool IsClearTarget() const { return m_clearTarget; }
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
    // Whether the last sky-only pass drew nothing: its image kept the clear colour.
    bool WasSkyOnlyPassEmpty() const { return m_skyOnlyPassEmpty; }
    bool IsWaterPass() const { return m_waterPass; }
    void SetWaterPass(bool on) { m_waterPass = on; }
    // The world-space plane a pass clips at: a water pass, or the main pass over an
    // opaque sea (a point p is kept when a*p.x + b*p.y + c*p.z + d >= 0); null clears it.
    void SetPassClipPlane(const float* plane)
    {
        m_passClipped = plane != nullptr;
        for (int i = 0; plane && i < 4; ++i)
            m_passClipPlane[i] = plane[i];
    }
    bool HasPassClipPlane() const { return m_passClipped; }
    // True when a sphere lies wholly on the side the pass's plane clips away: drawing it
    // would leave no pixel.
    bool IsCutByPassPlane(const Vec3& centre, float radius) const
    {
        return m_passClipped && PassPlaneSide(centre) < -radius;
    }
    // The same for a box placed by world: every corner on the clipped side. Tighter than
    // the sphere for a wide, flat piece such as a sea floor under the plane.
    bool IsBoxCutByPassPlane(const Vec3& lo, const Vec3& hi, const Matrix4& world) const;
    // Where a point lies from the pass's plane: negative on the side it clips away.
    float PassPlaneSide(const Vec3& p) const
    {
        return m_passClipPlane[0] * p.x + m_passClipPlane[1] * p.y + m_passClipPlane[2] * p.z + m_passClipPlane[3];
    }
    // The water asks for its reflection pass in this frame; the frame clears the request.
    void RequestWaterReflection() { m_waterReflectionPending = true; }
    bool IsWaterReflectionPending() const { return m_waterReflectionPending; }

private:
    void RegisterBuiltInClasses();
    void LeaveLevel();
    void DeleteTextures();
    void CallTemplateHook(const std::string& name);
    void DeleteTemplates();
    void ReleaseTemplateDeviceObjects();
    gfx::Format ChooseDepthFormat(gfx::Device* device) const;
    bool CreateBlurObjects(gfx::Device* device);
    void ReleaseBlurObjects();
    void ReleaseSceneResource(void* resource);
    // The frame's pieces (SceneUpdate.cpp, SceneFrame.cpp, SceneCamera.cpp).
    void PollLevelStates();
    void RebuildUpdateList(CLoadedLevel* level);
    void ReplaceWeather(CWeather* weather, CLoadedLevel* level);
    void MoveFreeFlyCamera();
    void RenderWaterReflection(gfx::Device* device, int32_t& triangles);
    void CaptureFrame(gfx::Device* device);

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
    // 13-15: frame queues.
    CRenderQueue m_renderQueue;
    std::vector<CSceneObject*> m_decalShadows;
    std::vector<ShadowCaster> m_shadowCasters;
    // 16-22: levels and resource tables.
    std::unique_ptr<std::string> m_pendingSwitch;
    std::unique_ptr<std::string> m_pendingRelease;
    CLoadedLevel* m_currentLevel = nullptr;
    int32_t m_levelPollCountdown = 0;
    std::unordered_map<std::string, qimTexture*> m_textures;
    std::vector<qimTexture*> m_replacedTextures; // replaced in the table, deleted with the scene
    std::unordered_set<std::string> m_missingTextures; // logged once each (lower case)
    std::unordered_map<std::string, CPMTemplate*> m_templates;
    std::vector<std::string> m_deferredTemplateHooks; // names requested off the scene's thread
    std::thread::id m_sceneThread = std::this_thread::get_id();
    std::unordered_map<std::string, CLoadedLevel*> m_levels;
    LevelGeometryMaker m_levelGeometryMaker = nullptr; // null: the engine's own level data
    // 23-30: camera.
    Matrix4 m_world = Matrix4::Identity();
    Matrix4 m_view = Matrix4::Identity();
    Matrix4 m_inverseView = Matrix4::Identity();
    Matrix4 m_projection = Matrix4::Identity();
    bool m_clearTarget = false;
    CDynamicVB* m_dynamicVBs[9] = {};
    Vec3 m_eye;
    CFrustum m_frustum;
    // 31-44: services.
    Console m_console;
    CComboTracker* m_keyTracker = nullptr;
    CLanguageSet m_languages;
    CDialogSet m_dialogs;
    GUIManager m_gui;
    CCDAudio m_cdAudio;
    CScriptHost m_scriptHost;
    CLevelController* m_levelController = nullptr;
    CForceFieldManager m_forceFields;
    CActorRegistry m_actors;
    CVBManager* m_vbManager = nullptr;
    qimShadowManager* m_shadowManager = nullptr;
    CLightManager* m_lightManager = nullptr;
    CFlowerSubsystem* m_flowers = nullptr;
    // 45-64: the device and device objects, with the render-to-surface helpers and the
    // unit sphere made with the device.
    gfx::Ref<gfx::Device> m_device;
    gfx::PresentParams m_presentParams;
    gfx::CreationParams m_creationParams;
    gfx::Caps m_caps;
    bool m_deviceObjectsExist = false;
    bool m_reflectionPass = false;
    bool m_skyOnlyPass = false;
    bool m_skyOnlyPassEmpty = false;
    bool m_waterPass = false;
    bool m_passClipped = false;
    float m_passClipPlane[4] = {};
    bool m_reflectCity = false;
    bool m_motionBlur = true;
    bool m_stencilShadows = false;
    bool m_gammaUnsupportedLogged = false; // the display without gamma ramps, told once
    bool m_frustumLocked = false;
    bool m_waterReflectionPending = false;
    gfx::Ref<gfx::Texture> m_blurTexture;
    gfx::Ref<gfx::VertexBuffer> m_blurQuad;
    gfx::Viewport m_viewport;
    gfx::Ref<gfx::Surface> m_depthSurface;
    gfx::Format m_depthFormat = gfx::Format::Unknown;
    gfx::Ref<gfx::RenderToSurface> m_blurTarget;
    gfx::Ref<gfx::RenderToSurface> m_renderToSurfaceDepth;
    gfx::Ref<gfx::RenderToSurface> m_renderToSurface;
    gfx::Ref<gfx::Mesh> m_unitSphere;
    // 65-75: projection, free fly and fog.
    float m_fieldOfView = 60.0f;
    float m_nearPlane = 5.0f;
    float m_farPlane = 20000.0f;
    Matrix4 m_normalProjection = Matrix4::Identity();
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
    mutable std::shared_mutex m_materialLock; // the loading thread adds descriptions too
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
