#pragma once
// A reusable polygon (round rectangle, disc or arc) drawn as a clipped fan.
#include <cstdint>
#include <vector>

#include "platform/gfx/GfxTypes.h"
#include "gui/GUIDraw.h"

// A shape point relative to the shape's origin.
struct GUIPoint {
    float x = 0.0f, y = 0.0f;
};

class GUIShape {
public:
    // n + 1 points of a w x h rectangle with corners of radius r, as a fan from the first.
    void SetRoundRect(int32_t w, int32_t h, int32_t radius, int32_t segments);
    // n + 1 points on a circle from `start` to `end` degrees; nothing for negative n.
    void SetArc(float radius, int32_t segments, float start, float end);
    void BuildVertices();
    void Draw(gfx::Device* device, int32_t x, int32_t y, uint32_t color, const GUIRect* clip,
              const GUITexTransform* transform, float scaleX, float scaleY) const;

    const std::vector<GUIPoint>& Points() const { return m_points; }
    int32_t VertexCount() const { return static_cast<int32_t>(m_vertices.size()); }

private:
    gfx::PrimitiveType m_type = gfx::PrimitiveType::TriangleFan;
    std::vector<GUIPoint> m_points;
    std::vector<GUIVertex> m_vertices;
};
