// What characters decide: reactions to the player's felony and to being hurt, attacks.
#include "CharacterFixtures.h"

#include <cmath>

#include "physics/Car.h"
#include "physics/RoadNetwork.h"
#include "scene/ModelObject.h"
namespace {

// Measured on the ground plane: y is left out, so a body centre held 40 above the floor adds
// nothing to the distance to a point given at y 0.
float Distance(const Vec3& a, const Vec3& b)
{
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.z - b.z) * (a.z - b.z));
}

} // namespace

// Each character gets its values by hand and then a direct call of Think, so the mood and attack
// range read afterwards answer to the row alone. One player object serves every row.
TEST_F(CharacterTest, MoodFollowsHurtAndFelony)
{
    struct Case {
        const char* name;
        int32_t courage;
        float health;
        float felony;
        bool checkFelony;
        float distance; // of the player along +z
        int32_t mood;
        float attackRange;
    };
    // Rows three and four differ only in distance: 2400 and 2600 lie on either side of the 2500
    // limit for a felony of 10. The last two rows put the player only 100 away, where closeness
    // alone must not change the mood.
    const Case cases[] = {
        {"hurt without courage: afraid", 0, 90.0f, 0.0f, true, 2000.0f, kMoodAfraid, 1500.0f},
        {"hurt with courage: hate", 1, 90.0f, 0.0f, false, 2000.0f, kMoodHate, 500.0f},
        {"felony 10 within 2500", 0, 100.0f, 10.0f, true, 2400.0f, kMoodAfraid, 1500.0f},
        {"felony 10 beyond 2500", 0, 100.0f, 10.0f, true, 2600.0f, kMoodNeutral, 500.0f},
        {"felony 0 never", 1, 100.0f, 0.0f, true, 100.0f, kMoodNeutral, 500.0f},
        {"felony not checked", 1, 100.0f, 10.0f, false, 100.0f, kMoodNeutral, 500.0f},
    };
    CModelObject player;
    SetPlayer(&player);
    float x = 0.0f;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // The step is far more than the largest distance in the table, 2600. While a new character
        // runs its first three frames, the player still stands at the previous row's place with
        // that row's felony, and must be too far off to matter.
        x += 10000.0f;
        CCharacter* c = Make(Vec3(x, 0.0f, 0.0f));
        Frames(3, {c});
        c->courage = k.courage;
        c->checkFelony = k.checkFelony;
        // Health is set directly because the Damage command would also start a fall, and the run
        // state is checked below.
        c->SetHealth(k.health);
        player.SetNumberFloat("felony", k.felony);
        player.SetLocalMatrix(Matrix4::Translation(x, 40.0f, k.distance));
        c->Think(&scene);
        EXPECT_EQ(c->mood, k.mood);
        EXPECT_FLOAT_EQ(c->attackRange, k.attackRange);
        if (k.mood != kMoodNeutral) {
            EXPECT_EQ(c->GetAnimState(), kCharRun);
        }
    }
}

// The blow comes from behind, at z -100, while the player stands ahead at z 1000. Running from the
// point of the blow would bring the character closer to the player, so the test tells the two
// apart.
TEST_F(CharacterTest, AfraidCharacterRunsFromThePlayer)
{
    CModelObject player;
    SetPlayer(&player);
    player.SetLocalMatrix(Matrix4::Translation(0.0f, 40.0f, 1000.0f));
    CCharacter* c = Make(Vec3());
    Frames(3, {c});
    Command(c, "Damage 10 0 0 -100");
    Frames(100, {c}); // falls and gets up afraid
    EXPECT_EQ(c->mood, kMoodAfraid);
    // Taken after the fall, so ground covered in it does not count. The next 150 frames are 3
    // seconds and must add more than 300 units.
    const float before = Distance(c->GetPosition(), Vec3(0.0f, 0.0f, 1000.0f));
    Frames(150, {c});
    const float after = Distance(c->GetPosition(), Vec3(0.0f, 0.0f, 1000.0f));
    EXPECT_GT(after, before + 300.0f);
}

// The car and the victim stand at the same place, 90 units ahead, so only the kind of player
// decides between the two attacks.
TEST_F(CharacterTest, CloseAttackOnlyOnFootAndTheBlowLandsOnItsHitFrame)
{
    CCharacter* victim = Make(Vec3(0.0f, 0.0f, 90.0f));
    CCharacter* c = Make(Vec3());
    Frames(3, {c, victim});
    victim->controlMode = 0;
    Command(c, "hate");
    Command(c, "checkfelony 0");
    c->damagePerHit = 10.0f;

    // The player in a car gets the far attack.
    CCar car;
    car.SetLocalMatrix(Matrix4::Translation(0.0f, 40.0f, 90.0f));
    SetPlayer(&car);
    c->Think(&scene);
    EXPECT_EQ(c->GetAnimState(), kCharAttack);
    EXPECT_FALSE(c->canAttack);

    // The far attack has cleared canAttack and changed the animation state. Both are put back by
    // hand so that the next Think chooses an attack afresh.
    c->canAttack = true;
    c->SetAnimState(kCharIdle);
    SetPlayer(victim);
    c->Think(&scene);
    EXPECT_EQ(c->GetAnimState(), kCharAttackClose);
    // The close blow: half the damage, once, when frame 10 of 20 passes.
    for (int i = 0; i < 40 && victim->GetHealth() == 100.0f; ++i)
        Frames(1, {c, victim});
    // Half of damagePerHit 10 is 5, so 100 drops to 95. The loop stops at the first change of
    // health; the ten frames below would reveal a second blow.
    EXPECT_FLOAT_EQ(victim->GetHealth(), 95.0f);
    Frames(10, {c, victim});
    EXPECT_FLOAT_EQ(victim->GetHealth(), 95.0f);
    SetPlayer(nullptr);
}

