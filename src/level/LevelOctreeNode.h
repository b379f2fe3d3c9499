#pragma once
#include <cstdint>
#include <vector>

#include "core/Maths.h"
#include "level/LevelBatch.h"
#include "level/LevelRecords.h"
#include "platform/gfx/Device.h"

class CLevelDescription;
struct PickResult;

// A render-octree node of the level geometry: the level's drawable brushes clipped to the
// node's box, with their place in the level's vertex buffers and their draw batches.
class CLevelOctreeNode {
public:
    // Binds the batch's indices at the node's first vertex plus the batch's base and draws
    // it; the batch's triangle count, or -1 when a device call fails.
    int32_t DrawBatch(platform::gfx::Device* device, const CLevelBatch& batch) const;

    // Tests the node's own faces against the ray from start along the unit direction; a
    // hit at t >= 0 whose squared distance is not above hit.distance becomes the best hit.
    // True when one of them did.
    bool IntersectFaces(PickResult& hit, const Vec3& start, const Vec3& direction) const;

    // Centre: the mean of the vertex positions, each position counted once (positions
    // within 0.01 on every axis are one); radius: the farthest vertex from it.
    void ComputeBoundingSphere();

    CLevelOctreeNode* parent = nullptr;
    CLevelOctreeNode* children[8] = {};
    const KRV_OCTREE_NODE_T* record = nullptr; // the node's box
    const CLevelDescription* description = nullptr;
    std::vector<uint32_t> brushes;          // brushes whose boxes overlap the node (leaves)
    std::vector<KRV_VERTEX_T> vertices;     // clipped brush faces' vertices
    std::vector<KRV_FACE_T> faces;          // startV counts within vertices
    std::vector<CLevelBatch> batches;
    uint32_t firstVertex = 0;      // in its vertex buffer
    int32_t vertexBufferIndex = 0; // which of the level's vertex buffers
    int32_t clip = 1;              // 1 straddles the frustum, 0 wholly inside
    int32_t index = 0;
    Vec3 sphereCentre;
    float sphereRadius = 0.0f;
};
