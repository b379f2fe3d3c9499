/*
 * Checks a triangle strip builder, a radix sorter and a growing byte array through their public
 * calls. Most strip tests pass indexed faces through Build, which runs Init, then Compute, and
 * copies the result out. They compare the strips with fixed lists, or turn them back into
 * triangles with Decode and compare those as sorted lists, since the order of drawing does not
 * matter there. One-sided runs keep the winding in that comparison, two-sided runs drop it. The
 * sorter and array tests compare with ranks and bytes stated in the test.
 */
#include "render/TriStripBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "render/BlockArray.h"
#include "render/RadixSorter.h"

namespace {

using Strip = std::vector<uint32_t>;
using Triangle = std::array<uint32_t, 3>;

// The strips of a result as vectors of indices.
std::vector<Strip> Strips(const STRIPERRESULT& result)
{
    std::vector<Strip> strips;
    // The indices of all strips lie end to end in one array, so this position runs on from strip
    // to strip. With lengths 5 and 3 the second strip starts at 5.
    uint32_t at = 0;
    for (uint32_t s = 0; s < result.stripCount; ++s) {
        Strip strip;
        // The element width follows asWords, because the untyped pointer does not tell whether it
        // holds 16 or 32 bit indices.
        for (uint32_t i = 0; i < result.stripLengths[s]; ++i, ++at)
            strip.push_back(result.asWords ? static_cast<const uint16_t*>(result.stripIndices)[at]
                                           : static_cast<const uint32_t*>(result.stripIndices)[at]);
        strips.push_back(strip);
    }
    return strips;
}

// Runs one builder from Init to Compute. The size of indices must be a multiple of 3, as a
// remainder is cut off by the division. Failures are reported with EXPECT because the ASSERT
// macros need a function that returns void.
std::vector<Strip> Build(const std::vector<uint32_t>& indices, bool oneSided, bool neighbourOrder, bool connect,
    bool words = true)
{
    StripCreateParams params;
    params.faceCount = static_cast<uint32_t>(indices.size() / 3);
    params.indices32 = indices.data();
    params.askForWords = words;
    params.oneSided = oneSided;
    params.neighbourOrder = neighbourOrder;
    params.connectAllStrips = connect;
    CTriStripBuilder builder;
    EXPECT_TRUE(builder.Init(params));
    STRIPERRESULT result;
    EXPECT_TRUE(builder.Compute(result));
    // The strips are copied out here, while the local builder that the result belongs to is still
    // alive.
    return Strips(result);
}

// The triangles a strip draws, degenerate ones dropped, each in its drawn winding and
// turned so that its smallest index comes first.
std::vector<Triangle> Decode(const std::vector<Strip>& strips)
{
    std::vector<Triangle> triangles;
    for (const Strip& s : strips)
        for (size_t k = 0; k + 2 < s.size(); ++k) {
            // Each further index of a strip flips the winding, so odd positions swap their first
            // two corners. The strip 3, 2, 1, 0 gives (3, 2, 1) and then (1, 2, 0), which are
            // turned to (1, 3, 2) and (0, 1, 2).
            Triangle t = k % 2 ? Triangle{s[k + 1], s[k], s[k + 2]} : Triangle{s[k], s[k + 1], s[k + 2]};
            // Joined strips are linked by repeated indices. The triangles these make have no area
            // and are not part of the input.
            if (t[0] == t[1] || t[0] == t[2] || t[1] == t[2])
                continue;
            std::rotate(t.begin(), std::min_element(t.begin(), t.end()), t.end());
            triangles.push_back(t);
        }
    return triangles;
}

// Rotating keeps the cyclic order and so the winding: (2, 1, 3) becomes (1, 3, 2), while (2, 3, 1)
// becomes (1, 2, 3). Decode uses the same form, so both sides can be compared directly.
Triangle Turned(Triangle t)
{
    std::rotate(t.begin(), std::min_element(t.begin(), t.end()), t.end());
    return t;
}

// Sorting the corners drops the winding, so (2, 1, 3) and (2, 3, 1) both become (1, 2, 3). This
// suits two-sided strips, which may draw a face either way round.
Triangle Sorted(Triangle t)
{
    std::sort(t.begin(), t.end());
    return t;
}

// One row of the example table: the faces as index triples, the builder's options and the exact
// strips expected, including their order and starting corner.
struct StripCase {
    const char* name;
    std::vector<uint32_t> faces;
    bool oneSided, neighbourOrder, connect;
    std::vector<Strip> expected;
};

TEST(TriStripBuilderTest, ExamplesGiveTheirStrips)
{
    // A centre face (3 neighbours) listed first, then its three neighbours (1 each).
    const std::vector<uint32_t> star = {0, 1, 2, 1, 0, 3, 2, 1, 4, 0, 2, 5};
    // In the last row 0, 2, 1 is followed by the links 1 and 3, five indices in all. One more 3
    // makes it six, so (3, 5, 4) starts at an even position and keeps its winding.
    const StripCase cases[] = {
        {"two triangles: first try wins the tie", {0, 1, 2, 2, 1, 3}, false, false, false, {{3, 2, 1, 0}}},
        {"one triangle", {0, 1, 2}, false, false, false, {{2, 1, 0}}},
        {"one triangle, one-sided", {0, 1, 2}, true, false, false, {{2, 0, 1}}},
        {"face order starts at the centre", star, false, false, false, {{4, 2, 1, 0, 3}, {5, 2, 0}}},
        {"fewest neighbours first", star, false, true, false, {{3, 0, 1, 2, 4}, {5, 2, 0}}},
        {"joined", {2, 1, 0, 5, 4, 3}, false, false, true, {{0, 1, 2, 2, 3, 3, 4, 5}}},
        {"joined one-sided: odd running length repeats the first vertex", {2, 1, 0, 5, 4, 3}, true, false, true,
            {{0, 2, 1, 1, 3, 3, 3, 5, 4}}},
    };
    for (const StripCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The index width changes only how the result is stored, so both widths must give the same
        // strips.
        for (bool words : {true, false})
            EXPECT_EQ(Build(c.faces, c.oneSided, c.neighbourOrder, c.connect, words), c.expected);
    }
}

TEST(TriStripBuilderTest, AnEdgeOfThreeFacesFailsAndLeavesNothingToCompute)
{
    // The edge between vertices 0 and 1 belongs to all three faces, whichever way round each one
    // lists it.
    const std::vector<uint32_t> faces = {0, 1, 2, 1, 0, 3, 0, 1, 4};
    StripCreateParams params;
    params.faceCount = 3;
    params.indices32 = faces.data();
    CTriStripBuilder builder;
    EXPECT_FALSE(builder.Init(params));
    STRIPERRESULT result;
    // After a failed Init there must be no strips to hand out, so Compute has to fail as well.
    EXPECT_FALSE(builder.Compute(result));
    // Without indices every face reads (0, 1, 2): three faces on each edge.
    params.indices32 = nullptr;
    EXPECT_FALSE(builder.Init(params));
}

TEST(TriStripBuilderTest, SixteenBitInputMatchesThirtyTwoBitInput)
{
    const std::vector<uint32_t> faces32 = {0, 1, 2, 2, 1, 3, 2, 3, 4, 4, 3, 5};
    // The same values narrowed to 16 bits; all of them are at most 5, so nothing is lost.
    const std::vector<uint16_t> faces16(faces32.begin(), faces32.end());
    StripCreateParams params;
    params.faceCount = 4;
    params.indices16 = faces16.data();
    params.askForWords = params.oneSided = params.neighbourOrder = true;
    CTriStripBuilder builder;
    ASSERT_TRUE(builder.Init(params));
    STRIPERRESULT result;
    ASSERT_TRUE(builder.Compute(result));
    EXPECT_EQ(Strips(result), Build(faces32, true, true, false));
}

TEST(TriStripBuilderTest, AFaceWithARepeatedVertexIsABoundaryNotItsOwnNeighbour)
{
    // Face 1 repeats vertex 1 and lies on the edge (1, 2) that faces 0 and 2 share.
    const std::vector<uint32_t> faces = {0, 1, 2, 1, 2, 1, 2, 1, 3, 2, 3, 4};
    for (bool oneSided : {false, true}) {
        SCOPED_TRACE(oneSided ? "one-sided" : "two-sided");
        const std::vector<Strip> strips = Build(faces, oneSided, true, false);
        std::vector<Triangle> drawn = Decode(strips);
        std::vector<Triangle> expected = {Turned({0, 1, 2}), Turned({2, 1, 3}), Turned({2, 3, 4})};
        if (!oneSided) {
            // Without oneSided the winding is left open, so both lists are reduced to plain corner
            // sets before they are compared.
            for (Triangle& t : drawn)
                t = Sorted(t);
            for (Triangle& t : expected)
                t = Sorted(t);
        }
        std::sort(drawn.begin(), drawn.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(drawn, expected);
        // The three real faces make one strip; the repeated-vertex face one of its own.
        EXPECT_EQ(strips.size(), 2u);
    }
}

// Random grids of quads, each cut along a random diagonal, with holes, in shuffled face
// order and with shuffled corners: the strips draw exactly the input triangles, in their
// winding when one-sided.
TEST(TriStripBuilderTest, RandomGridsDecodeToTheirTriangles)
{
    // The fixed seed makes the generator give the same numbers on each run, so a failing round can
    // be repeated.
    std::mt19937 random(20240517);
    for (int round = 0; round < 60; ++round) {
        const uint32_t width = 1 + random() % 12, height = 1 + random() % 12;
        std::vector<Triangle> input;
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x) {
                if (random() % 8 == 0)
                    continue; // a hole
                // Corners are numbered row by row with width + 1 to a row. With width 3, the cell
                // x = 1, y = 1 has a = 5, b = 6, c = 9 and d = 10.
                const uint32_t a = y * (width + 1) + x, b = a + 1, c = a + width + 1, d = c + 1;
                // Both cuts give their two triangles the same winding, so the shared diagonal is
                // run through in opposite directions. No edge gets more than two faces, which Init
                // requires.
                if (random() % 2) {
                    input.push_back({a, b, d});
                    input.push_back({a, d, c});
                } else {
                    input.push_back({a, b, c});
                    input.push_back({b, d, c});
                }
            }
        std::shuffle(input.begin(), input.end(), random);
        // Rotation changes which corner comes first but not the winding, so the one-sided
        // comparison stays valid.
        for (Triangle& t : input)
            std::rotate(t.begin(), t.begin() + random() % 3, t.end());
        std::vector<uint32_t> indices;
        for (const Triangle& t : input)
            indices.insert(indices.end(), t.begin(), t.end());

        // The four low bits switch the four options, so each grid is built in all 16 combinations.
        for (int flags = 0; flags < 16; ++flags) {
            const bool oneSided = flags & 1, neighbourOrder = flags & 2, connect = flags & 4, words = flags & 8;
            SCOPED_TRACE("round " + std::to_string(round) + " flags " + std::to_string(flags));
            const std::vector<Strip> strips = Build(indices, oneSided, neighbourOrder, connect, words);
            // If every cell is a hole there are no faces, and the count of one strip is not
            // demanded.
            if (connect && !input.empty()) {
                EXPECT_EQ(strips.size(), 1u);
            }
            std::vector<Triangle> drawn = Decode(strips), expected;
            for (const Triangle& t : input)
                expected.push_back(oneSided ? Turned(t) : Sorted(t));
            if (!oneSided)
                for (Triangle& t : drawn)
                    t = Sorted(t);
            // Sorting both lists leaves duplicates in place, so a triangle drawn twice or left out
            // still shows up as a difference.
            std::sort(drawn.begin(), drawn.end());
            std::sort(expected.begin(), expected.end());
            ASSERT_EQ(drawn, expected);
        }
    }
}

TEST(TriStripBuilderTest, ResultsBelongToTheBuilderUntilTheNextInit)
{
    const std::vector<uint32_t> first = {0, 1, 2, 2, 1, 3}, second = {7, 8, 9};
    StripCreateParams params;
    params.faceCount = 2;
    params.indices32 = first.data();
    params.oneSided = false;
    CTriStripBuilder builder;
    ASSERT_TRUE(builder.Init(params));
    STRIPERRESULT result;
    ASSERT_TRUE(builder.Compute(result));
    EXPECT_EQ(Strips(result), (std::vector<Strip>{{3, 2, 1, 0}}));
    // Compute again gives the same strips.
    ASSERT_TRUE(builder.Compute(result));
    EXPECT_EQ(Strips(result), (std::vector<Strip>{{3, 2, 1, 0}}));
    params.faceCount = 1;
    params.indices32 = second.data();
    // A second Init on the same builder replaces the mesh: only the strip of the new face may come
    // out, nothing of the first two.
    ASSERT_TRUE(builder.Init(params));
    ASSERT_TRUE(builder.Compute(result));
    EXPECT_EQ(Strips(result), (std::vector<Strip>{{9, 8, 7}}));
    builder.Reset();
    EXPECT_FALSE(builder.Compute(result));
}

TEST(RadixSorterTest, SortsStablyAndSignedValuesNegativeFirst)
{
    // The expected ranks are positions in the input, listed from the smallest value to the
    // largest. In the signed case 0x80000000 at position 3 comes first, then -1 at position 1.
    struct Case {
        const char* name;
        std::vector<uint32_t> values;
        bool isSigned;
        std::vector<uint32_t> ranks;
    };
    const Case cases[] = {
        {"unsigned, ties keep their order", {5, 0x100, 5, 1, 0x80000000u, 0}, false, {5, 3, 0, 2, 1, 4}},
        {"signed", {5, 0xFFFFFFFFu, 0, 0x80000000u, 5}, true, {3, 1, 2, 0, 4}},
        {"already ordered", {1, 2, 2, 3}, false, {0, 1, 2, 3}},
        {"empty", {}, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CRadixSorter sorter;
        const uint32_t count = static_cast<uint32_t>(c.values.size());
        const uint32_t* ranks = sorter.Sort(c.values.data(), count, c.isSigned).GetRanks();
        EXPECT_EQ(std::vector<uint32_t>(ranks, ranks + count), c.ranks);
    }
}

TEST(RadixSorterTest, SortsInARowOrderByTheLastKeyThenTheOnesBefore)
{
    const std::vector<uint32_t> first = {1, 0, 1, 0}, second = {7, 7, 3, 3};
    CRadixSorter sorter;
    sorter.Sort(first.data(), 4, false);
    // The second sort starts from the order 1, 3, 0, 2 left by the first. The keys equal to 3 keep
    // it as 3, 2 and those equal to 7 as 1, 0; a fresh sort would give 2, 3, 0, 1.
    const uint32_t* ranks = sorter.Sort(second.data(), 4, false).GetRanks();
    EXPECT_EQ(std::vector<uint32_t>(ranks, ranks + 4), (std::vector<uint32_t>{3, 2, 1, 0}));
}

TEST(RadixSorterTest, AReusedSorterStartsAfreshForAnotherCount)
{
    CRadixSorter sorter;
    const std::vector<uint32_t> five = {4, 3, 2, 1, 0};
    sorter.Sort(five.data(), 5, false);
    // The ranks of five values would index past three and hide their order.
    const std::vector<uint32_t> three = {2, 0, 1};
    const uint32_t* ranks = sorter.Sort(three.data(), 3, false).GetRanks();
    EXPECT_EQ(std::vector<uint32_t>(ranks, ranks + 3), (std::vector<uint32_t>{1, 2, 0}));
    const std::vector<uint32_t> seven = {6, 5, 4, 3, 2, 1, 0};
    ranks = sorter.Sort(seven.data(), 7, false).GetRanks();
    EXPECT_EQ(std::vector<uint32_t>(ranks, ranks + 7), (std::vector<uint32_t>{6, 5, 4, 3, 2, 1, 0}));
}

TEST(BlockArrayTest, StoresAcrossDoublingBlocksAndPacksBits)
{
    CBlockArray array;
    EXPECT_EQ(array.GetSize(), 0u);
    EXPECT_EQ(array.Collapse(), nullptr);
    array.StoreBit(true).StoreBit(false).StoreBit(true); // 101 then padding: 0xA0
    // The three bits fill only part of a byte. The next whole byte starts a new one, so the bits
    // and this value take two bytes.
    array.StoreByte(0x11);
    // 5000 dwords cross from the first block (4096 bytes) into the second and third.
    for (uint32_t i = 0; i < 5000; ++i)
        array.StoreDword(i * 3);
    array.StoreWord(0xBEEF);
    // No padding may appear between blocks. Dword 1023 starts at byte 4094, two bytes before the
    // end of the first block, and must still come out whole.
    ASSERT_EQ(array.GetSize(), 2u + 5000 * 4 + 2);
    const auto* bytes = static_cast<const uint8_t*>(array.Collapse());
    EXPECT_EQ(bytes[0], 0xA0);
    EXPECT_EQ(bytes[1], 0x11);
    for (uint32_t i = 0; i < 5000; ++i) {
        uint32_t value;
        // The dwords start at offset 2 and are not aligned to four bytes, so they are copied out
        // instead of read through a cast pointer.
        std::memcpy(&value, bytes + 2 + i * 4, 4);
        ASSERT_EQ(value, i * 3) << i;
    }
    uint16_t last;
    std::memcpy(&last, bytes + 2 + 5000 * 4, 2);
    EXPECT_EQ(last, 0xBEEF);
}

} // namespace
