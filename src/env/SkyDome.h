#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <semaphore>
#include <string>
#include <thread>
#include <vector>

#include "core/Maths.h"
#include "env/DaylightModel.h"
#include "env/Sun.h"
#include "platform/gfx/Device.h"
#include "scene/SceneObject.h"

class qimTexture;
class tlStarDome;
class tlPlanet;

// One planet of the sky.
struct SkyPlanet {
    std::string textureName;
    qimTexture* texture = nullptr; // owned by the scene's texture table
    float size = 1.0f;
    float spinAngle = 0.0f, spinSpeed = 0.0f;   // radians, radians per second
    float orbitAngle = 0.0f, orbitSpeed = 1.0f; // radians, radians per second
    Vec3 orbitAxis = Vec3(0.0f, 1.0f, 0.0f);
};

// The scene's sky: a dome of vertex colours around the camera for the time of day, with
// the sun, the stars and the planets. It aims and colours the scene's two directional
// lights. The dome's colours are computed on a thread of their own, one pass at a time,
// stretched over the pass duration; a finished pass is uploaded in one go and moves the
// time of day on by one step.
class tlSkyDome : public CSceneObject, public tlSunSource {
public:
    tlSkyDome();
    ~tlSkyDome() override;

    tlSkyDome(const tlSkyDome&) = delete;
    tlSkyDome& operator=(const tlSkyDome&) = delete;

    bool ReleaseDeviceObjects() override;
    bool CreateDeviceObjects(gfx::Device* device, qimScene* scene) override;
    bool Update(qimScene* scene) override;
    int32_t Render(gfx::Device* device, qimScene* scene) override;

    // Brings the hours into [0, 24) (a value that is not finite is ignored) and starts a
    // colour pass when none is under way.
    void SetTime(float hours);
    float GetTime() const { return m_currentTime; }
    float GetBaseTime() const { return m_baseTime.load(); }
    void SetSunSize(float size);
    // Angles in degrees; a random spin phase is drawn.
    void AddPlanet(qimScene* scene, const char* name, float size, float spinSpeed, float orbitAngle, float orbitSpeed,
                   const Vec3& axis);
    void ClearPlanets();
    const std::vector<SkyPlanet>& GetPlanets() const { return m_planets; }
    // Where the planet stands in the sky, seen from the camera (a unit vector).
    Vec3 PlanetDirection(const SkyPlanet& planet) const;

    // Unit vector towards the sun, y up.
    Vec3 GetSunDirection() const override;
    // The sunlight at the current zenith angle: (red, green, blue, luminance).
    Vec4 GetDaylightColor() const override;
    const gfx::Light& GetSunLight() const { return m_light0; }
    const gfx::Light& GetMoonLight() const { return m_light1; }

    // Whether the last draw for the water's highlight left its image black: no planet and
    // no sun in view, or no device objects to draw with.
    bool LeftHighlightEmpty() const { return !m_created || m_highlightEmpty; }

    // A painted sky that covers the dome in the view: the dome still lights the scene and
    // draws the water's reflection and highlight, but nothing of it in the view.
    void SetCovered(bool covered) { m_covered = covered; }
    bool IsCovered() const { return m_covered; }

    // Gives the device light 0, its diffuse colour filtered by the level's hook
    // "_<level>_FilterLight"(underwater, r, g, b) when the scripts define it. 1 when set.
    int32_t CallFilterLightHook(qimScene* scene, gfx::Device* device, bool underwater);

    // The colour pass's length in milliseconds (2500); tests run passes at once with 0.
    void SetPassDuration(uint32_t milliseconds) { m_passDuration = milliseconds; }
    float GetTimeStep() const { return m_timeStep; }
    void SetTimeStep(float hours) { m_timeStep = hours; }
    uint32_t GetPassCount() const { return m_passCount; }
    float GetProgress() const { return m_progress.load(); }
    bool IsPassRunning() const { return m_thread.joinable(); }
    // Blocks until the running pass has finished (tests, benchmarks).
    void WaitForPass();
    uint32_t GetVertexCount() const { return static_cast<uint32_t>(m_directions.size()); }
    const std::vector<uint32_t>& GetColors() const { return m_colors; }
    bool IsCreated() const { return m_created; }

    // One colour pass on the calling thread into the colour list.
    void UpdateColors();

private:
    // Each planet lit from the sun and shaded by the terminator; the count of
    // triangles.
    int32_t DrawPlanets(gfx::Device* device, qimScene* scene, const Vec3& eye);

    // What a colour pass works on: its own copy of the model and the directions.
    struct Pass {
        tlDaylightModel model;
        std::vector<Vec3> directions;
        std::vector<uint32_t> colors;
        float exposureIn = 1.0f;
        float exposureOut = 1.0f;
        uint32_t duration = 2500;
    };

    void StartPass();
    void RunPass(Pass& pass);
    void StopPass();
    // Sleeps unless the dome is being destroyed; false once it is.
    bool PassSleep(uint32_t milliseconds);

    tlDaylightModel m_daylight;
    std::unique_ptr<tlStarDome> m_stars;
    std::unique_ptr<tlSun> m_sun;
    std::unique_ptr<tlPlanet> m_planetMesh;

    gfx::Ref<gfx::VertexBuffer> m_vertices;
    gfx::Ref<gfx::IndexBuffer> m_indices;
    uint32_t m_primitiveCount = 0;
    std::vector<Vec3> m_directions;
    std::vector<uint32_t> m_colors;
    float m_exposure = 1.0f;

    // The colour thread and its hand-over: start (1 of 1) and done (0 of 1).
    std::thread m_thread;
    std::unique_ptr<std::binary_semaphore> m_start;
    std::unique_ptr<std::binary_semaphore> m_done;
    std::unique_ptr<Pass> m_pass;
    std::atomic<bool> m_stop{false};
    std::mutex m_sleepLock;
    std::condition_variable m_sleepWake;
    uint32_t m_passDuration = 2500;
    uint32_t m_passCount = 0;
    std::atomic<float> m_progress{0.0f};

    std::atomic<float> m_baseTime{12.0f};
    float m_timeStep = 1.0f / 60.0f;
    float m_currentTime = 12.0f;
    float m_createdTime = 12.0f;
    float m_azimuthA = 0.0f, m_zenithA = 0.0f;
    float m_azimuthB = 0.0f, m_zenithB = 0.0f;
    float m_azimuth = 0.0f, m_zenith = 0.0f;

    gfx::Light m_light0;
    gfx::Light m_light1;
    gfx::Material m_planetMaterial;
    bool m_created = false;
    bool m_highlightEmpty = false;
    bool m_covered = false;
    std::vector<SkyPlanet> m_planets;
    qimTexture* m_terminator = nullptr; // owned
};
