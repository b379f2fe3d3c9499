/*
 * Keeps a rectangular field of cells, each with a height, a flags value and eight corner points,
 * and collides rigid parts with them. Heights are stored relative to the origin's y; the corners
 * are in world space and RebuildCell derives them from the heights. Collision reads the corners
 * alone, so a changed height counts only once its cell is rebuilt, which the setters here do. The
 * per-cell arrays run row by row and are sized together in Resize. Create checks the counts, cell
 * size and origin before it builds a grid.
 */
#include "editor/FloorGrid.h"

#include <cmath>
#include <new>

#include "core/Log.h"
#include "physics/RigidPart.h"
#include "scene/LoadedLevel.h"

CGrid::CGrid(const Vec3& origin, int32_t columns, int32_t rows, float cellSize, const char* topTexture,
             const char* sideTexture)
    : m_origin(origin), m_cellSize(cellSize), m_topTextureName(topTexture ? topTexture : ""),
      m_sideTextureName(sideTexture ? sideTexture : "")
{
    SetClassId(kClassEditorGrid);
    // Resize also computes the corners, so the origin and cell size must already be set.
    Resize(columns, rows);
}

CGrid::~CGrid() = default;

bool CGrid::InitialUpdate(qimScene* /*scene*/, CLoadedLevel* /*level*/) { return true; }

void CGrid::Resize(int32_t columns, int32_t rows)
{
    // One bad count empties the whole grid: -1 by 5 becomes 0 by 0, and no negative number reaches
    // the size_t product.
    if (columns <= 0 || rows <= 0)
        columns = rows = 0;
    m_columns = columns;
    m_rows = rows;
    const size_t cells = static_cast<size_t>(columns) * static_cast<size_t>(rows);
    m_heights.assign(cells, 0.0f);
    m_flags.assign(cells, 0);
    m_cellCorners.assign(cells * 8, Vec3());
    // The heights are already 0; this pass is needed to replace the zeroed corners with real
    // positions.
    SetAllHeights(0.0f);
}

void CGrid::SetAllHeights(float height)
{
    for (int32_t r = 0; r < m_rows; ++r) {
        for (int32_t c = 0; c < m_columns; ++c) {
            m_heights[CellIndex(c, r)] = height;
            RebuildCell(c, r);
        }
    }
}

void CGrid::RebuildCell(int32_t column, int32_t row)
{
    if (!Inside(column, row))
        return;
    // With origin x 10, cell size 4 and column 2 the cell spans 18 to 22. Column 3 computes its x0
    // with the same expression, so neighbours share an edge exactly.
    const float x0 = m_origin.x + static_cast<float>(column) * m_cellSize;
    const float x1 = m_origin.x + static_cast<float>(column + 1) * m_cellSize;
    const float z0 = m_origin.z + static_cast<float>(row) * m_cellSize;
    const float z1 = m_origin.z + static_cast<float>(row + 1) * m_cellSize;
    const float top = m_heights[CellIndex(column, row)] + m_origin.y;
    const float bottom = top - kColumnDepth;
    Vec3* corners = &m_cellCorners[CellIndex(column, row) * 8];
    corners[0] = Vec3(x0, top, z0);
    corners[1] = Vec3(x0, top, z1);
    corners[2] = Vec3(x1, top, z1);
    corners[3] = Vec3(x1, top, z0);
    corners[4] = Vec3(x0, bottom, z0);
    corners[5] = Vec3(x0, bottom, z1);
    corners[6] = Vec3(x1, bottom, z1);
    corners[7] = Vec3(x1, bottom, z0);
}

const Vec3* CGrid::GetCellCorners(int32_t column, int32_t row) const
{
    return Inside(column, row) ? &m_cellCorners[CellIndex(column, row) * 8] : nullptr;
}

float CGrid::GetCellHeight(int32_t column, int32_t row) const
{
    return Inside(column, row) ? m_heights[CellIndex(column, row)] : 0.0f;
}

void CGrid::SetCellHeight(int32_t column, int32_t row, float height)
{
    if (!Inside(column, row))
        return;
    m_heights[CellIndex(column, row)] = height;
    RebuildCell(column, row);
}

