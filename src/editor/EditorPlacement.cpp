// The editor window's working rules: the pointer onto the grid, snapping, occupied
// cells, placing and picking up, raising and lowering cells, the camera's height.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "editor/EditorPaletteItem.h"
#include "editor/EditorWindow.h"
#include "editor/FloorGrid.h"
#include "platform/gfx/GfxMaths.h"
#include "render/DeviceMatrix.h"
#include "render/PMTemplate.h"
#include "scene/LoadedLevel.h"
#include "scene/Scene.h"

namespace {

constexpr float kHalfPi = 1.57079632679489661923f;
// What MaxCellHeightUnderBox returns when there is no grid or no cell under the box.
constexpr float kNoHeight = -100000.0f;
constexpr float kHeightLimit = 100000.0f;
constexpr float kHeightStep = 100.0f;

// A cell coordinate truncated toward zero; far-off values (a forged map's matrix) stay
// in range.
int32_t ToCell(float cells)
{
    return static_cast<int32_t>(std::clamp(cells, -1.0e9f, 1.0e9f));
}

// Whole cells a span covers: a remainder up to a tenth of a cell does not count.
int32_t CellSpan(float span, float cell)
{
    // Clamped because casting a float beyond the int32_t range is undefined. A span of 2.05 cells
    // counts as 2 and one of 2.3 as 3.
    const float cells = std::clamp(span / cell, -1.0e9f, 1.0e9f);
    auto n = static_cast<int32_t>(cells);
    if (cells - static_cast<float>(n) > 0.1f)
        ++n;
    return n;
}

} // namespace

// Unprojects the window position at depth 0 and depth 1, the two ends of the view volume. The
// world matrix is the identity, so both points come out in world space. False without a scene or
// when an x is not finite.
bool CEditorWindow::ScreenToRay(qimScene* scene, float x, float y, Vec3& start, Vec3& end) const
{
    if (!scene)
        return false;
    const gfx::Matrix projection = ToDeviceMatrix(scene->GetMatrix(3));
    const gfx::Matrix view = ToDeviceMatrix(scene->GetMatrix(1));
    const gfx::Matrix world = gfx::MatrixIdentity();
    const gfx::Viewport& viewport = scene->GetViewport();
    const gfx::Vector3 a = gfx::Vec3Unproject({x, y, 0.0f}, viewport, &projection, &view, &world);
    const gfx::Vector3 b = gfx::Vec3Unproject({x, y, 1.0f}, viewport, &projection, &view, &world);
    start = Vec3(a.x, a.y, a.z);
    end = Vec3(b.x, b.y, b.z);
    return std::isfinite(a.x) && std::isfinite(b.x);
}

// The plane passes through the grid's origin raised by kBaseHeight; the cells' own heights play no
// part.
bool CEditorWindow::IntersectPickPlane(const Vec3& start, const Vec3& end, Vec3& point) const
{
    const Vec3 plane(m_origin.x, m_origin.y + kBaseHeight, m_origin.z);
    const Vec3 toStart = start - plane;
    const Vec3 along = start - end;
    const float denominator = Dot(m_planeNormal, along);
    if (denominator == 0.0f)
        return false;
    // t is the fraction of the way from start to end. From y = 100 to y = -100 with a level plane
    // at 0 it is 100 / 200 = 0.5. The negated test below also refuses NaN.
    const float t = Dot(m_planeNormal, toStart) / denominator;
    if (!(t >= 0.0f && t <= 1.0f))
        return false;
    point = start - along * t;
    return true;
}

bool CEditorWindow::PickGroundPoint(qimScene* scene, Vec3& start, Vec3& end, Vec3& point) const
{
    return ScreenToRay(scene, m_pointerX, m_pointerY, start, end) && IntersectPickPlane(start, end, point);
}

// Starts at the cell of the minimum corner and takes as many cells as CellSpan counts on each
// axis; y is not used. With an origin of 0 and cells of 100 units, x from 200 to 400 gives columns
// 2 and 3.
std::vector<EditorCell> CEditorWindow::CellsUnderBox(const Vec3& minimum, const Vec3& maximum) const
{
    std::vector<EditorCell> cells;
    if (m_cellSize <= 0.0f)
        return cells;
    const int32_t c0 = ToCell((minimum.x - m_origin.x) / m_cellSize);
    const int32_t r0 = ToCell((minimum.z - m_origin.z) / m_cellSize);
    // Never more cells than the grid has: a box far larger than the grid lists the grid.
    const int32_t nc = std::min(CellSpan(maximum.x - minimum.x, m_cellSize), m_columns + 1);
    const int32_t nr = std::min(CellSpan(maximum.z - minimum.z, m_cellSize), m_rows + 1);
    for (int32_t c = c0; c < c0 + nc; ++c)
        for (int32_t r = r0; r < r0 + nr; ++r)
            cells.push_back({c, r});
    return cells;
}

