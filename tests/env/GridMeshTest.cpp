#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "env/GridMesh.h"

namespace {

constexpr float kPi = 3.14159265358979f;

CGridMesh Grid(float radius, int32_t columns, int32_t divisions, int32_t first, int32_t rows)
{
    CGridMesh grid;
    grid.SetRadius(radius);
    grid.SetGrid(columns, divisions, first, rows);
    return grid;
}

} // namespace

TEST(GridMesh, SkyDomeGridReachesOneStepBelowTheHorizon)
{
    const CGridMesh grid = Grid(500.0f, 64, 64, 0, 33);
    const std::vector<Vec3> positions = grid.BuildPositions();
    const std::vector<Vec3> normals = grid.BuildNormals();
    ASSERT_EQ(positions.size(), 2176u);
    ASSERT_EQ(normals.size(), 2176u);
    // Ring 0 is the zenith; every vertex of the last ring lies at 33 pi / 64.
    EXPECT_NEAR(positions[0].y, 500.0f, 1e-3f);
    for (std::size_t j = 0; j < 64; ++j) {
        const Vec3& p = positions[33 * 64 + j];
        EXPECT_NEAR(std::acos(p.y / 500.0f), 33.0f * kPi / 64.0f, 1e-5f) << j;
        EXPECT_NEAR(Dot(normals[33 * 64 + j], normals[33 * 64 + j]), 1.0f, 1e-5f);
    }
    // Column 16 (a quarter turn) of ring 32 (the horizon): +x; column 0 points to -z.
    EXPECT_NEAR(positions[32 * 64 + 16].x, 500.0f, 1e-3f);
    EXPECT_NEAR(positions[32 * 64].z, -500.0f, 1e-3f);

    const auto plain = grid.BuildTexCoords(false);
    const auto offset = grid.BuildTexCoords(true);
    ASSERT_EQ(plain.size(), 2176u);
    for (int32_t i = 0; i <= 33; ++i) {
        EXPECT_FLOAT_EQ(plain[static_cast<std::size_t>(i) * 64 + 5].second, static_cast<float>(i) / 33.0f);
        EXPECT_FLOAT_EQ(offset[static_cast<std::size_t>(i) * 64 + 5].second, static_cast<float>(i) / 64.0f);
    }
    EXPECT_FLOAT_EQ(plain[16].first, 0.25f);
}

TEST(GridMesh, ScaleFlattensPositionsAndNormals)
{
    CGridMesh grid = Grid(10.0f, 4, 4, 1, 1);
    grid.SetScale(Vec3(1.0f, 0.5f, 1.0f));
    const Vec3 p = grid.BuildPositions()[0]; // theta = pi/4, phi = 0
    EXPECT_NEAR(p.y, 10.0f * std::cos(kPi / 4) * 0.5f, 1e-5f);
    EXPECT_NEAR(p.z, -10.0f * std::sin(kPi / 4), 1e-5f);
    const Vec3 n = grid.BuildNormals()[0];
    EXPECT_NEAR(n.y / -n.z, 0.5f, 1e-5f);
    EXPECT_NEAR(Dot(n, n), 1.0f, 1e-5f);
}

TEST(GridMesh, StripIndexModes)
{
    // Mode 1, one ring pair: a, b, a+1, b+1, ..., a, b.
    const std::vector<uint32_t> one = Grid(1.0f, 4, 4, 0, 1).BuildIndices(1);
    EXPECT_EQ(one, (std::vector<uint32_t>{0, 4, 1, 5, 2, 6, 3, 7, 0, 4}));

    // Mode 1, two pairs follow each other directly.
    const std::vector<uint32_t> two = Grid(1.0f, 3, 4, 0, 2).BuildIndices(1);
    EXPECT_EQ(two, (std::vector<uint32_t>{0, 3, 1, 4, 2, 5, 0, 3, 3, 6, 4, 7, 5, 8, 3, 6}));

    // Mode 0: lower ring first, and a degenerate join (last, b) before each later pair.
    const std::vector<uint32_t> planet = Grid(1.0f, 3, 4, 0, 2).BuildIndices(0);
    EXPECT_EQ(planet, (std::vector<uint32_t>{3, 0, 4, 1, 5, 2, 3, 0, 0, 6, 6, 3, 7, 4, 8, 5, 6, 3}));

    EXPECT_TRUE(Grid(1.0f, 3, 4, 0, 2).BuildIndices(2).empty());
    EXPECT_TRUE(Grid(1.0f, 3, 4, 0, 0).BuildIndices(1).empty());
}

TEST(GridMesh, PlanetSphereIndexCount)
{
    // 16 pairs of 34 indices and 15 joins of 2: 574 indices, 572 strip triangles.
    EXPECT_EQ(Grid(20.0f, 16, 16, 0, 16).BuildIndices(0).size(), 574u);
}

TEST(RayTriangleCulled, NotANumberMisses)
{
    const Vec3 v0(0, 0, 0), v1(1, 0, 0), v2(0, 1, 0);
    float t = 7, u = 7, v = 7;
    EXPECT_FALSE(IntersectRayTriangleCulled(Vec3(0.25f, 0.25f, 1), Vec3(0, 0, std::nanf("")), v0, v1, v2, t, u, v));
    EXPECT_FALSE(IntersectRayTriangleCulled(Vec3(0.25f, 0.25f, 1), Vec3(0, 0, -1), v0, Vec3(std::nanf(""), 0, 0), v2,
                                            t, u, v));
    EXPECT_EQ(t, 7.0f);
    // The two-sided test takes the edge u + v = 1 from behind as well.
    EXPECT_TRUE(IntersectRayTriangle(Vec3(0.5f, 0.5f, -1), Vec3(0, 0, 1), v0, v1, v2, t, u, v));
    EXPECT_FLOAT_EQ(u + v, 1.0f);
}
