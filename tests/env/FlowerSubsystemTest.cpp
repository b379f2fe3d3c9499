// The flower subsystem: creation from the level and its cache, distance bands, sway.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "FlowerTestSupport.h"
#include "core/Random.h"
#include "env/FlowerMesh.h"
#include "env/Flowers.h"

namespace {

namespace gfx = platform::gfx;
using flower_fixtures::Square;

// Runs the flower subsystem against a recording device, from creation and caching to drawing and
// swaying. Render collects the visible clusters and draws them; Update sways the clusters in that
// list and then empties it, so a test has to render before an update whose sway it checks. The
// drawing and swaying tests put one cluster straight into the subsystem, while the creation tests
// load a level file, set DrawFlowers and look at the log and the cache on disk.
class FlowerSubsystemTest : public FlowerTest {
protected:
    // One cluster of 20 blades at the centre: 2, 7 and 11 per group; the camera at the
    // origin looking along +z.
    void MakeCluster(const Vec3& centre)
    {
        ASSERT_TRUE(flowers.GetMesh(FlowerInstance::kBlade).Build(device));
        flowers.GetFlowers().assign(20, FlowerInstance{centre, 1.0f, 0.0f, 1.0f, FlowerInstance::kBlade});
        FlowerCluster cluster;
        cluster.centre = centre;
        // The same split as for a built cluster of 20: a tenth is 2, 35 percent is 7 and the rest
        // is 11.
        for (uint32_t i = 0; i < 20; ++i)
            cluster.groups[i < 2 ? 0 : (i < 9 ? 1 : 2)].push_back(i);
        flowers.GetClusters().assign(1, cluster);
        scene->SetMatrix(1, Matrix4::Identity());
    }

