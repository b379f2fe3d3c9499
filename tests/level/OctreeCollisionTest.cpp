// The octree level's collision: sphere against brush, brushes met once per query, rigid
// parts against the brushes and the floor grids, and a sphere coming to rest on a floor.
#include <gtest/gtest.h>

#include <ode/ode.h>

#include <vector>

#include "OctreeFixtures.h"
#include "editor/FloorGrid.h"
#include "level/SphereVsBrush.h"
#include "physics/RigidPart.h"

using namespace octree_fixtures;

namespace {

// The cube from -10 to 10, solid inside: planes (n, w) with n.X > w inside.
const Vec4 kCube[6] = {{1, 0, 0, -10}, {-1, 0, 0, -10}, {0, 1, 0, -10},
                       {0, -1, 0, -10}, {0, 0, 1, -10}, {0, 0, -1, -10}};

// Box brushes whose planes face into the solid, as the collision reads them.
void MakeSolidBoxes(CLevelDescription& d, const std::vector<BoxSpec>& boxes)
{
    MakeBoxes(d, boxes, 1, 0);
    for (uint32_t i = 0; i < d.planeCount; ++i) {
        for (float& value : d.planes[i].plane)
            value = -value;
    }
}

// A part that counts the plane sets it is given and reports one for each.
class CountingPart : public CRigidPart {
public:
    using CRigidPart::CRigidPart;
    int32_t CollideWithPlanes(const Vec4* planes, int32_t count, CContactList& contacts,
                              const uint8_t* enable) override
    {
        ++planeSets;
        CRigidPart::CollideWithPlanes(planes, count, contacts, enable);
        return 1;
    }
    bool OnContact(qimScene* /*scene*/, CRigidPart* other, CContactList& /*contacts*/) override
    {
        EXPECT_EQ(other, nullptr);
        ++notices;
        return false;
    }
    int planeSets = 0;
    int notices = 0;
};

} // namespace

