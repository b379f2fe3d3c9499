// Constraint particles: integration, constraints, the level push-out and bones that carry
// model vertices.
#include <gtest/gtest.h>

#include <vector>

#include "level/SphereContact.h"
#include "physics/ConstraintParticles.h"
#include "render/TemplateTestSupport.h"
#include "scene/ModelObject.h"

namespace {

// Two particles on the x axis, no gravity, one constraint pass per step.
CConstraintParticles Pair(float distance, float wa = 1.0f, float wb = 1.0f)
{
    CConstraintParticles cp;
    cp.Enable(true);
    cp.SetGravity(Vec3());
    cp.SetIterations(1);
    cp.AddParticle("A", Vec3(0, 0, 0), 1.0f, wa);
    cp.AddParticle("b", Vec3(distance, 0, 0), 1.0f, wb);
    return cp;
}

Vec3 At(CConstraintParticles& cp, const char* name)
{
    Vec3 p(-999, -999, -999);
    cp.GetPosition(name, p);
    return p;
}

// Ground at y = 0: a sphere reaching below it gets one contact pushing it up.
class Ground : public CSceneObject {
public:
    void QuerySphere(const Vec3& position, const Vec3& /*previous*/, float radius,
                     std::vector<LevelContact>& result) override
    {
        ++queries;
        if (position.y - radius >= 0.0f)
            return;
        LevelContact c;
        c.point = Vec3(position.x, 0, position.z);
        c.normal = Vec3(0, 1, 0);
        c.depth = radius - position.y;
        result.push_back(c);
    }
    int queries = 0;
};

} // namespace

