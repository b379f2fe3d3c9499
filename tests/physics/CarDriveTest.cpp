// Car driving, sounds, commands and doors.
#include <gtest/gtest.h>

#include <ode/ode.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>

#include "CarFixtures.h"
#include "env/MovableTris.h"
#include "physics/CarSound.h"

namespace {

// Drives built cars through steering, motor control, sounds, alarm, camera, doors, spawning,
// explosion and glass breaking, then checks both the car's own fields and the ODE joints behind
// them. Input goes in mostly through OnCommand, where the message id decides what the payload is:
// text, an ActorRecord or a CommandArgs. Most tests share one taxi that the fixture drops from
// height 150; the last two build their own cars. Some tests run whole frames, while others call a
// single step such as Drive or UpdateHinge, so that nothing else moves the values being checked.
constexpr float kPi = 3.14159265358979f;

// OnCommand takes an untyped, non-const payload because some records are written back to, so the
// literal has to be cast here.
void Cmd(qimScene* scene, CCar* car, const char* text)
{
    car->OnCommand(scene, kMsgTextCommand, const_cast<char*>(text));
}

} // namespace

// The base SetUp has to run first, since WriteCar and MakeCar work on what it prepares. The
// assertion stops a test early if the car has no joints to read. The car starts in the air, so
// tests that need it standing run about 40 frames first.
class CarDriveTest : public CarTest {
protected:
    void SetUp() override
    {
        CarTest::SetUp();
        WriteCar("models/taxi");
        car = MakeCar("models\\taxi", {0, 150, 0});
        ASSERT_TRUE(car->IsBuilt());
    }
    // Takes physics units, which are 100 scene units each. Only the body is set; the wheels are
    // separate ODE bodies and keep their own velocity.
    void SetVelocity(const Vec3& v) { dBodySetLinearVel(car->GetBodyPart()->body, v.x, v.y, v.z); }
    // On a hinge-2 joint the plain parameters belong to the steering axis and those ending in 2 to
    // the axis the wheel spins on.
    double JointParam(int32_t w, int param) { return dJointGetHinge2Param(car->GetJoint(w), param); }

    CCar* car = nullptr;
};

