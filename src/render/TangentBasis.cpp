/*
 * Computes the texture-space axes of bump-mapped vertices in place, inside the locked vertex
 * buffer. Each triangle adds the change of position along u and along v to its three corners, and
 * a last pass normalises these sums and derives the third axis. The vertex normals are normalised
 * on the way.
 */
#include "render/TangentBasis.h"

#include <cmath>
#include <cstddef>
#include <cstring>

namespace gfx = platform::gfx;

namespace {

// Normalises in place; a zero vector stays zero.
void NormalizeOrKeepZero(Vec3& v)
{
    Vec3NormalizeGetLength(v);
}

} // namespace

// Indices count from the vertex at byte `offset`, not from the buffer's start, and the whole index
// buffer is read.
gfx::Result ComputeTangentBasis(gfx::VertexBuffer* vb, gfx::IndexBuffer* ib, uint32_t offset, uint32_t size)
{
    const gfx::IndexBufferDesc indexDesc = ib->GetDesc();
    uint32_t width = 0;
    if (indexDesc.format == gfx::Format::Index16)
        width = 2;
    else if (indexDesc.format == gfx::Format::Index32)
        width = 4;
    else
        return gfx::kErrFail;
    const uint32_t indexCount = indexDesc.size / width;
    const uint32_t vertexCount = size / sizeof(VertexBump);

    void* vertexData = nullptr;
    if (gfx::Result r = vb->Lock(offset, size, &vertexData, 0); gfx::Failed(r))
        return r;
    void* indexData = nullptr;
    if (gfx::Result r = ib->Lock(0, 0, &indexData, 0); gfx::Failed(r)) {
        vb->Unlock();
        return r;
    }
    auto* vertices = static_cast<VertexBump*>(vertexData);
    const auto* bytes = static_cast<const uint8_t*>(indexData);
    auto index = [&](uint32_t i) {
        if (width == 2) {
            uint16_t value;
            std::memcpy(&value, bytes + static_cast<size_t>(i) * 2, 2);
            return uint32_t{value};
        }
        uint32_t value;
        std::memcpy(&value, bytes + static_cast<size_t>(i) * 4, 4);
        return value;
    };

    // The triangles below add to these fields, so old contents must go first.
    for (uint32_t i = 0; i < vertexCount; ++i) {
        vertices[i].s = Vec3();
        vertices[i].t = Vec3();
    }
    for (uint32_t i = 0; i + 2 < indexCount; i += 3) {
        const uint32_t i0 = index(i), i1 = index(i + 1), i2 = index(i + 2);
        if (i0 >= vertexCount || i1 >= vertexCount || i2 >= vertexCount)
            continue; // not a triangle of these vertices
        VertexBump& a = vertices[i0];
        VertexBump& b = vertices[i1];
        VertexBump& c = vertices[i2];
        for (int axis = 0; axis < 3; ++axis) {
            // Treats one position axis as a plane over (u, v) and reads its slopes from the
            // plane's normal. For x = 0, 2, 0 at pairs (0,0), (1,0), (0,1), n is (1, -2, 0), so ds
            // = 2 and dt = 0.
            const Vec3 e1(b.position[axis] - a.position[axis], b.u - a.u, b.v - a.v);
            const Vec3 e2(c.position[axis] - a.position[axis], c.u - a.u, c.v - a.v);
            const Vec3 n = Cross(e1, e2);
            // n.x is twice the triangle's signed area in texture space; at zero there is no slope
            // to divide out.
            if (std::fabs(n.x) > 1e-12f) {
                const float ds = -n.y / n.x, dt = -n.z / n.x;
                a.s[axis] += ds;
                b.s[axis] += ds;
                c.s[axis] += ds;
                a.t[axis] += dt;
                b.t[axis] += dt;
                c.t[axis] += dt;
            }
        }
    }
    for (uint32_t i = 0; i < vertexCount; ++i) {
        VertexBump& v = vertices[i];
        NormalizeOrKeepZero(v.s);
        NormalizeOrKeepZero(v.t);
        // Uses t before its sign is flipped below, so the order matters; sxt is then turned to the
        // normal's side.
        v.sxt = Cross(v.s, v.t);
        NormalizeOrKeepZero(v.normal);
        v.t = -v.t;
        if (Dot(v.sxt, v.normal) < 0.0f)
            v.sxt = -v.sxt;
    }
    ib->Unlock();
    vb->Unlock();
    return gfx::kOk;
}
