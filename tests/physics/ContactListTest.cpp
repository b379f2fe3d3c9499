/*
 * Checks how a contact list merges, flags and hands on its contacts. The first three tests give
 * the list a null world and joint group, because they read back its records and create no joints.
 * The last one takes both from a level, fills a list and lets it attach ODE joints between two
 * bodies, so there the bodies must exist before the joints.
 */
#include <gtest/gtest.h>

#include "RigidPartFixtures.h"

namespace {

dContact ContactAt(float x, float depth, const Vec3& normal = Vec3(0.0f, 1.0f, 0.0f))
{
    return CContactList::MakeBounceContact(Vec3(x, 0.0f, 0.0f), normal, depth, 1.0f, 0.3f, 0.05f);
}

} // namespace

TEST(ContactListTest, MergesCloseContactsAndKeepsFarOnes)
{
    struct Case {
        float secondX;
        float secondDepth;
        int32_t records;
        float depth; // of the first record
    };
    const Case cases[] = {
        {0.005f, 3.0f, 1, 1.6f}, // 0.7 x 1 + 0.3 x 3
        {0.01f, 1.0f, 1, 1.0f},  // exactly the merge distance
        {0.02f, 3.0f, 2, 1.0f},
    };
    for (const Case& c : cases) {
        CContactList list(nullptr, nullptr, 10, 0.01f);
        list.AddContact(ContactAt(0.0f, 1.0f));
        list.AddContact(ContactAt(c.secondX, c.secondDepth));
        ASSERT_EQ(list.Count(), c.records) << c.secondX;
        // Depth is weighted towards the older contact, whereas the position checked below is the
        // plain midpoint: a second contact at 0.005 gives depth 1.6 and x 0.0025.
        EXPECT_NEAR(list.Records()[0].contact.geom.depth, c.depth, 1e-6) << c.secondX;
        if (c.records == 1) {
            EXPECT_NEAR(list.Records()[0].contact.geom.pos[0], c.secondX / 2, 1e-6);
        }
    }
}

TEST(ContactListTest, OppositeNormalsKeepTheOlderOne)
{
    CContactList list(nullptr, nullptr, 10, 0.01f);
    list.AddContact(ContactAt(0.0f, 1.0f, Vec3(0.0f, 1.0f, 0.0f)));
    list.AddContact(ContactAt(0.0f, 1.0f, Vec3(0.0f, -1.0f, 0.0f)));
    // The two normals cancel out, so averaging them would leave a zero vector with no direction.
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.Records()[0].contact.geom.normal[1], 1.0);
}

TEST(ContactListTest, SwapFlagIsCopiedIntoNewRecords)
{
    CContactList list(nullptr, nullptr, 10, 0.01f);
    list.AddContact(ContactAt(0.0f, 1.0f));
    // The flag is state of the list and marks records made from here on; the first record keeps
    // false.
    list.SetSwap(true);
    list.AddContact(ContactAt(1.0f, 1.0f));
    list.AddContact(ContactAt(0.001f, 1.0f)); // merged: keeps its record's flag
    ASSERT_EQ(list.Count(), 2);
    EXPECT_FALSE(list.Records()[0].swap);
    EXPECT_TRUE(list.Records()[1].swap);
}

class ContactJointTest : public PhysicsWorldTest {};

TEST_F(ContactJointTest, JointsAttachPerRecordAndNothingWithoutBodies)
{
    CRigidPart a;
    CRigidPart b;
    a.InitSphere(&level, 10.0f, At(0, 0, 0), 1.0f);
    b.InitSphere(&level, 10.0f, At(0, 100, 0), 1.0f);
    CContactList list(level.GetWorld(), level.GetContactGroup(), 10, 0.01f);
    list.AddContact(ContactAt(0.0f, 0.1f));
    list.SetSwap(true);
    list.AddContact(ContactAt(5.0f, 0.1f));

    // The list holds two records here, yet without bodies it makes no joint.
    list.CreateJoints(nullptr, nullptr);
    EXPECT_EQ(dBodyGetNumJoints(a.body), 0);

    list.CreateJoints(a.body, b.body);
    ASSERT_EQ(dBodyGetNumJoints(a.body), 2);
    int32_t aFirst = 0;
    // Count both body orders, so the test does not depend on the order in which ODE lists a body's
    // joints.
    int32_t bFirst = 0;
    for (int i = 0; i < 2; ++i) {
        dJointID joint = dBodyGetJoint(a.body, i);
        aFirst += dJointGetBody(joint, 0) == a.body && dJointGetBody(joint, 1) == b.body;
        bFirst += dJointGetBody(joint, 0) == b.body && dJointGetBody(joint, 1) == a.body;
    }
    EXPECT_EQ(aFirst, 1);
    EXPECT_EQ(bFirst, 1); // the swapped record
    dJointGroupEmpty(level.GetContactGroup());
}
