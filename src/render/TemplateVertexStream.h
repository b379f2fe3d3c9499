#pragma once
// What the template renderers write per triangle corner: positions from an object's
// working vertices, normals, texture pairs from a triangle's corner pairs or planes, and
// the chunked streaming of triangle lists through a dynamic vertex buffer.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "core/Maths.h"
#include "core/PmFile.h"
#include "platform/gfx/Device.h"
#include "render/DynamicVB.h"
#include "render/LevelOfDetail.h"
#include "render/PMTemplate.h"
#include "render/VertexTypes.h"
#include "scene/ModelObject.h"

namespace template_stream {

struct TexPair {
    float u = 0.0f;
    float v = 0.0f;
};

// Pair k of values (corner k's stored (u, v)) as drawn: (u, -v).
inline TexPair CornerPair(const float* values, int corner)
{
    return {values[2 * corner], -values[2 * corner + 1]};
}

// A u plane in values[0..3] and a v plane in values[4..7] applied to p; v negated.
inline TexPair PlanarPair(const float* values, const Vec3& p)
{
    return {values[0] * p.x + values[1] * p.y + values[2] * p.z + values[3],
            -(values[4] * p.x + values[5] * p.y + values[6] * p.z + values[7])};
}

// Positions and normals of one object's vertices. The working positions serve when the
// object holds one per template vertex, else the template's own; a normal is the
// object's own (when asked for and present), else the template's, else straight up.
struct CornerSource {
    const Vec4* work = nullptr;
    const Vec3* base = nullptr;
    const Vec3* templateNormals = nullptr;
    const Vec3* instanceNormals = nullptr;

    Vec3 Position(uint16_t v) const { return work ? Vec3(work[v].x, work[v].y, work[v].z) : base[v]; }
    Vec3 Normal(uint16_t v) const
    {
        if (instanceNormals)
            return instanceNormals[v];
        if (templateNormals)
            return templateNormals[v];
        return Vec3(0.0f, 1.0f, 0.0f);
    }
};

// The source for an object of the template; its own normals only when its normals flag
// is set.
inline CornerSource MakeCornerSource(const CPMTemplate& pmTemplate, CModelObject& object)
{
    CornerSource source;
    const size_t vertexCount = static_cast<size_t>(pmTemplate.GetVertexCount());
    const std::vector<Vec4>& work = object.GetWorkVertices();
    const std::vector<Vec3>& normals = object.GetVertexNormals();
    source.work = work.size() == vertexCount && vertexCount > 0 ? work.data() : nullptr;
    source.base = pmTemplate.GetVertices();
    source.templateNormals = pmTemplate.GetNormals();
    if (object.GetGenNormals() && normals.size() == vertexCount && vertexCount > 0)
        source.instanceNormals = normals.data();
    return source;
}

// One corner in drawing order: its vertex, its texture pair and its lightmap pair.
struct Corner {
    uint16_t vertex = 0;
    TexPair tex;
    TexPair lightmap;
};

// The triangles of one batch as drawn: all of them with corner pairs, or the object's
// level-of-detail list with planes applied to the template's rest positions. Corners come
// in the order 2, 1, 0.
class BatchTriangles {
public:
    // lod null: the batch's own triangles.
    BatchTriangles(const CPMTemplate& pmTemplate, const TemplateBatch& batch, const std::vector<LodEntry>* lod)
        : m_triangles(pmTemplate.GetTriangles()), m_base(pmTemplate.GetVertices()),
          m_lightmaps(pmTemplate.GetLightmapRecords()), m_batch(batch), m_lod(lod)
    {
    }