float CEditorWindow::MaxCellHeightUnderBox(const Vec3& minimum, const Vec3& maximum) const
{
    float highest = kNoHeight;
    if (!m_grid)
        return highest;
    bool any = false;
    for (const EditorCell& cell : CellsUnderBox(minimum, maximum)) {
        const float h = m_grid->GetCellWorldHeight(cell.column, cell.row);
        // The first height replaces the marker outright, so a cell lower than kNoHeight still
        // counts.
        highest = any ? std::max(highest, h) : h;
        any = true;
    }
    return any ? highest : kNoHeight;
}

// Adds the bits to each cell's flags and keeps the others. Bit 1 is the one CheckPlacementBlocked
// takes as occupied.
void CEditorWindow::MarkCells(const Vec3& minimum, const Vec3& maximum, int32_t bits)
{
    if (!m_grid)
        return;
    for (const EditorCell& cell : CellsUnderBox(minimum, maximum))
        m_grid->SetCellFlags(cell.column, cell.row, m_grid->GetCellFlags(cell.column, cell.row) | bits);
}

void CEditorWindow::UnmarkCells(const Vec3& minimum, const Vec3& maximum, int32_t bits)
{
    if (!m_grid)
        return;
    for (const EditorCell& cell : CellsUnderBox(minimum, maximum))
        m_grid->SetCellFlags(cell.column, cell.row, m_grid->GetCellFlags(cell.column, cell.row) & ~bits);
}

// Moves the position and the box by the same shift on x and z, leaving y to the caller.
void CEditorWindow::SnapToGrid(Vec3& position, Vec3& minimum, Vec3& maximum) const
{
    if (m_cellSize <= 0.0f)
        return;
    // One axis: the box starts a hair inside the cell boundary nearest its start and
    // does not reach past the last cell.
    auto snap = [this](float& pos, float& lo, float& hi, float origin, int32_t count) {
        const float width = hi - lo;
        const float start = std::max(lo, origin);
        // With an origin of 0 and cells of 100 units, a box from 260 to 460 starts at 2.6, which
        // rounds to cell 3, and ends at cell 5.
        const float first = (start - origin) / m_cellSize;
        int32_t c = ToCell(std::floor(first));
        if (first - static_cast<float>(c) > 0.5f)
            ++c;
        const float last = width / m_cellSize + static_cast<float>(c);
        int32_t e = ToCell(std::floor(last));
        if (last - static_cast<float>(e) > 0.1f)
            ++e;
        // A box that would end past the last cell is pulled back: with 4 columns, a start of 3 and
        // an end of 5 give 3 + 4 - 5 = 2, so it covers columns 2 and 3.
        if (e >= count)
            c = c + count - e;
        // The added 0.0001 keeps rounding from leaving the start just below the boundary, where
        // truncation would pick the cell before.
        const float shift = origin + static_cast<float>(c) * m_cellSize + 0.0001f - lo;
        pos += shift;
        lo += shift;
        hi += shift;
    };
    snap(position.x, minimum.x, maximum.x, m_origin.x, m_columns);
    snap(position.z, minimum.z, maximum.z, m_origin.z, m_rows);
}

BoundingBox CEditorWindow::WorldBox(const CModelObject* object, const Matrix4& matrix)
{
    BoundingBox box;
    const CPMTemplate* pmTemplate = object ? object->GetTemplate() : nullptr;
    if (!pmTemplate) {
        // Without a template there is no size: the box shrinks to the object's position and
        // CellsUnderBox lists nothing for it.
        const Vec3 at = matrix.GetTranslation();
        box.Set(at, at);
        return box;
    }
    box.SetTransformed(pmTemplate->GetBoxMin(), pmTemplate->GetBoxMax(), matrix);
    // CellsUnderBox lists no cells for a negative span, so the corners must be in order after a
    // rotation.
    box.OrderCorners();
    return box;
}

BoundingBox CEditorWindow::WorldBox(CModelObject* object)
{
    return object ? WorldBox(object, object->GetWorldMatrix()) : BoundingBox();
}

// Moves the cursor to the snapped point under the pointer and gives its box back. When nothing is
// picked, the cursor keeps its matrix and m_cursorPositioned becomes 0.
bool CEditorWindow::UpdateCursor(qimScene* scene, BoundingBox& box)
{
    Vec3 start, end, point;
    if (!m_cursor || !PickGroundPoint(scene, start, end, point)) {
        m_cursorPositioned = 0;
        return false;
    }
    m_rayStart = start;
    m_rayEnd = end;
    m_cursorPositioned = 1;
    Matrix4 matrix = m_cursor->GetWorldMatrix();
    matrix.SetTranslation(point);
    box = WorldBox(m_cursor, matrix);
    SnapToGrid(point, box.min, box.max);
    // The height comes after snapping, which decides the cells under the box. The box itself keeps
    // the picked point's y; the cell functions read only x and z.
    point.y = MaxCellHeightUnderBox(box.min, box.max);
    matrix.SetTranslation(point);
    m_cursor->SetLocalMatrix(matrix);
    m_cursorPoint = point;
    return true;
}

