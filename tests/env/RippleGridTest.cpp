/*
 * Checks the height grid by comparing cells before and after a step with values worked out by
 * hand. The cells fall into three zones: a border that stays at zero, a rim just inside it, and
 * inner cells from 2 to n - 3 that push their neighbours. A drop raises one cell by 0.2 * n, and a
 * step moves height between neighbours in proportion to k and then damps by 0.99. The remaining
 * tests cover grids too small to have inner cells, the clamping of drops and the starting shapes.
 */
#include <gtest/gtest.h>

#include <vector>

#include "env/RippleGrid.h"

namespace {

// Returns a copy, so a snapshot taken before a Step can still be compared afterwards. Cells are
// stored row by row, at column + row * n.
std::vector<float> Heights(const CRippleGrid& grid)
{
    return {grid.GetHeights(), grid.GetHeights() + grid.GetSize() * grid.GetSize()};
}

} // namespace

// Both cells of an inner pair push each other, so an inner drop's force counts twice.
TEST(RippleGridTest, OneDropSpreadsToItsEightNeighbours)
{
    const int n = 8;
    const float k = 0.01f;
    CRippleGrid grid(n, k);
    // The neighbours span columns 3 to 5 and rows 2 to 4, all inner on a grid of 8, so every pair
    // pushes both ways.
    grid.AddDrop(4, 3);
    const float h = 0.2f * n;
    grid.Step();
    const std::vector<float> after = Heights(grid);
    struct Neighbour {
        int column, row;
        float share;
    };
    const Neighbour neighbours[] = {{3, 3, 1.0f}, {5, 3, 1.0f}, {4, 2, 1.0f}, {4, 4, 1.0f},
                                    {3, 2, 0.70710677f}, {5, 2, 0.70710677f}, {3, 4, 0.70710677f},
                                    {5, 4, 0.70710677f}};
    float lost = 0.0f;
    for (const Neighbour& nb : neighbours) {
        // With h = 1.6 a straight neighbour gets 2 * 1.6 * 0.01 * 0.99 = 0.03168, and a diagonal
        // one that times 1/sqrt(2), about 0.0224.
        EXPECT_FLOAT_EQ(after[nb.column + nb.row * n], 2.0f * h * nb.share * k * 0.99f) << nb.column << "," << nb.row;
        lost += 2.0f * h * nb.share;
    }
    EXPECT_NEAR(after[4 + 3 * n], (h - lost * k) * 0.99f, 1e-5f);
    EXPECT_EQ(after[6 + 6 * n], 0.0f);
}

TEST(RippleGridTest, RimCellMovesOnlyThroughInnerNeighboursAndTheBorderStays)
{
    const int n = 8;
    const float k = 0.01f;
    const float h = 0.2f * n;
    CRippleGrid grid(n, k);
    grid.AddDrop(1, 4); // rim column
    grid.Step();
    const std::vector<float> after = Heights(grid);
    // Pulled by its three inner neighbours (column 2), each of them pulled once.
    EXPECT_NEAR(after[1 + 4 * n], (h - k * h * (1.0f + 2.0f * 0.70710677f)) * 0.99f, 1e-5f);
    // Half of what an inner drop gives, 0.01584, since only the inner cell of the pair pushes.
    EXPECT_FLOAT_EQ(after[2 + 4 * n], k * h * 0.99f);
    EXPECT_FLOAT_EQ(after[2 + 3 * n], k * h * 0.70710677f * 0.99f);
    // Rim neighbours feel nothing from it, and the border never moves.
    EXPECT_EQ(after[1 + 3 * n], 0.0f);
    EXPECT_EQ(after[1 + 5 * n], 0.0f);
    for (int s = 0; s < 5; ++s)
        grid.Step();
    const std::vector<float> later = Heights(grid);
    for (int i = 0; i < n; ++i) {
        EXPECT_EQ(later[i], 0.0f);
        EXPECT_EQ(later[i + (n - 1) * n], 0.0f);
        EXPECT_EQ(later[i * n], 0.0f);
        EXPECT_EQ(later[n - 1 + i * n], 0.0f);
    }
}

TEST(RippleGridTest, SmallGridsOnlyDamp)
{
    // Up to size 4 no index lies between 2 and n - 3, so nothing spreads. At size 0 the snapshots
    // are empty and the loop below never divides by n.
    for (int n : {0, 1, 2, 3, 4}) {
        CRippleGrid grid(n, 0.01f);
        grid.InitShape(9);
        grid.AddDrop(1, 1);
        const std::vector<float> before = Heights(grid);
        grid.Step();
        const std::vector<float> after = Heights(grid);
        for (std::size_t i = 0; i < after.size(); ++i)
            EXPECT_FLOAT_EQ(after[i], before[i] * ((i % n == 0 || i % n == static_cast<std::size_t>(n - 1) ||
                                                      i / n == 0 || i / n == static_cast<std::size_t>(n - 1))
                                                         ? 1.0f
                                                         : 0.99f))
                << n << ":" << i;
    }
}

TEST(RippleGridTest, DropsAreClampedInsideTheBorder)
{
    const int n = 32;
    struct Case {
        int column, row, cellColumn, cellRow;
    };
    // Valid drop cells run from 1 to n - 2, here 30, so (0, 1000) lands on (1, 30).
    const Case cases[] = {{0, 1000, 1, 30}, {-5, -5, 1, 1}, {31, 31, 30, 30}, {10, 12, 10, 12}};
    for (const Case& c : cases) {
        CRippleGrid grid(n, 0.01f);
        grid.AddDrop(c.column, c.row);
        EXPECT_FLOAT_EQ(grid.GetHeights()[c.cellColumn + c.cellRow * n], 0.2f * n) << c.column << "," << c.row;
    }
}

TEST(RippleGridTest, InitialShapes)
{
    const int n = 12; // f = 4, g = 8, q = 3, s = 2, 3N/4 = 9
    struct Case {
        int kind, column, row;
        float height;
    };
    // Several kinds are probed at a raised cell and a flat one, which pins the shape's edge: kind
    // 7 gives 3 at column 10 but 0 at column 9 of the same row.
    const Case cases[] = {
        {0, 5, 5, 0.0f},   {1, 6, 6, 18.0f}, {1, 5, 6, 0.0f}, {2, 6, 6, 0.0f},  {2, 1, 1, 3.0f},
        {3, 5, 5, 2.0f},   {3, 6, 6, 0.0f},  {4, 5, 1, 3.0f}, {4, 5, 2, 0.0f},  {5, 6, 6, 2.0f},
        {5, 7, 7, 0.0f},   {6, 6, 6, 3.0f},  {6, 2, 6, 0.0f}, {7, 10, 10, 3.0f}, {7, 9, 10, 0.0f},
        {8, 6, 6, 4.0f},   {42, 6, 6, 0.0f},
    };
    for (const Case& c : cases) {
        CRippleGrid grid(n, 0.01f);
        grid.InitShape(c.kind);
        EXPECT_NEAR(grid.GetHeights()[c.column + c.row * n], c.height, 1e-5f) << "kind " << c.kind;
        EXPECT_EQ(grid.GetHeights()[0], 0.0f);
    }
    CRippleGrid kept(n, 0.01f);
    kept.AddDrop(5, 5);
    // On a fresh grid an ignored kind and one that clears the heights look alike; the drop made
    // first tells them apart.
    kept.InitShape(10);
    EXPECT_FLOAT_EQ(kept.GetHeights()[5 + 5 * n], 0.2f * n);
}
