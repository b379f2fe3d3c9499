/*
 * Sorts a mesh's triangles into columns over x and z, and works out how a sphere touches a single
 * triangle. Build files each triangle in the columns its box covers; CellRange turns a box into
 * column numbers both for Build and for queries. A triangle may lie in several columns, so each
 * query takes a new stamp from NextStamp and marks what it has visited. The marks belong to the
 * grid, so one query must end before another starts on it. The contact test uses no grid state and
 * takes three corners directly.
 */
#include "scene/TriangleGrid.h"

#include <algorithm>
#include <cmath>

namespace {

// The point of the triangle a, b, c nearest to p.
Vec3 ClosestOnTriangle(const Vec3& p, const Vec3& a, const Vec3& b, const Vec3& c)
{
    // The dot products tell which part of the triangle p lies over. Corners are tested before the
    // edges that meet there, and the inside is what remains, so the order of the tests matters.
    const Vec3 ab = b - a, ac = c - a, ap = p - a;
    const float d1 = Dot(ab, ap), d2 = Dot(ac, ap);
    if (d1 <= 0.0f && d2 <= 0.0f)
        return a;
    const Vec3 bp = p - b;
    const float d3 = Dot(ab, bp), d4 = Dot(ac, bp);
    if (d3 >= 0.0f && d4 <= d3)
        return b;
    // With a at the origin, b = (4,0,0), c = (0,0,4) and p = (2,5,-1), d1 is 8, d2 -4, d3 -8 and
    // d4 -4. That makes vc -64, and the answer is halfway along ab: (2,0,0).
    const float vc = d1 * d4 - d3 * d2;
    if (vc <= 0.0f && d1 >= 0.0f && d3 <= 0.0f)
        return a + ab * (d1 / (d1 - d3));
    const Vec3 cp = p - c;
    const float d5 = Dot(ab, cp), d6 = Dot(ac, cp);
    if (d6 >= 0.0f && d5 <= d6)
        return c;
    const float vb = d5 * d2 - d1 * d6;
    if (vb <= 0.0f && d2 >= 0.0f && d6 <= 0.0f)
        return a + ac * (d2 / (d2 - d6));
    const float va = d3 * d6 - d5 * d4;
    if (va <= 0.0f && (d4 - d3) >= 0.0f && (d5 - d6) >= 0.0f)
        return b + (c - b) * ((d4 - d3) / ((d4 - d3) + (d5 - d6)));
    // Inside, va, vb and vc are the unscaled weights of a, b and c; dividing by their sum makes
    // them add up to 1.
    const float denominator = 1.0f / (va + vb + vc);
    return a + ab * (vb * denominator) + ac * (vc * denominator);
}

} // namespace

void CTriangleGrid::Build(std::vector<Vec3> corners, float cell)
{
    m_corners = std::move(corners);
    // Drops corners that do not complete a triangle: 8 corners become 6.
    m_corners.resize(m_corners.size() / 3 * 3);
    m_cells.clear();
    // Marks and stamp both start at 0; the first query gets stamp 1, so no triangle looks visited
    // already.
    m_seen.assign(m_corners.size() / 3, 0u);
    m_stamp = 0;
    m_cell = std::max(cell, 1.0f);
    if (m_corners.empty()) {
        m_columns = m_rows = 0;
        return;
    }
    Vec3 lo = m_corners[0], hi = m_corners[0];
    for (const Vec3& p : m_corners) {
        lo = Vec3(std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z));
        hi = Vec3(std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z));
    }
    m_origin = lo;
    // At most 256 columns a side, however small the cell asked for.
    m_cell = std::max({m_cell, (hi.x - lo.x) / 256.0f, (hi.z - lo.z) / 256.0f});
    // The extra column takes in the far border: a width of 8 with cells of 4 gives 3 columns, and
    // a corner at 8 falls in column 2.
    m_columns = static_cast<int32_t>((hi.x - lo.x) / m_cell) + 1;
    m_rows = static_cast<int32_t>((hi.z - lo.z) / m_cell) + 1;
    m_cells.assign(static_cast<size_t>(m_columns) * static_cast<size_t>(m_rows), Cell{});
    for (int32_t t = 0; t < GetTriangleCount(); ++t) {
        const Vec3* c = Triangle(t);
        const Vec3 tlo(std::min({c[0].x, c[1].x, c[2].x}), std::min({c[0].y, c[1].y, c[2].y}),
                       std::min({c[0].z, c[1].z, c[2].z}));
        const Vec3 thi(std::max({c[0].x, c[1].x, c[2].x}), std::max({c[0].y, c[1].y, c[2].y}),
                       std::max({c[0].z, c[1].z, c[2].z}));
        int32_t x0, z0, x1, z1;
        CellRange(tlo, thi, x0, z0, x1, z1);
        for (int32_t z = z0; z <= z1; ++z) {
            for (int32_t x = x0; x <= x1; ++x) {
                Cell& cell = m_cells[static_cast<size_t>(z * m_columns + x)];
                // The column's box grows to hold its triangles whole, so it can reach beyond the
                // column. ForEachKept hands this box to its test.
                if (cell.triangles.empty()) {
                    cell.lo = tlo;
                    cell.hi = thi;
                } else {
                    cell.lo = Vec3(std::min(cell.lo.x, tlo.x), std::min(cell.lo.y, tlo.y), std::min(cell.lo.z, tlo.z));
                    cell.hi = Vec3(std::max(cell.hi.x, thi.x), std::max(cell.hi.y, thi.y), std::max(cell.hi.z, thi.z));
                }
                cell.triangles.push_back(t);
            }
        }
    }
}

