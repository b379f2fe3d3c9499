#pragma once
#include <cstdint>

#include "core/Maths.h"
#include "scene/SceneObject.h"

// The ripple grid of a water surface.
class CRippleGrid {
public:
    // The caller clamps both to 1 .. size - 2.
    void AddDrop(int32_t column, int32_t row);
    int32_t GetSize() const;
};

// The water of a level: owned by the level without being listed in it.
class qimWater : public CSceneObject {
public:
    qimWater(int32_t first, int32_t second);
    ~qimWater() override;

    bool ReleaseDeviceObjects() override;
    bool CreateDeviceObjects(gfx::Device* device, qimScene* scene) override;
    bool InitialUpdate(qimScene* scene, CLoadedLevel* level) override;
    bool Update(qimScene* scene) override;
    int32_t Render(gfx::Device* device, qimScene* scene) override;
    void OnCommand(qimScene* scene, int32_t code, void* data) override;

    virtual void RenderGodRays(gfx::Device* device, qimScene* scene);
    // Draws the mirrored scene into the reflection texture; answers the triangles drawn.
    int32_t RenderReflection(gfx::Device* device, qimScene* scene);
    void SetLevel(float height);
    float GetHeightAt(const Vec3& point) const;
    void GetDisplacementAt(float x, float z, int32_t& dx, int32_t& dz) const;
    bool Init(float choppiness, int32_t gridSizeX, int32_t gridSizeZ, float amplitude, float windX, float windZ,
              float patchLengthX, float patchLengthZ, float worldSizeX, float worldSizeZ, bool extraBuffer,
              bool rippleGrid);

    CRippleGrid* GetRippleGrid() const { return m_rippleGrid; }
    bool IsCameraAboveSurface() const { return m_cameraAbove; }
    bool IsUnderwater() const { return m_underwater != 0; }

private:
    CRippleGrid* m_rippleGrid = nullptr;
    bool m_cameraAbove = true;
    uint8_t m_underwater = 0;
};
