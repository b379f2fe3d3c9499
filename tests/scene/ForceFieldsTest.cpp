#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "SceneTestSupport.h"
#include "env/ForceFields.h"
#include "scene/ForceFieldManager.h"

namespace {

// A field of any kind with a chosen lifetime; its copies tick the same way and may run
// an action while they tick.
class TestField : public CForceField {
public:
    TestField(int32_t kind, float lifetime, int* ticks = nullptr) : CForceField(kind, Vec3(), lifetime), m_ticks(ticks)
    {
    }
    void Tick(qimScene* scene) override
    {
        CForceField::Tick(scene);
        if (m_ticks)
            ++*m_ticks;
        if (onTick)
            onTick();
    }
    void Apply(CSceneObject*, const Vec3&, ForceAccumulator& force) override { force.Add(1.0f, 0.0f, 0.0f); }
    float GetMaxDistance() const override { return 1000000.0f; }
    float GetRadius() const override { return 1e9f; }
    CForceField* Clone() const override { return new TestField(*this); }

    std::function<void()> onTick;

private:
    int* m_ticks;
};

} // namespace

TEST(ForceFieldManager, AddTakesPlanarAndVortexFieldsOnly)
{
    CForceFieldManager manager;
    CPlanarWindField gust(Vec3(), 10, 20, Vec3(1, 0, 0), 100, 5, 2);
    CVortexField whirl(Vec3(), 10, 20, 100, 5, 1, 2, 1);
    TestField other(2, 1);
    EXPECT_EQ(manager.Add(&gust), 0);
    EXPECT_EQ(manager.Add(&whirl), 1);
    EXPECT_EQ(manager.Add(&other), -1);
    EXPECT_EQ(manager.Add(nullptr), -1);
    ASSERT_EQ(manager.GetCount(), 2);
    // The manager keeps copies.
    EXPECT_NE(manager.GetAt(0), &gust);
    EXPECT_EQ(manager.GetAt(0)->GetKind(), CForceField::kPlanarWind);
    EXPECT_EQ(manager.GetAt(1)->GetKind(), CForceField::kVortex);
    EXPECT_EQ(manager.GetAt(-1), nullptr);
    EXPECT_EQ(manager.GetAt(2), nullptr);

    // Apply reaches only the fields of the asked kind.
    ForceAccumulator force;
    manager.Apply(nullptr, nullptr, Vec3(50, 0, 0), force, CForceField::kPlanarWind);
    EXPECT_FLOAT_EQ(force.force.x, 5.0f);
    manager.Clear();
    EXPECT_EQ(manager.GetCount(), 0);
}

TEST_F(SceneTest, FieldsThatExpireTogetherAllGoAndTheRestKeepOrder)
{
    qimScene& scene = Scene();
    scene.SetFrameTime(0.45f); // 0.1 s after smoothing
    CForceFieldManager manager;
    int ticks = 0;
    const float lifetimes[] = {10.0f, 0.05f, 0.05f, 10.0f, 0.05f};
    for (float lifetime : lifetimes) {
        TestField field(CForceField::kPlanarWind, lifetime, &ticks);
        manager.Add(&field);
    }
    const CForceField* first = manager.GetAt(0);
    const CForceField* fourth = manager.GetAt(3);
    manager.Update(&scene, Vec3());
    EXPECT_EQ(ticks, 5);
    ASSERT_EQ(manager.GetCount(), 2);
    EXPECT_EQ(manager.GetAt(0), first);
    EXPECT_EQ(manager.GetAt(1), fourth);
}

