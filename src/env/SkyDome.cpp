/*
 * Runs the sky: a worker thread computes one colour per dome vertex at a pace stretched over a set
 * duration, and the frame code picks up the finished set without waiting. StartPass copies the
 * model, directions and exposure into a Pass, RunPass works on that copy, and Update moves the
 * result to the vertex buffer, advances the time and derives the sun position and light. The
 * threads talk through atomics for base time, progress and stop, and through two semaphores.
 * CreateDeviceObjects has to come before Update and Render, which do nothing until m_created is
 * set.
 */
#include "env/SkyDome.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#include "core/Random.h"
#include "core/SettingParsers.h"
#include "env/GridMesh.h"
#include "env/Planet.h"
#include "env/StarDome.h"
#include "env/Water.h"
#include "env/Weather.h"
#include "platform/gfx/GfxMaths.h"
#include "render/DeviceMatrix.h"
#include "render/Texture.h"
#include "scene/LevelController.h"
#include "scene/LoadedLevel.h"
#include "scene/Scene.h"
#include "script/ScriptInterface.h"

namespace {

using RS = gfx::RenderState;
using TS = gfx::TextureStageState;

constexpr float kPi = 3.14159265358979323846f;
constexpr float kTwoPi = 2.0f * kPi;
constexpr uint32_t kFvfDome = gfx::kFvfXyz | gfx::kFvfDiffuse;
constexpr uint32_t kWrapUVW = 0x7; // texture wrapping in u, v and w
// Place and day of the sky: p1, p2 in degrees, time zone, day of the year.
constexpr float kP1 = 30.0f, kP2 = 45.0f;
constexpr int32_t kTimeZone = 0, kDay = 175;
constexpr float kPlanetDistance = 15000.0f;

struct DomeVertex {
    Vec3 position;
    uint32_t color = 0;
};
// The buffer is drawn with sizeof(DomeVertex) as its stride, and kFvfDome describes three floats
// and one 32-bit colour, so padding would shift the vertices after the first.
static_assert(sizeof(DomeVertex) == 16, "sky dome vertices are 16 bytes");

float WrapAngle(float a)
{
    // Subtracting the floor also lifts negative angles: -pi/2 is -0.25 turns, less a floor of -1
    // gives 0.75, so 3 pi/2 comes out. An angle that is not finite ends as 0 in the return.
    const float turns = a / kTwoPi;
    float wrapped = (turns - std::floor(turns)) * kTwoPi;
    if (wrapped < 0.0f)
        wrapped += kTwoPi;
    return std::isfinite(wrapped) ? wrapped : 0.0f;
}

// Degrees into [0, 360), then radians; a value that is not finite gives 0.
float DegreesToRadians(float degrees)
{
    if (!std::isfinite(degrees))
        return 0.0f;
    float d = std::fmod(degrees, 360.0f);
    if (d < 0.0f)
        d += 360.0f;
    // A tiny negative remainder plus 360 can round to exactly 360, which would fall outside the
    // range.
    if (d >= 360.0f)
        d = 0.0f;
    return d * kPi / 180.0f;
}

gfx::Light DirectionalLight()
{
    gfx::Light light;
    light.type = gfx::LightType::Directional;
    light.diffuse = gfx::ColorValue{0.0f, 0.0f, 0.0f, 0.0f};
    light.range = std::sqrt(std::numeric_limits<float>::max());
    light.falloff = 1.0f;
    light.direction[0] = 0.0f;
    light.direction[1] = 1.0f;
    light.direction[2] = 0.0f;
    return light;
}

} // namespace

