/*
 * Turns triangle corners, each with its own texture pair, into shared buffer vertices and an index
 * table. Weld collects the distinct texture pairs of each source vertex, lays those lists end to
 * end and stores each corner's buffer index in `corners`. WriteStaticIndices later looks batches
 * up in that table, so it must be given the same triangle array in the same order.
 * WeldTemplateCorners only chooses the vertex layout.
 */
#include "render/StaticWeld.h"

#include <algorithm>
#include <cmath>

#include "render/PMTemplate.h"
#include "scene/ModelObject.h"

namespace {

// Takes the first variant within tolerance, else appends a new one. Position and normal need no
// comparison, because a list belongs to one source vertex and Weld passes the same ones for it
// each time. The test is against the stored pair: with equal v, u values 0, 0.0008 and 0.0016 give
// two variants, as the third is too far from the first.
template <class Vertex>
void AppendVariant(std::vector<Vertex>& variants, const Vertex& vertex, int32_t& index)
{
    for (size_t i = 0; i < variants.size(); ++i) {
        if (std::fabs(variants[i].u - vertex.u) < kWeldTolerance &&
            std::fabs(variants[i].v - vertex.v) < kWeldTolerance) {
            index = static_cast<int32_t>(i);
            return;
        }
    }
    index = static_cast<int32_t>(variants.size());
    variants.push_back(vertex);
}

// Per source vertex its variants, then flattened into buffer order.
template <class Vertex>
void Weld(const CPMTemplate& pm, CModelObject* object, StaticWeld& out, std::vector<Vertex>& buffer,
          void (*fill)(Vertex&, const Vec3&, const Vec3&, float, float))
{
    const int32_t vertexCount = pm.GetVertexCount();
    const int32_t triangleCount = pm.GetTriangleCount();
    const Vec3* templateNormals = pm.GetNormals();
    const std::vector<Vec3>* objectNormals = nullptr;
    // The size test matters because the normals are indexed by source vertex below without a
    // further check.
    if (!templateNormals && object && object->GetGenNormals() &&
        object->GetVertexNormals().size() >= static_cast<size_t>(vertexCount))
        objectNormals = &object->GetVertexNormals();

    std::vector<std::vector<Vertex>> variants(static_cast<size_t>(vertexCount));
    // Holds positions within a source vertex's own list; they become buffer indices only once the
    // lengths of all earlier lists are known.
    std::vector<int32_t> variantOf(static_cast<size_t>(triangleCount) * 3);
    const PMTriangle* triangles = pm.GetTriangles();
    for (int32_t t = 0; t < triangleCount; ++t) {
        for (int32_t k = 0; k < 3; ++k) {
            const int32_t h = triangles[t].corners[k];
            const Vec3 position = StaticSourcePosition(pm, object, h);
            Vec3 normal(0.0f, 1.0f, 0.0f);
            if (templateNormals)
                normal = templateNormals[h];
            else if (objectNormals)
                normal = (*objectNormals)[static_cast<size_t>(h)];
            float u = 0.0f, v = 0.0f;
            StaticCornerTexture(pm, triangles[t], k, position, u, v);
            Vertex vertex;
            fill(vertex, position, normal, u, v);
            AppendVariant(variants[static_cast<size_t>(h)], vertex, variantOf[static_cast<size_t>(t) * 3 + k]);
        }
    }

    // Running sum of the list lengths: counts 2, 1, 3 give first = 0, 2, 3 and 6 buffer vertices.
    // A source vertex used by no triangle has count 0 and takes no space.
    std::vector<uint32_t> first(static_cast<size_t>(vertexCount));
    out.variantCounts.resize(static_cast<size_t>(vertexCount));
    uint32_t running = 0;
    for (int32_t h = 0; h < vertexCount; ++h) {
        first[static_cast<size_t>(h)] = running;
        out.variantCounts[static_cast<size_t>(h)] = static_cast<int32_t>(variants[static_cast<size_t>(h)].size());
        running += static_cast<uint32_t>(variants[static_cast<size_t>(h)].size());
    }
    buffer.clear();
    buffer.reserve(running);
    for (const auto& list : variants)
        buffer.insert(buffer.end(), list.begin(), list.end());
    out.corners.resize(variantOf.size());
    for (int32_t t = 0; t < triangleCount; ++t) {
        for (int32_t k = 0; k < 3; ++k) {
            const size_t at = static_cast<size_t>(t) * 3 + static_cast<size_t>(k);
            // With those counts, variant 1 of source vertex 2 lands at 3 + 1 = 4.
            out.corners[at] = first[triangles[t].corners[k]] + static_cast<uint32_t>(variantOf[at]);
        }
    }
}

void FillPlain(VertexPNT& vertex, const Vec3& position, const Vec3& normal, float u, float v)
{
    vertex.position = position;
    vertex.normal = normal;
    vertex.u = u;
    vertex.v = v;
}

// Offsets 24..35 carry a white diffuse colour and a copy of the pair, so the first bump
// pass's fixed-function format reads sound values there.
void FillBump(VertexBump& vertex, const Vec3& position, const Vec3& normal, float u, float v)
{
    vertex.position = position;
    vertex.normal = normal;
    vertex.diffuse = 0xFFFFFFFFu;
    vertex.u0 = vertex.u = u;
    vertex.v0 = vertex.v = v;
}

} // namespace