TEST(CarSteering, GainFollowsTheBodySpeed)
{
    // The rows sit on both sides of the two thresholds. For instance 50 with a maximum of 500
    // takes the steep slope, 1 - 5 x 50 / 500 = 0.5, while 50 with 45 falls below 0 and is held
    // there. A maximum of 0 must give no steering.
    struct Case {
        float speed, maxSpeed, gain;
    } cases[] = {
        {19.9f, 45, 1.0f}, // slow: full steering
        {30, 45, 0.0f},    // 1 - 3 x 30 / 45 is below 0
        {30, 120, 0.25f},  // 1 - 3 x 30 / 120
        {40, 240, 0.5f},   // 40 still takes the gentle slope: 1 - 3 x 40 / 240
        {41, 410, 0.5f},   // past 40 the steep one: 1 - 5 x 41 / 410
        {50, 45, 0.0f},   {50, 500, 0.5f}, {30, 0, 0.0f},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(CCar::SteeringGain(c.speed, c.maxSpeed), c.gain) << c.speed << " " << c.maxSpeed;
}

TEST_F(CarDriveTest, TargetSteeringAndSteerBy)
{
    Frames(40); // settle on the wheels
    // The expected angles below follow from this lock: 0.5 x 0.7 = 0.35 for a target behind, and
    // 0.9 x 0.7 = 0.63 for the limit at rest.
    car->Tuning().steeringLock = 0.7f;
    // A target straight ahead (forward is the car's -z) gives no steering.
    ActorRecord target;
    target.type = kRecordTarget;
    target.position = Vec3(0, 0, -5000);
    car->OnCommand(scene.get(), kMsgActor, &target);
    // A speed of 1 lies well inside the range where the gain is 1, so the angle depends on the
    // target's direction alone.
    SetVelocity({0, 0, -1});
    car->Update(scene.get());
    EXPECT_EQ(car->steeringAngle, 0.0f);
    // Straight behind: half the lock times the gain (1 at this speed).
    target.position = Vec3(0, 0, 5000);
    car->OnCommand(scene.get(), kMsgActor, &target);
    SetVelocity({0, 0, -1});
    car->Update(scene.get());
    // A target exactly behind can be reached by turning either way, so only the size of the angle
    // is fixed.
    EXPECT_NEAR(std::fabs(car->steeringAngle), 0.35f, 1e-5f);

    car->speed = 0.0f;
    // From a centred wheel a step this small ends at 0.01 whichever sign it has. The angle is
    // reset on each pass so that both deltas start from zero.
    for (float delta : {0.005f, -0.005f}) {
        car->steeringAngle = 0.0f;
        car->SteerBy(delta);
        EXPECT_EQ(car->steeringAngle, 0.01f) << delta;
    }
    car->steeringAngle = 0.0f;
    car->SteerBy(5.0f); // held to 0.9 of the lock at rest
    EXPECT_NEAR(car->steeringAngle, 0.63f, 1e-3f);
    // The joint stops open to the full lock of 0.7, wider than the 0.63 the angle itself is held
    // to. A freshly built car has both stops at 0.
    EXPECT_NEAR(JointParam(kWheelFL, dParamHiStop), 0.7, 1e-6);
    EXPECT_NEAR(JointParam(kWheelFR, dParamLoStop), -0.7, 1e-6);
}

TEST_F(CarDriveTest, DriveRules)
{
    // No frame has run yet and the car still hangs at its start height, so ground contact is set
    // by hand.
    for (int32_t w = 0; w < kWheelCount; ++w)
        car->GetWheelPart(w)->onGround = true;
    const float M = car->GetTuning().motorForce;
    // A driven car slows sixteen times faster than it speeds up, never by less than 0.5.
    struct Case {
        // The first row slows by 10 / 16 = 0.625. The second gains only the smallest step, 0.5.
        // The last two start close to the throttle and must land exactly on it rather than pass
        // it.
        float throttle, wheelSpeed, after;
    } cases[] = {{10, 20, 20 - 10.0f / 16}, {20, 10, 10.5f}, {30, 29.9f, 30}, {10, 11.1f, 10}};
    for (const Case& c : cases) {
        car->throttle = c.throttle;
        car->wheelSpeed = c.wheelSpeed;
        car->Drive(scene.get(), kControlDriven);
        EXPECT_NEAR(car->wheelSpeed, c.after, 1e-4f) << c.throttle << " " << c.wheelSpeed;
        // The new wheel speed must also reach the joint, as the target speed of its motor.
        EXPECT_NEAR(JointParam(kWheelBL, dParamVel2), c.after, 1e-4);
    }
    // Slowing from 20 towards 10 raises the motor's force limit to ten times the base force.
    car->throttle = 10;
    car->wheelSpeed = 20;
    car->Drive(scene.get(), kControlDriven);
    EXPECT_DOUBLE_EQ(JointParam(kWheelBL, dParamFMax2), 10.0 * M);

    // Handbrake: the front wheels turn at 30% with the base force.
    car->handbrake = true;
    // Throttle and wheel speed are equal, so the ramp changes nothing and the handbrake alone
    // accounts for the difference: 0.3 x 20 = 6 in front, still 20 at the back.
    car->throttle = 20;
    car->wheelSpeed = 20;
    car->Drive(scene.get(), kControlDriven);
    EXPECT_NEAR(JointParam(kWheelFL, dParamVel2), 0.3 * 20, 1e-4);
    EXPECT_DOUBLE_EQ(JointParam(kWheelFR, dParamFMax2), M);
    EXPECT_NEAR(JointParam(kWheelBR, dParamVel2), 20, 1e-4);
    car->handbrake = false;

    // Tipped beyond 60 degrees: no drive.
    car->SetLocalMatrix(Matrix4::RotationZ(1.1f) * Matrix4::Translation(0, 150, 0));
    // 1.1 radians is about 63 degrees, just past the limit. The force must be cleared on each
    // wheel, or the motors would go on turning with the values of the previous call.
    car->Drive(scene.get(), kControlDriven);
    for (int32_t w = 0; w < kWheelCount; ++w)
        EXPECT_EQ(JointParam(w, dParamFMax2), 0.0) << w;
    // Held: no drive either.
    car->SetLocalMatrix(Matrix4::Translation(0, 150, 0));
    // The drive has to come back once the car is upright. Otherwise the zero expected for the held
    // mode could simply be left over from the tipped case.
    car->Drive(scene.get(), kControlDriven);
    EXPECT_NE(JointParam(kWheelBL, dParamFMax2), 0.0);
    car->Drive(scene.get(), kControlHeld);
    EXPECT_EQ(JointParam(kWheelBL, dParamFMax2), 0.0);
}

TEST_F(CarDriveTest, DrivesToATargetAndStops)
{
    Frames(40);
    const Vec3 start = car->GetWorldMatrix().GetTranslation();
    const Vec3 goal(80, 0, -1200);
    ActorRecord target;
    target.type = kRecordTarget;
    target.position = goal;
    // The same record goes in twice, so the run also covers a repeated target.
    car->OnCommand(scene.get(), kMsgActor, &target);
    car->OnCommand(scene.get(), kMsgActor, &target);
    bool stopped = false;
    for (int i = 0; i < 2000 && !stopped; ++i) {
        Frames(1);
        // The stop is sent 250 short because the car still rolls on afterwards; the later check
        // allows it to end anywhere within 500 of the goal.
        if (car->DistanceToTarget() < 250.0f) {
            Cmd(scene.get(), car, "stop");
            stopped = true;
        }
    }
    ASSERT_TRUE(stopped) << "reached " << car->DistanceToTarget() << " from the target";
    Frames(150);
    const Vec3 end = car->GetWorldMatrix().GetTranslation();
    EXPECT_LT(car->DistanceToTarget(), 500.0f);
    EXPECT_LT(car->GetVelocity().Length(), 0.2f);
    // The goal is about 1200 from the start, so a car told to stop within 250 of it has covered
    // some 950. This rules out passing without having driven.
    EXPECT_GT((end - start).Length(), 900.0f);
    EXPECT_GT(car->GetWorldMatrix().m[1][1], 0.9f); // still on its wheels
}

TEST_F(CarDriveTest, DoorsSwingOpenAndLatchShut)
{
    // Nothing is handed to the car: constructing the fake is enough for it to record sound calls,
    // so it must exist before the first command whose sounds are counted.
    carfixtures::FakeSoundManager sound;
    CVehicle* door = car->FindPartByKind(kPartLeftDoor);
    ASSERT_TRUE(door);
    EXPECT_TRUE(door->state.latched);
    // A latched door ignores the car's motion.
    door->state.carAcceleration = Vec3(5, 0, 5);
    door->UpdateHinge(scene.get());
    EXPECT_EQ(door->state.angle, 0.0f);

    Cmd(scene.get(), car, "open leftdoor");
    EXPECT_FALSE(door->state.latched);
    EXPECT_EQ(sound.Count("Open Sounds\\car\\cardooropen.wav"), 1);
    // The acceleration is cleared so that the swing comes from the open command alone.
    door->state.carAcceleration = Vec3();
    // The hinge is stepped directly, without frames, which keeps the falling car's motion out of
    // the result.
    for (int i = 0; i < 40; ++i)
        door->UpdateHinge(scene.get());
    EXPECT_FLOAT_EQ(door->state.angle, kPi / 3); // stops exactly at the open angle
    EXPECT_EQ(door->state.angularVelocity, 0.0f);

    Cmd(scene.get(), car, "close leftdoor");
    for (int i = 0; i < 40; ++i)
        door->UpdateHinge(scene.get());
    // Closing only starts the swing; the door must be back at angle 0 and latched by the end of
    // these steps. The closing sound may be heard once, not on every step.
    EXPECT_TRUE(door->state.latched);
    EXPECT_EQ(door->state.angle, 0.0f);
    EXPECT_EQ(sound.Count("Open Sounds\\car\\cardoorclose.wav"), 1);

    // Commands for a door the car lacks, or no door at all, do nothing.
    Cmd(scene.get(), car, "open reardoor");
    Cmd(scene.get(), car, "open");
    // The left door is still latched, so neither command fell through to a door the car does have.
    EXPECT_TRUE(door->state.latched);
}

TEST_F(CarDriveTest, SoundLines)
{
    carfixtures::FakeSoundManager sound;
    // Both calls lie just over 3000 from the origin. The ordinary channel is dropped without any
    // sound line, while the Engine channel goes through.
    PlaySoundAt(scene.get(), "a.wav", "channel1", Vec3(3001, 0, 0), 0, 0, 0);
    EXPECT_TRUE(sound.lines.empty());
    PlaySoundAt(scene.get(), "a.wav", "Engine", Vec3(3001.7f, -2.5f, 0), 1, 4, 0);
    // The 4 is appended to the channel name, giving each index its own alias. Coordinates are cut
    // towards zero, so -2.5 becomes -2, not -3. Order counts as well: the old alias is closed
    // before it is opened again, and Play comes after gain, distances and position.
    const std::vector<std::string> expected = {"Close Engine4",      "Open a.wav 1 0 Engine4", "Gain Engine4 1 0 1",
                                               "Dist Engine4 3000 1000", "Move Engine4 3001 -2 0", "Play Engine4"};
    EXPECT_EQ(sound.lines, expected);

    // Third gear at its start: pitch 0.7 (the taxi's gears are 10 wide).
    sound.lines.clear();
    car->engineRunning = true;
    // Throttle and wheel speed are zeroed so that the pitch can come only from the body's speed.
    car->throttle = car->wheelSpeed = 0.0f;
    SetVelocity({0, 0, -10});
    car->UpdateEngineSound(scene.get());
    // std::to_string prints a float with six decimals, hence the trailing zeros.
    const std::string pitch = "Pitch Engine" + std::to_string(car->GetCarIndex()) + " 0.700000";
    EXPECT_EQ(sound.Count(pitch), 1) << ::testing::PrintToString(sound.lines);

    // Leaving the hearing range closes the loop; coming back reopens it (the siren file
    // while the siren is on).
    sound.lines.clear();
    car->SetLocalMatrix(Matrix4::Translation(0, 0, 4000));
    car->UpdateEngineSound(scene.get());
    // The text leaves out the car's index, as Count also matches part of a line.
    EXPECT_EQ(sound.Count("Close Engine"), 1);
    car->SetSiren(scene.get(), true);
    // Cleared after the siren is switched on, so that the count below sees only what coming back
    // into range opens.
    sound.lines.clear();
    car->SetLocalMatrix(Matrix4::Translation(0, 0, 100));
    car->UpdateEngineSound(scene.get());
    EXPECT_EQ(sound.Count("Open Sounds\\car\\police.wav 1 0 Engine"), 1);
}

TEST_F(CarDriveTest, AlarmRemoteChirpsThenArms)
{
    carfixtures::FakeSoundManager sound;
    EXPECT_EQ(std::strlen(car->GetArmingCode()), 5u);
    EXPECT_STREQ(car->GetArmingCode(), car->GetDisarmingCode());
    // With 0 as the second argument the arming waits for the remote's delay. With 1, as in the
    // disarming below, the alarm changes at once and nothing stays pending.
    Cmd(scene.get(), car, "alarm 1 0");
    EXPECT_EQ(car->remotePending, 1);
    float t = 0.0f;
    bool chirped = false;
    // The two-second limit keeps the test from hanging if the remote never finishes.
    while (car->remotePending != 0 && t < 2.0f) {
        car->UpdateRemote(scene.get());
        t += scene->GetFrameTime();
        if (!chirped && sound.Count("Open Sounds\\car\\chirp.wav") == 1) {
            chirped = true;
            // The chirp can only fall on a frame boundary, so it may be up to one frame away from
            // half a second.
            EXPECT_NEAR(t, 0.5f, scene->GetFrameTime() + 1e-4f);
        }
    }
    EXPECT_TRUE(chirped);
    EXPECT_NEAR(t, 1.0f, scene->GetFrameTime() + 1e-4f);
    EXPECT_TRUE(car->alarmArmed);
    Cmd(scene.get(), car, "alarm 0 1");
    EXPECT_FALSE(car->alarmArmed);
    EXPECT_EQ(car->remotePending, 0);
}

TEST_F(CarDriveTest, CommandTableAndBadInput)
{
    Cmd(scene.get(), car, "defmaxspd 40");
    // The argument is a fraction of the default maximum: 0.5 x 40 = 20. The capitals show that
    // command names ignore case.
    Cmd(scene.get(), car, "MAXSPD 0.5");
    EXPECT_EQ(car->GetTuning().maxSpeed, 20.0f);
    ActorRecord record;
    record.type = kRecordMaxSpeed;
    // This record is a question: the car writes its answer into the value field.
    car->OnCommand(scene.get(), kMsgActor, &record);
    EXPECT_EQ(record.value, 20.0f);

    // Reading the log here discards earlier lines, so the next read holds only what the four bad
    // commands wrote.
    NewLog();
    Cmd(scene.get(), car, "maxspd lots");
    Cmd(scene.get(), car, "maxspd nan");
    Cmd(scene.get(), car, "lights");
    Cmd(scene.get(), car, "fly 1");
    EXPECT_EQ(car->GetTuning().maxSpeed, 20.0f);
    EXPECT_FALSE(car->lightsOn);
    const std::string log = NewLog();
    EXPECT_NE(log.find("bad arguments to 'maxspd'"), std::string::npos) << log;
    EXPECT_NE(log.find("unknown command 'fly'"), std::string::npos) << log;

    Cmd(scene.get(), car, "Lights 1");
    Cmd(scene.get(), car, "slide 0");
    // A switch takes any nonzero number as on, not just 1.
    Cmd(scene.get(), car, "lock2surface 2");
    Cmd(scene.get(), car, "outofcontrol 0.25");
    EXPECT_TRUE(car->lightsOn);
    EXPECT_FALSE(car->slide);
    EXPECT_TRUE(car->lockToSurface);
    EXPECT_EQ(car->outOfControl, 0.25f);

    // Record 14 ORs whole numbers in; NaN and huge values are held.
    record.type = kRecordAddUserFlags;
    // Converting NaN or an oversized float to int is undefined in C++, so the car must limit the
    // value first. 4.7 is cut to 4 and 1e30 becomes 0x7FFFFFFF, which leaves the sign bit clear.
    for (float v : {4.7f, std::nanf(""), 1e30f}) {
        record.value = v;
        car->OnCommand(scene.get(), kMsgActor, &record);
    }
    EXPECT_EQ(car->userFlags, 4 | 0x7FFFFFFF);

    // Console tokens compare the template's title.
    CommandArgs args;
    args.words = {"control", "taxi"};
    car->OnCommand(scene.get(), kMsgConsoleLine, &args);
    EXPECT_EQ(car->controlMode, kControlPlayer);
    EXPECT_TRUE(car->cameraFollow);
    // A partial title is no match, and a control line naming something else takes control and
    // camera away from this car.
    args.words = {"control", "tax"};
    car->OnCommand(scene.get(), kMsgConsoleLine, &args);
    EXPECT_EQ(car->controlMode, kControlDriven);
    EXPECT_FALSE(car->cameraFollow);
    args.words = {"move", "TAXI", "1", "2", "3"};
    car->OnCommand(scene.get(), kMsgConsoleLine, &args);
    EXPECT_EQ(car->targetPoint.z, 3.0f);
}

TEST_F(CarDriveTest, CameraTransition)
{
    Cmd(scene.get(), car, "camera 2 0 180 20 40");
    EXPECT_TRUE(car->cameraTransition);
    // Yaw is stored half a turn ahead of the degrees given: 0 becomes pi and 180 becomes 2 pi.
    // Pitch is only converted, so 20 degrees is 0.349.
    EXPECT_FLOAT_EQ(car->yawFrom, kPi);
    EXPECT_FLOAT_EQ(car->yawTo, 2 * kPi);
    EXPECT_NEAR(car->pitchFrom, 0.349f, 1e-3f);
    EXPECT_NEAR(car->pitchTo, 0.698f, 1e-3f);
    // Had it been accepted, yawTo would now be 190 degrees in radians.
    Cmd(scene.get(), car, "camera 5 10 10 10 10"); // ignored while one runs
    EXPECT_FLOAT_EQ(car->yawTo, 2 * kPi);
    car->UpdateCamera(scene.get());
    EXPECT_GT(car->cameraYaw, kPi);
    EXPECT_FLOAT_EQ(car->GetTuning().cameraDistance, 2 * car->GetTemplate()->GetRadius());
    Cmd(scene.get(), car, "camera 0");
    // The end yaw becomes the current yaw, so there is nothing left to turn.
    EXPECT_FLOAT_EQ(car->yawTo, car->cameraYaw);
}

TEST_F(CarDriveTest, SpawnPlacesTheCarTurnedByTheHeading)
{
    // The script hook is found by the car's title plus _Spawn; the counter shows that it ran
    // exactly once.
    RunLua("spawned = 0 function taxi_Spawn(h) spawned = spawned + 1 end");
    const float h = kPi / 2;
    Cmd(scene.get(), car, "spawn 500 300 -200 1.5707963");
    const Matrix4 world = car->GetWorldMatrix();
    EXPECT_NEAR(world.GetTranslation().x, 500.0f, 1e-3f);
    EXPECT_NEAR(world.GetTranslation().y, 300.0f, 1e-3f);
    // The car's axes are those of RotationY(h).
    const Matrix4 expected = Matrix4::RotationY(h);
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(world.m[r][c], expected.m[r][c], 1e-5f) << r << c;
    }
    EXPECT_EQ(car->GetVelocity().Length(), 0.0f);
    // The wheels hang their drop below their links.
    const Vec3 link = car->GetWheelLink(kWheelFL) * world;
    const dReal* p = dBodyGetPosition(car->GetWheelPart(kWheelFL)->body);
    EXPECT_NEAR(p[0] * 100, link.x, 1e-2);
    EXPECT_NEAR(p[1] * 100, link.y - 20.0f, 1e-2);
    EXPECT_EQ(scene->GetScriptHost()->GetLuaNumber("spawned"), 1.0f);
}

