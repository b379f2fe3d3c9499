/*
 * Finds where a sphere touches a convex brush by testing each plane on its own against all the
 * others.
 */
#include "level/SphereVsBrush.h"

#include <algorithm>

namespace {

Vec3 Normal(const Vec4& plane)
{
    return Vec3(plane.x, plane.y, plane.z);
}

} // namespace

int32_t SphereVsBrush(const Vec3& p, const Vec3& q, float radius, const Vec4* planes, int32_t count,
                      std::vector<LevelContact>& contacts, const uint8_t* enable)
{
    if (!planes || count <= 0)
        return 0;
    int32_t added = 0;
    for (int32_t i = 0; i < count; ++i) {
        if (enable && !enable[i])
            continue;
        const Vec3 n = Normal(planes[i]);
        const float w = planes[i].w;
        if (!(Dot(n, q) - w < radius))
            continue; // the sphere was wholly inside the solid beyond this plane
        const float penetration = radius + Dot(n, p) - w;
        if (penetration < 0.0f)
            continue;
        // A centre already in the solid stays where it is; one outside moves along n, which must
        // have unit length, onto the plane. With radius 5, w = 0 and n.p = -2, the penetration is
        // 3, the centre moves by 2 and the depth becomes 4.
        const Vec3 onFace = p + n * std::max(0.0f, w - Dot(n, p));
        bool inside = true;
        for (int32_t j = 0; j < count && inside; ++j) {
            if (j != i)
                inside = Dot(Normal(planes[j]), onFace) - planes[j].w > 0.0f;
        }
        if (!inside)
            continue;
        LevelContact contact;
        contact.point = p + n * radius;
        contact.normal = -n;
        contact.depth = penetration + 1.0f;
        contacts.push_back(contact);
        ++added;
    }
    return added;
}
