/*
 * Checks how rigid parts turn overlaps with other parts, with sets of planes and with collision
 * files into contacts. Each test places parts in the fixture's physics world, calls a collide
 * method by hand and reads the records it left in a contact list, so no simulation step runs here.
 * Most parts are first created at one place and then moved with SetTransform, because the plane
 * tests depend on where a part was as well as on where it is. Positions and sizes go in as render
 * units, while bodies and contacts hold physics units, 100 times smaller.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>

#include "RigidPartFixtures.h"
#include "physics/ColFile.h"
#include "../core/ScopedWorkDir.h"

namespace {

// Compares the first three components only; an ODE vector carries a fourth element that has no
// meaning here. The checks are non-fatal, so one bad axis does not hide the others.
void ExpectVec(const dReal* v, const Vec3& expected, double tolerance = 1e-4)
{
    EXPECT_NEAR(v[0], expected.x, tolerance);
    EXPECT_NEAR(v[1], expected.y, tolerance);
    EXPECT_NEAR(v[2], expected.z, tolerance);
}

// A slab x, z in [-100, 100], y in [-200, 0]; normals point into the solid.
const Vec4 kSlab[6] = {
    Vec4(0, -1, 0, 0),    Vec4(1, 0, 0, -100), Vec4(-1, 0, 0, -100),
    Vec4(0, 0, 1, -100),  Vec4(0, 0, -1, -100), Vec4(0, 1, 0, -200),
};
// A 30-degree slope through the origin, solid below.
const float kSin30 = 0.5f;
const float kCos30 = 0.8660254f;
// The fourth component is the dot product of the normal with a point on the face. It is 0 here
// because the slope passes through the origin; in the slab, (1, 0, 0, -100) is the face at x =
// -100. The outward direction, which contacts should report, is the negated normal (0.5, 0.866,
// 0).
const Vec4 kSlope[1] = {Vec4(-kSin30, -kCos30, 0, 0)};

} // namespace

class RigidPartTest : public PhysicsWorldTest {};

// The expected normal points from the second sphere towards the first. With the second centre at y
// = 20 the radii sum to 30, so the overlap is 10 units, or 0.1. It spans y = 0 to 10, which puts
// the contact at 5, or 0.05. Coincident centres give no direction, so +x is expected with the full
// 0.3 as depth. At 31 units the spheres are just apart.
TEST_F(RigidPartTest, SpheresAgainstSpheres)
{
    struct Case {
        Vec3 second;
        int32_t found;
        Vec3 normal;
        Vec3 position; // physics units
        float depth;
    };
    // Radii 10 and 20 render units: 0.1 and 0.2 physics units.
    const Case cases[] = {
        {Vec3(0, 0, 0), 1, Vec3(1, 0, 0), Vec3(0, 0, 0), 0.3f},            // coincident
        {Vec3(0, 20, 0), 1, Vec3(0, -1, 0), Vec3(0, 0.05f, 0), 0.1f},      // middle of the overlap
        {Vec3(31, 0, 0), 0, Vec3(), Vec3(), 0.0f},                           // apart
    };
    for (const Case& c : cases) {
        CRigidPart a;
        CRigidPart b;
        a.InitSphere(&level, 10.0f, At(0, 0, 0), 1.0f);
        b.InitSphere(&level, 20.0f, At(c.second.x, c.second.y, c.second.z), 1.0f);
        CContactList list(nullptr, nullptr, 10, 0.01f);
        // The return value is the number of contacts added. The check is fatal because the first
        // record is read below and must exist.
        ASSERT_EQ(a.CollideWithPart(&b, list), c.found) << c.second.y;
        if (!c.found)
            continue;
        const dContact& contact = list.Records()[0].contact;
        ExpectVec(contact.geom.normal, c.normal);
        ExpectVec(contact.geom.pos, c.position);
        EXPECT_NEAR(contact.geom.depth, c.depth, 1e-5);
        // Compared for equality, so an extra flag fails too: contacts between parts are soft and
        // slipping, without the bounce that plane contacts have.
        EXPECT_EQ(contact.surface.mode, dContactSoftERP | dContactSoftCFM | dContactSlip1 | dContactSlip2);
    }
}

TEST_F(RigidPartTest, SphereAgainstRestingPlanes)
{
    struct Case {
        const char* name;
        const Vec4* planes;
        int32_t count;
        // Where the part is created. A contact is expected only if the centre was in front of the
        // face there, so this decides the result along with the present position.
        Vec3 previous;
        Vec3 now;
        // When set, the contact normal is straight up instead of the slope's own normal.
        bool flatGround;
        int32_t contacts;
        Vec3 normal;
        Vec3 position; // physics units
    };
    // A centre 5 units off the slope along its outward normal. With radius 10 the sphere sinks in
    // by 5, the same depth as in the slab case, so one expected depth serves the whole table. On
    // flat ground the contact lies 10 x 0.866 = 8.66 straight below the centre, at y = 4.33 - 8.66
    // = -4.33, instead of 10 along the normal.
    const Vec3 onSlope = Vec3(kSin30, kCos30, 0) * 5.0f;
    const Case cases[] = {
        {"face", kSlab, 6, Vec3(0, 50, 0), Vec3(0, 5, 0), false, 1, Vec3(0, 1, 0), Vec3(0, -0.05f, 0)},
        {"previously behind", kSlab, 6, Vec3(0, -50, 0), Vec3(0, 5, 0), false, 0, Vec3(), Vec3()},
        {"beside the edge", kSlab, 6, Vec3(150, 50, 0), Vec3(150, 5, 0), false, 0, Vec3(), Vec3()},
        {"slope", kSlope, 1, onSlope * 10.0f, onSlope, false, 1, Vec3(kSin30, kCos30, 0),
         (onSlope - Vec3(kSin30, kCos30, 0) * 10.0f) * 0.01f},
        {"slope, flat ground", kSlope, 1, onSlope * 10.0f, onSlope, true, 1, Vec3(0, 1, 0),
         Vec3(onSlope.x, onSlope.y - kCos30 * 10.0f, 0) * 0.01f},
    };
    for (const Case& c : cases) {
        CRigidPart part;
        part.InitSphere(&level, 10.0f, At(c.previous.x, c.previous.y, c.previous.z), 1.0f);
        // Must follow InitSphere: the move from the first position to this one is what the plane
        // test looks at.
        part.SetTransform(At(c.now.x, c.now.y, c.now.z));
        part.flatGround = c.flatGround;
        CContactList list(nullptr, nullptr, 10, 0.01f);
        // The result is 0 even where a contact is made, so the contacts have to be counted in the
        // list.
        EXPECT_EQ(part.CollideWithPlanes(c.planes, c.count, list, nullptr), 0);
        ASSERT_EQ(list.Count(), c.contacts) << c.name;
        EXPECT_EQ(part.onGround, c.contacts > 0) << c.name;
        if (!c.contacts)
            continue;
        const dContact& contact = list.Records()[0].contact;
        ExpectVec(contact.geom.normal, c.normal);
        ExpectVec(contact.geom.pos, c.position);
        EXPECT_NEAR(contact.geom.depth, 0.05, 1e-5) << c.name;
        EXPECT_EQ(contact.surface.mode, dContactBounce);
        // The part remembers its depth in render units, 5, while the contact holds 0.05.
        EXPECT_NEAR(part.hitDepth, 5.0f, 1e-3) << c.name;
    }
}

TEST_F(RigidPartTest, DisabledPlanesAndBoxPartsGiveNoContacts)
{
    CRigidPart sphere;
    sphere.InitSphere(&level, 10.0f, At(0, 50, 0), 1.0f);
    sphere.SetTransform(At(0, 5, 0));
    // One byte for each plane, 0 switching it off. Only the top face is off, the one that gives a
    // contact for this same movement when a null array leaves all planes on.
    const uint8_t enable[6] = {0, 1, 1, 1, 1, 1};
    CContactList list(nullptr, nullptr, 10, 0.01f);
    sphere.CollideWithPlanes(kSlab, 6, list, enable);
    EXPECT_EQ(list.Count(), 0);

    // The box reaches 5 units into the slab and shares its centre with the sphere, so a missing
    // contact comes from its kind and not from its place.
    CRigidPart box(&level, Vec3(-10, -10, -10), Vec3(10, 10, 10), At(0, 5, 0), 1.0f, PartKindBox);
    box.CollideWithPlanes(kSlab, 6, list, nullptr);
    EXPECT_EQ(box.CollideWithPart(&sphere, list), 0);
    EXPECT_EQ(list.Count(), 0);
}

// The half extents are 30, 50 and 40. The corner sphere takes their length, sqrt(5000) = 70.71,
// and the height sphere takes 50 alone, giving radii of 0.707 and 0.5. The static kind keeps a box
// shape but gets no body.
TEST_F(RigidPartTest, KindsShapeThePart)
{
    struct Case {
        int32_t kind;
        int32_t shape;
        float radius; // physics units
        bool hasBody;
    };
    // A box 60 x 100 x 80: diagonal 141.4.
    const Case cases[] = {
        {PartKindBox, ShapeBox, 0.0f, true},
        {PartKindBoxMass, ShapeBox, 0.0f, true},
        {PartKindSphereCorner, ShapeSphere, 0.7071068f, true},
        {PartKindSphereHeight, ShapeSphere, 0.5f, true},
        {PartKindStatic, ShapeBox, 0.0f, false},
    };
    for (const Case& c : cases) {
        CRigidPart part(&level, Vec3(-30, -50, -40), Vec3(30, 50, 40), At(0, 200, 0), 2.0f, c.kind);
        EXPECT_EQ(part.GetShapeType(), c.shape) << c.kind;
        EXPECT_NEAR(part.GetShape().radius, c.radius, 1e-5) << c.kind;
        EXPECT_EQ(part.body != nullptr, c.hasBody) << c.kind;
        BoundingBox box;
        part.GetBounds(box);
        // Around y = 200 a box starts at 150 and the corner sphere at 200 - 70.71 = 129.29.
        EXPECT_NEAR(box.min.y, c.shape == ShapeSphere ? 200 - c.radius * 100 : 150, 1e-3) << c.kind;
    }
}

TEST_F(RigidPartTest, RotatedTransformLeavesABodyUnrotated)
{
    CRigidPart part;
    part.InitSphere(&level, 10.0f, At(0, 0, 0), 1.0f);
    // Were the turn kept, the first element would be 2 cos 0.7 = 1.53 instead of 2. Scale and
    // translation must survive, the translation being in the fourth row.
    Matrix4 turned = Matrix4::RotationY(0.7f) * Matrix4::Scaling(2, 2, 2);
    turned.SetTranslation(Vec3(100, 200, 300));
    part.SetTransform(turned);
    const Matrix4& m = part.GetRenderMatrix();
    EXPECT_NEAR(m.m[0][0], 2.0f, 1e-5);
    EXPECT_NEAR(m.m[0][2], 0.0f, 1e-5);
    EXPECT_NEAR(m.m[2][2], 2.0f, 1e-5);
    EXPECT_NEAR(m.m[3][1], 200.0f, 1e-3);
    ExpectVec(dBodyGetPosition(part.body), Vec3(1, 2, 3));
}

TEST_F(RigidPartTest, MassNeedsARadiusAndABody)
{
    CRigidPart part;
    part.InitSphere(&level, 0.0f, At(0, 0, 0), 5.0f); // zero radius: the default mass stays
    dMass mass;
    dBodyGetMass(part.body, &mass);
    EXPECT_TRUE(std::isfinite(mass.mass));
    EXPECT_NE(mass.mass, 5.0);
    part.SetSphereMass(0.1f, 5.0f);
    dBodyGetMass(part.body, &mass);
    EXPECT_NEAR(mass.mass, 5.0, 1e-9);

    CRigidPart still;
    // A default-constructed part has a null body, so the call has to return before it reaches ODE.
    still.SetSphereMass(0.1f, 5.0f); // no body: nothing
    EXPECT_EQ(still.body, nullptr);
}

class ColPartTest : public PhysicsWorldTest {
protected:
    ScopedWorkDir dir;
};

// The cubes are centred at (0, 10, 0) and (40, 20, 0), with half a diagonal of 17.32. The second
// has no planes and still gives a sphere. Radii are stored in physics units, 0.1732, but local
// centres in render units, 40. The local box runs from 10 - 8.66 - 150 = -148.66 up to 28.66.
TEST_F(ColPartTest, TwoPrimitivesGiveTwoSpheres)
{
    ColFile file;
    file.primitives.resize(2);
    file.primitives[0].boxMin = Vec3(-10, 0, -10);
    file.primitives[0].boxMax = Vec3(10, 20, 10);
    file.primitives[0].planes = {Vec4(0, 1, 0, 0)};
    file.primitives[0].enabled = {1};
    file.primitives[1].boxMin = Vec3(30, 10, -10);
    file.primitives[1].boxMax = Vec3(50, 30, 10);
    ASSERT_TRUE(file.Write("car.col"));

    CRigidPart part;
    ASSERT_TRUE(part.InitFromColFile(&level, "car.col", At(0, 0, 0), 1.0f));
    EXPECT_EQ(part.GetShapeType(), ShapeSphereSet);
    ASSERT_EQ(part.GetShape().spheres.size(), 2u);
    const float half = std::sqrt(1200.0f) * 0.5f; // half the diagonal of a 20-cube
    EXPECT_NEAR(part.GetShape().spheres[0].radius, half * 0.01f, 1e-6);
    EXPECT_NEAR(part.GetShape().spheres[1].localCentre.x, 40.0f, 1e-6);
    // The box reaches a quarter diagonal round each centre, and 150 below.
    EXPECT_NEAR(part.GetShape().localMin.y, 10.0f - half * 0.5f - 150.0f, 1e-3);
    EXPECT_NEAR(part.GetShape().localMax.y, 20.0f + half * 0.5f, 1e-3);
    dMass mass;
    dBodyGetMass(part.body, &mass);
    // The mass given is the total for the body, not an amount for each sphere.
    EXPECT_NEAR(mass.mass, 1.0, 1e-9);

    // After a failed load the part has no spheres, and colliding it must still work and add
    // nothing.
    CRigidPart missing;
    EXPECT_FALSE(missing.InitFromColFile(&level, "none.col", At(0, 0, 0), 3.0f));
    EXPECT_TRUE(missing.GetShape().spheres.empty());
    CContactList list(nullptr, nullptr, 10, 0.01f);
    missing.CollideWithPlanes(kSlab, 6, list, nullptr);
    EXPECT_EQ(list.Count(), 0);
}

// Two set parts meeting at a corner touch on several faces; each part keeps the
// deepest of them, the part taken as the box as well as the one taken as the sphere.
TEST_F(RigidPartTest, SetPartsKeepTheirDeepestHit)
{
    ScopedWorkDir dir;
    ColFile col;
    ColPrimitive cube;
    cube.boxMin = Vec3(-10, -10, -10);
    cube.boxMax = Vec3(10, 10, 10);
    cube.planes = {{1, 0, 0, -10}, {-1, 0, 0, -10}, {0, 1, 0, -10}, {0, -1, 0, -10}, {0, 0, 1, -10}, {0, 0, -1, -10}};
    cube.enabled.assign(6, 1);
    col.primitives.push_back(cube);
    {
        // The inner block closes the stream, so the bytes are on disk before the parts load the
        // file.
        std::ofstream out(dir.Path() / "cube.col", std::ios::binary);
        const std::vector<uint8_t> bytes = col.Encode();
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    CRigidPart still;
    ASSERT_TRUE(still.InitFromColFile(&level, "cube.col", At(0, 0, 0), 1.0f, nullptr));
    still.SetTransform(At(0, 0, 0));
    CRigidPart moving;
    ASSERT_TRUE(moving.InitFromColFile(&level, "cube.col", At(-20, 30, -20), 1.0f, nullptr));
    moving.SetTransform(At(-40, 0, -40));
    CContactList list(nullptr, nullptr, 10, 0.01f);
    // More than one contact is needed: with a single one, the first, last and deepest would be the
    // same and the checks below would prove little.
    ASSERT_GT(moving.CollideWithPart(&still, list), 1);
    float deepest = 0.0f;
    for (int32_t i = 0; i < list.Count(); ++i)
        deepest = std::max(deepest, static_cast<float>(list.Records()[static_cast<size_t>(i)].contact.geom.depth) * 100.0f);
    EXPECT_NEAR(still.hitDepth, deepest, 1e-3);
    EXPECT_NEAR(moving.hitDepth, deepest, 1e-3);
}