Vec3 StaticSourcePosition(const CPMTemplate& pm, CModelObject* object, int32_t h)
{
    if (object) {
        const std::vector<Vec4>& work = object->GetWorkVertices();
        if (work.size() >= static_cast<size_t>(pm.GetVertexCount())) {
            const Vec4& p = work[static_cast<size_t>(h)];
            return Vec3(p.x, p.y, p.z);
        }
    }
    return pm.GetVertices()[h];
}

void StaticCornerTexture(const CPMTemplate& pm, const PMTriangle& triangle, int32_t k, const Vec3& p, float& u,
                         float& v)
{
    const float* t = triangle.tex;
    // Here `tex` holds three pairs in a row, so corner 2 reads elements 4 and 5 and the position
    // is ignored.
    if (pm.GetFlags() & kPmCornerTexCoords) {
        u = t[2 * k];
        v = -t[2 * k + 1];
        return;
    }
    // Here `tex` holds two planes of four coefficients. (0.5, 0, 0, 0.25) at x = 2 gives u = 1.25.
    // Weld passes the object's working position, so a deformed object gets texture pairs to match
    // its deformed shape.
    u = t[0] * p.x + t[1] * p.y + t[2] * p.z + t[3];
    v = -(t[4] * p.x + t[5] * p.y + t[6] * p.z + t[7]);
}

void WeldTemplateCorners(const CPMTemplate& pm, CModelObject* object, bool bump, StaticWeld& out)
{
    // Weld fills only one of the two vertex arrays, and VertexCount goes by whichever is in use,
    // so a bump array left from an earlier weld would give a wrong count.
    out = StaticWeld();
    if (bump)
        Weld<VertexBump>(pm, object, out, out.bump, &FillBump);
    else
        Weld<VertexPNT>(pm, object, out, out.plain, &FillPlain);
}

uint32_t WriteStaticIndices(TemplateBatch* batches, int32_t batchCount, const PMTriangle* firstTriangle,
                            const StaticWeld& weld, void* out, bool index32)
{
    auto* out16 = static_cast<uint16_t*>(out);
    auto* out32 = static_cast<uint32_t*>(out);
    uint32_t written = 0;
    for (int32_t b = 0; b < batchCount; ++b) {
        TemplateBatch& batch = batches[b];
        // An empty batch is left untouched: its start index, minimum and span keep their former
        // values.
        if (batch.triangles.empty())
            continue;
        batch.startIndex = static_cast<int32_t>(written);
        uint32_t lowest = UINT32_MAX, highest = 0;
        for (const PMTriangle* triangle : batch.triangles) {
            // The triangle's number comes from pointer subtraction, so batch pointers must lie in
            // the array that starts at firstTriangle.
            const size_t t = static_cast<size_t>(triangle - firstTriangle);
            // Walking the corners backwards reverses the winding: triangle 4 has entries 12 to 14
            // and is written as 14, 13, 12.
            for (int32_t k = 2; k >= 0; --k) {
                const uint32_t index = weld.corners[t * 3 + static_cast<size_t>(k)];
                lowest = std::min(lowest, index);
                highest = std::max(highest, index);
                if (index32)
                    out32[written++] = index;
                else
                    out16[written++] = static_cast<uint16_t>(index);
            }
        }
        batch.minVertex = static_cast<int32_t>(lowest);
        // A difference, not a count: indices 5 to 9 give minimum 5 and span 4.
        batch.vertexSpan = static_cast<int32_t>(highest - lowest);
    }
    return written;
}