TEST(ConstraintParticles, ConstraintCorrections)
{
    struct Case {
        const char* what;
        bool soft;
        float distance, rest, wa, wb;
        float ax, bx; // after one step
    } cases[] = {
        {"soft pushes apart by 0.3 of the gap", true, 50, 100, 1, 1, -7.5f, 57.5f},
        {"soft leaves a longer pair alone", true, 150, 100, 1, 1, 0, 150},
        {"hard closes a short gap", false, 50, 100, 1, 1, -25, 75},
        {"hard pulls a long pair together", false, 150, 100, 1, 1, 25, 125},
        {"a pinned particle stays put", false, 50, 100, 0, 1, 0, 100},
        {"two pinned particles stay put", false, 50, 100, 0, 0, 0, 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CConstraintParticles cp = Pair(c.distance, c.wa, c.wb);
        if (c.soft)
            cp.AddSoftConstraint("s", "a", "B", c.rest, 0);
        else
            cp.AddConstraint("h", "a", "B", c.rest);
        cp.Iterate(nullptr, 0.1f);
        EXPECT_NEAR(At(cp, "a").x, c.ax, 1e-4f);
        EXPECT_NEAR(At(cp, "b").x, c.bx, 1e-4f);
        EXPECT_NEAR(cp.GetDistance("A", "b"), c.bx - c.ax, 1e-4f);
    }
}

TEST(ConstraintParticles, IntegrationAndAcceleration)
{
    const float h = 0.1f;
    CConstraintParticles cp = Pair(10);
    cp.Accelerate("a", Vec3(0, 100, 0)); // halved before each step
    cp.Iterate(nullptr, h);
    EXPECT_NEAR(At(cp, "a").y, 50 * h * h, 1e-5f);
    cp.Iterate(nullptr, h);
    EXPECT_NEAR(At(cp, "a").y, 2 * 50 * h * h + 25 * h * h, 1e-5f); // kept velocity plus 25h^2

    // Gravity moves free particles only; Move takes the velocity away.
    CConstraintParticles g = Pair(10, 0, 1);
    g.SetGravity(Vec3(0, -50, 0));
    g.Iterate(nullptr, h);
    EXPECT_EQ(At(g, "a").y, 0.0f);
    EXPECT_NEAR(At(g, "b").y, -50 * h * h, 1e-5f);
    g.Move("b", Vec3(3, 4, 5));
    g.SetGravity(Vec3());
    g.Iterate(nullptr, h);
    EXPECT_EQ(At(g, "b").y, 4.0f);

    // Disabled: nothing moves.
    g.Enable(false);
    g.Accelerate("b", Vec3(0, 100, 0));
    g.Iterate(nullptr, h);
    EXPECT_EQ(At(g, "b").y, 4.0f);
}

TEST(ConstraintParticles, EnablingClearsOnlyOnTheSwitch)
{
    CConstraintParticles cp = Pair(10);
    cp.Enable(true); // unchanged: keeps the particles
    EXPECT_EQ(cp.GetParticles().size(), 2u);
    cp.Enable(false); // keeps them too
    EXPECT_EQ(cp.GetParticles().size(), 2u);
    cp.Enable(true);
    EXPECT_TRUE(cp.GetParticles().empty());

    // Unknown names: constraints are skipped, bones keep -1, queries answer nothing.
    cp.AddParticle("p", Vec3(1, 2, 3), 1, 1);
    cp.AddConstraint("c", "p", "missing", 10);
    cp.AddBone("bone", "p", "p", "missing", "p", "p", 0);
    EXPECT_EQ(cp.GetBones()[0].p[1], -1);
    EXPECT_EQ(cp.GetDistance("p", "missing"), 0.0f);
    EXPECT_EQ(At(cp, "missing").x, -999.0f);
    cp.Iterate(nullptr, 0.1f); // nothing to satisfy
}

class ConstraintParticlesLevelTest : public TemplateTest {
protected:
    void SetUp() override
    {
        TemplateTest::SetUp();
        ASSERT_TRUE(scene->ActivateLevel("arena"));
        level->AddStaticObject(&ground);
    }
    Ground ground;
};

TEST_F(ConstraintParticlesLevelTest, FrictionOnTheGround)
{
    struct Case {
        float friction;
        float x; // after a step from x = 0 moving by 4 per step
    } cases[] = {{0, 0}, {1, 4}, {0.5f, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.friction);
        CConstraintParticles cp;
        cp.Enable(true);
        cp.SetGravity(Vec3());
        cp.SetIterations(1);
        // On the ground, both pushed sideways by 4 in the step; the constraint stays at rest.
        cp.AddParticle("a", Vec3(0, 0.5f, 0), 1.0f, 1.0f);
        cp.AddParticle("b", Vec3(0, 0.5f, 10), 1.0f, 1.0f);
        cp.AddConstraint("ab", "a", "b", 10);
        cp.Accelerate("a", Vec3(8, 0, 0));
        cp.Accelerate("b", Vec3(8, 0, 0));
        cp.SetFriction("a", c.friction);
        cp.Iterate(scene.get(), 1.0f);
        EXPECT_NEAR(At(cp, "a").x, c.x, 1e-4f);
        EXPECT_NEAR(At(cp, "a").y, 1.0f, 1e-4f); // pushed out to rest on the ground
    }

    // A particle without a hard constraint never asks the level.
    ground.queries = 0;
    CConstraintParticles loose;
    loose.Enable(true);
    loose.AddParticle("p", Vec3(0, -5, 0), 1.0f, 1.0f);
    loose.Iterate(scene.get(), 0.1f);
    EXPECT_EQ(ground.queries, 0);
    EXPECT_LT(At(loose, "p").y, -5.0f);
}

TEST_F(ConstraintParticlesLevelTest, BonesCarryAssignedVertices)
{
    // Vertex v belongs to node v % 2 and is posed at (v, 1 + node, 2) at frame 0.
    WritePm("cube", fixtures::Cube());
    CPMTemplate* cube = Load("cube");
    ASSERT_TRUE(cube);
    WriteAlf("cube", "walk", *fixtures::Animation("walk", 2, 1, 8));
    ASSERT_EQ(cube->LoadAnimation("walk"), 0);
    CModelObject model;
    model.SetTemplate(cube);
    model.SetLocalMatrix(Matrix4::Translation(100, 0, 0));

    CConstraintParticles& cp = model.GetConstraintParticles();
    cp.Enable(true);
    // A bone at (100, 0, 0) with axes along y and x.
    const Vec3 points[] = {{100, 0, 0}, {100, 1, 0}, {101, 0, 0}};
    cp.AddParticle("base", points[0], 1, 1);
    cp.AddParticle("up", points[1], 1, 1);
    cp.AddParticle("side", points[2], 1, 1);
    cp.AddBone("bone", "base", "base", "up", "base", "side", 0);
    cp.AssignVertices("BONE", "nope", &model); // unknown node: nothing
    cp.AssignVertices("bone", "node0", nullptr);
    model.SetAnimation(-1, 0);
    cp.AssignVertices("bone", "node0", &model); // no animation: nothing
    EXPECT_TRUE(cp.GetAssignments().empty());
    model.SetAnimation(0, 0);
    cp.AssignVertices("bone", "Node0", &model);
    ASSERT_EQ(cp.GetAssignments().size(), 4u);

    struct Case {
        const char* what;
        Matrix4 motion; // applied to every particle
        int32_t count;  // vertices handed over
    } cases[] = {
        {"at rest the vertices stay", Matrix4::Identity(), 8},
        {"moved by (10, 0, 0)", Matrix4::Translation(10, 0, 0), 8},
        {"turned about the base", Matrix4::Translation(-100, 0, 0) * Matrix4::RotationY(1.0f) *
                                       Matrix4::Translation(100, 0, 0), 8},
        {"only vertices inside the array", Matrix4::Translation(0, 5, 0), 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (int i = 0; i < 3; ++i)
            cp.Move(cp.GetParticles()[static_cast<size_t>(i)].name.c_str(), points[i] * c.motion);
        std::vector<Vec3> vertices(8, Vec3(-1, -1, -1));
        cp.ApplyToVertices(vertices.data(), c.count, &model);
        for (int v = 0; v < 8; ++v) {
            const Vec3 posed(static_cast<float>(v), static_cast<float>(1 + v % 2), 2);
            // Relative to the model's position: (posed + model position) moved, less the position.
            const Vec3 expected = v % 2 == 0 && v < c.count
                                      ? (posed + Vec3(100, 0, 0)) * c.motion - Vec3(100, 0, 0)
                                      : Vec3(-1, -1, -1);
            EXPECT_NEAR(vertices[static_cast<size_t>(v)].x, expected.x, 1e-3f) << v;
            EXPECT_NEAR(vertices[static_cast<size_t>(v)].y, expected.y, 1e-3f) << v;
            EXPECT_NEAR(vertices[static_cast<size_t>(v)].z, expected.z, 1e-3f) << v;
        }
    }
}
