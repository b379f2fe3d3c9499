#pragma once
#include <cstdint>
#include <vector>

#include "core/Maths.h"
#include "platform/gfx/Device.h"
#include "platform/gfx/Mesh.h"
#include "platform/gfx/VertexFormat.h"

class qimScene;

// Plant vertex: position and packed ARGB colour, 16 bytes.
struct FlowerVertex {
    Vec3 position;
    uint32_t color = 0;
};
static_assert(sizeof(FlowerVertex) == 16, "FlowerVertex is 16 bytes");

// One of the small untextured plant meshes the flowers are drawn with. The geometry is
// made in memory by the constructor; Build puts it on the device.
class CFlowerMesh {
public:
    static constexpr uint32_t kFvf = platform::gfx::kFvfXyz | platform::gfx::kFvfDiffuse;

    virtual ~CFlowerMesh();
    virtual bool Release();
    virtual bool Build(platform::gfx::Device* device);
    // Draws the mesh; 0 without a built mesh.
    virtual int32_t Draw(platform::gfx::Device* device, qimScene* scene);

    // The geometry in memory: vertices and three indices per triangle.
    const std::vector<FlowerVertex>& GetVertices() const { return m_vertices; }
    const std::vector<uint32_t>& GetIndices() const { return m_indices; }
    // The built mesh's counts (0 before Build).
    uint32_t GetBuiltVertexCount() const { return m_builtVertices; }
    uint32_t GetBuiltTriangleCount() const { return m_builtTriangles; }
    platform::gfx::Mesh* GetDeviceMesh() const { return m_mesh.Get(); }

protected:
    // Epsilon of the geometric adjacency; negative derives it from the indices alone.
    explicit CFlowerMesh(float adjacencyEpsilon) : m_adjacencyEpsilon(adjacencyEpsilon) {}

    std::vector<FlowerVertex> m_vertices;
    std::vector<uint32_t> m_indices;

private:
    float m_adjacencyEpsilon;
    platform::gfx::Ref<platform::gfx::Mesh> m_mesh;
    uint32_t m_builtVertices = 0;
    uint32_t m_builtTriangles = 0;
};

// A curved grass blade: 10 vertices, 10 triangles, always the same.
class CSpiralFlowerMesh : public CFlowerMesh {
public:
    CSpiralFlowerMesh();
};

// A daisy: stem, three leaves, centre disc and seven petals, 102 vertices and 94
// triangles. The stem and leaves take random draws, so each construction differs.
class CCompoundFlowerMesh : public CFlowerMesh {
public:
    CCompoundFlowerMesh();

    // The parts' vertex counts and first vertices in the merged mesh: stem, leaves,
    // disc, petals.
    static constexpr uint32_t kPartVertices[4] = {12, 18, 9, 63};
    static constexpr uint32_t kPartTriangles[4] = {18, 12, 8, 56};
};

// The packed colour of (red, green, blue) floats with alpha 1, each channel trunc(c * 255).
uint32_t FlowerColor(float red, float green, float blue);
