/*
 * Grows, transforms and tests axis-aligned boxes, working axis by axis through indexed access to
 * the corner vectors. SetTransformed builds its result from GetCorners, while the two tests read
 * the corners without changing them. The tests need min <= max on each axis, which OrderCorners
 * can establish first.
 */
#include "core/BoundingBox.h"

#include <utility>

void BoundingBox::OrderCorners()
{
    for (int i = 0; i < 3; ++i)
        if (min[i] > max[i])
            std::swap(min[i], max[i]);
}

void BoundingBox::GetCorners(Vec3 out[8]) const
{
    out[0] = Vec3(min.x, min.y, min.z);
    out[1] = Vec3(max.x, min.y, min.z);
    out[2] = Vec3(max.x, min.y, max.z);
    out[3] = Vec3(min.x, min.y, max.z);
    out[4] = Vec3(min.x, max.y, min.z);
    out[5] = Vec3(max.x, max.y, min.z);
    out[6] = Vec3(max.x, max.y, max.z);
    out[7] = Vec3(min.x, max.y, max.z);
}

void BoundingBox::Extend(const BoundingBox& other)
{
    for (int i = 0; i < 3; ++i) {
        if (other.min[i] < min[i])
            min[i] = other.min[i];
        if (other.max[i] > max[i])
            max[i] = other.max[i];
    }
}

// a and b may come unordered, since the same eight corners result either way; the stored box is
// ordered again.
void BoundingBox::SetTransformed(const Vec3& a, const Vec3& b, const Matrix4& m)
{
    Set(a, b);
    Vec3 corners[8];
    GetCorners(corners);
    Vec3 lo(1e20f, 1e20f, 1e20f);
    Vec3 hi(-1e20f, -1e20f, -1e20f);
    for (Vec3& c : corners) {
        c *= m;
        for (int i = 0; i < 3; ++i) {
            if (c[i] < lo[i])
                lo[i] = c[i];
            if (c[i] > hi[i])
                hi[i] = c[i];
        }
    }
    Set(lo, hi);
}

bool BoundingBox::IntersectRay(const Vec3& origin, const Vec3& direction, Vec3& hit) const
{
    bool inside = true;
    bool middle[3];
    float candidate[3] = {0.0f, 0.0f, 0.0f};
    for (int i = 0; i < 3; ++i) {
        middle[i] = false;
        if (origin[i] < min[i]) {
            candidate[i] = min[i];
            inside = false;
        } else if (origin[i] > max[i]) {
            candidate[i] = max[i];
            inside = false;
        } else {
            middle[i] = true;
        }
    }
    if (inside) {
        hit = origin;
        return true;
    }

    // Per axis, the ray parameter of the face plane turned towards the origin; -1 marks an axis
    // with no such crossing. For a box 0..1, origin (-1, 0.5, 0.5) and direction (2, 0, 0) give t
    // = (0.5, -1, -1) and a hit at x = 0.
    double t[3];
    for (int i = 0; i < 3; ++i) {
        if (!middle[i] && direction[i] != 0.0f)
            t[i] = (static_cast<double>(candidate[i]) - origin[i]) / direction[i];
        else
            t[i] = -1.0;
    }
    // The ray can enter only through the last of these planes it reaches, so the largest t wins.
    int plane = 0;
    if (t[1] > t[plane])
        plane = 1;
    if (t[2] > t[plane])
        plane = 2;
    if (t[plane] < 0.0)
        return false;

    for (int i = 0; i < 3; ++i) {
        if (i == plane) {
            // Copied, not computed, so rounding cannot move the hit off the face.
            hit[i] = candidate[i];
            continue;
        }
        hit[i] = static_cast<float>(origin[i] + t[plane] * direction[i]);
        if (hit[i] < min[i] || hit[i] > max[i])
            return false;
    }
    return true;
}

bool BoundingBox::Overlaps(const Vec3& otherMin, const Vec3& otherMax) const
{
    for (int i = 0; i < 3; ++i)
        if (min[i] > otherMax[i] || max[i] < otherMin[i])
            return false;
    return true;
}