    CFlowerSubsystem flowers;
};

TEST_F(FlowerSubsystemTest, DistanceBandsAndFading)
{
    struct Row {
        float z; // the cluster's distance along the view; negative is behind
        uint32_t draws;
        int fadeAlpha; // of the last group drawn, -1 when it is not faded
    };
    // The alphas fit a fade that is linear in the squared distance. At 700, with limits 500 and
    // 900, (810000 - 490000) / (810000 - 250000) is 0.571, and times 255 gives 145; at 1000 the
    // limits 900 and 1500 give 221. At 2750 group 0 is fading too, and 133 fits limits of 2500 and
    // 3000.
    const Row rows[] = {
        {-150.0f, 20, -1}, // close enough to be drawn behind the camera
        {-151.0f, 0, -1},  {400.0f, 20, -1},
        {700.0f, 20, 145}, // group 2 fades from 500 to 900
        {1000.0f, 9, 221}, // group 1 fades from 900 to 1500, group 2 is gone
        {2000.0f, 2, -1},  // only the first tenth
        {2750.0f, 2, 133}, {3001.0f, 0, -1},
    };
    for (const Row& row : rows) {
        MakeCluster(Vec3(0.0f, 0.0f, row.z));
        log().Clear();
        EXPECT_EQ(flowers.Render(device, scene.get()), static_cast<int32_t>(row.draws * 10)) << row.z;
        ASSERT_EQ(log().Draws().size(), row.draws) << row.z;
        EXPECT_EQ(flowers.GetVisibleClusters().size(), row.draws ? 1u : 0u) << row.z;
        if (row.draws) {
            const gfx::DrawRecord& last = log().Draws().back();
            const uint32_t blend = last.Render(gfx::RenderState::AlphaBlendEnable);
            EXPECT_EQ(blend, row.fadeAlpha >= 0 ? 1u : 0u) << row.z;
            if (row.fadeAlpha >= 0) {
                EXPECT_EQ(last.Render(gfx::RenderState::TextureFactor) >> 24, static_cast<uint32_t>(row.fadeAlpha));
            }
            EXPECT_EQ(last.Render(gfx::RenderState::CullMode), gfx::StateValue(gfx::CullMode::None));
            EXPECT_EQ(last.Render(gfx::RenderState::Lighting), 0u);
            EXPECT_EQ(last.transforms[static_cast<uint32_t>(gfx::TransformKind::World)].m[3][2], row.z);
        }
        flowers.Update(scene.get()); // empties the visible list
    }
}

// A cluster starts with t at 1, as if a swing had just ended. The update after a render then picks
// a new target and speed and sets t to 0; later updates set the pose from t first and advance t
// afterwards, so the tilt shows one update later still.
TEST_F(FlowerSubsystemTest, UpdateSwaysOnlyVisibleClusters)
{
    MakeCluster(Vec3(0.0f, 0.0f, 300.0f));
    SRand15(42);
    flowers.Update(scene.get()); // nothing visible yet
    FlowerCluster& cluster = flowers.GetClusters()[0];
    EXPECT_EQ(cluster.t, 1.0f);

    flowers.Render(device, scene.get());
    SRand15(42);
    flowers.Update(scene.get());
    core::Rand15Generator replay(42);
    // Replays the four numbers in the order Update takes them: two for the axis, one for the
    // angle, one for the speed. With r4 from 0 to 1 the speed lies between 0.005 and 0.025, so t
    // needs about 40 to 200 updates to go from 0 to 1.
    const float r1 = replay.Next() / 32767.0f, r2 = replay.Next() / 32767.0f, r3 = replay.Next() / 32767.0f;
    const float r4 = replay.Next() / 32767.0f;
    EXPECT_EQ(cluster.t, 0.0f);
    EXPECT_FLOAT_EQ(cluster.speed, (r4 + 0.25f) * 0.02f);
    EXPECT_GE(cluster.speed, 0.005f);
    EXPECT_LE(cluster.speed, 0.025f);
    const Quaternion expected(Matrix3::RotationAxis(Vec3(2 * r1 - 1, 0, 2 * r2 - 1), (r3 + 0.1f) * 5.0f * 3.14159265f / 180.0f));
    EXPECT_NEAR(cluster.target.x, expected.x, 1e-6f);
    EXPECT_NEAR(cluster.target.w, expected.w, 1e-6f);
    EXPECT_EQ(cluster.current.w, 1.0f) << "the pose changes from the next update";

    flowers.Render(device, scene.get());
    flowers.Update(scene.get());
    EXPECT_FLOAT_EQ(cluster.t, cluster.speed);
    EXPECT_FLOAT_EQ(cluster.current.w, 1.0f) << "slerp at t = 0 is the previous pose";
    flowers.Render(device, scene.get());
    flowers.Update(scene.get());
    EXPECT_GT(std::fabs(cluster.current.x) + std::fabs(cluster.current.z), 0.0f) << "tilting";
}

// A negated quaternion is the same rotation, so going to it must give the same halfway pose as
// going to quarterY: 45 degrees, whose half angle is pi / 8. The last row has equal ends, where
// the sine of the angle between them is 0 and cannot be a divisor.
TEST(FlowerSway, SlerpTable)
{
    const float h = std::sqrt(0.5f);
    const Quaternion identity, quarterY(0, h, 0, h), negated(0, -h, 0, -h);
    struct Row {
        Quaternion b;
        float t;
        Quaternion result;
    };
    const float e = std::sin(3.14159265f / 8.0f), c = std::cos(3.14159265f / 8.0f);
    const Row rows[] = {
        {quarterY, 0.0f, identity}, {quarterY, 1.0f, quarterY}, {quarterY, 0.5f, Quaternion(0, e, 0, c)},
        {negated, 0.5f, Quaternion(0, e, 0, c)}, // the shorter way round
        {identity, 0.3f, identity},
    };
    for (const Row& row : rows) {
        const Quaternion q = QuaternionSlerp(identity, row.b, row.t);
        EXPECT_NEAR(q.y, row.result.y, 1e-5f) << row.t;
        EXPECT_NEAR(q.w, row.result.w, 1e-5f) << row.t;
    }
}

// The property is set before the first update, yet 31 updates keep the old state and the 32nd
// takes it over.
TEST_F(FlowerSubsystemTest, DrawFlowersIsReadAgainEvery32Updates)
{
    scene->SetProperty("DrawFlowers", "off");
    for (int i = 0; i < 31; ++i)
        flowers.Update(scene.get());
    EXPECT_TRUE(flowers.IsDrawing());
    flowers.Update(scene.get());
    EXPECT_FALSE(flowers.IsDrawing());
}

// The same 200 x 200 meadow yields 156 flowers in the next test, so the empty result here comes
// from the property being unset.
TEST_F(FlowerSubsystemTest, WithoutDrawFlowersNoCacheIsTouched)
{
    ASSERT_NO_FATAL_FAILURE(LoadLevel({Square(Vec3(), 200.0f)}));
    EXPECT_TRUE(flowers.CreateDeviceObjects(device, scene.get()));
    EXPECT_TRUE(flowers.GetClusters().empty());
    EXPECT_FALSE(std::filesystem::exists("meadow.gcf"));
    const std::string added = NewLog();
    EXPECT_NE(added.find("Initializing flower subsystem..."), std::string::npos);
    EXPECT_NE(added.find("There are [0] flower clusters"), std::string::npos);
}

TEST_F(FlowerSubsystemTest, TheCacheIsWrittenThenReadAndAForgedOneIsRebuilt)
{
    SRand15(7); // the flowers' places, and so the number of clusters, come from the generator
    ASSERT_NO_FATAL_FAILURE(LoadLevel({Square(Vec3(), 200.0f), Square(Vec3(0, 0, 3000), 30.0f, 0.0f, 1)}));
    scene->SetProperty("DrawFlowers", "on");
    ASSERT_TRUE(flowers.CreateDeviceObjects(device, scene.get()));
    ASSERT_EQ(flowers.GetFlowers().size(), 156u); // 40000 / 256, none on the rock
    const std::size_t clusters = flowers.GetClusters().size();
    EXPECT_GE(clusters, 2u);
    ASSERT_TRUE(std::filesystem::exists("meadow.gcf"));
    EXPECT_NE(NewLog().find("There are [" + std::to_string(clusters) + "] flower clusters"), std::string::npos);

    // Rebuilding would draw new places from the generator, which has moved on, so an equal
    // position at flower 17 shows that the cache was read.
    CFlowerSubsystem again;
    ASSERT_TRUE(again.CreateDeviceObjects(device, scene.get()));
    ASSERT_EQ(again.GetFlowers().size(), 156u);
    EXPECT_EQ(again.GetFlowers()[17].position.x, flowers.GetFlowers()[17].position.x);
    EXPECT_EQ(again.GetClusters().size(), clusters);
    EXPECT_EQ(NewLog().find("refused"), std::string::npos);

    // A forged cache: version 1, then a flower count far beyond the file.
    {
        std::ofstream out("meadow.gcf", std::ios::binary | std::ios::trunc);
        // The length is given because the literal holds zero bytes. The count reads as 0x0FFFFFFF,
        // low byte first, while no position follows it.
        out.write("\x01\0\0\0\xff\xff\xff\x0f", 8);
    }
    CFlowerSubsystem rebuilt;
    ASSERT_TRUE(rebuilt.CreateDeviceObjects(device, scene.get()));
    EXPECT_EQ(rebuilt.GetFlowers().size(), 156u);
    const std::string refused = NewLog();
    EXPECT_NE(refused.find("Flower cache meadow.gcf refused: more flowers than the file holds"), std::string::npos) << refused;
    CFlowerSubsystem check;
    EXPECT_TRUE(check.ReadFlowerClusters("meadow.gcf")) << "rewritten whole";
}

TEST_F(FlowerSubsystemTest, NoLevelNoFlowers)
{
    EXPECT_FALSE(flowers.CreateDeviceObjects(device, scene.get()));
    EXPECT_EQ(flowers.Render(device, scene.get()), 0);
}

} // namespace