TEST(SphereVsBrush, CubeTable)
{
    struct Case {
        const char* what;
        Vec3 p, q;
        float radius;
        const uint8_t* enable;
        int contacts;
        Vec3 normal; // of the first contact
        float depth;
        Vec3 point;
    };
    const uint8_t twoPlanes[6] = {1, 0, 0, 1, 0, 0};
    const Case cases[] = {
        {"near a face", {15, 0, 0}, {15, 0, 0}, 6, nullptr, 1, {1, 0, 0}, 2, {9, 0, 0}},
        {"just touching a face", {16, 0, 0}, {16, 0, 0}, 6, nullptr, 1, {1, 0, 0}, 1, {10, 0, 0}},
        {"clear of the face", {17, 0, 0}, {17, 0, 0}, 6, nullptr, 0, {}, 0, {}},
        {"near an edge: no face holds the point", {14, 14, 0}, {14, 14, 0}, 6, nullptr, 0, {}, 0, {}},
        {"inside near a face", {7, 0, 0}, {7, 0, 0}, 5, nullptr, 1, {1, 0, 0}, 9, {2, 0, 0}},
        {"centre inside, every plane within reach", {0, 0, 0}, {0, 0, 0}, 15, nullptr, 6, {-1, 0, 0}, 26, {15, 0, 0}},
        {"enable bytes pick the planes", {0, 0, 0}, {0, 0, 0}, 15, twoPlanes, 2, {-1, 0, 0}, 26, {15, 0, 0}},
        {"previously wholly behind the plane", {15, 0, 0}, {-5, 0, 0}, 6, nullptr, 0, {}, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<LevelContact> contacts;
        EXPECT_EQ(SphereVsBrush(c.p, c.q, c.radius, kCube, 6, contacts, c.enable), c.contacts);
        ASSERT_EQ(contacts.size(), static_cast<size_t>(c.contacts));
        if (contacts.empty())
            continue;
        EXPECT_EQ(contacts[0].normal.x, c.normal.x);
        EXPECT_EQ(contacts[0].normal.y, c.normal.y);
        EXPECT_EQ(contacts[0].normal.z, c.normal.z);
        EXPECT_FLOAT_EQ(contacts[0].depth, c.depth);
        EXPECT_FLOAT_EQ(contacts[0].point.x, c.point.x);
    }
    std::vector<LevelContact> none;
    EXPECT_EQ(SphereVsBrush({0, 0, 0}, {0, 0, 0}, 15, nullptr, 6, none, nullptr), 0);
    EXPECT_EQ(SphereVsBrush({0, 0, 0}, {0, 0, 0}, 15, kCube, 0, none, nullptr), 0);
}

class OctreeCollisionTest : public OctreeLevelTest {
protected:
    // Brush 0: the cube, lying in both leaves; brush 1 in the right leaf only; brush 2
    // in a third leaf whose record lists no brushes.
    void SetUp() override
    {
        MakeDevice();
        MakeSolidBoxes(d, {{{-10, -10, -10}, {10, 10, 10}},
                           {{40, -10, -10}, {60, 10, 10}},
                           {{-60, 60, -10}, {-40, 80, 10}}});
        SetOctree(d, {{{-100, -100, -100}, {100, 100, 100}, {{0, 1}, {1, 2}, {2, 3}}, {0, 1, 2}},
                      {{-100, -100, -100}, {0, 50, 100}, {}, {0}},
                      {{0, -100, -100}, {100, 50, 100}, {}, {0, 1}},
                      {{-100, 50, -100}, {0, 100, 100}, {}, {}}});
        Load(d);
    }
    CLevelDescription d;
};

TEST_F(OctreeCollisionTest, BrushesInSeveralLeavesAreTestedOnce)
{
    const auto& nodes = geometry->GetCollisionNodes();
    ASSERT_EQ(nodes.size(), 4u);
    EXPECT_EQ(nodes[1].brushes, (std::vector<uint32_t>{0}));
    EXPECT_EQ(nodes[2].brushes, (std::vector<uint32_t>{0, 1}));
    EXPECT_EQ(nodes[3].brushes, (std::vector<uint32_t>{2}));
    EXPECT_TRUE(nodes[0].brushes.empty());

    struct Case {
        const char* what;
        Vec3 position;
        float radius;
        int32_t tested;
        size_t contacts;
    } cases[] = {
        // Brushes of the collected leaves count whether or not their boxes are met.
        {"the cube from inside, met through both leaves", {0, 0, 0}, 15, 2, 6},
        {"the same again: the marks were cleared", {0, 0, 0}, 15, 2, 6},
        {"both brushes of the right leaf", {30, 0, 0}, 25, 2, 2},
        {"a leaf without drawable brushes is never collected", {-50, 70, 0}, 15, 0, 0},
        {"outside the octree", {500, 0, 0}, 5, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<LevelContact> contacts;
        EXPECT_EQ(geometry->Query(c.position, c.radius, contacts), c.tested);
        EXPECT_EQ(contacts.size(), c.contacts);
    }
    // The scene object's query takes the position for the previous one too.
    std::vector<LevelContact> contacts;
    geometry->QuerySphere({15, 0, 0}, {-5, 0, 0}, 6, contacts);
    EXPECT_EQ(contacts.size(), 1u);
    EXPECT_EQ(geometry->GetCollisionObject(), geometry.get());
}

TEST_F(OctreeCollisionTest, PartsMeetBrushesAndGrids)
{
    // A grid cell beside the cube's right half, its top at y = -15.
    CFloorGrid* grid = CFloorGrid::Create({0, -15, -50}, 1, 1, 100, "top", "side");
    ASSERT_TRUE(grid);
    level->QueueInsertion(grid, true);
    level->FlushPendingObjects(scene.get());
    geometry->Update(scene.get());
    ASSERT_EQ(geometry->GetGrids().size(), 1u);

    struct Case {
        const char* what;
        bool sphere;
        Vec3 at;
        int32_t sum;
        int notices;
    } cases[] = {
        {"a sphere whose box touches the cube's face", true, {15, 0, 0}, 1, 1},
        {"a sphere reaching the cube and the grid", true, {12, -12, 0}, 2, 1},
        {"a sphere clear of both", true, {30, 30, 0}, 0, 0},
        {"a box over the cube and the grid: the grid only", false, {12, -12, 0}, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CountingPart part(nullptr, Vec3(-5, -5, -5), Vec3(5, 5, 5), Matrix4::Translation(c.at), 1, PartKindStatic);
        if (c.sphere)
            part.InitSphere(nullptr, 5, Matrix4::Translation(c.at), 1);
        EXPECT_EQ(geometry->CollideObject(scene.get(), &part), c.sum);
        EXPECT_EQ(part.planeSets, c.sum);
        EXPECT_EQ(part.notices, c.notices);
    }

    // A real sphere part 2 units into the cube's face keeps that as its deepest contact.
    CRigidPart sphere;
    sphere.InitSphere(level.get(), 5, Matrix4::Translation({13, 0, 0}), 1);
    geometry->CollideObject(scene.get(), &sphere);
    EXPECT_NEAR(sphere.hitDepth, 2.0f, 1e-3f);
}

TEST_F(OctreeCollisionTest, SphereComesToRestOnTheCube)
{
    // Dropped from 30 above the cube's top; the contacts hold it at the top + radius.
    CRigidPart sphere;
    sphere.InitSphere(level.get(), 5, Matrix4::Translation({0, 40, 0}), 1);
    ASSERT_TRUE(sphere.body);
    dWorldSetGravity(level->GetWorld(), 0, -9.81, 0);
    dWorldSetERP(level->GetWorld(), 0.2);
    dWorldSetCFM(level->GetWorld(), 1e-5);
    for (int step = 0; step < 300; ++step) {
        geometry->CollideObject(nullptr, &sphere);
        dWorldStep(level->GetWorld(), 0.02);
        dJointGroupEmpty(level->GetContactGroup());
        sphere.SyncFromBody();
    }
    EXPECT_NEAR(sphere.GetRenderMatrix().GetTranslation().y, 15.0f, 1.0f);
    EXPECT_TRUE(sphere.onGround);
}