// The steps build on each other: one driver meets an open road, a player ahead, a blocker and then
// no road, and each step starts from the throttle and handbrake the last one left.
TEST_F(CharacterTest, DriverSpeedsFollowTheAngleToTheLane)
{
    // A road along +z whose first lane runs along x = 0; the car points 45 degrees off it.
    CRoadNetwork network;
    network.AddRoad(network.AddNode(Vec3(250.0f, 0.0f, -5000.0f)), network.AddNode(Vec3(250.0f, 0.0f, 5000.0f)),
                    1000.0f);
    CCar car;
    // The car stands at the origin, on the lane line, so the lane's end lies straight along +z and
    // the full 45 degrees remains to be steered.
    car.SetLocalMatrix(Matrix4::RotationY(3.14159265f / 4.0f));
    CCharacter* c = Make(Vec3(0.0f, 0.0f, -2000.0f));
    ASSERT_TRUE(c->EnterCar(&scene, &car, &network, false));
    EXPECT_EQ(car.GetDriver(), c);
    EXPECT_FALSE(c->EnterCar(&scene, &car, &network, false)); // the seat is taken
    ASSERT_NE(c->currentRoad, nullptr);
    Command(c, "hate");
    Command(c, "AutoOutOfCar 0");
    c->Think(&scene);
    EXPECT_EQ(car.controlMode, kControlDriven);
    EXPECT_FLOAT_EQ(car.throttle, 20.0f);
    EXPECT_FALSE(car.handbrake);
    EXPECT_NEAR(car.targetPoint.x, 0.0f, 1e-2f);
    EXPECT_NEAR(car.targetPoint.z, 5000.0f, 1e-2f);

    // A hating driver right behind the player stops with the handbrake on.
    CModelObject player;
    player.SetLocalMatrix(Matrix4::Translation(0.0f, 40.0f, 150.0f));
    SetPlayer(&player);
    const CRoad* road = c->currentRoad;
    c->Think(&scene);
    EXPECT_FLOAT_EQ(car.throttle, 0.0f);
    EXPECT_TRUE(car.handbrake);
    EXPECT_EQ(c->currentRoad, road); // the player has no road: it keeps its own

    // A character standing in its way (control mode 3) blocks it.
    SetPlayer(nullptr);
    Command(c, "neutral");
    c->Think(&scene);
    // The handbrake must be seen to come off first, or the check after the blocker would pass on
    // what the player's step left behind.
    EXPECT_FALSE(car.handbrake);
    // (140, 140) lies on the 45-degree line the car points along, about 198 units out, and not on
    // the lane at x = 0.
    CCharacter* blocker = Make(Vec3(140.0f, 0.0f, 140.0f));
    blocker->controlMode = 3;
    Frames(2, {blocker});
    c->Think(&scene);
    EXPECT_FLOAT_EQ(car.throttle, 0.0f);
    EXPECT_TRUE(car.handbrake);

    // Without a road the car stays put.
    c->currentRoad = nullptr;
    car.throttle = 5.0f;
    // The blocker had already brought the throttle to 0, so it is raised to 5 first; only then
    // does a 0 show that Think wrote it.
    c->Think(&scene);
    EXPECT_FLOAT_EQ(car.throttle, 0.0f);
    car.SetDriver(nullptr);
}

// Wandering comes and goes and a walk may lead back to the start, so both results are gathered
// over all 1500 frames, 30 seconds, instead of being read at the end.
TEST_F(CharacterTest, IdleWalkersWanderAndStopAgain)
{
    CCharacter* c = Make(Vec3());
    Frames(3, {c});
    Command(c, "idlewalk 1");
    bool wandered = false;
    float farthest = 0.0f;
    for (int i = 0; i < 1500; ++i) {
        Frames(1, {c});
        wandered = wandered || c->wandering;
        farthest = std::max(farthest, Distance(c->GetPosition(), Vec3()));
    }
    EXPECT_TRUE(wandered);
    EXPECT_GT(farthest, 150.0f);
    // Without roads a walk ends within 5 seconds.
    Command(c, "idlewalk 0");
    // 300 frames of 0.02 s are 6 seconds, one more than the longest walk.
    Frames(300, {c});
    EXPECT_FALSE(c->wandering);
    EXPECT_EQ(c->GetAnimState(), kCharIdle);
}

