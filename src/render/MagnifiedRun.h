#pragma once
// The leading triangles of a batch on which the view magnifies the texture everywhere.
// Where every pixel's level of detail is well below 0 the rasteriser samples the base
// level whatever the mip filter says, so those triangles drawn without mip levels come
// out the same, and the rasteriser no longer works out a level for each pixel.
#include <array>
#include <cstdint>
#include <vector>

#include "core/Maths.h"

class CMagnifiedRun {
public:
    struct Corner {
        Vec3 position;
        float u = 0.0f, v = 0.0f;
    };

    void Clear() { m_triangles.clear(); }
    // Appends a triangle, its corners in the object's frame.
    void Add(const std::array<Corner, 3>& corners);
    int32_t GetTriangleCount() const { return static_cast<int32_t>(m_triangles.size()); }

    // How many triangles from the first on show every texel at least 1 / limit pixels
    // wide, seen from the eye (object frame) by a view of pixelsPerRadian at its centre;
    // texels is the texture's larger side. Stops at the first that does not.
    int32_t Count(const Vec3& eye, float texels, float pixelsPerRadian, float limit) const;

private:
    struct Triangle {
        Vec3 corners[3];
        Vec3 normal; // unit
        float offset = 0.0f; // normal . corner 0
        // Texture units per unit of length along the triangle, in its steepest direction;
        // infinite for a triangle without area.
        float rate = 0.0f;
    };
    std::vector<Triangle> m_triangles;
};
