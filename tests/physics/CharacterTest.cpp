// Characters: the animation set, states, commands and records, walking, damage.
#include "CharacterFixtures.h"

#include <cmath>

#include "physics/Car.h"
#include "physics/RoadNetwork.h"
#include "render/PMTemplate.h"

TEST_F(CharacterTest, AnimationSetFallsBackAndAnimCommandPlaysItsAnimation)
{
    CCharacter* c = Make(Vec3());
    const CCharacterAnimSet& set = c->GetAnimSet();
    CPMTemplate* pm = c->GetTemplate();
    const int32_t walk = pm->LoadAnimation("walk");
    ASSERT_GE(walk, 0);
    EXPECT_EQ(set.slots[0].animation, pm->LoadAnimation("idle1"));
    EXPECT_EQ(set.slots[7].animation, walk); // no "run"
    EXPECT_EQ(set.slots[14].animation, set.slots[0].animation); // no "talk"
    EXPECT_EQ(set.slots[17].animation, pm->LoadAnimation("hit")); // no "attackclose"
    EXPECT_EQ(set.slots[16].hitFrame, 15);
    EXPECT_EQ(set.slots[18].hitFrame, 29);
    EXPECT_FALSE(set.slots[19].loop);
    EXPECT_EQ(set.slots[20].animation, -1);
    EXPECT_EQ(c->GetProperty("sex"), "male");

    // Running on the walk animation plays it twice as fast.
    c->SetAnimState(kCharRun);
    EXPECT_EQ(c->GetSlot(), 7);
    EXPECT_FLOAT_EQ(c->GetAnimSpeed(), 60.0f);

    Command(c, "anim walk 1 0 30 0");
    EXPECT_EQ(c->GetAnimState(), kCharCustom);
    EXPECT_EQ(c->GetSlot(), 15);
    EXPECT_EQ(set.slots[15].animation, walk);
    EXPECT_EQ(set.slots[15].frameCount, 24);
    EXPECT_TRUE(set.slots[15].loop);
    Frames(30, {c}); // 0.6 s at 30 frames a second: 18 frames, still looping
    EXPECT_EQ(c->GetAnimState(), kCharCustom);
    EXPECT_EQ(c->GetAnimation(), walk);
    EXPECT_NEAR(c->GetFrame(), 18.0f, 0.5f);

    // An unknown animation changes nothing; "idle" goes back to state 0.
    Command(c, "anim nosuch 1 0 30 0");
    EXPECT_EQ(c->GetAnimState(), kCharCustom);
    EXPECT_EQ(set.slots[15].animation, walk);
    Command(c, "anim idle");
    EXPECT_EQ(c->GetAnimState(), kCharIdle);

    // A state whose slot has no animation holds at frame 0.
    c->SetAnimState(kCharPizza);
    EXPECT_EQ(c->GetSlot(), 23);
    Frames(5, {c});
    EXPECT_EQ(c->GetFrame(), 0.0f);
    EXPECT_NE(dir.Read("log.txt").find("no animation [nosuch]"), std::string::npos);
}

TEST_F(CharacterTest, WalksToAPointAlongTheRoad)
{
    CRoadNetwork network;
    CRoad* road = network.AddRoad(network.AddNode(Vec3(0.0f, 0.0f, -500.0f)),
                                  network.AddNode(Vec3(0.0f, 0.0f, 3000.0f)), 1000.0f);
    CCharacter* c = Make(Vec3(0.0f, 0.0f, 0.0f));
    c->roadNetwork = &network;
    Frames(20, {c}); // settle on the floor
    EXPECT_TRUE(c->IsOnGround());
    Command(c, "move 0 0 1500 0");
    EXPECT_EQ(c->currentRoad, road);
    EXPECT_EQ(c->GetAnimState(), kCharWalk);
    float farthestOff = 0.0f;
    int frames = 0;
    for (; frames < 1500 && c->moveToTarget; ++frames) {
        Frames(1, {c});
        farthestOff = std::max(farthestOff, std::fabs(c->GetPosition().x));
    }
    const Vec3 p = c->GetPosition();
    EXPECT_FALSE(c->moveToTarget);
    EXPECT_EQ(c->GetAnimState(), kCharIdle);
    EXPECT_NEAR(p.z, 1500.0f, 30.0f);
    EXPECT_NEAR(p.x, 0.0f, 30.0f);
    EXPECT_LT(farthestOff, 50.0f); // stayed on the carriageway
    EXPECT_GT(frames, 100);        // walked, did not jump there
    // It stands: the idle state pushes no more.
    Frames(50, {c});
    const float rest = c->GetPosition().z;
    EXPECT_NEAR(rest, 1500.0f, 30.0f);
    Frames(10, {c});
    EXPECT_NEAR(c->GetPosition().z, rest, 2.0f);
    // The model stands on the ground, turned along its heading.
    EXPECT_NEAR(c->GetDisplayMatrix().GetTranslation().y, 0.0f, 5.0f);
}