    int32_t Count() const { return m_lod ? static_cast<int32_t>(m_lod->size()) : m_batch.GetTriangleCount(); }
    const PMTriangle& Triangle(int32_t i) const
    {
        return m_lod ? *m_batch.triangles[(*m_lod)[static_cast<size_t>(i)].triangle]
                     : *m_batch.triangles[static_cast<size_t>(i)];
    }
    void Corners(int32_t i, Corner out[3]) const
    {
        const PMTriangle& triangle = Triangle(i);
        const PMLightmapRecord* record = m_lightmaps ? m_lightmaps + (&triangle - m_triangles) : nullptr;
        if (!m_lod) {
            for (int c = 0; c < 3; ++c) {
                const int k = 2 - c;
                out[c].vertex = triangle.corners[k];
                out[c].tex = CornerPair(triangle.tex, k);
                if (record)
                    out[c].lightmap = CornerPair(record->values, k);
            }
            return;
        }
        const LodEntry& entry = (*m_lod)[static_cast<size_t>(i)];
        const uint16_t vertices[3] = {entry.corner2, entry.corner1, entry.corner0};
        for (int c = 0; c < 3; ++c) {
            const Vec3& rest = m_base[vertices[c]];
            out[c].vertex = vertices[c];
            out[c].tex = PlanarPair(triangle.tex, rest);
            if (record)
                out[c].lightmap = PlanarPair(record->values, rest);
        }
    }

private:
    const PMTriangle* m_triangles;
    const Vec3* m_base;
    const PMLightmapRecord* m_lightmaps;
    const TemplateBatch& m_batch;
    const std::vector<LodEntry>* m_lod;
};

// A lit corner as drawn: the source's position and normal of vertex, and its pair.
inline VertexPNT LitCorner(const CornerSource& source, uint16_t vertex, float u, float v)
{
    VertexPNT out;
    out.position = source.Position(vertex);
    out.normal = source.Normal(vertex);
    out.u = u;
    out.v = v;
    return out;
}

// Makes shared the indexed form of triangles: corners equal in vertex and texture pair,
// bit for bit, become one. Left empty when the corners would not fit 16-bit indices.
inline void ShareCorners(const BatchTriangles& triangles, LodCorners& shared)
{
    shared.vertices.clear();
    shared.tex.clear();
    shared.indices.clear();
    shared.current = true;
    const int32_t count = triangles.Count();
    if (static_cast<int64_t>(count) * 3 > std::numeric_limits<uint16_t>::max())
        return;
    // The corners made so far for each vertex, chained: first[vertex], then next[corner].
    thread_local std::vector<int32_t> first;
    thread_local std::vector<int32_t> next;
    next.clear();
    shared.indices.reserve(static_cast<size_t>(count) * 3);
    auto bits = [](float f) {
        uint32_t b = 0;
        std::memcpy(&b, &f, sizeof b);
        return b;
    };
    for (int32_t i = 0; i < count; ++i) {
        Corner corners[3];
        triangles.Corners(i, corners);
        for (const Corner& c : corners) {
            if (c.vertex >= first.size())
                first.resize(static_cast<size_t>(c.vertex) + 1, -1);
            int32_t at = first[c.vertex];
            while (at >= 0 && (bits(shared.tex[2 * static_cast<size_t>(at)]) != bits(c.tex.u) ||
                               bits(shared.tex[2 * static_cast<size_t>(at) + 1]) != bits(c.tex.v)))
                at = next[static_cast<size_t>(at)];
            if (at < 0) {
                at = static_cast<int32_t>(shared.vertices.size());
                shared.vertices.push_back(c.vertex);
                shared.tex.push_back(c.tex.u);
                shared.tex.push_back(c.tex.v);
                next.push_back(first[c.vertex]);
                first[c.vertex] = at;
            }
            shared.indices.push_back(static_cast<uint16_t>(at));
        }
    }
    // Left empty for the next call.
    for (uint16_t vertex : shared.vertices)
        first[vertex] = -1;
}

// Streams count triangles in chunks of at most a third of the buffer's capacity: each
// chunk is locked, filled by fill(triangle, three vertices), unlocked and drawn as a
// triangle list. Answers the triangles drawn; a refused lock ends the list.
template <class Vertex, class Fill>
int32_t StreamTriangles(platform::gfx::Device* device, CDynamicVB* buffer, int32_t count, Fill&& fill)
{
    static_assert(sizeof(Vertex) == 32 || sizeof(Vertex) == 40, "a 32- or 40-byte vertex");
    if (!buffer || count <= 0)
        return 0;
    const int32_t perChunk = static_cast<int32_t>(buffer->GetCapacity() / 3);
    int32_t drawn = 0;
    while (drawn < count && perChunk > 0) {
        const int32_t n = std::min(perChunk, count - drawn);
        uint32_t start = 0;
        void* locked = sizeof(Vertex) == 40 ? buffer->Lock(static_cast<uint32_t>(3 * n), start)
                                            : buffer->Lock32(static_cast<uint32_t>(3 * n), start);
        if (!locked)
            break;
        auto* vertices = static_cast<Vertex*>(locked);
        for (int32_t i = 0; i < n; ++i)
            fill(drawn + i, vertices + 3 * i);
        buffer->Unlock();
        device->DrawPrimitive(platform::gfx::PrimitiveType::TriangleList, start, static_cast<uint32_t>(n));
        drawn += n;
    }
    return drawn;
}

} // namespace template_stream