// Outside the grid this gives the origin's y, because GetCellHeight returns 0 there.
float CGrid::GetCellWorldHeight(int32_t column, int32_t row) const { return GetCellHeight(column, row) + m_origin.y; }

void CGrid::SetCellWorldHeight(int32_t column, int32_t row, float height)
{
    // With the origin's y at 5, a world height of 12 is stored as 7.
    SetCellHeight(column, row, height - m_origin.y);
    RebuildCell(column, row);
}

int32_t CGrid::GetCellFlags(int32_t column, int32_t row) const
{
    return Inside(column, row) ? m_flags[CellIndex(column, row)] : 0;
}

void CGrid::SetCellFlags(int32_t column, int32_t row, int32_t flags)
{
    if (Inside(column, row))
        m_flags[CellIndex(column, row)] = flags;
}

int32_t CGrid::CollideObject(CRigidPart* part, CContactList& contacts)
{
    if (!part)
        return 0;
    BoundingBox box;
    part->GetBounds(box);
    int32_t sum = 0;
    for (int32_t r = 0; r < m_rows; ++r) {
        for (int32_t c = 0; c < m_columns; ++c) {
            const Vec3* corners = &m_cellCorners[CellIndex(c, r) * 8];
            // Corners 0 and 2 are opposite ends of the top face, so they carry the cell's lowest
            // and highest x and z.
            const float x0 = corners[0].x, z0 = corners[0].z;
            const float x1 = corners[2].x, z1 = corners[2].z;
            const float top = corners[0].y;
            // The column reaches down without limit: no test against the box's bottom.
            if (!(x1 >= box.min.x && box.max.x >= x0 && box.min.y <= top && box.min.z <= z1 && box.max.z >= z0))
                continue;
            // Normals point into the column: a point is inside where its dot product with the
            // normal is at least w. For the top, -y >= -top means y <= top.
            const Vec4 planes[5] = {
                Vec4(0.0f, -1.0f, 0.0f, -top), Vec4(1.0f, 0.0f, 0.0f, x0),  Vec4(-1.0f, 0.0f, 0.0f, -x1),
                Vec4(0.0f, 0.0f, 1.0f, z0),    Vec4(0.0f, 0.0f, -1.0f, -z1),
            };
            sum += part->CollideWithPlanes(planes, 5, contacts, nullptr);
        }
    }
    return sum;
}

int32_t CGrid::CollideObject(qimScene* /*scene*/, CRigidPart* part)
{
    CLoadedLevel* level = GetLevel();
    if (!part || !level)
        return 0;
    CContactList contacts(level->GetWorld(), level->GetContactGroup(), 10, 1.0f);
    const int32_t sum = CollideObject(part, contacts);
    // Without level collision the contacts are still gathered and the sum returned; only the
    // joints are left out.
    if (part->levelCollision)
        contacts.CreateJoints(part->body, nullptr);
    return sum;
}

CFloorGrid::CFloorGrid(const Vec3& origin, int32_t columns, int32_t rows, float cellSize, const char* topTexture,
                       const char* sideTexture)
    : CGrid(origin, columns, rows, cellSize, topTexture, sideTexture)
{
}

CFloorGrid::~CFloorGrid() = default;

CFloorGrid* CFloorGrid::Create(const Vec3& origin, int32_t columns, int32_t rows, float cellSize,
                               const char* topTexture, const char* sideTexture)
{
    // The finite checks also stop NaN, which would pass the plain cell size comparison.
    if (columns <= 0 || rows <= 0 || columns > kMaxSide || rows > kMaxSide || !std::isfinite(cellSize) ||
        cellSize <= 0.0f || !std::isfinite(origin.x) || !std::isfinite(origin.y) || !std::isfinite(origin.z)) {
        LogMessage(GetLogConsole(), "AddGrid: refused a grid of %d x %d cells of size %g", columns, rows,
                   static_cast<double>(cellSize));
        return nullptr;
    }
    return new (std::nothrow) CFloorGrid(origin, columns, rows, cellSize, topTexture, sideTexture);
}