tlSkyDome::tlSkyDome()
    : m_stars(std::make_unique<tlStarDome>()), m_sun(std::make_unique<tlSun>(this)),
      m_planetMesh(std::make_unique<tlPlanet>())
{
    m_light0 = DirectionalLight();
    m_light1 = DirectionalLight();
    m_light1.diffuse = gfx::ColorValue{0.75f, 0.75f, 0.75f, 0.75f};
    m_planetMaterial.diffuse = gfx::ColorValue{1.0f, 1.0f, 1.0f, 1.0f};
    m_planetMaterial.emissive = gfx::ColorValue{0.01f, 0.01f, 0.01f, 0.01f};
    // The first pass has no vertices yet.
    StartPass();
}

tlSkyDome::~tlSkyDome()
{
    // A pass under way is dropped: the thread sees the flag between two vertices.
    {
        // The flag is set under the lock PassSleep waits with; otherwise it could change between
        // the thread's test and its wait, and the wake-up would be missed until the sleep ran out.
        std::lock_guard<std::mutex> lock(m_sleepLock);
        m_stop.store(true);
    }
    m_sleepWake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
    ReleaseDeviceObjects();
}

// ---------------------------------------------------------------------------------
// The colour thread.

void tlSkyDome::StartPass()
{
    if (m_thread.joinable())
        StopPass();
    // The thread gets its own copies, so the frame code may resize m_directions or change
    // m_daylight and m_exposure while the pass runs.
    m_pass = std::make_unique<Pass>();
    m_pass->model = m_daylight;
    m_pass->directions = m_directions;
    m_pass->exposureIn = m_exposure;
    m_pass->duration = m_passDuration;
    m_start = std::make_unique<std::binary_semaphore>(1);
    m_done = std::make_unique<std::binary_semaphore>(0);
    // The lambda holds raw pointers to what m_pass, m_start and m_done own, so these may be reset
    // only after a join. The start semaphore already holds one token, so the thread sets off at
    // once; a pass that sees the stop flag does not signal done.
    m_thread = std::thread([this, pass = m_pass.get(), start = m_start.get(), done = m_done.get()] {
        start->acquire();
        if (m_stop.load())
            return;
        RunPass(*pass);
        if (!m_stop.load())
            done->release();
    });
}

// Waits up to the given time but wakes as soon as the stop flag is set. Answers false when the
// pass should end; a wait of 0 only tests the flag.
bool tlSkyDome::PassSleep(uint32_t milliseconds)
{
    std::unique_lock<std::mutex> lock(m_sleepLock);
    if (milliseconds > 0)
        m_sleepWake.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return m_stop.load(); });
    return !m_stop.load();
}

void tlSkyDome::RunPass(Pass& pass)
{
    const auto begin = std::chrono::steady_clock::now();
    pass.model.SetPlaceTime(kP1, kP2, kTimeZone, kDay, m_baseTime.load());
    const uint32_t n = static_cast<uint32_t>(pass.directions.size());
    pass.colors.assign(n, 0);
    // One exposure serves the whole pass, while the one being worked out goes to exposure and is
    // handed on at the end; mixing them would change the brightness partway over the dome.
    const float e = pass.exposureIn;
    float exposure = 1.0f;
    for (uint32_t i = 0; i < n; ++i) {
        // Runs from 0 at the first vertex to 1 at the last; Update uses it to place the clock and
        // the sun within the time step. A single vertex would divide by zero, so it gets 0.
        m_progress.store(n > 1 ? static_cast<float>(i) / static_cast<float>(n - 1) : 0.0f);
        pass.colors[i] = pass.model.GetSkyColor(pass.directions[i], e, exposure);
        if (m_stop.load())
            return;
        // Stretch the pass over its duration.
        const uint32_t elapsed = static_cast<uint32_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begin).count());
        const uint32_t k = i + 1;
        // The pace so far is projected to all n vertices. With n = 2000, k = 500 and 100 ms gone
        // the projection is 400 ms; for a duration of 10000 the 9600 ms left are spread over 1500
        // vertices, a sleep of 6 ms. The last vertex sleeps off what the integer divisions
        // dropped, and the product is 64-bit so that it cannot overflow.
        const uint32_t projected = static_cast<uint32_t>(static_cast<uint64_t>(n) * elapsed / k);
        if (pass.duration > projected) {
            const uint32_t left = pass.duration - projected;
            if (!PassSleep(k < n ? left / (n - k) : left))
                return;
        }
    }
    pass.exposureOut = exposure;
}

