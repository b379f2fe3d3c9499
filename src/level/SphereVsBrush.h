#pragma once
#include <cstdint>
#include <vector>

#include "core/Maths.h"
#include "level/SphereContact.h"

// Sphere against a convex brush of planes (x, y, z = n, w; solid where n.X > w): per plane
// (only those whose enable byte is non-zero when bytes are given) that the sphere at the
// previous centre q was not wholly behind, a contact where the sphere at p reaches into
// the solid and its centre, pushed onto the plane, lies strictly inside every other plane.
// Contacts carry the point p + r n, the normal -n and the depth (penetration + 1).
// Returns the number of contacts appended.
int32_t SphereVsBrush(const Vec3& p, const Vec3& q, float radius, const Vec4* planes, int32_t count,
                      std::vector<LevelContact>& contacts, const uint8_t* enable);