TEST_F(CharacterTest, DamageFellsFromTheStruckSideAndKills)
{
    struct Case {
        const char* name;
        const char* command; // the character faces +z from the origin
        int32_t state;
    };
    const Case cases[] = {
        {"struck from behind falls on its face", "Damage 10 0 0 -300", kCharFallFront},
        {"struck from the front falls back", "Damage 10 0 0 300", kCharFallBack},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        CCharacter* c = Make(Vec3());
        Frames(5, {c});
        Command(c, k.command);
        EXPECT_EQ(c->GetAnimState(), k.state);
        EXPECT_FLOAT_EQ(c->GetHealth(), 90.0f);
        EXPECT_FLOAT_EQ(c->GetHeading(), c->GetTargetHeading());
        // No more damage while falling.
        Command(c, k.command);
        EXPECT_FLOAT_EQ(c->GetHealth(), 90.0f);
    }

    CCharacter* c = Make(Vec3(2000.0f, 0.0f, 0.0f));
    Frames(5, {c});
    EXPECT_TRUE(c->Damage(&scene, 150.0f, Vec3(2000.0f, 0.0f, 500.0f)));
    EXPECT_EQ(c->GetHealth(), 0.0f);
    EXPECT_EQ(c->GetAnimState(), kCharFallBack);
    Frames(60, {c});
    EXPECT_EQ(c->GetAnimState(), kCharFallBack); // the dead stay down, the fall played out
    EXPECT_FLOAT_EQ(c->GetFrame(), 29.0f);
    EXPECT_NEAR(c->GetDisplayMatrix().GetTranslation().y, 0.0f, 5.0f);
    ASSERT_FALSE(c->GetParts().empty());
    EXPECT_FALSE(dBodyIsEnabled(c->GetParts()[0]->body));
    EXPECT_FALSE(c->Damage(&scene, 10.0f, Vec3()));
}

TEST_F(CharacterTest, EnableSpawnAndBadInput)
{
    CCharacter* c = Make(Vec3());
    dxBody* body = c->GetParts().at(0)->body;
    Command(c, "enable 0");
    EXPECT_FALSE(c->IsRenderable());
    EXPECT_FALSE(c->IsUpdatable());
    EXPECT_FALSE(dBodyIsEnabled(body));
    Command(c, "enable 1");
    EXPECT_TRUE(c->IsRenderable());
    EXPECT_TRUE(c->IsUpdatable());
    EXPECT_TRUE(dBodyIsEnabled(body));

    // Nothing under the point: the body is put a radius above it.
    Command(c, "spawn 300 20 -400 3");
    const Vec3 p = c->GetPosition();
    EXPECT_NEAR(p.x, 300.0f, 1e-2f);
    EXPECT_NEAR(p.y, 60.0f, 1e-2f);
    EXPECT_NEAR(p.z, -400.0f, 1e-2f);
    EXPECT_FLOAT_EQ(c->GetHeading(), 3.0f);
    EXPECT_EQ(c->GetAnimState(), kCharIdle);

    // Unknown commands, short commands and unknown records change nothing.
    const std::string before = dir.Read("log.txt");
    for (const char* text : {"fly 1 2 3", "move 1 2", "turn", "Damage 5", "", "   "})
        Command(c, text);
    ActorRecord record;
    record.type = 99;
    c->OnCommand(&scene, kMsgActor, &record);
    EXPECT_FALSE(c->moveToTarget);
    EXPECT_FLOAT_EQ(c->GetHealth(), 100.0f);
    EXPECT_NEAR(c->GetPosition().x, 300.0f, 1e-2f);
    const std::string log = dir.Read("log.txt").substr(before.size());
    EXPECT_NE(log.find("bad command [fly 1 2 3]"), std::string::npos);
    EXPECT_NE(log.find("bad command [move 1 2]"), std::string::npos);
    EXPECT_NE(log.find("record kind 99"), std::string::npos);

    // Record 3 answers the behaviour speed, then the body's velocity.
    record.type = 2;
    record.value = 7.0f;
    c->OnCommand(&scene, kMsgActor, &record);
    record.type = 3;
    c->OnCommand(&scene, kMsgActor, &record);
    EXPECT_FLOAT_EQ(record.value, 0.0f); // standing still
    EXPECT_FLOAT_EQ(c->behaviourSpeed, 7.0f);
}

