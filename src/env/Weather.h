#pragma once
#include <cstdint>
#include <vector>

#include "core/Maths.h"
#include "platform/gfx/Device.h"
#include "render/VertexTypes.h"
#include "scene/SceneObject.h"

class qimTexture;

// One tall sheet of rain falling from above the camera to the ground.
struct RainSheet {
    // Top left, top right, bottom right, bottom left.
    VertexPNT2 corners[4];
    float scrollSpeed = 1.0f; // texture v per second
    float life = 3.0f;        // seconds
    float textureOffset = 0.0f;
    float width = 400.0f;
    Vec3 start;
    Vec3 ground;
    Vec3 fallDirection;

    void Update(qimScene* scene);
    // A point where the sheet splashes, once its bottom edge has reached the ground.
    bool GetSplashPoint(Vec3& point) const;
};

// The weather of a level: a cloud layer over the sky for the states 0 fine, 1 cloudy,
// 2 overcast and 3 storm, cross-faded on a change; a light factor that dims the sky's
// sunlight; rain sheets with splash sparks.
class CWeather : public CSceneObject {
public:
    static constexpr float kStateLightFactors[4] = {1.0f, 0.95f, 0.8f, 0.45f};
    // Rain sheets start this far from the camera, measured across the ground.
    static constexpr float kNearestSheet = 300.0f, kFarthestSheet = 1500.0f;

    CWeather();
    ~CWeather() override;

    bool InitialUpdate(qimScene* scene, CLoadedLevel* level) override;
    bool Update(qimScene* scene) override;
    // Strip primitives of the cloud layers drawn; -1 before the device objects exist.
    int32_t Render(gfx::Device* device, qimScene* scene) override;
    bool CreateDeviceObjects(gfx::Device* device, qimScene* scene) override;
    bool ReleaseDeviceObjects() override;

    // False, changing nothing, while an earlier change still blends; true for the current
    // state. A duration that is not above 0 (or not a number) switches at once.
    bool SetState(int32_t state, float duration);
    float GetLightFactor() const { return m_lightFactor; }
    int32_t GetState() const { return m_state; }
    int32_t GetPreviousState() const { return m_previousState; }
    float GetBlendProgress() const { return m_progress; }
    bool IsCreated() const { return m_created; }

    int32_t GetMaxRainDrops() const { return m_maxRainDrops; }
    void SetMaxRainDrops(int32_t count) { m_maxRainDrops = count; }
    const std::vector<RainSheet>& GetRainSheets() const { return m_sheets; }

private:
    void SpawnSheet(qimScene* scene);
    int32_t DrawLayer(gfx::Device* device, int32_t state, uint32_t factor);

    gfx::Ref<gfx::VertexBuffer> m_vertices;
    gfx::Ref<gfx::IndexBuffer> m_indices;
    uint32_t m_vertexCount = 0;
    uint32_t m_primitiveCount = 0;
    qimTexture* m_layers[3] = {}; // owned by the scene's texture table
    qimTexture* m_rain = nullptr;
    qimTexture* m_spark = nullptr;

    int32_t m_state = 0;
    int32_t m_previousState = 0;
    float m_progress = 1.0f;
    float m_elapsed = 0.0f;
    float m_duration = 0.0f;
    float m_lightFactor = 1.0f;
    float m_startFactor = 1.0f;
    float m_targetFactor = 1.0f;
    bool m_created = false;

    int32_t m_maxRainDrops = 0;
    std::vector<RainSheet> m_sheets;
};