// No frames are run, so the car stays at (-250, -1000) throughout; setting targetPassed by hand
// takes the place of driving to the target.
TEST_F(CharacterTest, DriverTurnsIntoTheNextRoadAtAJunction)
{
    // Up +z to a corner at the origin, then along +x.
    CRoadNetwork network;
    CRoadNode* corner = network.AddNode(Vec3());
    CRoad* first = network.AddRoad(network.AddNode(Vec3(0.0f, 0.0f, -5000.0f)), corner, 1000.0f);
    CRoad* second = network.AddRoad(corner, network.AddNode(Vec3(5000.0f, 0.0f, 0.0f)), 1000.0f);
    CCar car;
    car.Tuning().defaultMaxSpeed = 45.0f;
    car.SetLocalMatrix(Matrix4::Translation(-250.0f, 0.0f, -1000.0f));
    CCharacter* c = Make(Vec3(-250.0f, 0.0f, -1000.0f));
    ASSERT_TRUE(c->EnterCar(&scene, &car, &network, false));
    ASSERT_EQ(c->currentRoad, first);

    // Along its lane towards the corner at full speed.
    c->Think(&scene);
    EXPECT_FALSE(c->direction);
    EXPECT_EQ(c->lane, 0);
    EXPECT_NEAR(car.targetPoint.x, -250.0f, 1e-2f);
    EXPECT_NEAR(car.targetPoint.z, 0.0f, 1e-2f);
    EXPECT_FLOAT_EQ(car.throttle, 45.0f);

    // Past the target: on to the next road, entering it at the corner.
    car.targetPassed = true;
    c->Think(&scene);
    // The two road fields differ while the car is still crossing from one road to the other, and
    // become equal again once the entry point is passed.
    EXPECT_EQ(c->currentRoad, second);
    EXPECT_EQ(c->previousRoad, first);
    EXPECT_FALSE(car.IsTargetPassed());
    c->Think(&scene);
    // The second road runs along +x, so its lane is offset in z: the entry point is (0, 250), not
    // the corner itself.
    EXPECT_NEAR(car.targetPoint.x, 0.0f, 1e-2f);
    EXPECT_NEAR(car.targetPoint.z, 250.0f, 1e-2f);
    EXPECT_LT(car.lookAhead, 0.0f + 1e-6f);
    // From (-250, -1000) to (0, 250) is 250 across and 1250 ahead for a car facing +z, a cosine of
    // about 0.981. Its fourth power is about 0.925, so the throttle is 45 * 0.7 * 0.925, about
    // 29.1.
    const float cosine = 1250.0f / std::sqrt(250.0f * 250.0f + 1250.0f * 1250.0f);
    EXPECT_NEAR(car.throttle, 45.0f * 0.7f * std::pow(cosine, 4.0f), 1e-2f);

    // Past the corner the new road is its own.
    car.targetPassed = true;
    c->Think(&scene);
    EXPECT_EQ(c->previousRoad, second);
    car.SetDriver(nullptr);
}

// The roads are added in order round the junction: -z, +x, +z, -x. Coming from -z, lane 1 may take
// the next two, but not the fourth road or the one it came from.
TEST_F(CharacterTest, MiddleLanesOfAFourLaneRoadGoOnToTheNextTwoRoads)
{
    CRoadNetwork network;
    CRoadNode* cross = network.AddNode(Vec3());
    CRoad* from = network.AddRoad(network.AddNode(Vec3(0.0f, 0.0f, -5000.0f)), cross, 1500.0f);
    CRoad* next = network.AddRoad(cross, network.AddNode(Vec3(5000.0f, 0.0f, 0.0f)), 1500.0f);
    CRoad* after = network.AddRoad(cross, network.AddNode(Vec3(0.0f, 0.0f, 5000.0f)), 1500.0f);
    network.AddRoad(cross, network.AddNode(Vec3(-5000.0f, 0.0f, 0.0f)), 1500.0f);
    CCar car;
    car.SetLocalMatrix(Matrix4::Translation(-200.0f, 0.0f, -1000.0f));
    CCharacter* c = Make(Vec3(-200.0f, 0.0f, -1000.0f));
    ASSERT_TRUE(c->EnterCar(&scene, &car, &network, false));
    int counts[2] = {0, 0};
    for (int i = 0; i < 40; ++i) {
        // Equal road fields are the state of a car settled on its road, so each pass makes the
        // choice at the junction anew.
        c->currentRoad = c->previousRoad = from;
        c->lane = 1;
        car.targetPassed = true;
        c->Think(&scene);
        ASSERT_TRUE(c->currentRoad == next || c->currentRoad == after);
        // The comparison is 0 for next and 1 for after, and so serves as the index.
        ++counts[c->currentRoad == after];
    }
    EXPECT_GT(counts[0], 0);
    EXPECT_GT(counts[1], 0);
    car.SetDriver(nullptr);
}