// One occupied cell is enough to show the cursor as wireframe and clear m_placeable. Nothing here
// sets them back; RefreshCursor does that before the call.
void CEditorWindow::CheckPlacementBlocked(const BoundingBox& box)
{
    if (!m_grid)
        return;
    for (const EditorCell& cell : CellsUnderBox(box.min, box.max)) {
        if (m_grid->GetCellFlags(cell.column, cell.row) & 1) {
            if (m_cursor)
                m_cursor->SetWireframe(true);
            m_placeable = 0;
            return;
        }
    }
}

void CEditorWindow::RefreshCursor(qimScene* scene)
{
    m_placeable = 1;
    if (!HasCurrentItem() || !m_cursor)
        return;
    m_cursor->SetWireframe(false);
    BoundingBox box;
    if (!UpdateCursor(scene, box))
        return;
    CheckPlacementBlocked(box);
    // Replaced only after a successful pick; PlaceCursor and LowerCells work on this stored box.
    m_cursorBox = box;
}

// Makes a new item with the source's template and world matrix and inserts it into the current
// level. Null without a level, a source or its template. Adding the object to m_placed and marking
// its cells is left to the caller.
CEditorPaletteItem* CEditorWindow::PlaceObject(qimScene* scene, CModelObject* source)
{
    CLoadedLevel* level = scene ? scene->GetCurrentLevel() : nullptr;
    if (!level || !source || !source->GetTemplate())
        return nullptr;
    auto* object = new CEditorPaletteItem();
    object->SetTemplate(source->GetTemplate());
    // Reset hides the object and puts it at the origin, so it must come before the visibility and
    // the matrix are set.
    object->Reset();
    object->SetRenderable(true);
    object->SetClipFactor(10.0f);
    object->SetLocalMatrix(source->GetWorldMatrix());
    object->InitialUpdate(scene, level);
    source->GetTemplate()->SetBumpMapping(true);
    object->SetGenNormals(true);
    scene->InsertObject(object, level, true);
    // Listed at once, so that a load or a pick-up in the same frame can take it out again.
    level->FlushPendingObjects(scene);
    if (gfx::Device* device = scene->GetDevice())
        object->CreateDeviceObjects(device, scene);
    return object;
}

// Marks the cells of the stored m_cursorBox, so RefreshCursor must have run for the cursor's
// present position.
CEditorPaletteItem* CEditorWindow::PlaceCursor(qimScene* scene)
{
    CEditorPaletteItem* object = PlaceObject(scene, m_cursor);
    if (!object)
        return nullptr;
    m_placed.push_back(object);
    MarkCells(m_cursorBox.min, m_cursorBox.max, 1);
    return object;
}

// Takes the placed object under the pointer out of the map and makes the cursor a copy of it, with
// its palette entry selected.
void CEditorWindow::PickUpObject(qimScene* scene)
{
    Vec3 start, end, point;
    if (!scene || !PickGroundPoint(scene, start, end, point))
        return;
    const Vec3 direction = (end - start).Normalized();
    CEditorPaletteItem* nearest = nullptr;
    float nearestDistance = FLT_MAX;
    for (CEditorPaletteItem* object : m_placed) {
        const BoundingBox box = WorldBox(object);
        Vec3 hit;
        if (!box.IntersectRay(start, direction, hit))
            continue;
        Vec3 centre = object->GetTemplate() ? object->GetTemplate()->GetBoxCenter() : Vec3();
        centre *= object->GetWorldMatrix();
        // Among the boxes the ray hits, the one whose centre is closest to the ray's start wins,
        // not the one hit first.
        const float distance = (centre - start).Length();
        if (distance < nearestDistance) {
            nearestDistance = distance;
            nearest = object;
        }
    }
    int32_t category = -1, item = -1;
    // Nothing has changed up to here, so an object without a palette entry simply stays placed.
    if (!nearest || !FindCategoryOfObject(nearest, category, item))
        return;
    const BoundingBox box = WorldBox(nearest);
    // Unmarked before the final RefreshCursor, which would otherwise find the cursor blocked by
    // the object just picked up.
    UnmarkCells(box.min, box.max, 1);
    m_currentCategory = category;
    m_categories[static_cast<size_t>(category)]->current = item;
    if (m_cursor) {
        // The cursor takes the template and matrix over before the object is removed from the
        // scene.
        m_cursor->SetTemplate(nearest->GetTemplate());
        m_cursor->SetLocalMatrix(nearest->GetWorldMatrix());
    }
    if (CLoadedLevel* level = scene->GetCurrentLevel())
        scene->RemoveObject(nearest, level, 0);
    // `nearest` came from this list, so the search finds it; only the pointer's value is compared.
    m_placed.erase(std::find(m_placed.begin(), m_placed.end(), nearest));
    RefreshPalette(scene);
    RefreshCursor(scene);
}