bool CTriangleGrid::CellRange(const Vec3& lo, const Vec3& hi, int32_t& x0, int32_t& z0, int32_t& x1,
                              int32_t& z1) const
{
    // Written as negated comparisons so that NaN bounds are refused along with reversed ones.
    if (m_columns == 0 || !(hi.x >= lo.x) || !(hi.z >= lo.z))
        return false;
    auto column = [&](float v, float origin, int32_t count) {
        // Clamped before the cast, because a float too large for an int32_t has no defined
        // conversion. -1 and count stand for outside: with 3 columns of 4 from 0, a box from -9 to
        // 5 gives -1 and 1, trimmed below to 0 and 1.
        const float k = std::floor((v - origin) / m_cell);
        return static_cast<int32_t>(std::clamp(k, -1.0f, static_cast<float>(count)));
    };
    x0 = column(lo.x, m_origin.x, m_columns);
    x1 = column(hi.x, m_origin.x, m_columns);
    z0 = column(lo.z, m_origin.z, m_rows);
    z1 = column(hi.z, m_origin.z, m_rows);
    if (x1 < 0 || z1 < 0 || x0 >= m_columns || z0 >= m_rows)
        return false;
    x0 = std::max(x0, 0);
    z0 = std::max(z0, 0);
    x1 = std::min(x1, m_columns - 1);
    z1 = std::min(z1, m_rows - 1);
    return true;
}

uint32_t CTriangleGrid::NextStamp() const
{
    // Stamp 0 is kept to mean never visited, so a wrapped counter clears the marks and goes on
    // from 1.
    if (++m_stamp == 0) {
        std::fill(m_seen.begin(), m_seen.end(), 0u);
        m_stamp = 1;
    }
    return m_stamp;
}

bool SphereTriangleContact(const Vec3& centre, float radius, const Vec3* corners, Vec3& point, Vec3& normal,
                           float& depth)
{
    Vec3 n = Cross(corners[1] - corners[0], corners[2] - corners[0]);
    const float length = n.Length();
    // A triangle without area has no normal to divide out; the negated test turns away NaN too.
    if (!(length > 1e-12f))
        return false;
    n = n * (1.0f / length);
    const float height = Dot(centre - corners[0], n);
    // In front within the radius, or sunk behind by less than it.
    if (height >= radius || height <= -radius)
        return false;
    const Vec3 nearest = ClosestOnTriangle(centre, corners[0], corners[1], corners[2]);
    const Vec3 away = centre - nearest;
    const float along = Dot(away, n);
    // Off the triangle's edge the sphere must reach the edge itself.
    const Vec3 across = away - n * along;
    // The sphere cuts the plane in a circle: radius 5 at height 3 leaves a circle of 4, so an edge
    // 3 away touches and one 4 away does not. The small threshold keeps rounding from rejecting a
    // centre directly over the triangle.
    if (Dot(across, across) >= radius * radius - along * along && Dot(across, across) > 1e-6f)
        return false;
    point = nearest;
    normal = n;
    // How far to move along the normal until the sphere just rests on the front: radius 5 gives 2
    // at height 3, and 7 at height -2.
    depth = radius - height;
    return true;
}
