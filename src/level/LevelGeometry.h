#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "core/Maths.h"
#include "level/LevelBatch.h"
#include "level/LevelOctreeNode.h"
#include "render/VBManager.h"
#include "scene/SceneObject.h"

class CLevelDescription;
class CFrustum;
class CContactList;
struct CVBPage;

// The drawable level geometry built from a level file: it owns the file's description.
// With a render octree (built by the octree level) every node's clipped faces go into
// vertex buffers that stay within the device's maximum vertex index, and the nodes the
// view frustum does not reject are drawn in batches; without one the faces of every
// brush are drawn from one vertex buffer and one index buffer. Batches group faces by
// lightmap and material.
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

    // Appends the render nodes with batches that the frustum does not reject (the list is
    // not emptied first): a rejected node is skipped with its subtree, below a node wholly
    // inside nothing is tested, and a node with batches is listed instead of descended into.
    void CollectVisibleNodes(std::vector<CLevelOctreeNode*>& nodes, const CFrustum& frustum);
    // Segment query over the render octree's faces: the nearest front-facing hit between
    // start and end (and nearer than hit.distance, the best squared distance so far) fills
    // the hit's distance, point, normal, material index (low 16 bits) and, when asked, its
    // lightmap colour. False without an octree or a hit.
    bool IntersectLine(PickResult& hit, const Vec3& start, const Vec3& end);
    std::vector<CVBPage>& GetVertexBuffers() { return m_vertexBuffers; }
    const std::vector<CLevelBatch>& GetFlatBatches() const { return m_flatBatches; }
    // The render octree, root first; empty for a flat level.
    std::vector<CLevelOctreeNode>& GetOctreeNodes() { return m_nodes; }
    gfx::IndexBuffer* GetIndexBuffer() const { return m_indexBuffer.Get(); }

protected:
    // The flat build: every brush's faces from one vertex and one index buffer.
    void BuildBuffers(gfx::Device* device, qimScene* scene);
    // The level's index buffer for that many triangles, created and locked whole.
    void* LockNewIndexBuffer(gfx::Device* device, qimScene* scene, uint32_t triangles);
    int32_t RenderFlat(gfx::Device* device, qimScene* scene);
    // The octree build: the nodes' vertices into buffers that each stay within the
    // device's maximum vertex index, one index buffer for every node's batches.
    void BuildOctreeBuffers(gfx::Device* device, qimScene* scene);
    int32_t RenderOctree(gfx::Device* device, qimScene* scene);
    // The additive environment-map pass over the remembered (node, batch) pairs.
    int32_t RenderEnvironmentPass(gfx::Device* device, qimScene* scene,
                                  const std::vector<std::pair<const CLevelOctreeNode*, const CLevelBatch*>>& batches);
    // The walk of CollectVisibleNodes; with setClip each visited node keeps its clip flag.
    void WalkVisibleNodes(std::vector<CLevelOctreeNode*>& nodes, const CFrustum& frustum, bool setClip);
    // The level material of a (material, lightmap) pair, -1 when the level has none.
    int32_t FindBatchMaterial(qimScene* scene, uint16_t material, uint16_t lightmap) const;
    CMaterial* GetBatchMaterial(qimScene* scene, int32_t material) const;

    std::unique_ptr<CLevelDescription> m_description;
    std::vector<CLevelOctreeNode> m_nodes;
    std::vector<CLevelOctreeNode*> m_visibleNodes; // kept from frame to frame
    std::vector<CVBPage> m_vertexBuffers;
    gfx::Ref<gfx::IndexBuffer> m_indexBuffer;
    std::vector<CLevelBatch> m_flatBatches;
};

// A node of the collision octree: the file record, the brushes whose boxes overlap a
// leaf, and the children (null where the file has none).
struct COctreeCollisionNode {
    const KRV_OCTREE_NODE_T* record = nullptr;
    std::vector<uint32_t> brushes;
    COctreeCollisionNode* children[8] = {};
};

// The level geometry that uses the level file's octree: loading builds the render
// octree from the file's nodes, each node holding the drawable brushes of its record
// clipped to its box, and the collision octree whose leaves list the brushes they
// overlap. Rigid parts and sphere queries collide with the convex brushes near them,
// each brush tested once per query; parts also collide with the level's floor grids.
// The console word "tgs" hides the geometry.
class COctreeLevel : public qimLevel {
public:
    COctreeLevel();
    ~COctreeLevel() override;

    // The description, then both octrees when the file has octree nodes.
    CLevelDescription* Load(const char* path) override;
    // Collects the level's grids afresh when its object list changed.
    bool Update(qimScene* scene) override;
    // Draws through qimLevel unless the property "tgs" is non-zero (then 1, nothing drawn).
    int32_t Render(gfx::Device* device, qimScene* scene) override;
    // Console words: "tgs" toggles the property "tgs"; "help".
    void OnCommand(qimScene* scene, int32_t code, void* data) override;
    // A sphere part against the brushes near it, then any part against the grids; the
    // contacts become joints with the static world when the part takes level collisions.
    // The sum of what the collisions report.
    int32_t CollideObject(qimScene* scene, CRigidPart* part) override;
    void QuerySphere(const Vec3& position, const Vec3& previous, float radius,
                     std::vector<LevelContact>& result) override;
    // Appends the contacts of the sphere at position with the brushes near it (the
    // position stands for the previous one too); the number of brushes tested.
    int32_t Query(const Vec3& position, float radius, std::vector<LevelContact>& result);
    CSceneObject* GetCollisionObject() override { return this; }

    const std::vector<COctreeCollisionNode>& GetCollisionNodes() const { return m_collisionNodes; }
    const std::vector<CSceneObject*>& GetGrids() const { return m_grids; }

private:
    void BuildOctree();
    void BuildCollisionTree();
    CLoadedLevel* OwnLevel(qimScene* scene) const;
    // Fills the stack with the nodes with drawable brushes whose boxes meet the box.
    void CollectNodes(const Vec3& lo, const Vec3& hi);
    // Marks the brush for this query; false when it already was.
    bool MarkBrush(uint32_t brush);
    void ClearMarks();
    // The brush's planes, or null with count 0 when its plane run is empty.
    const Vec4* BrushPlanes(uint32_t brush, int32_t& count);
    // Each brush of the nodes under the box whose own box overlaps it, once, with its
    // planes; the marks are left for ClearMarks.
    void ForEachBrushIn(const Vec3& lo, const Vec3& hi, const std::function<void(const Vec4*, int32_t)>& visit);

    std::vector<COctreeCollisionNode> m_collisionNodes;
    std::vector<COctreeCollisionNode*> m_stack;
    std::vector<uint8_t> m_marks;
    std::vector<uint32_t> m_marked;
    std::vector<Vec4> m_planes; // the brush planes as vectors, in file order
    std::vector<CSceneObject*> m_grids;
    int64_t m_gridVersion = -1;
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