void tlSkyDome::StopPass()
{
    // Joining waits for the pass to run to its end, since the stop flag is not set here. It has to
    // come before the resets, as the thread may still be inside its release of m_done.
    if (m_thread.joinable())
        m_thread.join();
    m_start.reset();
    m_done.reset();
    m_pass.reset();
}

void tlSkyDome::WaitForPass()
{
    if (!m_done)
        return;
    m_done->acquire();
    // The token goes straight back, so that Update still finds the pass finished.
    m_done->release();
}

void tlSkyDome::UpdateColors()
{
    const float e = m_exposure;
    m_exposure = 1.0f;
    m_colors.resize(m_directions.size());
    for (std::size_t i = 0; i < m_directions.size(); ++i)
        m_colors[i] = m_daylight.GetSkyColor(m_directions[i], e, m_exposure);
}

void tlSkyDome::SetTime(float hours)
{
    if (!std::isfinite(hours))
        return;
    float base = std::fmod(hours, 24.0f);
    if (base < 0.0f)
        base += 24.0f;
    if (base >= 24.0f)
        base = 0.0f;
    m_baseTime.store(base);
    // A pass still running goes on (the next one takes the new time); one that has
    // already finished holds the colours of the time before and is dropped for a new one.
    if (m_start && m_done && m_thread.joinable() && !m_done->try_acquire())
        return;
    StartPass();
}

// ---------------------------------------------------------------------------------
// Device objects.

bool tlSkyDome::ReleaseDeviceObjects()
{
    if (qimScene* scene = GetScene()) {
        scene->RemoveNamedObject(m_vertices.Get());
        scene->RemoveNamedObject(m_indices.Get());
    }
    m_vertices = nullptr;
    m_indices = nullptr;
    m_primitiveCount = 0;
    delete m_terminator;
    m_terminator = nullptr;
    m_stars->ReleaseDeviceObjects();
    m_sun->ReleaseDeviceObjects();
    m_planetMesh->Release();
    m_created = false;
    // The planets go too, so they have to be added after CreateDeviceObjects, which begins with
    // this function.
    ClearPlanets();
    return true;
}

bool tlSkyDome::CreateDeviceObjects(gfx::Device* device, qimScene* scene)
{
    ReleaseDeviceObjects();
    if (!device || !scene)
        return false;
    m_timeStep = ParseFloat(scene->GetProperty("TimeSpeed"), m_timeStep);

    m_terminator = new qimTexture(".\\textures\\planets\\", "term", 1);
    if (!m_terminator->IsEmpty())
        m_terminator->Restore(device);

    CGridMesh grid;
    grid.SetRadius(500.0f);
    grid.SetScale(Vec3(1.0f, 1.0f, 1.0f));
    grid.SetGrid(64, 64, 0, 33);
    const std::vector<Vec3> positions = grid.BuildPositions();
    const std::vector<uint32_t> indices = grid.BuildIndices(1);
    const uint32_t count = static_cast<uint32_t>(positions.size());
    m_directions.resize(count);
    for (uint32_t i = 0; i < count; ++i)
        m_directions[i] = positions[i].Normalized();
    m_colors.assign(count, 0);
    const bool lowerRim = ParseBool(scene->GetProperty("WaterRefl"), false);

    auto* vertices = static_cast<DomeVertex*>(
        CreateGridVertexBuffer(scene, device, count * sizeof(DomeVertex), kFvfDome, m_vertices));
    if (!vertices) {
        ReleaseDeviceObjects();
        return false;
    }
    for (uint32_t i = 0; i < count; ++i) {
        vertices[i].position = positions[i];
        // Only the drawn positions of the last 64 vertices drop; m_directions was filled from the
        // grid, so the lowered rim keeps its colours.
        if (lowerRim && i >= count - 64)
            vertices[i].position.y -= 100.0f;
        vertices[i].color = 0;
    }
    m_vertices->Unlock();
    scene->AddNamedObject("tlSkyDome", m_vertices.Get());

    if (!CreateGridIndexBuffer(scene, device, indices, m_indices)) {
        ReleaseDeviceObjects();
        return false;
    }
    scene->AddNamedObject("tlSkyDome", m_indices.Get());
    m_primitiveCount = static_cast<uint32_t>(indices.size()) - 2;

    m_sun->CreateDeviceObjects(device, scene);
    m_stars->CreateDeviceObjects(device, scene);
    m_planetMesh->Create(device);

    const float base = m_baseTime.load();
    m_daylight.SetTurbidity(2.25f);
    m_daylight.SetPlaceTime(kP1, kP2, kTimeZone, kDay, base);
    // The first pass finds the exposure, the second uses it.
    UpdateColors();
    UpdateColors();

    device->SetLight(0, m_light0);
    device->SetLight(1, m_light1);
    m_created = true;
    m_createdTime = m_currentTime;
    // A finished pass, such as the constructor's one without vertices, is replaced here by one
    // that has the new directions and exposure.
    SetTime(base);
    return true;
}

