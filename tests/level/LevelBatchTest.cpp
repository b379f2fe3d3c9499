// Level faces grouped into draw batches: order, splits at the device's limits, indices.
#include <gtest/gtest.h>

#include <vector>

#include "level/LevelBatch.h"

namespace {

KRV_FACE_T Face(uint16_t startV, uint16_t numV, uint16_t material, uint16_t lightmap)
{
    KRV_FACE_T face{};
    face.startV = startV;
    face.numV = numV;
    face.matId = material;
    face.lightmapId = lightmap;
    return face;
}

// baseVertex is the lowest vertex of the batch and the indices count from it; startIndex and
// triangles mark the batch's part of the shared index buffer.
struct Expected {
    uint32_t baseVertex;
    uint32_t maxIndex;
    uint32_t startIndex;
    uint32_t triangles;
    int32_t material;
};

} // namespace

TEST(LevelBatch, GroupsSplitsAndReversedIndices)
{
    struct Case {
        const char* what;
        std::vector<KRV_FACE_T> faces;
        // Both limits are exclusive. With a maximum of 6, two faces of four vertices would reach
        // index 7, so they split; with 8, index 7 still fits.
        uint32_t maxVertexIndex;
        // A maximum of 2 allows one triangle per batch, so a five-vertex face becomes three
        // batches.
        uint32_t maxPrimitives;
        std::vector<Expected> batches;
        // Each face is a fan with reversed winding: four vertices give 2, 1, 0 and 3, 2, 0, so
        // three or more vertices give two fewer triangles than vertices.
        std::vector<uint16_t> indices;
    } cases[] = {
        {"groups by lightmap then material, none last",
         {Face(0, 3, 0, 1), Face(3, 3, 1, 0), Face(6, 3, 0, 0xFFFF), Face(9, 3, 0, 0), Face(12, 3, 0xFFFF, 0xFFFF)},
         0x10000,
         1000,
         {{9, 2, 0, 1, 0x0000}, {3, 2, 3, 1, 0x10000}, {0, 2, 6, 1, 0x0001}, {6, 2, 9, 1, 0xFFFF}, {12, 2, 12, 1, -1}},
         {2, 1, 0, 2, 1, 0, 2, 1, 0, 2, 1, 0, 2, 1, 0}},
        {"faces keep their order within a group",
         {Face(4, 4, 0, 0), Face(0, 3, 0, 0)},
         0x10000,
         1000,
         {{0, 7, 0, 3, 0}},
         {6, 5, 4, 7, 6, 4, 2, 1, 0}},
        {"vertex range reaching the maximum splits, each with its base",
         {Face(0, 4, 0, 0), Face(4, 4, 0, 0), Face(8, 4, 0, 0)},
         6,
         1000,
         {{0, 3, 0, 2, 0}, {4, 3, 6, 2, 0}, {8, 3, 12, 2, 0}},
         {2, 1, 0, 3, 2, 0, 2, 1, 0, 3, 2, 0, 2, 1, 0, 3, 2, 0}},
        {"range below the maximum stays one batch",
         {Face(0, 4, 0, 0), Face(4, 4, 0, 0)},
         8,
         1000,
         {{0, 7, 0, 4, 0}},
         {2, 1, 0, 3, 2, 0, 6, 5, 4, 7, 6, 4}},
        {"triangle count stays below the maximum primitive count",
         {Face(0, 5, 0, 0)},
         0x10000,
         2,
         {{0, 2, 0, 1, 0}, {0, 3, 3, 1, 0}, {0, 4, 6, 1, 0}},
         {2, 1, 0, 3, 2, 0, 4, 3, 0}},
        {"faces under three vertices draw nothing", {Face(0, 2, 0, 0), Face(2, 0, 0, 0)}, 0x10000, 1000, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<const KRV_FACE_T*> faces;
        for (const KRV_FACE_T& face : c.faces)
            faces.push_back(&face);
        // The marker 0xEEEE shows up in the final comparison if Build skips a slot it counted. 64
        // slots exceed the longest list, which has 18.
        std::vector<uint16_t> indices(64, 0xEEEE);
        uint32_t indexPos = 0;
        std::vector<CLevelBatch> batches;
        int lookups = 0;
        CLevelBatch::Build(
            faces, c.maxVertexIndex, c.maxPrimitives, indices.data(), indexPos,
            [&lookups](uint16_t material, uint16_t lightmap) {
                ++lookups;
                // Packs both ids into one number, so the expected values show which pair was asked
                // for: material 1 with lightmap 0 gives 0x10000, and 0xFFFF for both gives -1.
                return static_cast<int32_t>(material) << 16 | lightmap;
            },
            batches);
        // The loop reads both lists by the same index, so a different length must end the test.
        ASSERT_EQ(batches.size(), c.batches.size());
        for (std::size_t i = 0; i < batches.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(batches[i].baseVertex, c.batches[i].baseVertex);
            EXPECT_EQ(batches[i].minIndex, 0u);
            EXPECT_EQ(batches[i].maxIndex, c.batches[i].maxIndex);
            EXPECT_LT(batches[i].maxIndex, c.maxVertexIndex);
            EXPECT_EQ(batches[i].startIndex, c.batches[i].startIndex);
            EXPECT_EQ(batches[i].triangleCount, c.batches[i].triangles);
            EXPECT_LT(batches[i].triangleCount, c.maxPrimitives);
            EXPECT_EQ(batches[i].material, c.batches[i].material);
        }
        // Build advances indexPos, which started at 0, by the number of indices written.
        EXPECT_EQ(indexPos, c.indices.size());
        EXPECT_EQ(std::vector<uint16_t>(indices.begin(), indices.begin() + indexPos), c.indices);
    }
}
