/*
 * Follows rigid assemblies through their life in a level: insertion, part creation, pairing,
 * stepping and removal. Objects are queued and flushed into the level first; InitialUpdate then
 * gives them their parts and pairs, AdvancePhysics moves the bodies and Update brings the result
 * back into the object's matrix. Most objects are allocated with new because the level takes
 * ownership of them; a local one has to be queued with false, both going in and coming out.
 */
#include <gtest/gtest.h>

#include "RigidPartFixtures.h"
#include "editor/FloorGrid.h"
#include "level/LevelGeometry.h"
#include "physics/RigidAssembly.h"

namespace {

// An assembly whose one part has no body.
class StaticAssembly : public CRigidAssembly {
public:
    bool AddPart(qimScene* /*scene*/, CLoadedLevel* level) override
    {
        m_parts.push_back(new CRigidPart(level, Vec3(-10, -10, -10), Vec3(10, 10, 10), GetWorldMatrix(), 1.0f,
                                         PartKindStatic));
        return true;
    }
};

} // namespace

class RigidAssemblyTest : public PhysicsWorldTest {
protected:
    // An empty geometry is enough, but it has to be there: without one a CPhysBox creates no
    // parts.
    RigidAssemblyTest() { level.SetGeometry(&geometry); }
    // The geometry is a member of this class and is destroyed before the base fixture's level, so
    // the level must let go of it first.
    ~RigidAssemblyTest() override { level.SetGeometry(nullptr); }

    // Listed (owned by the level) first, then initialised, as a loaded level's objects are.
    void Insert(std::initializer_list<CRigidAssembly*> objects)
    {
        for (CRigidAssembly* object : objects)
            level.QueueInsertion(object, true);
        level.FlushPendingObjects(nullptr);
        for (CRigidAssembly* object : objects)
            object->InitialUpdate(nullptr, &level);
    }
    void Frames(int n, std::initializer_list<CRigidAssembly*> objects)
    {
        for (int i = 0; i < n; ++i) {
            // Step first, then update, so that each object picks up the position its body has just
            // reached.
            level.AdvancePhysics(nullptr, 0.02f, -9.81f);
            for (CRigidAssembly* object : objects)
                object->Update(nullptr);
        }
    }
    int32_t PairsBetween(const CRigidPart* a, const CRigidPart* b) const
    {
        int32_t n = 0;
        // Matches either order, so a pair registered twice the other way round would count as 2.
        // With b null it counts the part's pair with the level.
        for (const CLoadedLevel::CollisionPair& pair : level.GetCollisionPairs())
            n += (pair.a == a && pair.b == b) || (pair.a == b && pair.b == a);
        return n;
    }

    CLevelData geometry;
};

TEST_F(RigidAssemblyTest, AssembliesArePairedOnceAndStaticPartsNever)
{
    CPhysBox& a = *new CPhysBox;
    CPhysBox& b = *new CPhysBox;
    StaticAssembly& s = *new StaticAssembly;
    StaticAssembly& t = *new StaticAssembly;
    Insert({&a, &b, &s, &t});
    ASSERT_EQ(a.GetParts().size(), 1u);
    EXPECT_EQ(a.GetClassId(), kClassRigidAssembly);
    const CRigidPart* pa = a.GetParts()[0];
    const CRigidPart* pb = b.GetParts()[0];
    const CRigidPart* ps = s.GetParts()[0];
    const CRigidPart* pt = t.GetParts()[0];
    a.BuildCollisionPairs(nullptr, &level); // again: nothing new
    // A moving part pairs with the other moving part, the level and each static part. Static parts
    // pair neither with the level nor with each other.
    EXPECT_EQ(PairsBetween(pa, pb), 1);
    EXPECT_EQ(PairsBetween(pa, nullptr), 1);
    EXPECT_EQ(PairsBetween(ps, nullptr), 0);
    EXPECT_EQ(PairsBetween(ps, pt), 0);
    EXPECT_EQ(PairsBetween(ps, pa), 1);
    EXPECT_EQ(level.GetPhysicalParts().size(), 4u);
    EXPECT_EQ(pa->owner, &a);
}

TEST_F(RigidAssemblyTest, WithoutGeometryThereAreNoParts)
{
    level.SetGeometry(nullptr);
    CPhysBox& a = *new CPhysBox;
    Insert({&a});
    EXPECT_TRUE(a.GetParts().empty());
    EXPECT_TRUE(level.GetCollisionPairs().empty());
}

TEST_F(RigidAssemblyTest, BoxFallsThroughAndDisabledBodiesFreeze)
{
    CFloorGrid grid(Vec3(-500, 0, -500), 2, 2, 500.0f, "", "");
    grid.SetLevel(&level);
    level.AddStaticObject(&grid);
    CPhysBox& box = *new CPhysBox;
    box.SetLocalMatrix(Matrix4::Translation(0, 100, 0));
    Insert({&box});
    Frames(50, {&box});
    const float fallen = box.GetLocalMatrix().m[3][1];
    // One second at -9.81 is about 5 body units, but the box drops by more than 200 world units
    // from its start at 100, well past the grid at 0.
    EXPECT_LT(fallen, -100.0f); // box shapes never collide

    box.DisableBodies();
    Frames(10, {&box});
    // Compared exactly: a disabled body must not drift at all over the ten frames.
    EXPECT_EQ(box.GetLocalMatrix().m[3][1], fallen);
    box.EnableBodies();
    Frames(1, {&box});
    EXPECT_LT(box.GetLocalMatrix().m[3][1], fallen);
}

TEST_F(RigidAssemblyTest, RemovalDropsItsPartsAndPairs)
{
    CPhysBox a; // the test's own: the level keeps it out of its deletions
    CPhysBox& b = *new CPhysBox;
    // Only queued here; the flush inside Insert takes it in together with b. It is not in Insert's
    // list, so its InitialUpdate is called by hand below.
    level.QueueInsertion(&a, false);
    Insert({&b});
    a.InitialUpdate(nullptr, &level);
    // The pairs are a with b, a with the level and b with the level. Removing a leaves just the
    // last.
    ASSERT_EQ(level.GetCollisionPairs().size(), 3u);
    const CRigidPart* pb = b.GetParts()[0];
    level.QueueRemoval(&a, false);
    level.FlushPendingObjects(nullptr);
    EXPECT_TRUE(a.GetParts().empty());
    ASSERT_EQ(level.GetCollisionPairs().size(), 1u);
    EXPECT_EQ(level.GetCollisionPairs()[0].a, pb);
    ASSERT_EQ(level.GetPhysicalParts().size(), 1u);
    // Step on after the removal, so that anything still referring to a's parts would be used.
    Frames(2, {&b});
}

TEST_F(RigidAssemblyTest, BoundsQueryAnswersOnlyWithParts)
{
    CPhysBox& a = *new CPhysBox;
    // The sevens are a marker: they survive as long as nobody writes an answer through query.out.
    BoundingBox box(Vec3(7, 7, 7), Vec3(7, 7, 7));
    ActorBoundsQuery query;
    query.out = &box;
    a.OnCommand(nullptr, kMsgActor, &query); // no parts yet
    EXPECT_EQ(box.min.x, 7.0f);
    Insert({&a});
    a.OnCommand(nullptr, kMsgActor, &query);
    EXPECT_EQ(box.min.x, 0.0f);
}
