#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "core/Maths.h"
#include "level/LevelBatch.h"
#include "render/VBManager.h"
#include "scene/SceneObject.h"

class CLevelDescription;
class CFrustum;
class CContactList;
struct CVBPage;

// A render-octree node of the level geometry.
class CLevelOctreeNode {
public:
    // Binds the batch's indices and draws it; the batch's triangle count, or -1 when a
    // device call fails.
    int32_t DrawBatch(gfx::Device* device, const CLevelBatch& batch);

    int32_t vertexBufferIndex = 0;
    uint32_t firstVertex = 0;
    std::vector<CLevelBatch> batches;
};

// The drawable level geometry built from a level file: it owns the file's description.
// Without a render octree (built by the octree level) the faces of every brush are drawn
// from one vertex buffer and one index buffer, in batches by lightmap and material.
class qimLevel : public CSceneObject {
public:
    // Level vertex: position, normal, (s, t), (s1, t1).
    static constexpr uint32_t kVertexStride = 40;
    static constexpr uint32_t kVertexFormat = 0x002 | 0x010 | 0x200;

    qimLevel();
    ~qimLevel() override;

    bool ReleaseDeviceObjects() override;
    bool CreateDeviceObjects(gfx::Device* device, qimScene* scene) override;
    int32_t Render(gfx::Device* device, qimScene* scene) override;
    bool IntersectRay(PickResult& hit, const Vec3& start, const Vec3& end) override;
    bool InitialUpdate(qimScene* scene, CLoadedLevel* level) override;

    // Reads the level file; its description, or null when the file cannot be read.
    virtual CLevelDescription* Load(const char* path);
    // The description last loaded, or null.
    virtual CLevelDescription* GetLevelDescription();
    // The geometry itself when it collides, null for plain geometry.
    virtual CSceneObject* GetCollisionObject();

    // Appends the render nodes with batches that the frustum does not reject.
    void CollectVisibleNodes(std::vector<CLevelOctreeNode*>& nodes, const CFrustum& frustum);
    bool IntersectLine(const Vec3& start, const Vec3& end, Vec3& hit);
    std::vector<CVBPage>& GetVertexBuffers() { return m_vertexBuffers; }
    const std::vector<CLevelBatch>& GetFlatBatches() const { return m_flatBatches; }

protected:
    // The flat build: every brush's faces from one vertex and one index buffer.
    void BuildBuffers(gfx::Device* device, qimScene* scene);
    int32_t RenderFlat(gfx::Device* device, qimScene* scene);
    // The level material of a (material, lightmap) pair, -1 when the level has none.
    int32_t FindBatchMaterial(qimScene* scene, uint16_t material, uint16_t lightmap) const;

    std::unique_ptr<CLevelDescription> m_description;
    std::vector<CVBPage> m_vertexBuffers;
    gfx::Ref<gfx::IndexBuffer> m_indexBuffer;
    std::vector<CLevelBatch> m_flatBatches;
    CLoadedLevel* m_level = nullptr;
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

    // Rebuilds the AI lists from this level's description, then the device objects.
    bool CreateDeviceObjects(gfx::Device* device, qimScene* scene) override;

    // An AI region: its outline points, entry and exit numbers.
    struct Region {
        int32_t index = 0;
        std::vector<Vec3> points;
        std::vector<int32_t> entries;
        std::vector<int32_t> exits;
    };
    struct Entry {
        std::vector<std::pair<int32_t, int32_t>> passages;
        int32_t regionID = 0;
        Vec3 boundingPoints[2];
        Vec3 edgeDirection;
        Vec3 edgeNormal;
        float width = 0.0f;
    };
    // Cell of an x coordinate: x / 1000 truncated toward zero.
    static int32_t CellOf(float x);
    const std::vector<Region>& GetRegions() const { return m_regions; }
    const std::vector<Entry>& GetEntries() const { return m_entries; }
    const std::multimap<int32_t, int32_t>& GetCellMap() const { return m_cells; }

    // Key positions of the first and second template objects placed.
    Vec3 startPosition[2];
    bool startPositionSet[2] = {false, false};

private:
    void BuildAIMap(const CLevelDescription& description);

    std::vector<Region> m_regions;
    std::vector<Entry> m_entries;
    std::multimap<int32_t, int32_t> m_cells;
};

// The description of the current level's geometry, or null without a level or geometry.
CLevelDescription* GetCurrentLevelData(qimScene* scene);