// ---------------------------------------------------------------------------------
// The frame.

Vec3 tlSkyDome::GetSunDirection() const
{
    return SunDirection(m_azimuth, m_zenith);
}

Vec4 tlSkyDome::GetDaylightColor() const
{
    return m_daylight.GetSunColor(m_zenith);
}

void tlSkyDome::SetSunSize(float size)
{
    m_sun->SetSize(size);
}

Vec3 tlSkyDome::PlanetDirection(const SkyPlanet& planet) const
{
    // A vector at right angles to the axis, turned about it, moves on a great circle. The axis
    // must not be zero, which AddPlanet ensures.
    const Vec3 d = planet.orbitAxis.Perpendicular() * Matrix4::RotationAxis(planet.orbitAxis, planet.orbitAngle);
    return d.Normalized();
}

void tlSkyDome::AddPlanet(qimScene* scene, const char* name, float size, float spinSpeed, float orbitAngle,
                          float orbitSpeed, const Vec3& axis)
{
    SkyPlanet planet;
    planet.textureName = std::string("Planets\\") + (name ? name : "");
    if (scene && scene->LoadTexture("Textures\\", planet.textureName, 1)) {
        planet.texture = scene->FindTexture(planet.textureName);
        if (planet.texture && scene->GetDevice())
            planet.texture->Restore(scene->GetDevice());
    }
    planet.size = size;
    planet.spinAngle = static_cast<float>(Rand15()) * kPi / 32767.0f;
    planet.spinSpeed = DegreesToRadians(spinSpeed);
    planet.orbitAngle = DegreesToRadians(orbitAngle);
    planet.orbitSpeed = std::isfinite(orbitSpeed) ? orbitSpeed : 0.0f;
    // A zero or broken axis from a script would give the planet no direction.
    const bool usable = std::isfinite(axis.x) && std::isfinite(axis.y) && std::isfinite(axis.z) && axis.Length() > 1e-6f;
    planet.orbitAxis = usable ? axis.Normalized() : Vec3(0.0f, 1.0f, 0.0f);
    m_planets.push_back(planet);
}

void tlSkyDome::ClearPlanets()
{
    m_planets.clear();
}

