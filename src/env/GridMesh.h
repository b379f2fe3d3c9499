#pragma once
#include <cstdint>
#include <utility>
#include <vector>

#include "core/Maths.h"
#include "platform/gfx/Device.h"

class qimScene;

// Vertices and strip indices of a latitude-longitude grid on a (possibly flattened)
// sphere: the sky dome, the cloud dome and the planet sphere.
class CGridMesh {
public:
    virtual ~CGridMesh() = default;

    void SetRadius(float radius) { m_radius = radius; }
    void SetScale(const Vec3& scale) { m_scale = scale; }
    void SetGrid(int32_t columns, int32_t polarDivisions, int32_t firstRow, int32_t rows)
    {
        m_columns = columns;
        m_polarDivisions = polarDivisions;
        m_firstRow = firstRow;
        m_rows = rows;
    }

    std::vector<Vec3> BuildPositions() const;
    std::vector<Vec3> BuildNormals() const;
    std::vector<std::pair<float, float>> BuildTexCoords(bool offset) const;
    std::vector<uint32_t> BuildIndices(int32_t mode) const;

private:
    // One entry per grid point, ring by ring: `point` of the point's unit direction.
    template <class Point>
    std::vector<Vec3> BuildPoints(Point point) const;

    float m_radius = 0.0f;
    Vec3 m_scale = Vec3(1.0f, 1.0f, 1.0f);
    int32_t m_columns = 0;
    int32_t m_polarDivisions = 0;
    int32_t m_firstRow = 0;
    int32_t m_rows = 0;
};

// A grid's buffers are made the scene's way: write-only with its dynamic usage, in the
// managed pool when it optimises for that.

// A new vertex buffer of `bytes` locked whole: its memory; null, with `out` empty, when
// the device refuses the buffer or its lock.
void* CreateGridVertexBuffer(qimScene* scene, platform::gfx::Device* device, uint32_t bytes, uint32_t fvf,
                             platform::gfx::Ref<platform::gfx::VertexBuffer>& out);
// The grid's strip indices in a new 16-bit index buffer. False, with `out` empty, when the
// device refuses the buffer or its lock.
bool CreateGridIndexBuffer(qimScene* scene, platform::gfx::Device* device, const std::vector<uint32_t>& indices,
                           platform::gfx::Ref<platform::gfx::IndexBuffer>& out);

// The two-sided ray-triangle test is IntersectRayTriangle (core/Maths.h). This one-sided
// variant misses back faces and grazing rays (det < 1e-6).
bool IntersectRayTriangleCulled(const Vec3& origin, const Vec3& direction, const Vec3& v0, const Vec3& v1,
                                const Vec3& v2, float& t, float& u, float& v);
