#pragma once
#include <cstdint>
#include <string>

#include "core/Maths.h"
#include "scene/SceneObject.h"

// A rectangle of the level cut into square cells, each a solid column of its own height:
// the floor the map editor builds on. Class id 7.
class CGrid : public CSceneObject {
public:
    CGrid(const Vec3& origin, int32_t columns, int32_t rows, float cellSize, const char* topTexture,
          const char* sideTexture);
    ~CGrid() override;

    bool InitialUpdate(qimScene* scene, CLoadedLevel* level) override;
    bool CreateDeviceObjects(gfx::Device* device, qimScene* scene) override;
    bool ReleaseDeviceObjects() override;
    int32_t Render(gfx::Device* device, qimScene* scene) override;
    int32_t CollideObject(qimScene* scene, CRigidPart* part) override;
};

// The grid that scripts create with AddGrid; cells outside the grid are ignored.
class CFloorGrid : public CGrid {
public:
    CFloorGrid(const Vec3& origin, int32_t columns, int32_t rows, float cellSize, const char* topTexture,
               const char* sideTexture);
    ~CFloorGrid() override;

    CFloorGrid* AsGrid() override { return this; }
};
