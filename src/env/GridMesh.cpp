/*
 * Turns a latitude-longitude grid into positions, normals, texture coordinates and strip indices,
 * and creates the device buffers for them. The builders walk the grid in the same order, ring by
 * ring, so entry i * columns + j is the same point in each result, and the strip indices depend on
 * that. SetGrid has to come first: with zero columns or polar divisions the point lists stay
 * empty. A one-sided ray-triangle test stands beside them.
 */
#include "env/GridMesh.h"

#include <cmath>

#include "scene/Scene.h"

namespace {

constexpr float kEpsilon = 1e-6f;
constexpr double kPi = 3.14159265358979323846;

// The unscaled unit direction of ring i, column j.
Vec3 GridDirection(double theta, double phi)
{
    // theta is measured from +y and phi runs around that axis from -z: on the equator phi = 0
    // gives (0, 0, -1) and a quarter turn gives (1, 0, 0).
    return Vec3(static_cast<float>(std::sin(phi) * std::sin(theta)), static_cast<float>(std::cos(theta)),
                static_cast<float>(-std::sin(theta) * std::cos(phi)));
}

} // namespace

template <class Point>
std::vector<Vec3> CGridMesh::BuildPoints(Point point) const
{
    std::vector<Vec3> out;
    if (m_columns <= 0 || m_rows < 0 || m_polarDivisions <= 0)
        return out;
    // m_rows counts the bands between rings, so there is one ring more: 16 columns and 8 rows make
    // 144 points.
    out.reserve(static_cast<std::size_t>(m_columns) * static_cast<std::size_t>(m_rows + 1));
    for (int32_t i = 0; i <= m_rows; ++i) {
        // With 8 polar divisions, first row 0 and 4 rows, the rings run from the pole to the
        // equator.
        const double theta = (m_firstRow + i) * kPi / m_polarDivisions;
        for (int32_t j = 0; j < m_columns; ++j) {
            const double phi = 2.0 * kPi * j / m_columns;
            out.push_back(point(GridDirection(theta, phi)));
        }
    }
    return out;
}

std::vector<Vec3> CGridMesh::BuildPositions() const
{
    return BuildPoints([this](const Vec3& direction) { return Vec3MulComponents(direction * m_radius, m_scale); });
}

// The radius is left out because normalising would cancel a positive one.
std::vector<Vec3> CGridMesh::BuildNormals() const
{
    return BuildPoints([this](const Vec3& direction) { return Vec3MulComponents(direction, m_scale).Normalized(); });
}

// For first row 2, 8 polar divisions and 4 rows, v runs from 0.25 to 0.75 with the offset and from
// 0 to 1 without it.
std::vector<std::pair<float, float>> CGridMesh::BuildTexCoords(bool offset) const
{
    std::vector<std::pair<float, float>> out;
    if (m_columns <= 0 || m_rows < 0 || m_polarDivisions <= 0)
        return out;
    out.reserve(static_cast<std::size_t>(m_columns) * static_cast<std::size_t>(m_rows + 1));
    for (int32_t i = 0; i <= m_rows; ++i) {
        // With the offset, v follows the polar angle; without it v runs 0..1 over the rings.
        const double v = offset ? static_cast<double>(m_firstRow + i) / m_polarDivisions
                                : (m_rows > 0 ? static_cast<double>(i) / m_rows : 0.0);
        for (int32_t j = 0; j < m_columns; ++j)
            out.emplace_back(static_cast<float>(static_cast<double>(j) / m_columns), static_cast<float>(v));
    }
    return out;
}

