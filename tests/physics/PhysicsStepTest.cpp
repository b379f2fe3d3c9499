/*
 * Drives a level's physics step and checks what it does with parts, pairs and contact joints.
 * Parts are created in the level's world, registered as pairs (a null partner stands for the
 * level's own objects) and then stepped, after which positions, velocities and joint counts are
 * read back. Most tests let the level create the contacts, while the last one builds a contact
 * list by hand so that a joint is still alive when its part is deleted. Local parts are still
 * named by the level's pairs, so they must outlive the last step that uses them.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "RigidPartFixtures.h"
#include "editor/FloorGrid.h"
#include "scene/SceneObject.h"

namespace {

// A static object that counts the parts it is asked to collide with.
class CountingCollider : public CSceneObject {
public:
    // Counts the call and, through the comma operator, returns 0.
    int32_t CollideObject(qimScene* /*scene*/, CRigidPart* /*part*/) override { return ++calls, 0; }
    int32_t calls = 0;
};

} // namespace

class PhysicsStepTest : public PhysicsWorldTest {};

TEST_F(PhysicsStepTest, StepLengthIsHeldBetweenLimits)
{
    struct Case {
        float frameTime;
        float step;
    };
    // The step is held between 0.02 and 0.1 s. Under gravity -10 a body starting at rest therefore
    // reaches -1, -0.2 and -0.5 after one step.
    const Case cases[] = {{0.5f, 0.1f}, {0.005f, 0.02f}, {0.05f, 0.05f}};
    for (const Case& c : cases) {
        CRigidPart part;
        part.InitSphere(&level, 10.0f, At(0, 0, 0), 1.0f);
        const float before = level.GetLevelTime();
        level.AdvancePhysics(nullptr, c.frameTime, -10.0f);
        EXPECT_NEAR(VelocityY(part), -10.0f * c.step, 1e-5) << c.frameTime;
        // The level's clock advances by the full frame time, even where the physics step was
        // shortened or lengthened.
        EXPECT_NEAR(level.GetLevelTime() - before, c.frameTime, 1e-6);
    }
}

TEST_F(PhysicsStepTest, PairsAreRegisteredOnceInEitherOrder)
{
    CRigidPart a;
    CRigidPart b;
    EXPECT_TRUE(level.AddCollisionPair(&a, &b));
    EXPECT_FALSE(level.AddCollisionPair(&b, &a));
    EXPECT_FALSE(level.AddCollisionPair(&a, &b));
    // A part with a null partner is a pair of its own, and it too is refused in the reverse order.
    EXPECT_TRUE(level.AddCollisionPair(&a, nullptr));
    EXPECT_FALSE(level.AddCollisionPair(nullptr, &a));
    EXPECT_FALSE(level.AddCollisionPair(nullptr, nullptr));
    // What remains is (a, b) and (a, null).
    EXPECT_EQ(level.GetCollisionPairs().size(), 2u);
    EXPECT_FALSE(level.AddPhysicalPart(&a));
    EXPECT_EQ(level.GetPhysicalParts().size(), 1u);
}

TEST_F(PhysicsStepTest, DisabledBodySkipsItsPairs)
{
    CountingCollider collider;
    level.AddStaticObject(&collider);
    CRigidPart part;
    part.InitSphere(&level, 10.0f, At(0, 0, 0), 1.0f);
    CRigidPart other;
    // Both spheres share one centre, so their pair has contacts to work on.
    other.InitSphere(&level, 10.0f, At(0, 0, 0), 1.0f);
    level.AddCollisionPair(&part, nullptr);
    level.AddCollisionPair(&part, &other);

    level.AdvancePhysics(nullptr, 0.02f, 0.0f);
    EXPECT_EQ(collider.calls, 1);
    EXPECT_EQ(dBodyGetNumJoints(part.body), 0); // the group is emptied after the step

    dBodyDisable(part.body);
    level.AdvancePhysics(nullptr, 0.02f, 0.0f);
    // The count stays at 1: with the body disabled the static object is not asked again.
    EXPECT_EQ(collider.calls, 1);
}

