#pragma once
// Welding a template's triangle corners into the vertices and indices of its static
// buffers. Corners of one source vertex whose texture pairs differ by less than
// kWeldTolerance in both u and v share one buffer vertex.
#include <cstdint>
#include <vector>

#include "core/Maths.h"
#include "render/TangentBasis.h"
#include "render/VertexTypes.h"

class CModelObject;
class CPMTemplate;
struct PMTriangle;
struct TemplateBatch;

constexpr float kWeldTolerance = 0.001f;

// 3 x triangles at or above this needs 32-bit indices.
constexpr uint32_t kIndex16Limit = 0xFFFF;

struct StaticWeld {
    std::vector<int32_t> variantCounts; // per source vertex
    std::vector<VertexPNT> plain;       // buffer order, without bump mapping
    std::vector<VertexBump> bump;       // buffer order, with bump mapping (tangents zero)
    std::vector<uint32_t> corners;      // per template triangle: buffer index of corners 0, 1, 2

    uint32_t VertexCount() const { return static_cast<uint32_t>(bump.empty() ? plain.size() : bump.size()); }
};

// The object's working position of vertex h, or the template's own when the object has
// no working positions for every vertex.
Vec3 StaticSourcePosition(const CPMTemplate& pm, CModelObject* object, int32_t h);

// The texture pair of corner k of a triangle as drawn: the stored pair with corner
// coordinates, else the triangle's planes applied to p; v negated either way.
void StaticCornerTexture(const CPMTemplate& pm, const PMTriangle& triangle, int32_t k, const Vec3& p, float& u,
                         float& v);

// Welds every triangle's corners. Positions are the object's working positions; normals
// the template's, else the object's own when its normals flag is set, else (0, 1, 0).
void WeldTemplateCorners(const CPMTemplate& pm, CModelObject* object, bool bump, StaticWeld& out);

// Writes the corners of each batch with triangles (2, 1, 0 per triangle), batch after
// batch, as 16- or 32-bit indices, and records each batch's start index, minimum vertex
// and vertex span. Answers the number of indices written.
uint32_t WriteStaticIndices(TemplateBatch* batches, int32_t batchCount, const PMTriangle* firstTriangle,
                            const StaticWeld& weld, void* out, bool index32);