TEST_F(CarDriveTest, ExplodedPartsFlyAndRespawnRestoresThem)
{
    CVehicle* door = car->FindPartByKind(kPartLeftDoor);
    Cmd(scene.get(), car, "ExplodeParts");
    EXPECT_EQ(door->GetParent(), nullptr);
    // homeParent remembers where the loose part belongs, which lets restore attach it again.
    EXPECT_EQ(door->homeParent, car);
    // The wheel spheres shrink from 0.3 to 0.1 while the car is in pieces; restore must bring the
    // old radius back.
    EXPECT_FLOAT_EQ(car->GetWheelPart(0)->GetShape().radius, 0.1f);
    car->SetHealth(0.0f);
    const float y0 = door->GetWorldMatrix().GetTranslation().y;
    Frames(3);
    EXPECT_NE(door->GetWorldMatrix().GetTranslation().y, y0);
    // The spin never scales the part.
    EXPECT_NEAR(door->GetWorldMatrix().GetScale().x, 1.0f, 1e-4f);
    Cmd(scene.get(), car, "restore");
    EXPECT_EQ(door->GetParent(), car);
    EXPECT_FLOAT_EQ(car->GetWheelPart(0)->GetShape().radius, 0.3f);
    EXPECT_EQ(car->GetHealth(), 100.0f);
}

