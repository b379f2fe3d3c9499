#pragma once
#include "core/Maths.h"

#include <cfloat>
#include <cstdint>

// Axis-aligned box. Valid when min <= max on every axis.
struct BoundingBox {
    Vec3 min;
    Vec3 max;

    BoundingBox() = default;
    BoundingBox(const Vec3& a, const Vec3& b) : min(a), max(b) {}

    // Stores the corners as given, without reordering.
    void Set(const Vec3& a, const Vec3& b)
    {
        min = a;
        max = b;
    }
    // Swaps min and max on every axis where min > max.
    void OrderCorners();
    // The bottom face (y = min) round, then the top face in the same order.
    void GetCorners(Vec3 out[8]) const;
    void Extend(const BoundingBox& other);
    // The box around the corners of (a, b) transformed as points by m.
    void SetTransformed(const Vec3& a, const Vec3& b, const Matrix4& m);
    // Ray (direction need not be unit) against the box. An origin inside hits at the origin.
    // On a miss, hit may be partly written.
    bool IntersectRay(const Vec3& origin, const Vec3& direction, Vec3& hit) const;
    // Touching boxes overlap.
    bool Overlaps(const Vec3& otherMin, const Vec3& otherMax) const;
};

// The record a ray pick fills.
struct PickResult {
    uint8_t option0 = 1;           // not read by the ray tests
    uint8_t option1 = 0;           // not read by the ray tests
    uint8_t skipModels = 0;        // non-zero: model objects report no hit
    uint8_t wantLightmapColor = 0; // non-zero: level geometry also samples its lightmap
    float distance = FLT_MAX;      // best squared distance from the ray origin so far
    Vec3 point;                    // hit point
    Vec3 normal;                   // unit normal of the hit triangle
    int32_t materialIndex = -1;    // level geometry: material of the hit face (low 16 bits)
    int32_t triangleIndex = -1;    // model objects: index of the hit triangle
    uint32_t lightmapColor = 0;    // ARGB at the hit; all bits set for a face without lightmap
};