TEST_F(SceneTest, AFieldAddedDuringTheTickWaitsForTheNextUpdate)
{
    qimScene& scene = Scene();
    CForceFieldManager& manager = *scene.GetForceFields();
    int ticks = 0;
    TestField spawner(CForceField::kVortex, 100.0f, &ticks);
    ASSERT_EQ(manager.Add(&spawner), 0);
    auto* copy = static_cast<TestField*>(manager.GetAt(0));
    int added = 0;
    copy->onTick = [&manager, &added, &ticks] {
        if (added++ == 0) {
            TestField child(CForceField::kPlanarWind, 100.0f, &ticks);
            manager.Add(&child);
        }
    };
    manager.Update(&scene);
    EXPECT_EQ(ticks, 1);
    ASSERT_EQ(manager.GetCount(), 2);
    EXPECT_FLOAT_EQ(manager.GetAt(1)->GetAge(), 0.0f);
    manager.Update(&scene);
    EXPECT_EQ(ticks, 3);
    EXPECT_GT(manager.GetAt(1)->GetAge(), 0.0f);
}

TEST_F(SceneTest, FieldsLeftBehindByTheCameraGo)
{
    qimScene& scene = Scene();
    // The camera stands at (5000, 0, 0): the view matrix moves the world by -5000.
    scene.SetMatrix(1, Matrix4::Translation(-5000.0f, 0.0f, 0.0f));
    scene.SetFrameTime(90000.0f); // more than the 10000 s countdown after smoothing
    CForceFieldManager& manager = *scene.GetForceFields();
    // Long-lived gusts: one at the camera, one where the view's own translation points.
    CPlanarWindField atCamera(Vec3(5000, 0, 0), 100, 300, Vec3(1, 0, 0), 1000, 1, 1e9f);
    CPlanarWindField behind(Vec3(-5000, 0, 0), 100, 300, Vec3(1, 0, 0), 1000, 1, 1e9f);
    manager.Add(&atCamera);
    manager.Add(&behind);
    manager.Update(&scene); // out of range: the countdown starts
    EXPECT_EQ(manager.GetCount(), 2);
    manager.Update(&scene); // still out of range when it has run out
    ASSERT_EQ(manager.GetCount(), 1);
    EXPECT_FLOAT_EQ(manager.GetAt(0)->GetCentre().x, 5000.0f);
    manager.Clear();
}

TEST(ForceFields, PlanarAndVortexForces)
{
    CPlanarWindField gust(Vec3(), 10, 20, Vec3(1, 0, 0), 100, 5, 2);
    struct PlanarCase {
        Vec3 at;
        float fx;
    };
    const PlanarCase planar[] = {
        {Vec3(0, 5, 0), 0.0f},    // on the plane through the centre
        {Vec3(150, 0, 0), 0.0f},  // beyond the reach
        {Vec3(50, 10, 0), 5.0f},  // at the inner radius: full strength
        {Vec3(50, 15, 0), 2.5f},  // half way out
        {Vec3(50, 20, 0), 0.0f},  // at the outer radius
        {Vec3(50, 21, 0), 0.0f},  // outside
    };
    for (const PlanarCase& c : planar) {
        ForceAccumulator force;
        gust.Apply(nullptr, c.at, force);
        EXPECT_FLOAT_EQ(force.force.x, c.fx) << c.at.x << "," << c.at.y;
    }

    CVortexField whirl(Vec3(), 100, 200, 1000, 10, 3, 5, 1);
    ForceAccumulator bottom, top, above;
    whirl.Apply(nullptr, Vec3(50, 0, 0), bottom);
    whirl.Apply(nullptr, Vec3(50, 1000, 0), top);
    whirl.Apply(nullptr, Vec3(50, 1001, 0), above);
    EXPECT_FLOAT_EQ(bottom.force.y, 3.0f);
    EXPECT_NEAR(std::hypot(bottom.force.x, bottom.force.z), 11.0f, 1e-4f);
    EXPECT_NEAR(std::hypot(top.force.x, top.force.z), 1.0f, 1e-5f);
    EXPECT_FLOAT_EQ(top.force.y, 3.0f);
    EXPECT_FLOAT_EQ(above.force.y, 0.0f);
}
