/*
 * Drives CMovableTris by hand: triangles are added, Update ages them and lets them fall by the
 * scene's frame time, and Render puts them in the scene's queue. The frame time is settled before
 * the updates and then read back, because the expected ages and heights are computed from the
 * value really in use.
 */
#include <cmath>

#include "EffectTestSupport.h"
#include "env/MovableTris.h"
#include "scene/ObjectRegistry.h"

namespace {

// Builds a right triangle with legs of length 1 along x and y from the given corner. The material
// 7 is the number the render test looks for in the queue.
MovableTriangle Shard(float lifetime, const Vec3& at = Vec3(), const Vec3& velocity = Vec3())
{
    MovableTriangle t;
    t.vertices[0].position = at;
    t.vertices[1].position = at + Vec3(1.0f, 0.0f, 0.0f);
    t.vertices[2].position = at + Vec3(0.0f, 1.0f, 0.0f);
    t.lifetime = lifetime;
    t.material = 7;
    t.velocity = velocity;
    return t;
}

} // namespace

using MovableTrisTest = EffectTest;

TEST_F(MovableTrisTest, ZeroLifetimeStaysUntilItDropsBelowZero)
{
    SettleFrameTime(0.05f);
    const float dt = scene->GetFrameTime();
    CMovableTris shards;
    shards.AddTriangle(Shard(dt)); // exactly 0 after one update
    shards.Update(scene.get());
    ASSERT_EQ(shards.GetCount(), 1);
    // A triangle expires below zero, not at zero: dt - dt = 0 stays, and the next update makes it
    // -dt and removes it.
    EXPECT_EQ(shards.GetTriangles().front().lifetime, 0.0f);
    shards.Update(scene.get());
    EXPECT_EQ(shards.GetCount(), 0);
}

TEST_F(MovableTrisTest, ExpiredTrianglesLeaveOnePerUpdateInListOrder)
{
    SettleFrameTime(0.05f);
    CMovableTris shards;
    // All ten are overdue after the first update (0.01 - 0.05 = -0.04), yet each update removes
    // just one of them.
    for (int i = 0; i < 10; ++i)
        shards.AddTriangle(Shard(0.01f, Vec3(static_cast<float>(i) * 100.0f, 0.0f, 0.0f)));
    shards.AddTriangle(Shard(100.0f, Vec3(5000.0f, 0.0f, 0.0f)));
    for (int update = 1; update <= 10; ++update) {
        shards.Update(scene.get());
        EXPECT_EQ(shards.GetCount(), 11 - update);
        // The first in the list goes first; the long-lived one stays at the end.
        EXPECT_FLOAT_EQ(shards.GetTriangles().front().vertices[0].position.x,
                        update < 10 ? static_cast<float>(update) * 100.0f : 5000.0f);
    }
    shards.Update(scene.get());
    EXPECT_EQ(shards.GetCount(), 1);
}

TEST_F(MovableTrisTest, AfterOneSecondInNStepsAShardHasFallen250TimesOnePlusOneOverN)
{
    // Each step adds -500 dt to the velocity before moving, so n steps fall 500 dt² n(n+1)/2. Over
    // one second that is 500 for n = 1, 375 for n = 2 and 255 for n = 50, approaching the exact
    // 250.
    for (int n : {1, 2, 4, 10, 50}) {
        SettleFrameTime(1.0f / static_cast<float>(n));
        const float dt = scene->GetFrameTime();
        CMovableTris shards;
        shards.AddTriangle(Shard(100.0f, Vec3(0.0f, 1000.0f, 0.0f), Vec3(20.0f, 0.0f, 0.0f)));
        for (int i = 0; i < n; ++i)
            shards.Update(scene.get());
        const MovableTriangle& t = shards.GetTriangles().front();
        const float elapsed = dt * static_cast<float>(n);
        const float fallen = 1000.0f - t.vertices[0].position.y;
        EXPECT_NEAR(fallen, 250.0f * elapsed * elapsed * (1.0f + 1.0f / static_cast<float>(n)), 0.01f) << n;
        // This compares with a nominal second, so the tolerance is wider than above, where the
        // measured time is used.
        EXPECT_NEAR(fallen, 250.0f * (1.0f + 1.0f / static_cast<float>(n)), 0.1f) << n;
        EXPECT_NEAR(t.vertices[2].position.y - t.vertices[0].position.y, 1.0f, 1e-3f); // moves as one
        EXPECT_NEAR(t.vertices[0].position.x, 20.0f * elapsed, 1e-3f);
        EXPECT_NEAR(t.velocity.y, -500.0f * elapsed, 1e-3f);
    }
}

TEST_F(MovableTrisTest, RenderQueuesEveryTriangleWithItsMaterial)
{
    CMovableTris shards;
    EXPECT_EQ(shards.Render(nullptr, scene.get()), 0);
    EXPECT_EQ(scene->GetRenderQueue()->GetEntryCount(), 0);
    shards.AddTriangle(Shard(1.0f, Vec3(0.0f, 0.0f, 10.0f)));
    shards.AddTriangle(Shard(1.0f, Vec3(0.0f, 0.0f, 50.0f)));
    // Render returns 0 with triangles as well as without, so only the queue shows what was drawn.
    EXPECT_EQ(shards.Render(nullptr, scene.get()), 0);
    const CRenderQueue& queue = *scene->GetRenderQueue();
    ASSERT_EQ(queue.GetEntryCount(), 2);
    for (int i = 0; i < 2; ++i) {
        const RenderQueueEntry& e = queue.GetEntry(i);
        EXPECT_EQ(e.material, 7);
        // Both shards start at x = 0 and differ only in z, so the check holds in whichever order
        // the queue keeps them.
        EXPECT_FLOAT_EQ(queue.GetVertices()[e.firstVertex + 1].position.x, 1.0f);
    }
}

TEST_F(MovableTrisTest, ScriptInsertsItUnderItsName)
{
    Lua("m = InsertMovableTris()");
    // A Lua number is a double and holds a 32-bit handle exactly, so the cast gets the handle
    // back.
    CSceneObject* object = ObjectFromHandle(static_cast<uint32_t>(scene->GetScriptHost()->GetLuaNumber("m")));
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(scene->FindObjectByName("MovableTris"), object);
    // No commands: text is ignored.
    object->OnCommand(scene.get(), kMsgTextCommand, const_cast<char*>("Add whatever"));
}
