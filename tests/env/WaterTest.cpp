/*
 * Drives the water through its public calls on a small sea of 32 by 32 cells and compares the
 * answers with the raw spectrum fields behind them. Each water test starts from the same random
 * seed, then usually builds the sea with InitFlatGrid, since heights, vertex indices and fold
 * timers mean nothing before an Init. The tests follow the data from the spectrum through the
 * first build to GetHeightAt, and from the displacement field through DetectFolds and the foam
 * timers to the Lua hook. The last test needs no water: it checks on sixteen pixels how heights
 * become bump pairs.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>

#include "core/Random.h"
#include "env/Water.h"
#include "env/WaterBump.h"
#include "EffectTestSupport.h"

namespace {

class WaterTest : public EffectTest {
protected:
    void SetUp() override
    {
        // Must run first: level and scene belong to the base fixture, and the water is handed to
        // the level right after.
        EffectTest::SetUp();
        water = new qimWater(0, 1);
        level->SetWater(water); // the level deletes it
        // The seed alone does not make the sea repeatable: the spare Gaussian value is static and
        // could carry over from an earlier test, so it is dropped too.
        SRand15(99);
        COceanSpectrum::ResetGaussianSpare();
    }
    // The default sea without choppiness: vertex (i, j) of the first build lies on field cell (i, j).
    void InitFlatGrid(bool indexTable = false)
    {
        // The 5 gives 2^5 = 32 cells a side and must agree with kN. The last flag asks for the
        // ripple grid. A failing ASSERT here leaves only this helper, so the calling test still
        // goes on.
        ASSERT_TRUE(water->Init(0.0f, 5, 0.0008f, 30.0f, 10.0f, 100.0f, 100.0f, 300.0f, 300.0f, indexTable, false));
    }
    // Hands over a console line already split into words; the first word is the command.
    void Console(std::vector<std::string> words)
    {
        CommandArgs args;
        args.words = std::move(words);
        water->OnCommand(scene.get(), kMsgConsoleLine, &args);
    }

    qimWater* water = nullptr;
};

constexpr int kN = 32;
// 19200 / 32 = 600 units a cell, so the sea repeats every 19200 units.
constexpr float kCell = 300.0f * 64.0f / kN;

} // namespace

TEST_F(WaterTest, HeightsAreZeroBeforeInitThenTheFirstBuildAtATenthWrappingEverywhere)
{
    EXPECT_EQ(water->GetHeightAt(Vec3(10.0f, 0.0f, 20.0f)), 0.0f);
    EXPECT_FALSE(water->IsInitialised());
    InitFlatGrid();
    const std::complex<float>* field = water->GetSpectrum()->GetHeights();
    int nonZero = 0;
    for (int i = 0; i + 1 < kN; ++i) {
        for (int j = 0; j + 1 < kN; ++j) {
            // The first build scales the field by a tenth, so this is the raw height times 0.1.
            const float expected = field[i * kN + j].real() * 0.1f;
            nonZero += expected != 0.0f;
            // The middle of the cell the vertex lies in, then far copies of it.
            const float x = (j - kN / 2) * kCell + (j < kN / 2 ? -0.5f : 0.5f) * kCell;
            // The half cell points away from 0 because truncation pulls towards it: i = 15 gives z
            // = -900, and -900 / 600 = -1.5 truncates to -1, which is row 16 - 1 = 15; i = 16
            // gives 300, which truncates to 0 and stays row 16.
            const float z = (i - kN / 2) * kCell + (i < kN / 2 ? -0.5f : 0.5f) * kCell;
            // Whole periods away on the same side of 0 (truncation goes towards zero).
            const float spanX = std::copysign(kN * kCell, x);
            const float spanZ = std::copysign(kN * kCell, z);
            // A thousand periods are 19,200,000 units, beyond 2^24, where floats step by 2;
            // starting from the middle of a cell leaves room for that rounding. The y of 5 shows
            // that the height of the asking point plays no part.
            const Vec3 points[] = {{x, 0.0f, z}, {x + 1000.0f * spanX, 5.0f, z + 700.0f * spanZ}, {x + 3.0f * spanX, 0.0f, z}};
            for (const Vec3& p : points)
                ASSERT_FLOAT_EQ(water->GetHeightAt(p), expected) << i << "," << j << " at " << p.x << "," << p.z;
        }
    }
    // Without this a sea of zeros would pass every comparison above.
    EXPECT_GT(nonZero, 100);
    // 1e30 / 600 does not fit even a 64-bit cell number, so only a finite answer is asked for, not
    // a particular height.
    EXPECT_TRUE(std::isfinite(water->GetHeightAt(Vec3(1e30f, 0.0f, -1e30f))));
}

TEST_F(WaterTest, AnOwnLevelHoldsAgainstTheFrameAndRaisesTheHeights)
{
    InitFlatGrid();
    const Vec3 at(kCell * 2.5f, 0.0f, kCell * 3.5f);
    const float wave = water->GetHeightAt(at);
    water->SetLevel(40.0f); // the frame's plane: the surface stays on 0
    EXPECT_EQ(water->GetWaterLevel(), 40.0f);
    EXPECT_FLOAT_EQ(water->GetHeightAt(at), wave);
    water->SetOwnLevel(-26.0f);
    // Has to come after SetOwnLevel: the point is that a later frame level no longer replaces the
    // own one.
    water->SetLevel(0.0f);
    EXPECT_TRUE(water->HasOwnLevel());
    EXPECT_EQ(water->GetWaterLevel(), -26.0f);
    // Unlike the frame's plane, the own level is added to the wave.
    EXPECT_FLOAT_EQ(water->GetHeightAt(at), wave - 26.0f);
}

TEST_F(WaterTest, VertexIndexTableOnlyWhenAskedFor)
{
    // Starting at -1 shows that the call itself writes the zeros when there is no table.
    int32_t column = -1, row = -1;
    water->GetVertexIndexAt(0.0f, 0.0f, column, row);
    EXPECT_EQ(column, 0);
    EXPECT_EQ(row, 0);
    InitFlatGrid(false);
    water->GetVertexIndexAt(3.5f * kCell, 2.5f * kCell, column, row);
    EXPECT_EQ(column, 0);
    EXPECT_EQ(row, 0);
    InitFlatGrid(true);
    water->GetVertexIndexAt(3.5f * kCell, 2.5f * kCell, column, row);
    // x = 3.5 cells truncates to 3 and the grid's middle adds 16, giving column 19; z = 2.5 cells
    // gives row 18 in the same way.
    EXPECT_EQ(column, kN / 2 + 3);
    EXPECT_EQ(row, kN / 2 + 2);
}

TEST_F(WaterTest, UnusableInitValuesAreRefusedAndKeepTheOcean)
{
    InitFlatGrid();
    const float before = water->GetHeightAt(Vec3(kCell * 2.5f, 0.0f, kCell * 3.5f));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        int32_t log2Size;
        float worldScale;
        float lengthX;
    };
    // Sizes 1 and 9 lie just outside the range, whose ends 2 and 8 are accepted further down; 31
    // and -4 would also be bad shift counts for a 32-bit 1. NaN has a row of its own because it
    // fails every ordered comparison, so a plain "<= 0" test would let it through.
    const Case cases[] = {{1, 300.0f, 100.0f},  {9, 300.0f, 100.0f}, {31, 300.0f, 100.0f}, {-4, 300.0f, 100.0f},
                          {5, 0.0f, 100.0f},    {5, -1.0f, 100.0f},  {5, nan, 100.0f},     {5, 300.0f, 0.0f}};
    for (const Case& c : cases) {
        // Moves the log mark to the end, so that each case needs its own message and cannot pass
        // on an earlier one.
        logOffset = dir.Read("log.txt").size();
        EXPECT_FALSE(water->Init(-40.0f, c.log2Size, 0.0008f, 30.0f, 10.0f, c.lengthX, 100.0f, 300.0f, c.worldScale,
                                 false, false));
        EXPECT_NE(NewLog().find("Water:"), std::string::npos) << c.log2Size << " " << c.worldScale;
        EXPECT_EQ(water->GetSpectrum()->GetN(), 32u);
        // Exact equality: a refused call may neither rebuild the sea nor apply any of its other
        // values.
        EXPECT_EQ(water->GetHeightAt(Vec3(kCell * 2.5f, 0.0f, kCell * 3.5f)), before);
    }
    EXPECT_TRUE(water->Init(-40.0f, 2, 0.0008f, 30.0f, 10.0f, 100.0f, 100.0f, 300.0f, 1.0f, false, true));
    EXPECT_EQ(water->GetRippleGrid()->GetSize(), 4);
    EXPECT_TRUE(water->Init(-40.0f, 8, 0.0008f, 30.0f, 10.0f, 100.0f, 100.0f, 300.0f, 1.0f, false, false));
    // 2^8 = 256 a side makes 65536 vertices, the most that 16-bit indices 0 to 65535 can address.
    EXPECT_EQ(water->GetMesh().vertexCount, 65536);
    EXPECT_EQ(water->GetRippleGrid(), nullptr);
}

TEST_F(WaterTest, ZeroWindIsAFlatSeaWithALogLine)
{
    ASSERT_TRUE(water->Init(-40.0f, 5, 0.0008f, 0.0f, 0.0f, 100.0f, 100.0f, 300.0f, 300.0f, false, false));
    EXPECT_NE(NewLog().find("zero wind"), std::string::npos);
    // Init was given -40, yet the flat sea answers 0: as with SetLevel, this level does not move
    // the heights.
    EXPECT_EQ(water->GetHeightAt(Vec3(1234.0f, 0.0f, -777.0f)), 0.0f);
}

TEST_F(WaterTest, CraftedDisplacementsMarkAFoldUntilItsBubblesAreSpawned)
{
    InitFlatGrid();
    // Writes straight into the spectrum's own field, which DetectFolds reads next; the rest of the
    // displacements stay as the flat sea left them.
    auto* dx = const_cast<std::complex<float>*>(water->GetSpectrum()->GetDx());
    dx[5] = 2.0f * kCell; // cell 5 overtakes its right neighbour
    water->DetectFolds(0.3f, 0.0f);
    const WaterCellTables& cells = water->GetCells();
    // The timer takes the depth of the overlap: cell 5 moves 1200 units, its neighbour is 600 away
    // and stays put, so 600 remain. Cell 6 has no fold and runs down from 0 by the step of 0.3.
    EXPECT_FLOAT_EQ(cells.foamTimer[5], kCell);
    EXPECT_FLOAT_EQ(cells.foamTimer[6], -0.3f);
    water->DetectFolds(0.3f, 0.0f);
    // A fold that is still there keeps its timer; it neither runs down nor adds up.
    EXPECT_FLOAT_EQ(cells.foamTimer[5], kCell);
    // A generous FOAM_BUBBLES hides the fold once the timer runs down again.
    water->GetCells().foamTimer[5] = 0.0f;
    water->DetectFolds(0.3f, 2.0f);
    EXPECT_FLOAT_EQ(cells.foamTimer[5], -0.3f);
}

TEST_F(WaterTest, UpdateRunsOnlyWhenRenderableAndFoamHookIsCalledFromTheBuild)
{
    InitFlatGrid();
    water->SetRenderable(false); // as the scene makes it
    EXPECT_FALSE(water->Update(scene.get()));
    water->SetRenderable(true);
    EXPECT_TRUE(water->Update(scene.get()));

    Lua("calls = 0 function SpawnFoamBubbles(x, y, z, t) calls = calls + 1 return RESULT end");
    struct Case {
        const char* result;
        bool cleared;
    };
    // Only a hook result of 1 clears the timer; 0, nil and a string that is no number leave the
    // cell marked.
    const Case cases[] = {{"1", true}, {"0", false}, {"nil", false}, {"'many'", false}};
    for (const Case& c : cases) {
        Lua(std::string("calls = 0 RESULT = ") + c.result);
        // Set again for each case, since the first one clears it. It is the one marked cell, hence
        // exactly one call.
        water->GetCells().foamTimer[40] = 2.0f;
        ASSERT_TRUE(water->BuildSurface(scene.get(), -300.0f, 300.0f));
        EXPECT_EQ(scene->GetScriptHost()->GetLuaNumber("calls"), 1.0f) << c.result;
        EXPECT_EQ(water->GetCells().foamTimer[40] == 0.0f, c.cleared) << c.result;
    }
}

TEST_F(WaterTest, FoamHookCannotRebuildTheWaterUnderTheBuild)
{
    InitFlatGrid();
    const int32_t vertices = water->GetMesh().vertexCount;
    // The hook runs while the build is going through the cells, so an accepted init would swap the
    // tables and the mesh under that loop.
    Lua("function SpawnFoamBubbles(x, y, z, t) Water('init', 3) return 1 end");
    water->GetCells().foamTimer[40] = 2.0f;
    ASSERT_TRUE(water->BuildSurface(scene.get(), -300.0f, 300.0f));
    EXPECT_NE(NewLog().find("Water: init refused while the surface is being built"), std::string::npos);
    EXPECT_EQ(water->GetMesh().vertexCount, vertices);
    EXPECT_EQ(water->GetSpectrum()->GetN(), 32u);
}

TEST_F(WaterTest, SaveBumpWritesThirtyOneFramesAndIgnoresOtherLines)
{
    // Three values here and five on the next line: savebump wants exactly four, and other counts
    // leave no folder behind.
    Console({"savebump", "10", "4", "-20"});
    Console({"savebump", "10", "4", "-20", "0.1", "9"});
    EXPECT_FALSE(std::filesystem::exists(dir.Path() / "bumpmap"));
    Console({"savebump", "10", "four", "-20", "0.1"});
    EXPECT_NE(NewLog().find("savebump: the four values must be numbers"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(dir.Path() / "bumpmap"));

    Console({"savebump", "10", "4", "-20", "0.1"});
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path() / "bumpmap")) {
        ++files;
        // An 18-byte TGA header and 128 x 128 pixels of 3 bytes make 49170 bytes.
        EXPECT_EQ(std::filesystem::file_size(entry.path()), 18u + 128u * 128u * 3u);
    }
    EXPECT_EQ(files, 31);
    EXPECT_TRUE(std::filesystem::exists(dir.Path() / "bumpmap" / "bumpmap00.tga"));
    EXPECT_TRUE(std::filesystem::exists(dir.Path() / "bumpmap" / "bumpmap30.tga"));
}

TEST(WaterBumpTest, HeightDifferencesWrapAroundTheEdgesAndToEightBits)
{
    // Low bytes are heights; the upper bytes must not matter.
    const uint32_t pixels[16] = {
        0xFF000000, 0xFF000001, 0xFF0000FF, 0xAB000010, //
        0x00000002, 0x12345603, 0x00000004, 0x00000005, //
        0x00000080, 0x00000006, 0x0000007F, 0x00000007, //
        0x00000009, 0x0000000A, 0x0000000B, 0x0000000C,
    };
    // Each pixel yields two bytes, left minus right and then above minus below, with neighbours
    // taken round the edges. For pixel (0, 0) that is 16 - 1 = 15 and 9 - 2 = 7.
    const std::vector<uint8_t> pairs = BumpFromHeights(pixels, 4, 4);
    ASSERT_EQ(pairs.size(), 32u);
    struct Case {
        int x, y;
        int8_t du, dv;
    };
    const Case cases[] = {
        {0, 0, int8_t(0x10 - 0x01), int8_t(0x09 - 0x02)}, // both neighbours wrap
        {1, 0, int8_t(0x00 - 0xFF), int8_t(0x0A - 0x03)}, // 0 - 255 wraps to 1
        {2, 1, int8_t(0x03 - 0x05), int8_t(0xFF - 0x7F)}, // 255 - 127 wraps to -128
        {1, 2, int8_t(0x80 - 0x7F), int8_t(0x03 - 0x0A)},
        {3, 3, int8_t(0x0B - 0x09), int8_t(0x07 - 0x10)},
    };
    for (const Case& c : cases) {
        // Pairs lie row by row: pixel (2, 1) is found at (1 * 4 + 2) * 2 = 12 and 13. The cast
        // reads the byte as signed, so 0x80 compares as -128.
        EXPECT_EQ(static_cast<int8_t>(pairs[(c.y * 4 + c.x) * 2]), c.du) << c.x << "," << c.y;
        EXPECT_EQ(static_cast<int8_t>(pairs[(c.y * 4 + c.x) * 2 + 1]), c.dv) << c.x << "," << c.y;
    }
}
