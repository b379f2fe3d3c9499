/*
 * Checks how the water's wave field becomes a grid mesh, on plain arrays and without a device.
 * BuildSurfaceMesh reads the field and the camera, updates the foam tables, which belong to field
 * cells and last from build to build, and writes the mesh, which follows the camera. The remaining
 * tests take the index side: BuildGridIndices cuts the grid into strips, ListFoamTriangles picks
 * the triangles that touch foam, and WaterCellAt finds the cell under a world position. Most
 * expected values are worked out independently in the tests, from the grid's geometry or the
 * foam's arithmetic.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <map>
#include <set>
#include <vector>

#include "env/WaterSurfaceMesh.h"

namespace {

using Complex = std::complex<float>;

// An 8 x 8 field with one world unit per cell.
struct FieldFixture {
    static constexpr int kN = 8;
    std::vector<Complex> heights = std::vector<Complex>(kN * kN);
    std::vector<Complex> dx = std::vector<Complex>(kN * kN);
    std::vector<Complex> dz = std::vector<Complex>(kN * kN);
    WaterCellTables cells;
    WaterSurfaceMesh mesh;

    FieldFixture()
    {
        // The sine's period does not fit the grid and its height is large against the tolerance,
        // so a vertex that takes its wave from a neighbouring cell shows up.
        for (int i = 0; i < kN * kN; ++i)
            heights[i] = Complex(std::sin(1.7f * i) * 100.0f, 0.0f);
        cells.heights.assign(kN * kN, 0.0f);
        cells.foam.assign(kN * kN, 0.0f);
        cells.foamTimer.assign(kN * kN, 0.0f);
    }

    // The build holds bare pointers into this fixture's arrays, so the fixture must outlive it and
    // the arrays must not be resized in between.
    WaterSurfaceBuild Build(const Vec3& camera)
    {
        WaterSurfaceBuild build;
        build.field = {heights.data(), dx.data(), dz.data(), kN, kN};
        build.camera = camera;
        // 8 / 64 = 0.125 is the scale at which neighbouring vertices stand one unit apart.
        build.worldScale = kN / 64.0f;
        // The first build asks for the mesh's arrays to be allocated; later ones find positions
        // there and reuse them.
        build.allocate = mesh.positions.empty();
        return build;
    }
    std::vector<Vec3> Positions(const Vec3& camera)
    {
        EXPECT_TRUE(BuildSurfaceMesh(Build(camera), cells, mesh));
        // A copy is returned, because the next build overwrites the mesh and the tests compare two
        // camera positions.
        return mesh.positions;
    }
};

bool Near(const Vec3& a, const Vec3& b) { return std::fabs(a.x - b.x) + std::fabs(a.y - b.y) + std::fabs(a.z - b.z) < 1e-4f; }

} // namespace

TEST(WaterSurfaceMeshTest, CameraMovesKeepTheWavesInTheWorld)
{
    FieldFixture f;
    const int n = FieldFixture::kN;
    for (int i = 0; i < n * n; ++i) {
        f.dx[i] = Complex(0.1f * std::cos(0.3f * i), 0.0f);
        f.dz[i] = Complex(0.2f * std::sin(0.5f * i), 0.0f);
    }
    const std::vector<Vec3> still = f.Positions({0.0f, 0.0f, 0.0f});
    // The camera stays within its cell, at 0.4 and 0.9, so the mesh must not slide with it, and
    // its height of 50 must not matter either.
    const std::vector<Vec3> nudged = f.Positions({0.4f, 50.0f, 0.9f});
    for (int v = 0; v < n * n; ++v)
        EXPECT_TRUE(Near(still[v], nudged[v])) << v;

    // One cell along x: the mesh moves by a column, every inner vertex keeps its wave.
    const std::vector<Vec3> moved = f.Positions({1.0f, 0.0f, 0.0f});
    // Column j now stands where column j + 1 stood. The last j is 5, compared with the old column
    // 6; column 7 and the last row are left out because they are seam copies and not waves of
    // their own.
    for (int i = 0; i + 1 < n; ++i)
        for (int j = 0; j + 2 < n; ++j)
            EXPECT_TRUE(Near(moved[i * n + j], still[i * n + j + 1])) << i << "," << j;

    // The seams: the last column and row copy the first ones, (N - 1) cells on.
    for (int i = 0; i < n; ++i)
        EXPECT_TRUE(Near(moved[i * n + n - 1], moved[i * n] + Vec3(n - 1.0f, 0.0f, 0.0f)));
    for (int j = 0; j < n; ++j)
        EXPECT_TRUE(Near(moved[(n - 1) * n + j], moved[j] + Vec3(0.0f, 0.0f, n - 1.0f)));
}

TEST(WaterSurfaceMeshTest, NegativeCameraSeesTheSameWavesAsAPositiveOne)
{
    FieldFixture f;
    const int n = FieldFixture::kN;
    auto wavesByPosition = [&](const Vec3& camera) {
        const std::vector<Vec3> p = f.Positions(camera);
        std::map<std::pair<int, int>, float> waves;
        // The heights are filed under their rounded world position, so two builds can be compared
        // by place whatever their vertex numbers. The last row and column are skipped as copies of
        // the first.
        for (int i = 0; i + 1 < n; ++i)
            for (int j = 0; j + 1 < n; ++j)
                waves[{static_cast<int>(std::lround(p[i * n + j].x)), static_cast<int>(std::lround(p[i * n + j].z))}] =
                    p[i * n + j].y;
        return waves;
    };
    const auto positive = wavesByPosition({2.5f, 0.0f, 1.5f});
    const auto negative = wavesByPosition({-2.5f, 0.0f, -1.5f});
    int common = 0;
    for (const auto& [where, height] : positive) {
        const auto other = negative.find(where);
        if (other == negative.end())
            continue;
        ++common;
        EXPECT_FLOAT_EQ(other->second, height) << where.first << "," << where.second;
    }
    // Without enough shared places the loop would compare nothing and still pass.
    EXPECT_GE(common, 10);
}

TEST(WaterSurfaceMeshTest, FlatSeaPointsUpAndItsFoamOnlyFades)
{
    FieldFixture f;
    const int n = FieldFixture::kN;
    std::fill(f.heights.begin(), f.heights.end(), Complex(0.0f, 0.0f));
    std::fill(f.cells.foam.begin(), f.cells.foam.end(), 0.5f);
    // This is less than one build's fade, so the cell must stop at zero and not go negative.
    f.cells.foam[3] = 0.05f;
    WaterSurfaceBuild build = f.Build({-3.0f, 0.0f, 7.0f});
    // In order: the normal's y below which foam grows, its growth factor, its fade a second and
    // the seconds passed. A flat sea has a y of 1, above 0.9, so nothing grows, and 1.0 * 0.1
    // takes 0.5 down to 0.4.
    build.foam = {0.9f, 10.0f, 1.0f, 0.1f};
    ASSERT_TRUE(BuildSurfaceMesh(build, f.cells, f.mesh));
    for (int v = 0; v < n * n; ++v)
        EXPECT_TRUE(Near(f.mesh.normals[v], Vec3(0.0f, 1.0f, 0.0f))) << v;
    for (int c = 0; c < n * n; ++c)
        EXPECT_NEAR(f.cells.foam[c], c == 3 ? 0.0f : 0.4f, 1e-6f) << c;
}

TEST(WaterSurfaceMeshTest, SteepWavesWhipUpFoamAndBorderNormalsPointUp)
{
    FieldFixture f;
    const int n = FieldFixture::kN;
    WaterSurfaceBuild build = f.Build({});
    // Growth is seconds * (threshold - y) * factor, held to 1. A normal with a y of 0.49 would
    // give 0.1 * 0.5 * 10 = 0.5.
    build.foam = {0.99f, 10.0f, 1.0f, 0.1f};
    ASSERT_TRUE(BuildSurfaceMesh(build, f.cells, f.mesh));
    // Vertices on all four edges get an upright normal, however steep the waves beside them.
    for (int k = 0; k < n; ++k) {
        EXPECT_TRUE(Near(f.mesh.normals[k], Vec3(0.0f, 1.0f, 0.0f)));
        EXPECT_TRUE(Near(f.mesh.normals[k * n], Vec3(0.0f, 1.0f, 0.0f)));
        EXPECT_TRUE(Near(f.mesh.normals[k * n + n - 1], Vec3(0.0f, 1.0f, 0.0f)));
        EXPECT_TRUE(Near(f.mesh.normals[(n - 1) * n + k], Vec3(0.0f, 1.0f, 0.0f)));
    }
    const float inner = f.mesh.normals[2 * n + 2].y;
    EXPECT_LT(inner, 0.99f);
    EXPECT_NEAR(f.mesh.normals[2 * n + 2].Length(), 1.0f, 1e-5f);
    // The inner vertex maps to field cell 2 * n + 2 with the camera at the origin.
    EXPECT_NEAR(f.cells.foam[2 * n + 2], std::min(0.1f * (0.99f - inner) * 10.0f, 1.0f), 1e-5f);
}

TEST(WaterSurfaceMeshTest, BubbleHookResultsDecideTheFoldTimer)
{
    struct Case {
        bool callSucceeds;
        double result;
        float timerAfter;
    };
    // The timer is reset just when the call succeeds and its result is above zero. The last case
    // sets a positive result but reports failure, so the result must be ignored.
    const Case cases[] = {{true, 2.0, 0.0f}, {true, 0.0, 1.5f}, {true, -1.0, 1.5f}, {false, 3.0, 1.5f}};
    for (const Case& c : cases) {
        FieldFixture f;
        f.cells.foamTimer[9] = 1.5f;
        // A negative timer next to the running one: the hook must be called once, for cell 9, and
        // leave this one and the zero ones alone.
        f.cells.foamTimer[10] = -0.1f;
        WaterSurfaceBuild build = f.Build({});
        int calls = 0;
        float seenTimer = 0.0f;
        build.spawnBubbles = [&](const Vec3&, float timer, double& result) {
            ++calls;
            seenTimer = timer;
            result = c.result;
            return c.callSucceeds;
        };
        ASSERT_TRUE(BuildSurfaceMesh(build, f.cells, f.mesh));
        EXPECT_EQ(calls, 1);
        EXPECT_FLOAT_EQ(seenTimer, 1.5f);
        EXPECT_FLOAT_EQ(f.cells.foamTimer[9], c.timerAfter) << c.result;
        EXPECT_FLOAT_EQ(f.cells.foamTimer[10], -0.1f);
    }
    // With no hook set the build must still succeed and keep the running timer.
    FieldFixture noScript;
    noScript.cells.foamTimer[9] = 1.5f;
    ASSERT_TRUE(BuildSurfaceMesh(noScript.Build({}), noScript.cells, noScript.mesh));
    EXPECT_FLOAT_EQ(noScript.cells.foamTimer[9], 1.5f);
}

TEST(WaterSurfaceMeshTest, MismatchedTablesAreRefused)
{
    FieldFixture f;
    f.cells.foam.resize(3);
    EXPECT_FALSE(BuildSurfaceMesh(f.Build({}), f.cells, f.mesh));
    // The refusal comes before the mesh is touched, so a caller is not left with a half-built one.
    EXPECT_TRUE(f.mesh.positions.empty());
}

TEST(WaterSurfaceMeshTest, StripsDestripToExactlyTheQuadTriangles)
{
    for (const auto& [n, m] : {std::pair{8, 4}, std::pair{4, 4}, std::pair{32, 32}}) {
        WaterSurfaceMesh mesh;
        ASSERT_TRUE(BuildGridIndices(n, m, mesh));
        // A multiset counts repeats, so a triangle drawn twice fails as surely as a missing one.
        std::multiset<std::array<int, 3>> expected;
        for (int i = 0; i + 1 < m; ++i)
            for (int j = 0; j + 1 < n; ++j) {
                // The corners go round the quad, which is split from b to d. With n = 8, i = 1 and
                // j = 2 they are 10, 11, 19 and 18.
                const int a = i * n + j, b = a + 1, c = a + n + 1, d = a + n;
                std::array<int, 3> t1{a, b, d}, t2{b, c, d};
                std::sort(t1.begin(), t1.end());
                std::sort(t2.begin(), t2.end());
                expected.insert(t1);
                expected.insert(t2);
            }
        std::multiset<std::array<int, 3>> found;
        for (const WaterStrip& strip : mesh.strips) {
            // A strip of T triangles reads T + 2 indices, all of which must lie in the list.
            ASSERT_LE(strip.firstIndex + strip.triangleCount + 2, static_cast<int>(mesh.indices.size()));
            for (int t = 0; t < strip.triangleCount; ++t) {
                std::array<int, 3> tri{mesh.indices[strip.firstIndex + t], mesh.indices[strip.firstIndex + t + 1],
                                       mesh.indices[strip.firstIndex + t + 2]};
                // The strip's vertex range has to cover each index it uses, including those of its
                // degenerate triangles.
                for (int v : tri) {
                    EXPECT_GE(v, strip.minIndex);
                    EXPECT_LT(v, strip.minIndex + strip.vertexCount);
                }
                // Sorting makes the comparison independent of winding, which the foam list's test
                // covers, and brings equal indices together, so two checks find the degenerate
                // triangles that join rows.
                std::sort(tri.begin(), tri.end());
                if (tri[0] != tri[1] && tri[1] != tri[2])
                    found.insert(tri);
            }
        }
        EXPECT_EQ(found, expected) << n << "x" << m;
    }
    WaterSurfaceMesh tooLarge;
    // 512 * 256 is 131072 vertices, more than 16-bit indices can address.
    EXPECT_FALSE(BuildGridIndices(512, 256, tooLarge));
}

// A triangle turned so that its smallest index comes first, its winding kept.
std::array<int, 3> Turned(int a, int b, int c)
{
    // Rotating keeps the cyclic order, where sorting would lose it: 5, 2, 7 becomes 2, 7, 5.
    if (b < a && b < c)
        return {b, c, a};
    if (c < a && c < b)
        return {c, a, b};
    return {a, b, c};
}

TEST(WaterSurfaceMeshTest, FoamListKeepsTheStripsTrianglesThatTouchFoamInTheirWinding)
{
    constexpr int n = 8, m = 8;
    WaterSurfaceMesh mesh;
    ASSERT_TRUE(BuildGridIndices(n, m, mesh));
    // The triangles as a strip draw makes them: every second one the other way round.
    std::multiset<std::array<int, 3>> drawn;
    for (const WaterStrip& strip : mesh.strips)
        for (int t = 0; t < strip.triangleCount; ++t) {
            int a = mesh.indices[strip.firstIndex + t], b = mesh.indices[strip.firstIndex + t + 1];
            const int c = mesh.indices[strip.firstIndex + t + 2];
            if (a == b || b == c || a == c)
                continue;
            // The turn goes by the position in the strip, and degenerate triangles count towards
            // it. That is why they are skipped after t has moved on and not removed beforehand.
            if (t % 2 == 1)
                std::swap(a, b);
            drawn.insert(Turned(a, b, c));
        }
    ASSERT_EQ(drawn.size(), static_cast<std::size_t>(2 * (n - 1) * (m - 1)));
    auto listed = [&](const std::vector<uint8_t>& foamy) {
        // The list starts with old content, which the call must replace and not append to.
        std::vector<uint16_t> list{1, 2, 3};
        ListFoamTriangles(mesh, foamy, list);
        EXPECT_EQ(list.size() % 3, 0u);
        std::multiset<std::array<int, 3>> out;
        for (std::size_t i = 0; i + 2 < list.size(); i += 3)
            out.insert(Turned(list[i], list[i + 1], list[i + 2]));
        return out;
    };
    EXPECT_EQ(listed(std::vector<uint8_t>(n * m, 1)), drawn) << "all foam: every triangle, wound as drawn";
    EXPECT_TRUE(listed(std::vector<uint8_t>(n * m, 0)).empty()) << "calm water: nothing";

    std::vector<uint8_t> one(n * m, 0);
    // Vertex 28, in row 3 and column 4, away from the edges. Of the four quads round it, two have
    // their diagonal through it and give two triangles each, the other two give one, which makes
    // six.
    const int foamy = 3 * n + 4;
    one[foamy] = 1;
    std::multiset<std::array<int, 3>> touching;
    for (const auto& tri : drawn)
        if (std::find(tri.begin(), tri.end(), foamy) != tri.end())
            touching.insert(tri);
    EXPECT_EQ(touching.size(), 6u) << "an inner vertex has six triangles round it";
    EXPECT_EQ(listed(one), touching);
}

TEST(WaterSurfaceMeshTest, CellLookupWrapsAndSurvivesHugeCoordinates)
{
    struct Case {
        float x, z;
        int32_t cell;
    };
    // Cells are numbered row * 8 + column and wrap after eight: an x of 8.5 is column 0 again, and
    // a z of -1.5 is row 7, cell 56. A cell of -1 marks inputs where just the range is checked,
    // since 1.0e30 does not fit an integer and has no meaningful cell.
    const Case cases[] = {{0.5f, 0.5f, 0},      {7.5f, 0.0f, 7},          {8.5f, 0.0f, 0},
                          {-0.5f, 0.0f, 0},     {-1.5f, 0.0f, 7},         {0.0f, -1.5f, 56},
                          {1.0e30f, 0.0f, -1},  {-1.0e30f, 1.0e30f, -1}};
    for (const Case& c : cases) {
        const int32_t cell = WaterCellAt(c.x, c.z, 1.0f, 8, 8);
        EXPECT_GE(cell, 0);
        EXPECT_LT(cell, 64);
        if (c.cell >= 0) {
            EXPECT_EQ(cell, c.cell) << c.x << "," << c.z;
        }
    }
}
