// Flowers scattered over grass faces, grouped into clusters and kept in ".gcf" caches.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>

#include "FlowerTestSupport.h"
#include "core/Random.h"
#include "env/Flowers.h"

namespace {

using flower_fixtures::Face;
using flower_fixtures::MakeFaces;
using flower_fixtures::Square;

// Places flowers on grass faces, groups them into clusters and passes the clusters through a cache
// file, checking each stage on small hand-made levels. The placement tests fill a level
// description, run BuildFlowerClusters on a fresh subsystem and read the results back. The cache
// fixture writes one known file and keeps its bytes, so that a test can damage single fields by
// offset.
const std::vector<std::string> kMaterials = {"Textures\\meadow_grass", "Textures\\rock", "Textures\\GRASS2"};

// The counts fit one flower per 256 units of weight, rounded down, with weight being area times
// the cosine of the tilt: 1000 gives 3.9, so 3. Small weights get none: 600 would make 2 by that
// division, yet its row expects 0.
TEST(FlowerPlacement, GrassFacesTable)
{
    struct Row {
        const char* name;
        Face face;
        std::size_t flowers;
    };
    const float side1000 = std::sqrt(1000.0f);
    Face tooShort = Square(Vec3(), side1000);
    tooShort.points.resize(2);
    const Row rows[] = {
        {"flat, area 1000", Square(Vec3(10, 5, 20), side1000), 3},
        {"60 degrees, area 1000: weight 500", Square(Vec3(), side1000, 60.0f), 0},
        {"60 degrees, area 2000: weight 1000", Square(Vec3(), std::sqrt(2000.0f), 60.0f), 3},
        {"85 degrees is too steep", Square(Vec3(), 100.0f, 85.0f), 0},
        {"area 600", Square(Vec3(), std::sqrt(600.0f)), 0},
        {"not grass", Square(Vec3(), side1000, 0.0f, 1), 0},
        {"grass in capitals", Square(Vec3(), side1000, 0.0f, 2), 3},
        {"no material", Square(Vec3(), side1000, 0.0f, 0xFFFF), 0},
        {"material past the list", Square(Vec3(), side1000, 0.0f, 3), 0},
        {"two vertices", tooShort, 0},
    };
    for (const Row& row : rows) {
        CLevelDescription d;
        MakeFaces(d, {row.face}, kMaterials);
        CFlowerSubsystem flowers;
        flowers.BuildFlowerClusters(d);
        ASSERT_EQ(flowers.GetFlowers().size(), row.flowers) << row.name;
        if (row.flowers == 0)
            continue;
        // Every flower stands on the face.
        const Vec3 a = row.face.points[0];
        // In this order the cross product points up for these squares; normalising it makes the
        // dot product below a distance.
        const Vec3 n = Cross(a - row.face.points[1], row.face.points[2] - row.face.points[1]).Normalized();
        for (const FlowerInstance& flower : flowers.GetFlowers()) {
            EXPECT_NEAR(Dot(flower.position - a, n), 0.0f, 1e-3f) << row.name;
            EXPECT_TRUE(PointInPolygon(flower.position, row.face.points)) << row.name;
            EXPECT_GE(flower.heightScale, 0.7f);
            EXPECT_LE(flower.heightScale, 1.0f);
            EXPECT_NEAR(flower.yawSin * flower.yawSin + flower.yawCos * flower.yawCos, 1.0f, 1e-5f);
        }
    }
}

TEST(FlowerPlacement, AFaceReachingPastTheVerticesIsSkipped)
{
    CLevelDescription d;
    MakeFaces(d, {Square(Vec3(), 100.0f)}, kMaterials);
    // The level has four vertices, and a face of four starting at 2 would need numbers 2 to 5.
    d.faces[0].startV = 2;
    CFlowerSubsystem flowers;
    flowers.BuildFlowerClusters(d);
    EXPECT_TRUE(flowers.GetFlowers().empty());
    EXPECT_TRUE(flowers.GetClusters().empty());
}

// Of 39 flowers a tenth is 3.9 and 35 percent is 13.65, cut to 3 and 13; the last group takes the
// other 23. A square's diagonal is about 141, under the 150 reach, so each meadow stays one
// cluster.
TEST(FlowerPlacement, ClustersSplitIntoTenthThirtyFivePercentAndTheRest)
{
    CLevelDescription d;
    // 100 x 100: 39 flowers, all within 150 of any one of them; a second meadow far off.
    MakeFaces(d, {Square(Vec3(), 100.0f), Square(Vec3(5000, 0, 0), 100.0f)}, kMaterials);
    CFlowerSubsystem flowers;
    flowers.BuildFlowerClusters(d);
    ASSERT_EQ(flowers.GetFlowers().size(), 78u);
    ASSERT_EQ(flowers.GetClusters().size(), 2u);
    uint32_t next = 0;
    for (const FlowerCluster& cluster : flowers.GetClusters()) {
        EXPECT_EQ(cluster.groups[0].size(), 3u);
        EXPECT_EQ(cluster.groups[1].size(), 13u);
        EXPECT_EQ(cluster.groups[2].size(), 23u);
        // The cluster's first member is its seed and gives the centre's x and z. The inner loops
        // move next past the members, so it is 0 here for the first cluster and 39 for the second.
        const Vec3 seed = flowers.GetFlowers()[next].position;
        EXPECT_EQ(cluster.centre.x, seed.x);
        EXPECT_EQ(cluster.centre.z, seed.z);
        for (const auto& group : cluster.groups) {
            for (uint32_t index : group)
                EXPECT_EQ(index, next++) << "members join in flower order";
        }
    }
}

// Height plays no part: the first point is 99 up and still inside. The slanted side is x + z = 10,
// so (4, 4) is in and (6, 6) is out.
TEST(FlowerPlacement, PointInPolygonTable)
{
    const std::vector<Vec3> triangle = {Vec3(0, 0, 0), Vec3(10, 5, 0), Vec3(0, 0, 10)};
    struct Row {
        Vec3 point;
        bool inside;
    };
    const Row rows[] = {
        {Vec3(1, 99, 1), true}, {Vec3(6, 0, 6), false}, {Vec3(-1, 0, 5), false}, {Vec3(2, 0, 11), false},
        {Vec3(4, 0, 4), true},
    };
    for (const Row& row : rows)
        EXPECT_EQ(PointInPolygon(row.point, triangle), row.inside) << row.point.x << "," << row.point.z;
}

// The file name goes to lower case while the folder keeps its own, and just the last extension is
// replaced, so Arena.v2.lvl keeps its .v2. A name without an extension gains .gcf.
TEST(FlowerPlacement, CachePathTable)
{
    const std::pair<const char*, const char*> rows[] = {
        {".\\Levels\\Meadow.LVL", ".\\Levels\\meadow.gcf"},
        {"maps/Arena.v2.lvl", "maps/arena.v2.gcf"},
        {"Meadow", "meadow.gcf"},
    };
    for (const auto& [level, cache] : rows)
        EXPECT_EQ(CFlowerSubsystem::CachePath(level), cache);
}

// A cache of three flowers in one cluster, one flower per group.
class FlowerCacheTest : public FlowerTest {
protected:
    void SetUp() override
    {
        FlowerTest::SetUp();
        auto& flowers = written.GetFlowers();
        flowers.resize(3);
        for (std::size_t i = 0; i < flowers.size(); ++i)
            flowers[i].position = Vec3(1.5f * static_cast<float>(i), -2.0f, 1e5f);
        FlowerCluster cluster;
        cluster.centre = Vec3(7, 8, 9);
        // The groups get flowers 2, 1 and 0, against flower order, so a reader that swapped groups
        // or numbered the flowers itself would be noticed.
        for (uint32_t g = 0; g < 3; ++g)
            cluster.groups[g] = {2 - g};
        written.GetClusters().push_back(cluster);
        ASSERT_TRUE(written.WriteFlowerClusters("meadow.gcf"));
        std::ifstream in("meadow.gcf", std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        // The layout in bytes: version at 0, flower count at 4, three positions of 12 from 8,
        // cluster count at 44, centre at 48, group count at 60, then a size and one index per
        // group from 64 up to 88. The offsets in the damage table rely on it.
        ASSERT_EQ(bytes.size(), 88u);
    }

    void WriteBytes(const std::vector<char>& content)
    {
        std::ofstream out("meadow.gcf", std::ios::binary | std::ios::trunc);
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
    }

    CFlowerSubsystem written;
    std::vector<char> bytes;
};

TEST_F(FlowerCacheTest, ReadingGivesBackPositionsAndClusters)
{
    CFlowerSubsystem read;
    ASSERT_TRUE(read.ReadFlowerClusters("Meadow.GCF")) << "found whatever the case";
    ASSERT_EQ(read.GetFlowers().size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(read.GetFlowers()[i].position.x, written.GetFlowers()[i].position.x);
        EXPECT_EQ(read.GetFlowers()[i].position.z, 1e5f);
    }
    ASSERT_EQ(read.GetClusters().size(), 1u);
    const FlowerCluster& cluster = read.GetClusters()[0];
    EXPECT_EQ(cluster.centre.y, 8.0f);
    EXPECT_EQ(cluster.groups[0], std::vector<uint32_t>{2});
    EXPECT_EQ(cluster.groups[2], std::vector<uint32_t>{0});
    EXPECT_EQ(NewLog().find("refused"), std::string::npos);
}

TEST_F(FlowerCacheTest, DamagedCachesAreRefusedWithALogLine)
{
    struct Row {
        const char* name;
        std::size_t offset; // where the value goes, or the length kept when truncating
        uint32_t value;
        bool truncate;
    };
    // A group size of 0x40000000 times 4 bytes is 2 to the 32nd, which wraps to 0 in 32-bit
    // arithmetic, so a check multiplying in that width would let it through. With three flowers
    // the last valid index is 2, which makes 3 the smallest bad one.
    const Row rows[] = {
        {"empty", 0, 0, true},
        {"inside the header", 6, 0, true},
        {"inside the positions", 30, 0, true},
        {"inside the last group", 86, 0, true},
        {"version 2", 0, 2, false},
        {"huge flower count", 4, 0xFFFFFFFFu, false},
        {"huge cluster count", 44, 0x10000000u, false},
        {"four groups", 60, 4, false},
        {"huge group", 64, 0x40000000u, false},
        {"index equal to the flower count", 68, 3, false},
    };
    for (const Row& row : rows) {
        std::vector<char> damaged = bytes;
        if (row.truncate) {
            damaged.resize(row.offset);
        } else {
            for (int i = 0; i < 4; ++i)
                damaged[row.offset + static_cast<std::size_t>(i)] = static_cast<char>(row.value >> (8 * i));
        }
        WriteBytes(damaged);
        CFlowerSubsystem read;
        EXPECT_FALSE(read.ReadFlowerClusters("meadow.gcf")) << row.name;
        EXPECT_NE(NewLog().find("Flower cache meadow.gcf refused"), std::string::npos) << row.name;
    }
    CFlowerSubsystem read;
    EXPECT_FALSE(read.ReadFlowerClusters("missing.gcf"));
}

} // namespace
