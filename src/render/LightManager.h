#pragma once
// Turns the point lights scripts submit during a frame into device lights 1 upward, and
// hands out per-object light records while device objects are being made.
#include <cstdint>
#include <vector>

#include "core/Maths.h"
#include "platform/gfx/Device.h"
#include "scene/SceneObject.h"

class CFrustum;

// One light slot of an object's record; nothing reads it yet.
struct ObjectLightEntry {
    uint32_t values[4] = {};
    std::vector<Vec4> list;
};

// A per-object light record; light id -1 in a blank record.
struct ObjectLightRecord {
    int32_t lightId = -1;
    ObjectLightEntry entries[6];
};

class CLightManager : public CSceneObject {
public:
    // Lights fade out linearly with distance from the camera and are dropped beyond this.
    static constexpr float kFadeFactor = 0.00025f; // 1 / 4000

    CLightManager() = default;
    ~CLightManager() override = default;

    // Keeps a copy of the light until the next Render.
    void SubmitLight(const platform::gfx::Light& light) { m_submitted.push_back(light); }
    // The next record id while allocation is open, else -1.
    int32_t AllocLightRecord();
    // Closes allocation and reports how many records were handed out.
    void FinishAllocation(qimScene* scene);

    bool ReleaseDeviceObjects() override;
    // Opens allocation again; answers whether the scene has a current level.
    bool CreateDeviceObjects(platform::gfx::Device* device, qimScene* scene) override;
    bool Update(qimScene* scene) override;
    // Sets the frame's lights from the scene's frustum, camera and device light count.
    int32_t Render(platform::gfx::Device* device, qimScene* scene) override;
    // The selection itself: visible lights nearer than 4000 units take indices 1, 2, ...
    // below maxLights, faded by distance; the indices left over are switched off and the
    // submitted list is emptied. Answers 0.
    int32_t RenderLights(platform::gfx::Device* device, const CFrustum& frustum, const Vec3& eye, uint32_t maxLights);
    // Lighting off and device lights 3 to 8 off, after an object with lights of its own.
    bool DisableEntityLights(platform::gfx::Device* device);

    int32_t GetAllocationState() const { return m_allocation; }
    const std::vector<ObjectLightRecord>& GetLightRecords() const { return m_records; }
    size_t GetSubmittedCount() const { return m_submitted.size(); }

private:
    int32_t m_allocation = 0;
    std::vector<ObjectLightRecord> m_records;
    std::vector<std::vector<Vec4>> m_objectLights;
    std::vector<platform::gfx::Light> m_submitted;
};