bool tlSkyDome::Update(qimScene* scene)
{
    if (!m_created || !scene)
        return false;

    // try_acquire does not block, so a frame does not wait for a running pass, and taking the
    // token also makes the colours written by the thread visible here.
    if (m_start && m_done && m_done->try_acquire()) {
        ++m_passCount;
        // A pass begun before the dome was built or rebuilt may hold no colours or another count;
        // the old ones then stay.
        if (m_pass && !m_pass->colors.empty() && m_pass->colors.size() == m_colors.size()) {
            m_colors = m_pass->colors;
            m_exposure = m_pass->exposureOut;
        }
        if (IsRenderable()) {
            void* data = nullptr;
            if (!m_vertices || gfx::Failed(m_vertices->Lock(0, 0, &data, 0))) {
                m_done->release(); // taken again next frame
                return false;
            }
            auto* vertices = static_cast<DomeVertex*>(data);
            for (std::size_t i = 0; i < m_colors.size(); ++i)
                vertices[i].color = m_colors[i];
            m_vertices->Unlock();
        }
        // Progress goes back to 0 together with the step of the base time, so the clock does not
        // jump: with base 12 and step 0.5 it reads 12 + 1 * 0.5 before and 12.5 + 0 * 0.5 after.
        m_progress.store(0.0f);
        const float base = m_baseTime.load() + m_timeStep;
        m_baseTime.store(base);
        m_currentTime = base;
        // The sun is computed only for the start and the end of the step; the frames between mix
        // the two by progress.
        std::tie(m_azimuthA, m_zenithA) = SunPosition(kP1, kP2, kTimeZone, kDay, base);
        std::tie(m_azimuthB, m_zenithB) = SunPosition(kP1, kP2, kTimeZone, kDay, base + m_timeStep);
        m_azimuth = m_azimuthA;
        m_zenith = m_zenithA;
        StopPass();
    }

    const float progress = m_progress.load();
    const float time = progress * m_timeStep + m_baseTime.load();
    if (std::isfinite(time)) {
        m_currentTime = std::fmod(time, 24.0f);
        if (m_currentTime < 0.0f)
            m_currentTime += 24.0f;
    }
    m_azimuth = m_azimuthA + (m_azimuthB - m_azimuthA) * progress;
    m_zenith = m_zenithA + (m_zenithB - m_zenithA) * progress;

    const float dt = scene->GetFrameTime();
    for (SkyPlanet& planet : m_planets) {
        planet.orbitAngle = WrapAngle(planet.orbitAngle + dt * planet.orbitSpeed);
        planet.spinAngle = WrapAngle(planet.spinAngle + dt * planet.spinSpeed);
    }
    if (IsRenderable()) {
        m_stars->Update(scene);
        m_sun->Update(scene);
    }

    Vec4 c = m_daylight.GetSunColor(m_zenith);
    c.x = std::max(c.x, 0.0f);
    c.y = std::max(c.y, 0.0f);
    c.z = std::max(c.z, 0.0f);
    c.w = std::max(c.w, 0.0f);

    // The light always points down, the sun below the horizon too.
    Vec3 L = -SunDirection(m_azimuth, m_zenith);
    if (L.y > 0.0f)
        L.y = -L.y;

    // Planets above the horizon add a bluish moonlight, the more the lower the sun.
    const Vec3 eye = scene->GetMatrix(2).GetTranslation();
    for (const SkyPlanet& planet : m_planets) {
        const Vec3 q = eye + PlanetDirection(planet) * kPlanetDistance;
        const Vec3 n = -q.Normalized();
        if (n.y < 0.0f) {
            // w is 0 with the sun straight overhead (L.y = -1) and 1 with it on the horizon (L.y =
            // 0). A planet overhead has n.y = -1, so at w = 1 k is 1, and red and green gain 0.2
            // and blue 0.35, each capped at 1.
            const float w = L.y + 1.0f;
            const float k = -(w * n.y);
            c.x = std::min(c.x + 0.2f * k, 1.0f);
            c.y = std::min(c.y + 0.2f * k, 1.0f);
            c.z = std::min(c.z + 0.35f * k, 1.0f);
            c.w = std::min(c.w, 1.0f);
            // The pull on L grows with the square of w, and L is left unnormalised until the loop
            // ends. In the case above L.y goes from 0 to -1, so the next planet finds w = 0:
            // earlier planets in the list take from the share of later ones.
            L += n * (w * w);
        }
    }
    L = L.Length() < 1e-10f ? Vec3(0.0f, -1.0f, 0.0f) : L.Normalized();
    for (gfx::Light* light : {&m_light0, &m_light1}) {
        light->direction[0] = L.x;
        light->direction[1] = L.y;
        light->direction[2] = L.z;
    }

    const CWeather* weather = scene->GetWeather();
    const float s = weather ? weather->GetLightFactor() : 1.0f;
    m_light0.diffuse = gfx::ColorValue{s * c.x, s * c.y, s * c.z, s * c.w};
    m_light0.specular = m_light0.diffuse;
    const float ambient = 0.75f * s * c.w;
    m_light0.ambient = gfx::ColorValue{ambient, ambient, ambient, ambient};
    return true;
}