// The generated stand-in taxi of the content build.
TEST_F(CarTest, GeneratedCarRestsOnItsWheelsAndDrivesToATarget)
{
    namespace fs = std::filesystem;
    const fs::path models = fs::path(TORVANE_CONTENT_DIR) / "models";
    // Stops with a clear message, as the copies below would otherwise throw on a missing file.
    ASSERT_TRUE(fs::exists(models / "taxi.pm")) << "build the content_cars target first";
    // Cars are loaded from the test's own directory, so the model, its .col file and its folder of
    // parts are all copied there.
    fs::create_directories(dir.Path() / "models");
    fs::copy(models / "taxi", dir.Path() / "models" / "taxi", fs::copy_options::recursive);
    fs::copy_file(models / "taxi.pm", dir.Path() / "models" / "taxi.pm");
    fs::copy_file(models / "taxi.col", dir.Path() / "models" / "taxi.col");
    CCar* taxi = MakeCar("models\\taxi", {0, 120, 0});
    ASSERT_TRUE(taxi->IsBuilt());
    EXPECT_EQ(taxi->GetPartList().size(), 9u);
    ASSERT_TRUE(taxi->FindPartByKind(kPartLeftDoor));
    Frames(120);
    EXPECT_GT(taxi->GetWorldMatrix().m[1][1], 0.99f);
    EXPECT_LT(taxi->GetVelocity().Length(), 0.05f);
    const float rest = taxi->GetWorldMatrix().GetTranslation().y;
    // The height is only bracketed, since the exact resting point depends on the generated model.
    EXPECT_GT(rest, 0.0f);
    EXPECT_LT(rest, 60.0f);

    ActorRecord target;
    target.type = kRecordTarget;
    target.position = Vec3(-60, 0, -1000);
    taxi->OnCommand(scene.get(), kMsgActor, &target);
    bool stopped = false;
    for (int i = 0; i < 2000 && !stopped; ++i) {
        Frames(1);
        if (taxi->DistanceToTarget() < 250.0f) {
            Cmd(scene.get(), taxi, "stop");
            stopped = true;
        }
    }
    ASSERT_TRUE(stopped) << taxi->DistanceToTarget();
    Frames(150);
    EXPECT_LT(taxi->DistanceToTarget(), 500.0f);
    EXPECT_LT(taxi->GetVelocity().Length(), 0.2f);

    // Its left door swings open and shut again.
    Cmd(scene.get(), taxi, "open leftdoor");
    // Unlike the hinge test this runs whole frames, so the scene itself has to move the door.
    Frames(30);
    CVehicle* door = taxi->FindPartByKind(kPartLeftDoor);
    EXPECT_FLOAT_EQ(door->state.angle, kPi / 3);
    Cmd(scene.get(), taxi, "close leftdoor");
    Frames(30);
    EXPECT_TRUE(door->state.latched);
    EXPECT_EQ(door->state.angle, 0.0f);
    EXPECT_FALSE(taxi->HasSiren());

    // Only the police car carries sirens: four flares on its light bar.
    for (const char* file : {"police.pm", "police.col"})
        fs::copy_file(models / file, dir.Path() / "models" / file);
    fs::copy(models / "police", dir.Path() / "models" / "police", fs::copy_options::recursive);
    CCar* police = MakeCar("models\\police", {1000, 120, 0});
    ASSERT_TRUE(police->IsBuilt());
    EXPECT_TRUE(police->HasSiren());
    EXPECT_EQ(police->state.sirens.size(), 4u);
}

