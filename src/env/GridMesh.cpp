#include "env/GridMesh.h"

namespace {
constexpr float kEpsilon = 1e-6f;
}

bool IntersectRayTriangleCulled(const Vec3& origin, const Vec3& direction, const Vec3& v0, const Vec3& v1,
                                const Vec3& v2, float& t, float& u, float& v)
{
    const Vec3 e1 = v1 - v0;
    const Vec3 e2 = v2 - v0;
    const Vec3 p = Cross(direction, e2);
    const float det = Dot(e1, p);
    if (det < kEpsilon)
        return false;
    const Vec3 tv = origin - v0;
    const float tp = Dot(tv, p);
    if (tp < 0.0f || tp > det)
        return false;
    const Vec3 q = Cross(tv, e1);
    const float dq = Dot(direction, q);
    if (dq < 0.0f || tp + dq > det)
        return false;
    t = Dot(e2, q) / det;
    u = tp / det;
    v = dq / det;
    return true;
}
