#include "render/MagnifiedRun.h"

#include <algorithm>
#include <cmath>
#include <limits>

void CMagnifiedRun::Add(const std::array<Corner, 3>& corners)
{
    Triangle t;
    for (int k = 0; k < 3; ++k)
        t.corners[k] = corners[static_cast<size_t>(k)].position;
    const Vec3 e1 = t.corners[1] - t.corners[0], e2 = t.corners[2] - t.corners[0];
    const double a = Dot(e1, e1), b = Dot(e1, e2), c = Dot(e2, e2);
    // det(E^T E) = a c - b^2 is the squared length of the edges' cross product.
    const Vec3 n = Cross(e1, e2);
    const double det = Dot(n, n);
    t.rate = std::numeric_limits<float>::infinity();
    if (det > 1e-10 * a * c) {
        t.normal = n * static_cast<float>(1.0 / std::sqrt(det));
        t.offset = Dot(t.normal, t.corners[0]);
        // The texture map along the triangle's plane is D (E^T E)^-1 E^T, with E its two
        // edges and D their texture steps; its largest singular value is the square root
        // of the larger eigenvalue of D (E^T E)^-1 D^T.
        const double du1 = corners[1].u - corners[0].u, du2 = corners[2].u - corners[0].u;
        const double dv1 = corners[1].v - corners[0].v, dv2 = corners[2].v - corners[0].v;
        auto form = [&](double x1, double x2, double y1, double y2) {
            return (x1 * (c * y1 - b * y2) + x2 * (a * y2 - b * y1)) / det;
        };
        const double uu = form(du1, du2, du1, du2), vv = form(dv1, dv2, dv1, dv2);
        const double uv = form(du1, du2, dv1, dv2);
        const double half = 0.5 * (uu + vv);
        const double largest = half + std::sqrt(std::max(0.0, half * half - (uu * vv - uv * uv)));
        t.rate = static_cast<float>(std::sqrt(std::max(0.0, largest)));
    }
    m_triangles.push_back(t);
}

// Moving a pixel turns the eye's ray by at most 1 / pixelsPerRadian, which moves its point
// on a triangle's plane by at most t^2 / (pixelsPerRadian * d): t the point's distance, at
// most that of the farthest corner, and d the eye's distance from the plane.
int32_t CMagnifiedRun::Count(const Vec3& eye, float texels, float pixelsPerRadian, float limit) const
{
    const float allowed = limit * pixelsPerRadian;
    int32_t count = 0;
    for (const Triangle& t : m_triangles) {
        float far2 = 0.0f;
        for (const Vec3& corner : t.corners) {
            const Vec3 d = corner - eye;
            far2 = std::max(far2, Dot(d, d));
        }
        const float planeDistance = std::fabs(Dot(t.normal, eye) - t.offset);
        if (!(texels * t.rate * far2 <= allowed * planeDistance))
            break;
        ++count;
    }
    return count;
}
