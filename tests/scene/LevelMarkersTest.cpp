/*
 * Checks how AI paths and teleports take their records from a level's geometry. The record tests
 * fill a fake source, wrap it in a level through MarkerLevel and run InitialUpdate on objects
 * built with a record index. The source must be filled before the wrapper is built, because its
 * constructor loads the geometry. A bad index or key range still initialises, without a record or
 * without points, while a missing level or one without geometry is refused.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "FakeLevel.h"
#include "scene/LevelMarkers.h"
#include "scene/LoadedLevel.h"

namespace {

// A level whose geometry serves the source's records.
struct MarkerLevel {
    CLoadedLevel level{nullptr, "", "markers"};
    // The geometry receives the source's address, so the source is declared first and outlives
    // this object.
    explicit MarkerLevel(FakeLevelSource& source)
    {
        auto* geometry = new FakeLevelData(&source);
        geometry->Load("markers");
        level.SetGeometry(geometry);
        // The level takes ownership here, but the insertion only waits in a queue until the flush
        // lists it.
        level.QueueInsertion(geometry, true);
        level.FlushPendingObjects(nullptr);
    }
};

} // namespace

TEST(AIPath, PointsComeFromTheKeyRangeOnce)
{
    FakeLevelSource source;
    source.keys = {FakeLevelSource::Key(0, 0, 0), FakeLevelSource::Key(1, 0, 0), FakeLevelSource::Key(2, 0, 0)};
    source.aiPaths = {
        FakeLevelSource::Path(12.9f, 0, 0),   // 0: no keys
        FakeLevelSource::Path(-3.7f, 1, 2),   // 1: keys 1 and 2
        FakeLevelSource::Path(5.0f, 2, 5),    // 2: runs past the keys
        FakeLevelSource::Path(4.0f, 3, 1),    // 3: starts past the keys
        FakeLevelSource::Path(std::numeric_limits<float>::quiet_NaN(), 0, 1),
        FakeLevelSource::Path(1e30f, 0, 3),
    };
    MarkerLevel markers(source);

    struct Case {
        int32_t index;
        bool hasRecord;
        // The record's float cut toward zero: 12.9 gives 12 and -3.7 gives -3. NaN gives 0, 1e30
        // stops at INT32_MAX, and a path without a record keeps 10.
        int32_t width;
        // A key range counts whole or not at all: start 2 with count 5 would end at 7 of 3 keys,
        // so not even key 2 is used.
        std::vector<float> xs;
    };
    const Case cases[] = {
        {0, true, 12, {}},
        {1, true, -3, {1.0f, 2.0f}},
        {2, true, 5, {}},
        {3, true, 4, {}},
        {4, true, 0, {0.0f}},
        {5, true, INT32_MAX, {0.0f, 1.0f, 2.0f}},
        {6, false, 10, {}},  // no such record
        {-1, false, 10, {}}, // no record index
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        CAIPath path(c.index);
        EXPECT_EQ(path.GetClassId(), kClassAIPath);
        EXPECT_TRUE(path.InitialUpdate(nullptr, &markers.level));
        // A second initialisation keeps the first points.
        EXPECT_TRUE(path.InitialUpdate(nullptr, &markers.level));
        EXPECT_EQ(path.GetRecord() != nullptr, c.hasRecord);
        EXPECT_EQ(path.GetWidth(), c.width);
        std::vector<float> xs;
        for (const Vec3& p : path.GetPoints())
            xs.push_back(p.x);
        EXPECT_EQ(xs, c.xs);
        EXPECT_EQ(path.GetPointValues().size(), c.xs.size());
        EXPECT_EQ(path.Render(nullptr, nullptr), 1);
    }
}

TEST(AIPath, NoDescriptionNoInitialisation)
{
    CLoadedLevel empty(nullptr, "", "empty");
    CAIPath path(0);
    EXPECT_FALSE(path.InitialUpdate(nullptr, &empty));
    EXPECT_FALSE(path.InitialUpdate(nullptr, nullptr));
    EXPECT_TRUE(path.GetPoints().empty());
}

TEST(AIPath, AddPointGrowsBothLists)
{
    // Adding points needs neither a record nor InitialUpdate.
    CAIPath path(-1);
    for (int i = 0; i < 25; ++i)
        EXPECT_TRUE(path.AddPoint(Vec3(static_cast<float>(i), 0, 0), i * 2));
    ASSERT_EQ(path.GetPoints().size(), 25u);
    EXPECT_FLOAT_EQ(path.GetPoints()[24].x, 24.0f);
    EXPECT_EQ(path.GetPointValues()[24], 48);
}

TEST(Teleport, KeepsItsRecordWhenInRange)
{
    FakeLevelSource source;
    source.teleports = {FakeLevelSource::Teleport(3), FakeLevelSource::Teleport(4)};
    MarkerLevel markers(source);
    // With two records, 2 is the first index past the end.
    CTeleport second(1), beyond(2), none(-1);
    for (CTeleport* teleport : {&second, &beyond, &none})
        EXPECT_TRUE(teleport->InitialUpdate(nullptr, &markers.level));
    ASSERT_NE(second.GetRecord(), nullptr);
    EXPECT_EQ(second.GetRecord()->linkage, 4);
    EXPECT_EQ(beyond.GetRecord(), nullptr);
    EXPECT_EQ(none.GetRecord(), nullptr);
    EXPECT_EQ(second.AsTeleport(), &second);
    EXPECT_EQ(second.GetClassId(), kClassTeleport);
}
