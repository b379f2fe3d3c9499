#pragma once
#include <cstdint>
#include <vector>

#include "core/Maths.h"
#include "scene/SceneObject.h"

class CLevelDescription;
class CFrustum;
class CContactList;
struct CVBPage;

// A draw batch of a render-octree node (36 bytes in the level's buffers).
struct CLevelBatch;

// A render-octree node of the level geometry.
class CLevelOctreeNode {
public:
    // Binds the batch's indices and draws it; the batch's triangle count, or -1 when a
    // device call fails.
    int32_t DrawBatch(gfx::Device* device, const CLevelBatch& batch);

    int32_t vertexBufferIndex = 0;
    std::vector<CLevelBatch*> batches;
};

// The drawable, collidable level geometry built from a level file.
class qimLevel : public CSceneObject {
public:
    qimLevel();
    ~qimLevel() override;

    bool ReleaseDeviceObjects() override;
    bool CreateDeviceObjects(gfx::Device* device, qimScene* scene) override;
    int32_t Render(gfx::Device* device, qimScene* scene) override;
    bool IntersectRay(PickResult& hit, const Vec3& start, const Vec3& end) override;

    // Reads the level file; its description, or null when the file cannot be read.
    virtual CLevelDescription* Load(const char* path);
    // The description last loaded, or null.
    virtual CLevelDescription* GetLevelDescription();
    // The geometry itself when it collides, null for plain geometry.
    virtual CSceneObject* GetCollisionObject();

    // Appends the render nodes with batches that the frustum does not reject.
    void CollectVisibleNodes(std::vector<CLevelOctreeNode*>& nodes, const CFrustum& frustum);
    bool IntersectLine(const Vec3& start, const Vec3& end, Vec3& hit);
    std::vector<CVBPage>& GetVertexBuffers();
};

// The level geometry that uses the level file's octree for drawing and collision.
class COctreeLevel : public qimLevel {
public:
    COctreeLevel();
    ~COctreeLevel() override;

    int32_t CollideObject(qimScene* scene, CRigidPart* part) override;
    void QuerySphere(const Vec3& position, const Vec3& previous, float radius,
                     std::vector<LevelContact>& result) override;
};

// The level geometry object that the level loader creates, with the level's start
// positions and AI regions.
class CLevelData : public COctreeLevel {
public:
    CLevelData();
    ~CLevelData() override;

    // Key positions of the first and second template objects placed.
    Vec3 startPosition[2];
    bool startPositionSet[2] = {false, false};
};

// The description of the current level's geometry, or null without a level or geometry.
CLevelDescription* GetCurrentLevelData(qimScene* scene);