TEST_F(CarTest, BreakGlassSendsOneGroupPerObjectToTheShards)
{
    WriteCar("models/taxi");
    // The left door's panes are glass.
    PmMesh pane = carfixtures::Box({-5, -30, 0}, {5, 30, 80});
    pane.materials[0].flags = kPmGlassMaterial;
    // This replaces the door written by WriteCar, so it must come before MakeCar loads the model.
    WritePm("models/taxi/doorleft", pane);
    CCar* car = MakeCar("models\\taxi");
    auto* shards = new CMovableTris;
    shards->SetName(CMovableTris::kName);
    level->QueueInsertion(shards, true);
    // Insertion is only queued; until the flush the car could not find the shards object by its
    // name.
    level->FlushPendingObjects(scene.get());
    carfixtures::FakeSoundManager sound;

    CVehicle* door = car->FindPartByKind(kPartLeftDoor);
    // No frame has run since the car was built, so the door's link is refreshed before its world
    // matrix is read.
    door->UpdateBoneLink();
    const Vec3 corner = Vec3(-5, -30, 0) * door->GetWorldMatrix();
    Cmd(scene.get(), car, ("BreakGlass " + std::to_string(corner.x) + " " + std::to_string(corner.y) + " " +
                           std::to_string(corner.z) + " 10")
                              .c_str());
    // The radius of 10 reaches just one corner of the box, yet all its triangles go: 6 faces x 2 =
    // 12.
    EXPECT_EQ(shards->GetCount(), 12); // the whole connected pane
    EXPECT_EQ(door->GetTriangleFlag(0), 1);
    EXPECT_FALSE(door->GetGlassGeometry());
    EXPECT_EQ(sound.Count("Open Sounds\\car\\carhit7.wav"), 1);
    // Broken glass does not break again; far from any glass nothing happens.
    Cmd(scene.get(), car, ("BreakGlass " + std::to_string(corner.x) + " " + std::to_string(corner.y) + " " +
                           std::to_string(corner.z))
                              .c_str());
    // The sound count stays at 1 as well, so a command that breaks nothing is silent.
    Cmd(scene.get(), car, "BreakGlass 5000 0 0");
    EXPECT_EQ(shards->GetCount(), 12);
    EXPECT_EQ(sound.Count("Open Sounds\\car\\carhit7.wav"), 1);

    // An object of another kind under that name gets no shards.
    CCar* other = MakeCar("models\\taxi", {3000, 0, 0});
    // Renaming the real object leaves the impostor as the only one with the expected name, so the
    // lookup succeeds but yields the wrong type.
    shards->SetName("old");
    auto* impostor = new CPhysBox;
    impostor->SetName(CMovableTris::kName);
    level->QueueInsertion(impostor, true);
    level->FlushPendingObjects(scene.get());
    CVehicle* right = other->FindPartByKind(kPartLeftDoor);
    right->UpdateBoneLink();
    const Vec3 c2 = Vec3(-5, -30, 0) * right->GetWorldMatrix();
    Cmd(scene.get(), other, ("BreakGlass " + std::to_string(c2.x) + " " + std::to_string(c2.y) + " " +
                             std::to_string(c2.z))
                                .c_str());
    // The glass still breaks; only the shards are left out, and the renamed object keeps its 12.
    EXPECT_EQ(right->GetTriangleFlag(0), 1);
    EXPECT_EQ(shards->GetCount(), 12);
}
