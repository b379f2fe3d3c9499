#pragma once
#include <cstdint>

#include "scene/SceneObject.h"

// The weather of a level: clouds, rain and their blending between states
// (0 fine, 1 cloudy, 2 overcast, 3 storm).
class CWeather : public CSceneObject {
public:
    CWeather();
    ~CWeather() override;

    bool InitialUpdate(qimScene* scene, CLoadedLevel* level) override;
    bool Update(qimScene* scene) override;
    int32_t Render(gfx::Device* device, qimScene* scene) override;
    bool CreateDeviceObjects(gfx::Device* device, qimScene* scene) override;
    bool ReleaseDeviceObjects() override;

    // False, changing nothing, while an earlier change still blends.
    bool SetState(int32_t state, float blendTime);
    int32_t GetMaxRainDrops() const { return m_maxRainDrops; }
    void SetMaxRainDrops(int32_t count) { m_maxRainDrops = count; }

private:
    int32_t m_maxRainDrops = 0;
};