// Lets the level's script change the colour of light 0 before it goes to the device. The hook name
// is built from the level file, so the stem island gives _island_FilterLight. Answers 0, without
// setting the light, when there is no level or the pass does not fit the water state: a water pass
// needs the camera under water, a reflection pass needs it above.
int32_t tlSkyDome::CallFilterLightHook(qimScene* scene, gfx::Device* device, bool underwater)
{
    if (!scene || !scene->GetCurrentLevel())
        return 0;
    if ((scene->IsWaterPass() && !underwater) || (scene->IsReflectionPass() && underwater))
        return 0;
    const std::string name = "_" + FileStem(scene->GetCurrentLevel()->GetFileName()) + "_FilterLight";
    // Working on a copy keeps m_light0 as Update left it, so a script's changes do not pile up
    // when Render runs several times between updates.
    gfx::Light light = m_light0;
    if (scene->GetScriptHost()->GetState()) {
        std::vector<HookResult> results;
        if (CallScriptHook(scene, name.c_str(),
                           {underwater ? 1 : 0, static_cast<double>(light.diffuse.r),
                            static_cast<double>(light.diffuse.g), static_cast<double>(light.diffuse.b)},
                           3, &results) &&
            results.size() == 3) {
            light.diffuse.r = static_cast<float>(results[0].number);
            light.diffuse.g = static_cast<float>(results[1].number);
            light.diffuse.b = static_cast<float>(results[2].number);
        }
    }
    if (device)
        device->SetLight(0, light);
    return 1;
}

