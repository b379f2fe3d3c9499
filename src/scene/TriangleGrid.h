#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/Maths.h"

// A static model's triangles in world space, listed in the columns of a square grid over
// x and z, so that a query about a small region (a sphere's contacts, a decal's
// candidates) looks at the few triangles near it instead of the whole mesh.
class CTriangleGrid {
public:
    // Three corners a triangle; the cell is the columns' side in world units.
    void Build(std::vector<Vec3> corners, float cell);
    bool IsEmpty() const { return m_corners.empty(); }

    int32_t GetTriangleCount() const { return static_cast<int32_t>(m_corners.size() / 3); }
    const Vec3* Triangle(int32_t index) const { return &m_corners[static_cast<size_t>(index) * 3]; }

    // Every triangle whose column meets the box of lo..hi in x and z, once each.
    template <class Visit>
    void ForEachNear(const Vec3& lo, const Vec3& hi, Visit visit) const
    {
        int32_t x0, z0, x1, z1;
        if (!CellRange(lo, hi, x0, z0, x1, z1))
            return;
        NextStamp();
        for (int32_t z = z0; z <= z1; ++z) {
            for (int32_t x = x0; x <= x1; ++x)
                VisitCell(z * m_columns + x, visit);
        }
    }

    // Every column whose box the test does not reject (the test answers true to keep
    // it), with its triangles once each.
    template <class Keep, class Visit>
    void ForEachKept(Keep keep, Visit visit) const
    {
        NextStamp();
        for (size_t c = 0; c < m_cells.size(); ++c) {
            const Cell& cell = m_cells[c];
            if (!cell.triangles.empty() && keep(cell.lo, cell.hi))
                VisitCell(static_cast<int32_t>(c), visit);
        }
    }

private:
    struct Cell {
        Vec3 lo, hi; // the box of its triangles
        std::vector<int32_t> triangles;
    };

    bool CellRange(const Vec3& lo, const Vec3& hi, int32_t& x0, int32_t& z0, int32_t& x1, int32_t& z1) const;
    // A new query's stamp; the marks start again when the stamps wrap round.
    uint32_t NextStamp() const;

    template <class Visit>
    void VisitCell(int32_t index, Visit& visit) const
    {
        for (int32_t t : m_cells[static_cast<size_t>(index)].triangles) {
            if (m_seen[static_cast<size_t>(t)] == m_stamp)
                continue;
            m_seen[static_cast<size_t>(t)] = m_stamp;
            visit(t, Triangle(t));
        }
    }

    std::vector<Vec3> m_corners;
    std::vector<Cell> m_cells;
    Vec3 m_origin;
    float m_cell = 1.0f;
    int32_t m_columns = 0, m_rows = 0;
    // Marks of the triangles a query has visited: the query's stamp.
    mutable std::vector<uint32_t> m_seen;
    mutable uint32_t m_stamp = 0;
};

// The contact of a sphere with one triangle seen from its front (the side its corners
// turn clockwise on, as the renderer culls): where the sphere reaches the triangle, or
// has sunk behind it by less than its radius. False when it does not touch.
bool SphereTriangleContact(const Vec3& centre, float radius, const Vec3* corners, Vec3& point, Vec3& normal,
                           float& depth);
