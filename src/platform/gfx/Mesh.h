#pragma once
// Meshes of a flexible vertex format: a vertex buffer, a triangle-list index buffer and
// one attribute per face, drawn one attribute (subset) at a time; with the sphere the
// scene keeps and the build, clone and optimise steps the procedural meshes use.
#include <cstdint>
#include <vector>

#include "platform/gfx/Device.h"

namespace platform::gfx {

// Creation options.
constexpr uint32_t kMesh32Bit = 0x001;
constexpr uint32_t kMeshVbSystemMem = 0x010;
constexpr uint32_t kMeshVbManaged = 0x020;
constexpr uint32_t kMeshVbWriteOnly = 0x040;
constexpr uint32_t kMeshVbDynamic = 0x080;
constexpr uint32_t kMeshIbSystemMem = 0x100;
constexpr uint32_t kMeshIbManaged = 0x200;
constexpr uint32_t kMeshIbWriteOnly = 0x400;
constexpr uint32_t kMeshIbDynamic = 0x800;
constexpr uint32_t kMeshSystemMem = kMeshVbSystemMem | kMeshIbSystemMem;
constexpr uint32_t kMeshManaged = kMeshVbManaged | kMeshIbManaged;
constexpr uint32_t kMeshWriteOnly = kMeshVbWriteOnly | kMeshIbWriteOnly;
constexpr uint32_t kMeshDynamic = kMeshVbDynamic | kMeshIbDynamic;
// Optimisation steps.
constexpr uint32_t kMeshOptCompact = 0x01000000;
constexpr uint32_t kMeshOptAttrSort = 0x02000000;
constexpr uint32_t kMeshOptVertexCache = 0x04000000;
constexpr uint32_t kMeshOptStripReorder = 0x08000000;
constexpr uint32_t kMeshOptIgnoreVerts = 0x10000000;
// No neighbour across an edge.
constexpr uint32_t kNoAdjacentFace = 0xFFFFFFFFu;

class Mesh : public RefCounted {
public:
    Mesh(Device& device, uint32_t options, uint32_t fvf, Ref<VertexBuffer> vertices, Ref<IndexBuffer> indices,
        uint32_t faces, uint32_t vertexCount);

    uint32_t GetNumFaces() const { return m_faces; }
    uint32_t GetNumVertices() const { return m_vertexCount; }
    uint32_t GetFVF() const { return m_fvf; }
    uint32_t GetOptions() const { return m_options; }
    uint32_t GetNumBytesPerVertex() const { return m_stride; }
    Result GetDevice(Ref<Device>& out);
    Result GetVertexBuffer(Ref<VertexBuffer>& out);
    Result GetIndexBuffer(Ref<IndexBuffer>& out);
    Result LockVertexBuffer(uint32_t flags, void** data) { return m_vertices->Lock(0, 0, data, flags); }
    Result UnlockVertexBuffer() { return m_vertices->Unlock(); }
    Result LockIndexBuffer(uint32_t flags, void** data) { return m_indices->Lock(0, 0, data, flags); }
    Result UnlockIndexBuffer() { return m_indices->Unlock(); }
    // One attribute per face; kept in memory, so the lock cannot fail while unlocked.
    Result LockAttributeBuffer(uint32_t flags, uint32_t** data);
    Result UnlockAttributeBuffer();

    // Draws the faces whose attribute is `attribute` (stream 0, indices and the vertex
    // format are set for the draw and left so).
    Result DrawSubset(uint32_t attribute);

    // A copy with another vertex format and options; parts both formats have are
    // copied, the others start as zero.
    Result CloneMeshFVF(uint32_t options, uint32_t fvf, Device& device, Ref<Mesh>& out);
    // Neighbours of each face's three edges (kNoAdjacentFace for none), counting vertices
    // whose positions lie within `epsilon` on every axis as one. `adjacency` receives
    // 3 x faces entries.
    Result GenerateAdjacency(float epsilon, std::vector<uint32_t>& adjacency);
    // Sorts faces by attribute (stable) and, with kMeshOptCompact, drops vertices no face
    // uses. The cache and strip steps keep the order they find.
    Result OptimizeInplace(uint32_t flags);

private:
    uint32_t IndexAt(const uint8_t* indices, uint32_t i) const;

    Ref<Device> m_device;
    uint32_t m_options, m_fvf, m_stride;
    Ref<VertexBuffer> m_vertices;
    Ref<IndexBuffer> m_indices;
    uint32_t m_faces, m_vertexCount;
    std::vector<uint32_t> m_attributes;
    bool m_attributesLocked = false;
};

Result CreateMeshFVF(uint32_t faces, uint32_t vertices, uint32_t options, uint32_t fvf, Device& device,
    Ref<Mesh>& out);
// A sphere about the origin with its poles on the z axis: position and normal, faces
// front (clockwise) from outside, attribute 0.
Result CreateSphere(Device& device, float radius, uint32_t slices, uint32_t stacks, Ref<Mesh>& out);

} // namespace platform::gfx