TEST_F(PhysicsStepTest, SpheresSettleOnAGridCell)
{
    // Cells are 250 wide from -500, so cell (1, 1) covers -250 to 0 on both axes, with its centre
    // at -125. Its top is 100 + 50 = 150.
    CFloorGrid grid(Vec3(-500, 100, -500), 4, 4, 250.0f, "", "");
    grid.SetCellHeight(1, 1, 50.0f); // top at 150 under (-125, -125)
    grid.SetLevel(&level);
    level.AddStaticObject(&grid);
    struct Case {
        const char* name;
        float radius; // the resting centre's height above the cell top
        bool box;
    };
    // A box 100 high stands on the sphere of half its height.
    const Case cases[] = {{"sphere", 40.0f, false}, {"box", 50.0f, true}};
    std::vector<std::unique_ptr<CRigidPart>> made; // the level's pairs keep naming them
    for (const Case& c : cases) {
        std::unique_ptr<CRigidPart>& part = made.emplace_back();
        if (c.box) {
            part = std::make_unique<CRigidPart>(&level, Vec3(-30, -50, -30), Vec3(30, 50, 30), At(-125, 300, -125),
                                                1.0f, PartKindSphereHeight);
        } else {
            part = std::make_unique<CRigidPart>();
            part->InitSphere(&level, 40.0f, At(-125, 400, -125), 1.0f);
        }
        level.AddCollisionPair(part.get(), nullptr);
        Step(300, {part.get()});
        EXPECT_NEAR(part->GetRenderMatrix().m[3][1], 150.0f + c.radius, 2.0f) << c.name;
        EXPECT_NEAR(VelocityY(*part), 0.0f, 0.05f) << c.name;
        EXPECT_TRUE(part->onGround) << c.name;
        // The settled part stays in the level's pairs; with its body disabled, later steps skip
        // them while the next case drops at the same spot.
        dBodyDisable(part->body);
    }
}

TEST_F(PhysicsStepTest, TwoSpheresCollideAndSeparate)
{
    CRigidPart a;
    CRigidPart b;
    a.InitSphere(&level, 20.0f, At(-100, 0, 0), 1.0f);
    b.InitSphere(&level, 20.0f, At(100, 0, 0), 1.0f);
    dBodySetLinearVel(a.body, 1.0, 0, 0);
    dBodySetLinearVel(b.body, -1.0, 0, 0);
    level.AddCollisionPair(&a, &b);
    // Body units are not world units: 150 steps of 0.02 s at speed 1 cover 3 body units, yet the
    // spheres first have to close a gap of 160 between their surfaces.
    Step(150, {&a, &b}, 0.02f, 0.0f);
    const float gap = b.GetRenderMatrix().m[3][0] - a.GetRenderMatrix().m[3][0];
    // The centres may come no closer than the two radii, 20 + 20.
    EXPECT_GE(gap, 40.0f);
    // Just the direction is checked: each sphere has stopped or turned back, however strong the
    // bounce.
    EXPECT_LE(dBodyGetLinearVel(a.body)[0], 0.0);
    EXPECT_GE(dBodyGetLinearVel(b.body)[0], 0.0);
}

TEST_F(PhysicsStepTest, DeletingAPartWithLiveJointsIsClean)
{
    auto a = std::make_unique<CRigidPart>();
    CRigidPart b;
    a->InitSphere(&level, 20.0f, At(0, 0, 0), 1.0f);
    b.InitSphere(&level, 20.0f, At(10, 0, 0), 1.0f);
    CContactList list(level.GetWorld(), level.GetContactGroup(), 10, 0.01f);
    // The centres are 10 apart and the radii add up to 40, so the spheres overlap and give one
    // contact.
    ASSERT_EQ(a->CollideWithPart(&b, list), 1);
    list.CreateJoints(a->body, b.body);
    ASSERT_EQ(dBodyGetNumJoints(b.body), 1);
    a.reset();
    // Destroying a body detaches its joints but leaves them in their group. The step and the
    // emptying below must cope with such a joint.
    EXPECT_EQ(dBodyGetNumJoints(b.body), 0);
    dWorldStep(level.GetWorld(), 0.02);
    dJointGroupEmpty(level.GetContactGroup());
}
