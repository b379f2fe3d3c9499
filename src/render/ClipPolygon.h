#pragma once
// Convex polygon clipping for decals: a polygon is a list of pointers into a vertex pool,
// and every vertex a clip creates comes from that pool, so clipping never allocates.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/Maths.h"
#include "platform/gfx/GfxMaths.h"

// A polygon as pointers to its vertices.
struct ClipPolygon {
    explicit ClipPolygon(int32_t capacity = 0);
    ClipPolygon(const ClipPolygon& other) = default;
    // Copies the vertex pointers; grows to the other's capacity when its count does not fit.
    ClipPolygon& operator=(const ClipPolygon& other);

    // False, changing nothing, when the polygon is full.
    bool Add(Vec3* vertex);
    void Clear() { count = 0; }

    int32_t capacity = 0;
    int32_t count = 0;
    std::vector<Vec3*> vertices;
};

// A fixed store of vertices handed out in order; Reset makes the whole store free again.
class CClipVertexPool {
public:
    static constexpr int32_t kSharedCapacity = 1024;

    explicit CClipVertexPool(int32_t capacity);

    // A pool vertex holding v; null when the pool is used up.
    Vec3* Add(const Vec3& v);
    void Reset() { m_used = 0; }
    int32_t GetUsed() const { return m_used; }
    int32_t GetCapacity() const { return static_cast<int32_t>(m_vertices.size()); }

    // The process-wide pool of 1024 vertices that clipping draws on.
    static CClipVertexPool& Shared();

private:
    std::vector<Vec3> m_vertices;
    int32_t m_used = 0;
};

// Capacity of the shared output polygon: no clipped polygon has more vertices.
constexpr int32_t kClipOutputCapacity = 256;

// Distance within which a vertex counts as on the plane.
constexpr float kClipTolerance = 0.001f;

// The part of the polygon on the positive side of the plane: the polygon itself when no
// vertex lies beyond the tolerance, null when nothing of at least 3 vertices stays,
// otherwise the process-wide output polygon (capacity 256), which the next clip
// overwrites. New vertices come from the shared pool; a full pool or output polygon
// gives null. Main thread only.
const ClipPolygon* ClipPolygonToPlane(const platform::gfx::Plane& plane, const ClipPolygon& polygon);
