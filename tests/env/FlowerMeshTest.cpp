// The grass blade and the daisy: their geometry and their device meshes.
#include <gtest/gtest.h>

#include <cstring>

#include "FlowerTestSupport.h"
#include "core/Random.h"
#include "env/FlowerMesh.h"

namespace {

namespace gfx = platform::gfx;

// Checks the two flower meshes first as plain vertex and index lists, then on the recording
// device. The geometry tests construct a mesh and compare positions, colours and index ranges; the
// daisy takes numbers from the shared random generator, so a test that needs repeatable ones seeds
// it first. The device tests take a mesh through Build, Draw and Release, and expect Draw to
// return 0 when there is no built mesh.
TEST(FlowerMesh, BladeSpineTipAndColours)
{
    const CSpiralFlowerMesh blade;
    const auto& v = blade.GetVertices();
    ASSERT_EQ(v.size(), 10u);
    ASSERT_EQ(blade.GetIndices().size(), 30u);
    struct Row {
        int vertex;
        Vec3 position;
    };
    // Three rows of left, spine and right plus one tip make the 10 vertices. The half-width
    // shrinks by thirds, 0.95, 0.633, 0.317 and then 0 at the tip, and the tolerance covers the
    // rounding of these figures.
    const Row rows[] = {
        {0, {-0.95f, 0.0f, -0.475f}}, {1, {0.0f, 0.0f, 0.0f}},     {2, {0.95f, 0.0f, -0.475f}},
        {4, {0.0f, 13.19f, 1.93f}},   {5, {0.633f, 13.19f, 1.616f}}, {7, {0.0f, 25.55f, 7.65f}},
        {6, {-0.317f, 25.55f, 7.49f}}, {9, {0.0f, 36.25f, 16.90f}},
    };
    for (const Row& row : rows) {
        EXPECT_NEAR(v[row.vertex].position.x, row.position.x, 0.006f) << row.vertex;
        EXPECT_NEAR(v[row.vertex].position.y, row.position.y, 0.006f) << row.vertex;
        EXPECT_NEAR(v[row.vertex].position.z, row.position.z, 0.006f) << row.vertex;
    }
    EXPECT_EQ(v[1].color, 0xFF0C3F14u); // A: 12, 63, 20
    EXPECT_EQ(v[0].color, 0xFF0C5911u); // B: 12, 89, 17
    EXPECT_EQ(v[9].color, 0xFF0C5911u);
    // Channels are cut, not rounded: 0.7 times 255 is 178.5 and gives B2, which is 178.
    EXPECT_EQ(FlowerColor(0.75f, 0.7f, 0.1f), 0xFFBFB219u);
    EXPECT_EQ(FlowerColor(0.85f, 0.8f, 0.8f), 0xFFD8CCCCu);
}

// Indices count from the start of the whole vertex list, not of the part, so both running starts
// have to advance by the part's size. A vertex that no triangle of its own part uses also fails
// the test.
TEST(FlowerMesh, DaisyPartsKeepTheirIndicesInsideTheirOwnVertices)
{
    SRand15(7);
    const CCompoundFlowerMesh daisy;
    ASSERT_EQ(daisy.GetVertices().size(), 102u);
    ASSERT_EQ(daisy.GetIndices().size(), 94u * 3);
    uint32_t firstVertex = 0, firstIndex = 0;
    for (int part = 0; part < 4; ++part) {
        const uint32_t end = firstVertex + CCompoundFlowerMesh::kPartVertices[part];
        std::vector<bool> used(CCompoundFlowerMesh::kPartVertices[part], false);
        for (uint32_t i = 0; i < CCompoundFlowerMesh::kPartTriangles[part] * 3; ++i) {
            const uint32_t index = daisy.GetIndices()[firstIndex + i];
            ASSERT_GE(index, firstVertex) << "part " << part;
            ASSERT_LT(index, end) << "part " << part;
            used[index - firstVertex] = true;
        }
        for (std::size_t k = 0; k < used.size(); ++k)
            EXPECT_TRUE(used[k]) << "part " << part << " vertex " << k;
        firstVertex = end;
        firstIndex += CCompoundFlowerMesh::kPartTriangles[part] * 3;
    }
    // The disc's centre rises 0.375 above the stem's top, 18.75 up at most.
    const Vec3 centre = daisy.GetVertices()[30].position;
    EXPECT_GT(centre.y, 18.5f);
    EXPECT_LE(centre.y, 18.75f + 0.375f + 1e-4f);
    EXPECT_EQ(daisy.GetVertices()[0].color, 0xFF0C3F14u);
}

TEST(FlowerMesh, EachDaisyDiffersButEveryBladeIsTheSame)
{
    const CCompoundFlowerMesh first, second;
    const CSpiralFlowerMesh blade1, blade2;
    EXPECT_NE(std::memcmp(first.GetVertices().data(), second.GetVertices().data(), 102 * sizeof(FlowerVertex)), 0);
    EXPECT_EQ(std::memcmp(blade1.GetVertices().data(), blade2.GetVertices().data(), 10 * sizeof(FlowerVertex)), 0);
}

// A separate suite name is needed, since GoogleTest rejects TEST and TEST_F under one suite.
class FlowerMeshDevice : public FlowerTest {};

TEST_F(FlowerMeshDevice, BuildAfterReleaseDrawsTheSameMesh)
{
    CCompoundFlowerMesh daisy;
    CSpiralFlowerMesh blade;
    EXPECT_EQ(daisy.Draw(device, scene.get()), 0) << "nothing to draw before Build";
    for (CFlowerMesh* mesh : {static_cast<CFlowerMesh*>(&daisy), static_cast<CFlowerMesh*>(&blade)}) {
        const uint32_t triangles = static_cast<uint32_t>(mesh->GetIndices().size() / 3);
        std::vector<gfx::DrawRecord> draws;
        for (int round = 0; round < 2; ++round) {
            ASSERT_TRUE(mesh->Build(device));
            EXPECT_EQ(mesh->GetBuiltVertexCount(), mesh->GetVertices().size());
            EXPECT_EQ(mesh->GetBuiltTriangleCount(), triangles);
            // Drops what was recorded so far, so that just this round's draw is counted; the
            // record is copied out before the next round clears it.
            log().Clear();
            EXPECT_EQ(mesh->Draw(device, scene.get()), static_cast<int32_t>(triangles));
            ASSERT_EQ(log().Draws().size(), 1u);
            draws.push_back(log().Draws()[0]);
            EXPECT_TRUE(mesh->Release());
            EXPECT_EQ(mesh->GetDeviceMesh(), nullptr);
        }
        EXPECT_EQ(draws[0].primitiveCount, triangles);
        EXPECT_EQ(draws[0].stride, 16u);
        EXPECT_EQ(draws[0].vertices, draws[1].vertices);
        EXPECT_EQ(draws[0].indices, draws[1].indices);
    }
}

// With creation made to fail, Build returns false and Draw must find no mesh rather than a partly
// filled one.
TEST_F(FlowerMeshDevice, AFailedBuildLeavesNothingToDraw)
{
    CSpiralFlowerMesh blade;
    log().FailCreation(1);
    EXPECT_FALSE(blade.Build(device));
    EXPECT_EQ(blade.Draw(device, scene.get()), 0);
}

} // namespace