int32_t tlSkyDome::DrawPlanets(gfx::Device* device, qimScene* scene, const Vec3& eye)
{
    int32_t drawn = 0;
    if (IsRenderable() && m_planetMesh->GetPrimitiveCount() > 0 && !m_planets.empty()) {
        // The planets shine by the sun's light, from where it stands: light 1 is turned
        // down and mixed with the planets' own light for the ground, which would leave
        // the face a planet shows the camera at night unlit.
        gfx::Light sunlit = m_light1;
        const Vec3 toward = -GetSunDirection();
        sunlit.direction[0] = toward.x;
        sunlit.direction[1] = toward.y;
        sunlit.direction[2] = toward.z;
        device->SetMaterial(m_planetMaterial);
        device->SetLight(1, sunlit);
        device->LightEnable(1, true);
        device->SetRenderState(RS::Lighting, true);
        device->SetRenderState(RS::SpecularEnable, false);
        device->SetRenderState(RS::AlphaBlendEnable, false);
        device->SetRenderState(RS::DepthEnable, false);
        device->SetRenderState(RS::Wrap0, kWrapUVW);
        // Stage 0 multiplies the planet's texture by the lit colour, and stage 1 multiplies the
        // result by the terminator texture, projected through a matrix.
        device->SetTextureStageState(0, TS::ColorOp, gfx::TextureOp::Modulate);
        device->SetTextureStageState(0, TS::ColorArg1, gfx::TextureArg::Texture);
        device->SetTextureStageState(0, TS::ColorArg2, gfx::TextureArg::Diffuse);
        device->SetTextureStageState(0, TS::AlphaOp, gfx::TextureOp::SelectArg1);
        device->SetTextureStageState(0, TS::AlphaArg1, gfx::TextureArg::Current);
        if (m_terminator)
            m_terminator->SetOnStage(device, 1);
        else
            device->SetTexture(1, nullptr);
        device->SetTextureStageState(1, TS::ColorOp, gfx::TextureOp::Modulate);
        device->SetTextureStageState(1, TS::ColorArg1, gfx::TextureArg::Texture);
        device->SetTextureStageState(1, TS::ColorArg2, gfx::TextureArg::Current);
        device->SetTextureStageState(1, TS::AlphaOp, gfx::TextureOp::SelectArg1);
        device->SetTextureStageState(1, TS::AlphaArg1, gfx::TextureArg::Current);
        device->SetTextureStageState(1, TS::AddressU, gfx::TextureAddress::Clamp);
        device->SetTextureStageState(1, TS::AddressV, gfx::TextureAddress::Clamp);
        // The coordinates are the camera-space position of the vertex, which is why the matrix
        // below starts with the inverse view to get back to world space.
        device->SetTextureStageState(1, TS::TexCoordIndex, gfx::kTexCoordCameraSpacePosition);
        device->SetTextureStageState(1, TS::TextureTransformFlags, gfx::TextureTransformFlags::Count2);
        device->SetTextureStageState(2, TS::ColorOp, gfx::TextureOp::Disable);
        device->SetTextureStageState(2, TS::AlphaOp, gfx::TextureOp::Disable);

        const Matrix4 inverseView = scene->GetMatrix(2);
        Matrix4 bias = Matrix4::Scaling(0.5f, 0.5f, 1.0f);
        bias.SetTranslation(Vec3(0.5f, 0.5f, 0.0f));
        for (const SkyPlanet& planet : m_planets) {
            if (planet.texture)
                planet.texture->SetOnStage(device, 0);
            else
                device->SetTexture(0, nullptr);
            const Vec3 d = PlanetDirection(planet);
            const Vec3 q = eye + d * kPlanetDistance;
            // Size and spin come before the move, so the planet turns about its own centre and not
            // about the origin.
            scene->SetMatrix(0, Matrix4::Scaling(planet.size, planet.size, planet.size) *
                                    Matrix4::RotationY(planet.spinAngle) * Matrix4::Translation(q));
            scene->SetTransforms(device);
            const Matrix4 look = FromDeviceMatrix(gfx::MatrixLookAtLH({0.0f, 0.0f, 0.0f}, {d.x, d.y, d.z}, {0, 1, 0}));
            // Dividing by the size makes the projection cover the same part of the texture for
            // small and large planets; a size of 0 gets 0 in place of a division by zero.
            const float scale = planet.size != 0.0f ? 1.0f / (planet.size * 970.0f) : 0.0f;
            const Matrix4 terminator = inverseView * Matrix4::Translation(-q) * look *
                                       Matrix4::Scaling(scale, scale, scale) * bias;
            device->SetTransform(gfx::TextureTransform(1), ToDeviceMatrix(terminator));
            drawn += m_planetMesh->Draw(device);
        }

        // Stage 1, wrapping, depth and lighting are put back to fixed values, since what is drawn
        // next would otherwise inherit the projected coordinates.
        device->SetTextureStageState(1, TS::AddressU, gfx::TextureAddress::Wrap);
        device->SetTextureStageState(1, TS::AddressV, gfx::TextureAddress::Wrap);
        device->SetTextureStageState(1, TS::TexCoordIndex, 1u);
        device->SetTextureStageState(1, TS::TextureTransformFlags, gfx::TextureTransformFlags::Disable);
        device->SetRenderState(RS::Wrap0, 0u);
        device->SetRenderState(RS::DepthEnable, true);
        device->SetRenderState(RS::Lighting, false);
        device->LightEnable(1, false);
    }
    return drawn;
}

