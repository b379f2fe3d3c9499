/*
 * Cuts a convex polygon against one plane, handling pointers to vertices instead of vertices.
 * ClipPolygonToPlane first settles polygons wholly on one side, then walks the edges, reusing kept
 * corners and taking crossing points from the shared pool. The result points into that pool and at
 * the input's vertices, so reusing the pool after a Reset changes it. Chained clips need a copy in
 * between, because the input must not be the shared output.
 */
#include "render/ClipPolygon.h"

namespace {

float Distance(const platform::gfx::Plane& plane, const Vec3& p)
{
    return plane.a * p.x + plane.b * p.y + plane.c * p.z + plane.d;
}

} // namespace

ClipPolygon::ClipPolygon(int32_t capacityIn) : capacity(capacityIn > 0 ? capacityIn : 0)
{
    vertices.resize(static_cast<std::size_t>(capacity));
}

ClipPolygon& ClipPolygon::operator=(const ClipPolygon& other)
{
    if (this == &other)
        return *this;
    if (other.count > capacity) {
        capacity = other.capacity;
        vertices.resize(static_cast<std::size_t>(capacity));
    }
    count = other.count;
    for (int32_t i = 0; i < count; ++i)
        vertices[static_cast<std::size_t>(i)] = other.vertices[static_cast<std::size_t>(i)];
    return *this;
}

bool ClipPolygon::Add(Vec3* vertex)
{
    if (!vertex || count >= capacity)
        return false;
    vertices[static_cast<std::size_t>(count++)] = vertex;
    return true;
}

CClipVertexPool::CClipVertexPool(int32_t capacity) : m_vertices(static_cast<std::size_t>(capacity > 0 ? capacity : 0)) {}

Vec3* CClipVertexPool::Add(const Vec3& v)
{
    if (m_used >= GetCapacity())
        return nullptr;
    Vec3* slot = &m_vertices[static_cast<std::size_t>(m_used++)];
    *slot = v;
    return slot;
}

CClipVertexPool& CClipVertexPool::Shared()
{
    static CClipVertexPool pool(kSharedCapacity);
    return pool;
}

const ClipPolygon* ClipPolygonToPlane(const platform::gfx::Plane& plane, const ClipPolygon& polygon)
{
    const int32_t n = polygon.count;
    if (n <= 0)
        return nullptr;
    bool allInside = true;
    bool allOutside = true;
    for (int32_t i = 0; i < n; ++i) {
        const float d = Distance(plane, *polygon.vertices[static_cast<std::size_t>(i)]);
        // Within the tolerance both tests hold, and inside is asked first: a triangle lying in the
        // plane comes back unchanged.
        allInside = allInside && d >= -kClipTolerance;
        allOutside = allOutside && d < kClipTolerance;
    }
    if (allInside)
        return &polygon;
    if (allOutside)
        return nullptr;

    static ClipPolygon output(kClipOutputCapacity);
    output.Clear();
    CClipVertexPool& pool = CClipVertexPool::Shared();
    auto crossing = [&](const Vec3& p, float dp, const Vec3& c, float dc) {
        // Distances 3 and -1 put the new point 3/4 of the way from p to c. The calls below pass
        // two different distances, so the divisor is not zero.
        return pool.Add(p + (c - p) * (dp / (dp - dc)));
    };
    Vec3* previous = polygon.vertices[0];
    float dPrevious = Distance(plane, *previous);
    bool previousInside = dPrevious >= 0.0f;
    // k runs up to n to include the closing edge, so vertex 0 is judged last.
    for (int32_t k = 1; k <= n; ++k) {
        Vec3* current = polygon.vertices[static_cast<std::size_t>(k % n)];
        const float d = Distance(plane, *current);
        bool fits = true;
        // A corner close to the plane does not switch sides: at -0.0005 after an inside corner, or
        // 0.0005 after an outside one, it is dropped without a crossing point.
        if (previousInside) {
            if (d >= 0.0f) {
                fits = output.Add(current);
            } else if (d < -kClipTolerance) {
                fits = output.Add(crossing(*previous, dPrevious, *current, d));
                previousInside = false;
            }
        } else if (d >= kClipTolerance) {
            fits = output.Add(crossing(*previous, dPrevious, *current, d)) && output.Add(current);
            previousInside = true;
        }
        if (!fits)
            return nullptr;
        previous = current;
        dPrevious = d;
    }
    return output.count >= 3 ? &output : nullptr;
}
