/*
 * Builds a polygon around a local origin and draws it anywhere on screen as a clipped triangle
 * fan. SetRoundRect or SetArc replaces only the points, so BuildVertices must follow before Draw
 * shows the new shape. Draw works on a scratch copy, which leaves the stored vertices free for
 * reuse at other positions and scales.
 */
#include "gui/GUIShape.h"

#include <cmath>

#include "platform/gfx/Device.h"

void GUIShape::SetRoundRect(int32_t w, int32_t h, int32_t radius, int32_t segments)
{
    m_points.clear();
    if (segments <= 0)
        return;
    const float r = static_cast<float>(radius);
    const float step = 6.2831855f / static_cast<float>(segments);
    // With 32 segments the corner centre changes at k = 8, 16 and 24, and these jumps make the
    // straight sides. The last point lands on (radius, 0), so the fan closes along the top edge.
    const int32_t quarter = segments / 4, half = segments / 2;
    for (int32_t k = 0; k <= segments; ++k) {
        const float a = step * static_cast<float>(k);
        GUIPoint p{r * std::sin(a), -r * std::cos(a)};
        float sx, sy;
        if (k < quarter) {
            sx = static_cast<float>(w - radius);
            sy = r;
        } else if (k < half) {
            sx = static_cast<float>(w - radius);
            sy = static_cast<float>(h - radius);
        } else if (k < half + quarter) {
            sx = r;
            sy = static_cast<float>(h - radius);
        } else {
            sx = r;
            sy = r;
        }
        p.x += sx;
        p.y += sy;
        m_points.push_back(p);
    }
}

void GUIShape::SetArc(float radius, int32_t segments, float start, float end)
{
    if (segments < 0)
        return;
    m_points.clear();
    const float a0 = start * 0.017453292f, a1 = end * 0.017453292f;
    for (int32_t k = 0; k <= segments; ++k) {
        // Zero segments give one point at the start angle and avoid a division by zero.
        const float t = segments == 0 ? a0 : a0 + (a1 - a0) * static_cast<float>(k) / static_cast<float>(segments);
        m_points.push_back({radius * std::sin(t), -radius * std::cos(t)});
    }
}

void GUIShape::BuildVertices()
{
    if (m_points.empty())
        return;
    m_vertices.assign(m_points.size(), GUIVertex{});
    for (size_t i = 0; i < m_points.size(); ++i) {
        m_vertices[i].x = m_points[i].x;
        m_vertices[i].y = m_points[i].y;
    }
    m_type = gfx::PrimitiveType::TriangleFan;
}

void GUIShape::Draw(gfx::Device* device, int32_t x, int32_t y, uint32_t color, const GUIRect* clip,
                    const GUITexTransform* transform, float scaleX, float scaleY) const
{
    const int32_t count = static_cast<int32_t>(m_vertices.size());
    if (count == 0 || count >= kGUIMaxVertices)
        return;
    // One buffer serves every shape, so two Draw calls must not overlap; the count test above
    // keeps the copy within it.
    static GUIVertex v[kGUIMaxVertices];
    for (int32_t i = 0; i < count; ++i) {
        v[i] = m_vertices[i];
        v[i].color = color;
        v[i].x = static_cast<float>(x) + scaleX * m_vertices[i].x;
        v[i].y = static_cast<float>(y) + scaleY * m_vertices[i].y;
        if (transform) {
            // Runs after placement, so the transform sees screen coordinates.
            transform->Apply(v[i]);
        } else {
            v[i].u = 0.0f;
            v[i].v = 0.0f;
        }
    }
    const int32_t n = ClipPolygonToRect(v, count, clip);
    if (n < 3)
        return;
    // A fan of n points has n - 2 triangles: 33 unclipped points give 31.
    const uint32_t primitives = m_type == gfx::PrimitiveType::TriangleStrip || m_type == gfx::PrimitiveType::TriangleFan
        ? static_cast<uint32_t>(n - 2)
        : 0u;
    DrawGuiPrimitives(device, m_type, primitives, v);
}