// Mode 1 lists the bands one after another without links, 2 * (columns + 1) indices each. Mode 0
// joins them into one strip and starts on the band's second ring, which reverses the winding. For
// 4 columns and 2 rows that is 20 indices against 22.
std::vector<uint32_t> CGridMesh::BuildIndices(int32_t mode) const
{
    std::vector<uint32_t> out;
    if ((mode != 0 && mode != 1) || m_columns <= 0 || m_rows <= 0)
        return out;
    const uint32_t c = static_cast<uint32_t>(m_columns);
    for (uint32_t i = 0; i < static_cast<uint32_t>(m_rows); ++i) {
        const uint32_t a = i * c;
        const uint32_t b = (i + 1) * c;
        if (mode == 1) {
            out.push_back(a);
            out.push_back(b);
            // j goes up to c itself, and the modulo turns that last pair into column 0, closing
            // the ring.
            for (uint32_t j = 1; j <= c; ++j) {
                out.push_back(a + j % c);
                out.push_back(b + j % c);
            }
        } else {
            // Repeating the last index and the next first one makes triangles without area that
            // link the bands. Two extra indices keep the count even, so the winding does not flip.
            if (i > 0) {
                const uint32_t last = out.back();
                out.push_back(last);
                out.push_back(b);
            }
            out.push_back(b);
            out.push_back(a);
            for (uint32_t j = 1; j <= c; ++j) {
                out.push_back(b + j % c);
                out.push_back(a + j % c);
            }
        }
    }
    return out;
}

// Moller-Trumbore test. On a hit the point is v0 + u * e1 + v * e2, and t counts in lengths of the
// direction. The sign of t is not tested, so a caller that wants hits ahead of the origin must
// check it. A miss leaves the outputs untouched.
bool IntersectRayTriangleCulled(const Vec3& origin, const Vec3& direction, const Vec3& v0, const Vec3& v1,
                                const Vec3& v2, float& t, float& u, float& v)
{
    const Vec3 e1 = v1 - v0;
    const Vec3 e2 = v2 - v0;
    const Vec3 p = Cross(direction, e2);
    const float det = Dot(e1, p);
    // Written so that a determinant that is not a number misses too.
    if (!(det >= kEpsilon))
        return false;
    const Vec3 tv = origin - v0;
    const float tp = Dot(tv, p);
    // The bounds are compared before dividing by det, which works because det is positive here.
    if (tp < 0.0f || tp > det)
        return false;
    const Vec3 q = Cross(tv, e1);
    const float dq = Dot(direction, q);
    if (dq < 0.0f || tp + dq > det)
        return false;
    t = Dot(e2, q) / det;
    u = tp / det;
    v = dq / det;
    return true;
}

namespace {

uint32_t GridUsage(qimScene* scene)
{
    return platform::gfx::kUsageWriteOnly | scene->GetDynamicVBUsage();
}

platform::gfx::Pool GridPool(qimScene* scene)
{
    return scene->GetOptimizeFor() ? platform::gfx::Pool::Managed : platform::gfx::Pool::Default;
}

} // namespace

// On success the buffer is still locked: the caller fills it and must unlock it.
void* CreateGridVertexBuffer(qimScene* scene, platform::gfx::Device* device, uint32_t bytes, uint32_t fvf,
                             platform::gfx::Ref<platform::gfx::VertexBuffer>& out)
{
    namespace gfx = platform::gfx;
    void* data = nullptr;
    if (gfx::Failed(device->CreateVertexBuffer(bytes, GridUsage(scene), fvf, GridPool(scene), out)) ||
        gfx::Failed(out->Lock(0, 0, &data, 0))) {
        out = nullptr;
        return nullptr;
    }
    return data;
}

bool CreateGridIndexBuffer(qimScene* scene, platform::gfx::Device* device, const std::vector<uint32_t>& indices,
                           platform::gfx::Ref<platform::gfx::IndexBuffer>& out)
{
    namespace gfx = platform::gfx;
    void* data = nullptr;
    if (gfx::Failed(device->CreateIndexBuffer(static_cast<uint32_t>(indices.size() * sizeof(uint16_t)),
                                              GridUsage(scene), gfx::Format::Index16, GridPool(scene), out)) ||
        gfx::Failed(out->Lock(0, 0, &data, 0))) {
        out = nullptr;
        return false;
    }
    auto* target = static_cast<uint16_t*>(data);
    // Indices are narrowed to 16 bits, so the grid may have at most 65536 points.
    for (std::size_t i = 0; i < indices.size(); ++i)
        target[i] = static_cast<uint16_t>(indices[i]);
    out->Unlock();
    return true;
}
