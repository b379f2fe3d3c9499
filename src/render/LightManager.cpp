/*
 * Hands out light record ids while allocation is open, then closes it and makes one empty list per
 * record. Submitted lights are culled against the frustum, dimmed by distance and placed in device
 * slots from 1 upwards, after which the submissions are dropped. m_allocation carries the phase:
 * it is the next id while open and -1 once finished, and releasing the device objects opens it
 * again at 0.
 */
#include "render/LightManager.h"

#include <cmath>

#include "core/Log.h"
#include "render/Frustum.h"
#include "scene/Scene.h"

namespace gfx = platform::gfx;

int32_t CLightManager::AllocLightRecord()
{
    if (m_allocation < 0)
        return -1;
    const int32_t id = m_allocation;
    m_allocation = id + 1;
    // Records can remain from an earlier round, so the array grows only when needed and the slot
    // is overwritten with a fresh record.
    if (m_records.size() < static_cast<size_t>(id) + 1)
        m_records.resize(static_cast<size_t>(id) + 1);
    m_records[static_cast<size_t>(id)] = ObjectLightRecord();
    m_records[static_cast<size_t>(id)].lightId = id;
    return id;
}

void CLightManager::FinishAllocation(qimScene* scene)
{
    m_objectLights.assign(m_records.size(), {});
    m_allocation = -1;
    CConsoleLines* console = scene ? scene->GetConsole() : nullptr;
    LogMessage(console, "Light manager successfully initialized");
    const auto count = static_cast<unsigned>(m_records.size());
    if (count == 0)
        LogMessage(console, "There is no lights were allocated by objects");
    else if (count == 1)
        LogMessage(console, "There is [%u] light were allocated by objects", count);
    else
        LogMessage(console, "There are [%u] lights were allocated by objects", count);
}

bool CLightManager::ReleaseDeviceObjects()
{
    m_allocation = 0;
    m_objectLights.clear();
    m_objectLights.shrink_to_fit();
    return true;
}

bool CLightManager::CreateDeviceObjects(gfx::Device* /*device*/, qimScene* scene)
{
    // Releasing first reopens allocation, so ids can be handed out from 0 again.
    if (!ReleaseDeviceObjects())
        return false;
    return scene && scene->GetCurrentLevel() != nullptr;
}

bool CLightManager::Update(qimScene* /*scene*/)
{
    for (auto& list : m_objectLights)
        list.clear();
    return true;
}

int32_t CLightManager::Render(gfx::Device* device, qimScene* scene)
{
    if (!scene)
        return 0;
    return RenderLights(device, *scene->GetFrustum(), scene->GetCameraPosition(), scene->GetCaps().maxActiveLights);
}

int32_t CLightManager::RenderLights(gfx::Device* device, const CFrustum& frustum, const Vec3& eye, uint32_t maxLights)
{
    uint32_t next = 1;
    if (device) {
        for (const gfx::Light& submitted : m_submitted) {
            const float x = submitted.position[0];
            const float y = submitted.position[1];
            const float z = submitted.position[2];
            if (frustum.TestSphereAt(x, y, z, submitted.range) == kFrustumOutside)
                continue;
            // With maxLights 8 the usable slots are 1 to 7. Culled lights were skipped before this
            // and take up no slot; later submissions are dropped once the slots run out.
            if (next >= maxLights)
                break;
            const float distance = (Vec3(x, y, z) - eye).Length();
            // The product is kept wide, so a light exactly 4000 units away counts as too far.
            const double fade = static_cast<double>(distance) * static_cast<double>(kFadeFactor);
            // Written as a negation so that a NaN distance is skipped too.
            if (!(fade <= 1.0))
                continue;
            // A light 1000 units away has a fade of about 0.25 and keeps about 0.75 of its colour.
            // The scaling is done on a copy; alpha and range stay as submitted.
            const auto scale = static_cast<float>(1.0 - fade);
            gfx::Light light = submitted;
            for (gfx::ColorValue* color : {&light.diffuse, &light.ambient, &light.specular}) {
                color->r *= scale;
                color->g *= scale;
                color->b *= scale;
            }
            device->SetLight(next, light);
            device->LightEnable(next, true);
            ++next;
        }
        // Turns off slots that an earlier call may have left enabled.
        for (uint32_t index = next; index < maxLights; ++index)
            device->LightEnable(index, false);
    }
    // Runs without a device as well, so submissions do not pile up.
    m_submitted.clear();
    m_submitted.shrink_to_fit();
    return 0;
}

bool CLightManager::DisableEntityLights(gfx::Device* device)
{
    if (!device)
        return true;
    device->SetRenderState(gfx::RenderState::Lighting, false);
    // Slots 0 to 2 keep their enabled state.
    for (uint32_t index = 3; index <= 8; ++index)
        device->LightEnable(index, false);
    return true;
}