namespace {

// Flattens the cells to their lowest height, then moves them all by step within the limit.
void ShiftCells(CGrid* grid, const std::vector<EditorCell>& cells, float step)
{
    if (!grid || cells.empty())
        return;
    float lowest = FLT_MAX;
    for (const EditorCell& cell : cells)
        lowest = std::min(lowest, grid->GetCellHeight(cell.column, cell.row));
    // Heights of 0, 100 and 200 raised by 100 all become 100. If the step would pass the limit,
    // the cells are still flattened, to their lowest height.
    const float moved = lowest + step;
    const float height = std::fabs(moved) > kHeightLimit ? lowest : moved;
    for (const EditorCell& cell : cells)
        grid->SetCellHeight(cell.column, cell.row, height);
}

} // namespace

void CEditorWindow::RaiseCells()
{
    if (!HasCurrentItem() || !m_placeable || !m_cursor)
        return;
    const BoundingBox box = WorldBox(m_cursor);
    ShiftCells(m_grid, CellsUnderBox(box.min, box.max), kHeightStep);
}

void CEditorWindow::LowerCells()
{
    if (!HasCurrentItem() || !m_placeable)
        return;
    // Uses the box stored by the last successful RefreshCursor, while RaiseCells takes it from the
    // cursor's matrix.
    ShiftCells(m_grid, CellsUnderBox(m_cursorBox.min, m_cursorBox.max), -kHeightStep);
}

void CEditorWindow::RotateCursor()
{
    if (!m_cursor)
        return;
    Matrix4 matrix = m_cursor->GetWorldMatrix();
    // A quarter turn can change which cells lie under the cursor; RefreshCursor works out the box
    // and the blocked state again.
    matrix.RotateY(kHalfPi);
    m_cursor->SetLocalMatrix(matrix);
}

// The height the camera is measured from: the cell's height, plus the height of the first placed
// object whose box spans the point in x and z. Outside the grid it is the origin's y.
float CEditorWindow::GroundHeightAt(const Vec3& point)
{
    const float width = static_cast<float>(m_columns) * m_cellSize;
    const float depth = static_cast<float>(m_rows) * m_cellSize;
    // The far edges are excluded because a point exactly on them would give column m_columns or
    // row m_rows, one past the last.
    if (!m_grid || m_cellSize <= 0.0f || point.x < m_origin.x || point.z < m_origin.z ||
        point.x >= m_origin.x + width || point.z >= m_origin.z + depth)
        return m_origin.y;
    const auto c = static_cast<int32_t>((point.x - m_origin.x) / m_cellSize);
    const auto r = static_cast<int32_t>((point.z - m_origin.z) / m_cellSize);
    const float cell = m_grid->GetCellWorldHeight(c, r);
    for (CEditorPaletteItem* object : m_placed) {
        const BoundingBox box = WorldBox(object);
        // A cell at 200 under an object 300 high gives 500.
        if (point.x > box.min.x && point.x < box.max.x && point.z > box.min.z && point.z < box.max.z)
            return cell + (box.max.y - box.min.y);
    }
    return cell;
}

// Keeps the eye between 150 and 5000 units above the ground. Eye and target move by the same
// amount, so the viewing direction stays. Over ground at 200, an eye at 300 rises by 50 to 350.
void CEditorWindow::ClampCameraHeight()
{
    const float ground = GroundHeightAt(m_eye);
    if (m_eye.y < ground + 150.0f) {
        const float rise = ground + 150.0f - m_eye.y;
        m_eye.y += rise;
        m_target.y += rise;
    } else if (m_eye.y > ground + 5000.0f) {
        const float sink = m_eye.y - (ground + 5000.0f);
        m_eye.y -= sink;
        m_target.y -= sink;
    }
}

// The area is the grid widened by 2000 units on its four sides, edges excluded; y is not tested. A
// grid from 0 to 6400 accepts x between -2000 and 8400.
bool CEditorWindow::IsInsideEditArea(const Vec3& point) const
{
    const float width = static_cast<float>(m_columns) * m_cellSize;
    const float depth = static_cast<float>(m_rows) * m_cellSize;
    return m_origin.x - 2000.0f < point.x && point.x < m_origin.x + width + 2000.0f && m_origin.z - 2000.0f < point.z &&
           point.z < m_origin.z + depth + 2000.0f;
}