TEST_F(CharacterTest, EntersACarAndGetsOutBesideIt)
{
    CCar car;
    car.SetLocalMatrix(Matrix4::Translation(500.0f, 0.0f, 500.0f));
    CCharacter* c = Make(Vec3());
    Frames(3, {c});
    c->SetHealth(40.0f);
    ASSERT_TRUE(c->EnterCar(&scene, &car, nullptr, false));
    EXPECT_EQ(c->GetVehicle(), &car);
    EXPECT_EQ(c->GetParent(), &car);
    EXPECT_FLOAT_EQ(c->GetHealth(), 100.0f);
    EXPECT_FALSE(dBodyIsEnabled(c->GetParts().at(0)->body));

    Command(c, "OutOfCar");
    Frames(30, {c}); // the door opens; a second later it steps out
    EXPECT_EQ(c->GetVehicle(), &car);
    Frames(30, {c});
    EXPECT_EQ(c->GetVehicle(), nullptr);
    EXPECT_EQ(car.GetDriver(), nullptr);
    EXPECT_EQ(c->GetParent(), nullptr);
    EXPECT_FALSE(c->IsLeavingCar());
    EXPECT_TRUE(dBodyIsEnabled(c->GetParts().at(0)->body));
    const Vec3 p = c->GetPosition();
    EXPECT_NEAR(p.x, 500.0f, 1.0f);
    EXPECT_NEAR(p.z, 500.0f, 1.0f);
    EXPECT_GT(p.y, 50.0f); // put down 50 above the exit, falling
    EXPECT_EQ(c->GetAnimState(), kCharWalk);
}

TEST_F(CharacterTest, RemovedDriverFreesItsSeatAndADeletedCarFreesItsDriver)
{
    CCar car;
    CCharacter* c = Make(Vec3());
    ASSERT_TRUE(c->EnterCar(&scene, &car, nullptr, false));
    level.QueueRemoval(c, true);
    level.FlushPendingObjects(&scene);
    EXPECT_EQ(car.GetDriver(), nullptr);
    EXPECT_EQ(c->GetVehicle(), nullptr);

    auto* gone = new CCar;
    CCharacter* rider = Make(Vec3(1000.0f, 0.0f, 0.0f));
    ASSERT_TRUE(rider->EnterCar(&scene, gone, nullptr, true));
    delete gone;
    Frames(2, {rider});
    EXPECT_EQ(rider->GetVehicle(), nullptr);
    EXPECT_TRUE(dBodyIsEnabled(rider->GetParts().at(0)->body));
}

// A deleted character frees what is attached to it where it was drawn: by the
// character's own attach matrix (its display), not the model's world matrix.
TEST_F(CharacterTest, ADeletedCharacterLeavesItsChildrenWhereTheyWereDrawn)
{
    CCharacter* c = Make(Vec3(300.0f, 0.0f, 0.0f));
    Frames(3, {c});
    CModelObject hat;
    hat.SetLocalMatrix(Matrix4::Translation(0.0f, 180.0f, 0.0f));
    ASSERT_TRUE(hat.SetParent(c)); // its place is worked out when next needed
    const Matrix4 drawn = hat.GetLocalMatrix() * c->GetAttachMatrix();
    ASSERT_GT(std::fabs(drawn.GetTranslation().y - (c->GetWorldMatrix().GetTranslation().y + 180.0f)), 1.0f)
        << "the display must differ from the world matrix for this test";
    level.QueueRemoval(c, true);
    level.FlushPendingObjects(&scene);
    level.DeleteRemovedObjects(); // the end of the frame
    EXPECT_EQ(hat.GetParent(), nullptr);
    hat.UpdateBoneLink();
    const Vec3 at = hat.GetWorldMatrix().GetTranslation();
    EXPECT_NEAR(at.x, drawn.GetTranslation().x, 1e-3f);
    EXPECT_NEAR(at.y, drawn.GetTranslation().y, 1e-3f);
    EXPECT_NEAR(at.z, drawn.GetTranslation().z, 1e-3f);
}
