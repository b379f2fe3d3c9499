/*
 * Checks the floor grid's mesh building, collision filtering, cell access and creation limits,
 * with no scene set up. Walls() folds the flat vertex list from BuildWalls into one record per
 * quad, so a test can pick out a wall by its height span. PlaneCountingPart takes the place of a
 * physics part: the grid is given its box, and each plane set handed back adds one to a counter.
 * Each test builds its own grids, so no state passes between them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "editor/FloorGrid.h"
#include "physics/RigidPart.h"

namespace {

// A part with a box of its own that counts the plane sets it is handed.
class PlaneCountingPart : public CRigidPart {
public:
    explicit PlaneCountingPart(const BoundingBox& box) : m_box(box) {}
    bool GetBounds(BoundingBox& box) override
    {
        box = m_box;
        return true;
    }
    // Reporting 0 contacts keeps CollideObject's result at 0, so the test reads the outcome from
    // sets.
    int32_t CollideWithPlanes(const Vec4* planes, int32_t count, CContactList&, const uint8_t*) override
    {
        ++sets;
        top = -planes[0].w;
        EXPECT_EQ(count, 5);
        return 0;
    }
    int32_t sets = 0;
    float top = 0.0f;

private:
    BoundingBox m_box;
};

struct Wall {
    Vec3 normal;
    float lower, upper;
};

// One entry per wall quad (two triangles).
std::vector<Wall> Walls(const CGrid& grid)
{
    std::vector<VertexPNT> v;
    grid.BuildWalls(v);
    std::vector<Wall> walls;
    // The first vertex's normal stands for its whole quad, and the bound drops an incomplete tail.
    for (size_t i = 0; i + 6 <= v.size(); i += 6) {
        float lo = v[i].position.y, hi = v[i].position.y;
        for (size_t k = i; k < i + 6; ++k) {
            lo = std::fmin(lo, v[k].position.y);
            hi = std::fmax(hi, v[k].position.y);
        }
        walls.push_back({v[i].normal, lo, hi});
    }
    return walls;
}

} // namespace

TEST(FloorGridTest, TopsAndWallsFollowTheHeights)
{
    struct Case {
        float first, second; // heights of cells (0, 0) and (1, 0); second < 0: a 1 x 1 grid
        size_t topTriangles;
        size_t wallTriangles;
    };
    // In the last row a 2 x 1 grid has six outer sides plus one step between the cells: seven
    // quads, 14 triangles. At height 0 the top lies at the base, which leaves no wall to build.
    const Case cases[] = {
        {0.0f, -1.0f, 2, 0},
        {100.0f, -1.0f, 2, 8},
        {100.0f, 300.0f, 4, 14}, // borders: 2 + 2 across z, 2 across x, and the shared wall
    };
    for (const Case& c : cases) {
        CGrid grid(Vec3(0, 0, 0), c.second < 0 ? 1 : 2, 1, 50.0f, "top", "side");
        grid.SetCellHeight(0, 0, c.first);
        if (c.second >= 0)
            grid.SetCellHeight(1, 0, c.second);
        std::vector<VertexPNT> tops;
        std::vector<VertexPNT> walls;
        grid.BuildTops(tops);
        grid.BuildWalls(walls);
        EXPECT_EQ(tops.size() / 3, c.topTriangles) << c.first;
        EXPECT_EQ(walls.size() / 3, c.wallTriangles) << c.first;
        for (std::vector<VertexPNT>* list : {&tops, &walls}) {
            for (size_t i = 0; i + 3 <= list->size(); i += 3) {
                const VertexPNT* t = &(*list)[i];
                // Clockwise as seen from the normal's side.
                const Vec3 facing = Cross(t[1].position - t[0].position, t[2].position - t[0].position);
                // Strictly above zero, so a triangle without area fails too: its cross product is
                // zero.
                EXPECT_GT(Dot(facing, t[0].normal), 0.0f);
            }
        }
        // The side texture repeats once per cell size of height: v from 0 to 100 / 50.
        if (c.second < 0) {
            for (const VertexPNT& v : walls)
                EXPECT_TRUE(v.v == 0.0f || std::fabs(v.v - 2.0f) < 1e-6f) << v.v;
        }
    }
}

TEST(FloorGridTest, NeighboursShareOneWallFacingTheLowerCell)
{
    CGrid grid(Vec3(0, 20, 0), 2, 1, 50.0f, "top", "side");
    grid.SetCellHeight(0, 0, 100.0f);
    grid.SetCellHeight(1, 0, 300.0f);
    int shared = 0;
    for (const Wall& wall : Walls(grid)) {
        // The origin's y of 20 is added to both heights, giving 120 and 320. The taller cell lies
        // at larger x, so the exposed face looks towards -x.
        if (wall.lower == 120.0f && wall.upper == 320.0f) {
            ++shared;
            EXPECT_EQ(wall.normal.x, -1.0f);
        }
    }
    EXPECT_EQ(shared, 1);
}

TEST(FloorGridTest, CellsReachingThePartGivePlanes)
{
    struct Case {
        const char* name;
        BoundingBox box;
        int32_t sets;
    };
    // 2 x 2 cells of 100 from (0, 0, 0); cell (1, 1) raised to 50.
    const Case cases[] = {
        {"above every top", BoundingBox(Vec3(10, 60, 10), Vec3(190, 80, 190)), 0},
        {"above the low cells only", BoundingBox(Vec3(10, 20, 10), Vec3(190, 80, 190)), 1},
        {"far below", BoundingBox(Vec3(110, -5000, 110), Vec3(120, -4000, 120)), 1},
        {"outside", BoundingBox(Vec3(300, -10, 0), Vec3(400, 10, 100)), 0},
        {"touching all four", BoundingBox(Vec3(90, -10, 90), Vec3(110, 10, 110)), 4},
    };
    CGrid grid(Vec3(0, 0, 0), 2, 2, 100.0f, "", "");
    grid.SetCellHeight(1, 1, 50.0f);
    // A cell counts when the box overlaps it in x and z and the box's bottom is below its top. In
    // the second case the bottom, 20, is under the raised cell's 50 but over the others' 0, hence
    // one set. Depth sets no limit: the box near -5000 still counts.
    for (const Case& c : cases) {
        PlaneCountingPart part(c.box);
        CContactList list(nullptr, nullptr, 10, 1.0f);
        EXPECT_EQ(grid.CollideObject(&part, list), 0);
        EXPECT_EQ(part.sets, c.sets) << c.name;
    }
}

TEST(FloorGridTest, CellsOutsideTheGridAreIgnored)
{
    CFloorGrid grid(Vec3(0, 7, 0), 2, 3, 10.0f, "", "");
    grid.SetCellHeight(1, 2, 5.0f);
    grid.SetCellFlags(1, 2, 1);
    // Column and row must each be checked: in a flat array of six cells, (2, 0) or (0, 3) could
    // land on another valid cell.
    const int32_t outside[][2] = {{2, 0}, {0, 3}, {-1, 0}, {0, -1}, {1000000, 1000000}};
    for (const auto& cell : outside) {
        grid.SetCellHeight(cell[0], cell[1], 99.0f);
        grid.SetCellWorldHeight(cell[0], cell[1], 99.0f);
        grid.SetCellFlags(cell[0], cell[1], 4);
        EXPECT_EQ(grid.GetCellHeight(cell[0], cell[1]), 0.0f);
        // An outside cell reads as height 0, leaving just the origin's y of 7.
        EXPECT_EQ(grid.GetCellWorldHeight(cell[0], cell[1]), 7.0f);
        EXPECT_EQ(grid.GetCellFlags(cell[0], cell[1]), 0);
        EXPECT_EQ(grid.GetCellCorners(cell[0], cell[1]), nullptr);
    }
    EXPECT_EQ(grid.GetCellWorldHeight(1, 2), 12.0f);
    EXPECT_EQ(grid.GetCellFlags(1, 2), 1);
    grid.SetCellWorldHeight(0, 0, 57.0f);
    EXPECT_EQ(grid.GetCellHeight(0, 0), 50.0f);
    EXPECT_EQ(grid.GetCellCorners(0, 0)[4].y, 57.0f - CGrid::kColumnDepth);
    EXPECT_EQ(grid.AsGrid(), &grid);
    EXPECT_EQ(grid.GetClassId(), kClassEditorGrid);
}

TEST(FloorGridTest, CreateRefusesBadSizes)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        int32_t columns, rows;
        float cellSize;
        bool made;
    };
    // NaN has its own case because ordered comparisons with it are false, so a plain cellSize <= 0
    // check would let it through.
    const Case cases[] = {
        {2, 3, 10.0f, true},   {0, 3, 10.0f, false},  {3, -1, 10.0f, false},
        {CFloorGrid::kMaxSide, 1, 1.0f, true},        {CFloorGrid::kMaxSide + 1, 1, 1.0f, false},
        {2, 2, 0.0f, false},   {2, 2, -5.0f, false},  {2, 2, nan, false},
    };
    for (const Case& c : cases) {
        std::unique_ptr<CFloorGrid> grid(CFloorGrid::Create(Vec3(), c.columns, c.rows, c.cellSize, "a", "b"));
        EXPECT_EQ(grid != nullptr, c.made) << c.columns << " " << c.rows << " " << c.cellSize;
    }
}