int32_t tlSkyDome::Render(gfx::Device* device, qimScene* scene)
{
    if (!m_created || !device || !scene)
        return 0;
    const qimWater* water = scene->GetLevelWater();
    const bool underwater = water && water->IsUnderwater();
    // Called ahead of the early return, so light 0 can be set even when no sky is drawn, as with a
    // covered sky.
    CallFilterLightHook(scene, device, underwater);
    const bool reflection = scene->IsReflectionPass();
    // A covered sky is still drawn for reflections and for the sky-only pass; the main view under
    // water draws none.
    if (scene->IsWaterPass() || (!reflection && underwater) || (m_covered && !reflection && !scene->IsSkyOnlyPass()))
        return 0;

    int32_t drawn = 0;
    device->SetRenderState(RS::Lighting, false);
    uint32_t fog = 0, clipPlanes = 0;
    const bool haveFog = gfx::Succeeded(device->GetRenderState(RS::FogEnable, fog));
    device->GetRenderState(RS::ClipPlaneEnable, clipPlanes);
    const Matrix4 view = scene->GetMatrix(1);
    if (reflection) {
        device->SetRenderState(RS::ClipPlaneEnable, 0u);
        // Seen from under water, the reflection is drawn with the view turned by half a turn about
        // z; the saved view is put back at the end.
        if (underwater)
            scene->SetMatrix(1, view * Matrix4::RotationZ(kPi));
    }
    device->SetRenderState(RS::FogEnable, false);
    scene->SetTransforms(device);
    const Vec3 eye = scene->GetMatrix(2).GetTranslation();

    // The dome moves with the camera.
    scene->SetMatrix(0, Matrix4::Translation(eye));
    scene->SetTransforms(device);
    if (!scene->IsSkyOnlyPass() && IsRenderable()) {
        device->SetTexture(0, nullptr);
        device->SetTexture(1, nullptr);
        SetVertexColourStages(device);
        device->SetRenderState(RS::DepthEnable, false);
        device->SetRenderState(RS::AlphaBlendEnable, false);
        device->SetStreamSource(0, m_vertices.Get(), sizeof(DomeVertex));
        device->SetIndices(m_indices.Get(), 0);
        device->SetVertexShader(kFvfDome);
        device->DrawIndexedPrimitive(gfx::PrimitiveType::TriangleStrip, 0, GetVertexCount(), 0, m_primitiveCount);
        drawn += static_cast<int32_t>(m_primitiveCount);
        device->SetRenderState(RS::DepthEnable, true);
        drawn += m_stars->Render(device, scene);
    }
    // The planets over the dome and its stars (the dome is drawn without depth test).
    const int32_t planets = DrawPlanets(device, scene, eye);
    drawn += planets;
    bool sunShown = false;
    if (IsRenderable() && m_sun) {
        device->SetRenderState(RS::FogEnable, false);
        drawn += m_sun->Render(device, scene);
        sunShown = m_sun->DrewHighlightColumn();
        if (haveFog)
            device->SetRenderState(RS::FogEnable, fog);
    }
    // Only the sky-only pass decides this flag, which records that neither a planet nor the sun's
    // highlight column was drawn.
    if (scene->IsSkyOnlyPass())
        m_highlightEmpty = planets == 0 && !sunShown;

    if (reflection) {
        device->SetRenderState(RS::ClipPlaneEnable, clipPlanes);
        if (underwater)
            scene->SetMatrix(1, view);
    }
    // Needed as well as the restore after the sun, because that block is skipped when the dome is
    // not renderable. If the fog state could not be read, fog is left off.
    if (haveFog)
        device->SetRenderState(RS::FogEnable, fog);
    return drawn;
}
