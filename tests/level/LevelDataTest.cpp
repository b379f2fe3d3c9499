// The level data's AI map: regions filed under the 1000-unit x cells they span.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "core/ScopedWorkDir.h"
#include "level/LevelDescription.h"
#include "level/LevelFileWriter.h"
#include "level/LevelGeometry.h"
#include "LevelFixtures.h"

using namespace level_fixtures;

namespace {

// Regions spanning the given x ranges (two points each).
void WriteRegions(const char* path, const std::vector<std::pair<float, float>>& spans)
{
    CLevelDescription d;
    MakeBox(d, {0, 0, 0}, {10, 10, 10}, 0);
    d.aiRegions = NewArray<KRV_AI_REGION_T>(static_cast<uint32_t>(spans.size()), d.aiRegionCount);
    for (std::size_t i = 0; i < spans.size(); ++i) {
        KRV_AI_REGION_T& r = d.aiRegions[i];
        // 32 bytes hold two points of four floats each; the sizes count bytes, so the 8 below are
        // two exits.
        r.verticies = NewBlock<float>(32, r.verticies_size);
        const float points[8] = {spans[i].first, 0, 0, 1, spans[i].second, 5, 6, 1};
        std::memcpy(r.verticies, points, sizeof points);
        r.exits = NewBlock<int32_t>(8, r.exits_size);
        r.exits[0] = 4;
        r.exits[1] = 5;
    }
    ASSERT_TRUE(WriteLevelFile(d, path));
}

std::vector<std::pair<int32_t, int32_t>> Cells(const CLevelData& level)
{
    // Flattens the map into pairs of cell and region index, which compare directly with a list.
    return {level.GetCellMap().begin(), level.GetCellMap().end()};
}

} // namespace

TEST(LevelData, RegionsAreFiledUnderEveryCellTheySpan)
{
    ScopedWorkDir dir;
    // Dividing by 1000 cuts toward zero: -1500 gives cell -1 and 2500 gives cell 2, so region 0
    // lies in -1 to 2, while -999 to 999 stays in cell 0. The last range runs backwards and is
    // still filed under 1 and 2.
    WriteRegions("level.lvl", {{-1500, 2500}, {-999, 999}, {100, 300}, {2100, 1200}});
    CLevelData level;
    ASSERT_NE(level.Load("level.lvl"), nullptr);
    level.CreateDeviceObjects(nullptr, nullptr); // no device: only the AI map is built
    const std::vector<std::pair<int32_t, int32_t>> expected = {
        {-1, 0}, {0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 3}, {2, 0}, {2, 3}};
    EXPECT_EQ(Cells(level), expected);
    ASSERT_EQ(level.GetRegions().size(), 4u);
    EXPECT_EQ(level.GetRegions()[0].points.size(), 2u);
    // The second point's y comes from index 5 of the eight floats.
    EXPECT_EQ(level.GetRegions()[0].points[1].y, 5.0f);
    EXPECT_EQ(level.GetRegions()[0].exits, (std::vector<int32_t>{4, 5}));
    EXPECT_TRUE(level.GetRegions()[0].entries.empty());

    // Created again, as after a device reset: the same map, no duplicates.
    level.CreateDeviceObjects(nullptr, nullptr);
    EXPECT_EQ(Cells(level), expected);
    EXPECT_EQ(level.GetRegions().size(), 4u);
}

TEST(LevelData, NoAIMapAndNoDescriptionLeaveEmptyLists)
{
    ScopedWorkDir dir;
    CLevelData empty;
    // Without a loaded description there is nothing to build from, so the call reports failure and
    // the lists stay empty.
    EXPECT_FALSE(empty.CreateDeviceObjects(nullptr, nullptr));
    EXPECT_TRUE(empty.GetRegions().empty());

    WriteRegions("level.lvl", {});
    CLevelData level;
    ASSERT_NE(level.Load("level.lvl"), nullptr);
    level.CreateDeviceObjects(nullptr, nullptr);
    EXPECT_TRUE(level.GetRegions().empty());
    EXPECT_TRUE(level.GetEntries().empty());
    EXPECT_TRUE(level.GetCellMap().empty());
}

TEST(LevelData, RegionsSpanningUnusableRangesAreFiledNowhere)
{
    ScopedWorkDir dir;
    // 1e30 / 1000 does not fit a 32-bit cell number and infinity has no cell at all, so neither
    // range can be turned into a loop over cells. The regions themselves stay in the list.
    WriteRegions("level.lvl", {{-1e30f, 1e30f}, {0.0f, std::numeric_limits<float>::infinity()}});
    CLevelData level;
    ASSERT_NE(level.Load("level.lvl"), nullptr);
    level.CreateDeviceObjects(nullptr, nullptr);
    EXPECT_EQ(level.GetRegions().size(), 2u);
    EXPECT_TRUE(level.GetCellMap().empty());
}
