/*
 * Builds a level, axis-aligned rectangle from two triangles that share the diagonal from (x0, z0)
 * to (x1, z1), each written into the vertices the scene hands out and followed by
 * InsertQueuedTriangle.
 */
#include "game/GroundQuad.h"

#include "render/VertexTypes.h"
#include "scene/Scene.h"

namespace {

void SetCorner(VertexPNT2& vertex, float x, float y, float z, float u, float v)
{
    vertex.position = Vec3(x, y, z);
    vertex.normal = Vec3(0.0f, 1.0f, 0.0f);
    vertex.u = u;
    vertex.v = v;
    vertex.u2 = 0.0f;
    vertex.v2 = 0.0f;
}

} // namespace

void QueueGroundQuad(qimScene* scene, qimTexture* texture, uint32_t colour, float x0, float z0, float x1, float z1,
                     float y)
{
    if (VertexPNT2* v = scene->AddLevelRenderItem(texture, 2, colour)) {
        SetCorner(v[0], x0, y, z0, 0.0f, 0.0f);
        SetCorner(v[1], x1, y, z0, 1.0f, 0.0f);
        SetCorner(v[2], x1, y, z1, 1.0f, 1.0f);
        scene->InsertQueuedTriangle();
    }
    // The corners turn in the same direction as those of the first triangle, so both halves face
    // the same way.
    if (VertexPNT2* v = scene->AddLevelRenderItem(texture, 2, colour)) {
        SetCorner(v[0], x0, y, z1, 0.0f, 1.0f);
        SetCorner(v[1], x0, y, z0, 0.0f, 0.0f);
        SetCorner(v[2], x1, y, z1, 1.0f, 1.0f);
        scene->InsertQueuedTriangle();
    }
}
