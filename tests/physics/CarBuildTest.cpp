// Car construction: parts, wheels, joints, tuning, the CarSettings hook, flares and
// exhausts, and a car resting on its wheels.
#include <gtest/gtest.h>

#include <ode/ode.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "CarFixtures.h"
#include "physics/ActorRegistry.h"
#include "env/ParticleSource.h"
#include "render/Decal.h"

namespace {

constexpr float kPi = 3.14159265358979f;

int CountKind(const CCar& car, int32_t kind)
{
    int n = 0;
    for (const CVehicle* part : car.GetPartList())
        n += part->partKind == kind;
    return n;
}

} // namespace

TEST_F(CarTest, BuildMakesPartsWheelsAndJoints)
{
    WriteCar("models/taxi");
    CCar* car = MakeCar("models\\taxi", {0, 200, 0});
    ASSERT_TRUE(car->IsBuilt());
    EXPECT_EQ(car->GetClassId(), kClassCar);
    EXPECT_EQ(car->GetEngineSound(), "Sounds\\car\\low.wav");
    EXPECT_EQ(car->GetTuning().maxSpeed, 30.0f);
    EXPECT_EQ(car->GetTuning().defaultMaxSpeed, 30.0f);
    EXPECT_FLOAT_EQ(car->cameraPitch, kPi / 16);
    EXPECT_EQ(car->GetNumberFloat("fuel"), 1.0f);

    // Movable parts and wheels in helper order, then the car itself.
    const std::vector<CVehicle*>& parts = car->GetPartList();
    ASSERT_EQ(parts.size(), 9u);
    EXPECT_EQ(parts.back(), car);
    EXPECT_EQ(CountKind(*car, kPartWheel), 4);
    EXPECT_EQ(CountKind(*car, kPartLeftDoor), 1);
    EXPECT_EQ(CountKind(*car, kPartRightDoor), 1);
    EXPECT_EQ(CountKind(*car, kPartHood), 1);
    EXPECT_EQ(CountKind(*car, kPartBoot), 1);
    const CVehicle* left = car->FindPartByKind(kPartLeftDoor);
    EXPECT_EQ(left->GetParent(), car);
    EXPECT_TRUE(left->state.rotateAboutY && left->state.leftSide);
    EXPECT_FLOAT_EQ(left->state.openAngle, kPi / 3);
    EXPECT_FLOAT_EQ(car->FindPartByKind(kPartRightDoor)->state.openAngle, -kPi / 3);
    EXPECT_FLOAT_EQ(car->FindPartByKind(kPartBoot)->state.openAngle, -kPi / 3);
    EXPECT_FALSE(car->FindPartByKind(kPartBoot)->state.swingSign);
    EXPECT_FALSE(left->state.foldingDoor);

    // Body plus one sphere per wheel; wheel w is part w + 1.
    ASSERT_EQ(car->GetParts().size(), 5u);
    for (int32_t w = 0; w < kWheelCount; ++w) {
        SCOPED_TRACE(w);
        const CRigidPart* wheel = car->GetWheelPart(w);
        EXPECT_EQ(wheel->GetShapeType(), ShapeSphere);
        EXPECT_FLOAT_EQ(wheel->GetShape().radius, 0.3f);
        EXPECT_FALSE(wheel->dynamic);
        EXPECT_EQ(wheel->friction, 700.0f);
        dxJoint* joint = car->GetJoint(w);
        ASSERT_TRUE(joint);
        EXPECT_EQ(dJointGetType(joint), dJointTypeHinge2);
        EXPECT_EQ(dJointGetBody(joint, 0), car->GetBodyPart()->body);
        EXPECT_EQ(dJointGetBody(joint, 1), wheel->body);
        EXPECT_DOUBLE_EQ(dJointGetHinge2Param(joint, dParamFMax), 20.0);
        EXPECT_DOUBLE_EQ(dJointGetHinge2Param(joint, dParamSuspensionERP), 0.25);
        EXPECT_DOUBLE_EQ(dJointGetHinge2Param(joint, dParamSuspensionCFM), 0.004);
        EXPECT_DOUBLE_EQ(dJointGetHinge2Param(joint, dParamLoStop), 0.0);
        EXPECT_DOUBLE_EQ(dJointGetHinge2Param(joint, dParamHiStop), 0.0);
        dVector3 axis;
        dJointGetHinge2Axis1(joint, axis);
        EXPECT_NEAR(axis[1], -1.0, 1e-6);
        dJointGetHinge2Axis2(joint, axis);
        EXPECT_NEAR(axis[0], 1.0, 1e-6);
        // The wheel hangs its drop below its link.
        const Vec3 link = car->GetWheelLink(w);
        const dReal* p = dBodyGetPosition(wheel->body);
        EXPECT_NEAR(p[1] * 100.0, 200.0 + link.y - 20.0, 1e-3);
    }
    EXPECT_NEAR(car->GetWheelLink(kWheelFR).x, 70.0f, 1e-6f);

    // The driver leaves 60 beyond the left door's outer edge.
    EXPECT_FLOAT_EQ(car->driverExit.x, -80.0f + 5.0f + 60.0f);
    Vec3 exit;
    ASSERT_TRUE(car->FindHelper("driver_outpt", exit, false));
    EXPECT_FLOAT_EQ(exit.y, 200.0f);
}

TEST_F(CarTest, BusAndConcept8Rows)
{
    WriteCar("models/bus");
    WriteCar("models/concept8");
    CCar* bus = MakeCar("models\\bus");
    EXPECT_EQ(bus->GetTuning().motorForce, 40.0f);
    EXPECT_EQ(bus->GetTuning().bodyMass, 3.0f);
    EXPECT_DOUBLE_EQ(dJointGetHinge2Param(bus->GetJoint(0), dParamFMax), 40.0);
    EXPECT_TRUE(bus->FindPartByKind(kPartLeftDoor)->state.foldingDoor);
    CCar* concept8 = MakeCar("models\\concept8", {2000, 0, 0});
    const CVehicle* door = concept8->FindPartByKind(kPartLeftDoor);
    EXPECT_FALSE(door->state.rotateAboutY);
    EXPECT_FLOAT_EQ(door->state.openAngle, -kPi / 3);
    EXPECT_FLOAT_EQ(concept8->FindPartByKind(kPartHood)->state.openAngle, -kPi / 3);
    EXPECT_EQ(concept8->GetEngineSound(), "Sounds\\car\\sport.wav");
}

TEST_F(CarTest, MissingOrDuplicateWheelLinkLeavesNoJoints)
{
    WriteCar("models/taxi", {"PHYS_WHEEL_BL_LINK"});
    NewLog();
    CCar* car = MakeCar("models\\taxi");
    EXPECT_NE(NewLog().find("WARNING: some helpers could not be located"), std::string::npos);
    EXPECT_FALSE(car->IsBuilt());
    EXPECT_EQ(car->GetParts().size(), 1u);
    for (int32_t w = 0; w < kWheelCount; ++w)
        EXPECT_EQ(car->GetJoint(w), nullptr);
    // A failed car ignores driving and spawn.
    car->OnCommand(scene.get(), kMsgTextCommand, const_cast<char*>("spawn 0 100 0 0"));
    car->SteerBy(0.1f);
    Frames(3);

    // A second front-right link does not stand in for the missing back-left wheel.
    auto helpers = carfixtures::CarHelpers({"PHYS_WHEEL_BL_LINK"});
    helpers.push_back({"PHYS_WHEEL_FR_LINK", {70, 30, -150}});
    WritePm("models/jeep", carfixtures::Box({-80, 20, -200}, {80, 100, 200}, helpers));
    WritePm("models/jeep/wheel", carfixtures::Box({-10, -30, -30}, {10, 30, 30}));
    CCar* jeep = MakeCar("models\\jeep", {3000, 0, 0});
    EXPECT_FALSE(jeep->IsBuilt());
    EXPECT_EQ(jeep->GetJoint(0), nullptr);
}

TEST_F(CarTest, CarSettingsReplacesTheTuning)
{
    WriteCar("models/taxi");
    RunLua("function CarSettings(name, force, speed, stiff, mass, spare, lock, drop, travel, wmass, fric, inset, snd)\n"
           "  seen = name .. ' ' .. force .. ' ' .. snd\n"
           "  return 11, 12, 2, 4, 5, 0.5, 7, 8, 3, 600, 10, 'Sounds\\\\car\\\\sport.wav'\n"
           "end");
    CCar* car = MakeCar("models\\taxi");
    const CarTuning& t = car->GetTuning();
    EXPECT_EQ(t.motorForce, 11.0f);
    EXPECT_EQ(t.maxSpeed, 12.0f);
    EXPECT_EQ(t.defaultMaxSpeed, 12.0f);
    EXPECT_EQ(t.suspensionStiffness, 2.0f);
    EXPECT_EQ(t.steeringLock, 0.5f);
    EXPECT_EQ(t.wheelFriction, 600.0f);
    EXPECT_EQ(t.wheelInset, 10.0f);
    EXPECT_EQ(car->GetEngineSound(), "Sounds\\car\\sport.wav");
    EXPECT_NEAR(car->GetWheelLink(kWheelFR).x, 60.0f, 1e-4f); // moved toward the centre line
    EXPECT_NEAR(car->GetWheelLink(kWheelBL).x, -60.0f, 1e-4f);
    EXPECT_DOUBLE_EQ(dJointGetHinge2Param(car->GetJoint(0), dParamSuspensionERP), 0.5);
    EXPECT_DOUBLE_EQ(dJointGetHinge2Param(car->GetJoint(0), dParamSuspensionCFM), 0.002);

    // Short results read as zeros and keep the sound; a name with blanks is refused.
    RunLua("function CarSettings() return 1, 2 end");
    CCar* shortCar = MakeCar("models\\taxi", {2000, 0, 0});
    EXPECT_EQ(shortCar->GetTuning().maxSpeed, 2.0f);
    EXPECT_EQ(shortCar->GetTuning().steeringLock, 0.0f);
    EXPECT_EQ(shortCar->GetEngineSound(), "Sounds\\car\\low.wav");
    RunLua("function CarSettings(n, a, b, c, d, e, f, g, h, i, j, k) return a, b, c, d, e, f, g, h, i, j, k, 'x y' end");
    NewLog();
    CCar* spaced = MakeCar("models\\taxi", {-2000, 0, 0});
    EXPECT_EQ(spaced->GetEngineSound(), "Sounds\\car\\low.wav");
    EXPECT_NE(NewLog().find("refused"), std::string::npos);
}

TEST_F(CarTest, FlaresAndExhaustsFromHelpers)
{
    WriteCar("models/taxi");
    CCar* car = MakeCar("models\\taxi");
    ASSERT_EQ(car->state.headlights.size(), 2u);
    EXPECT_EQ(car->state.headlights[0].scale, 1.0f); // "HeadlightX"
    EXPECT_EQ(car->state.headlights[1].scale, 2.0f); // "Headlight2"
    EXPECT_EQ(car->state.backlights.size(), 1u);
    EXPECT_TRUE(car->HasSiren());
    ASSERT_TRUE(car->GetExhaust(0));
    ASSERT_TRUE(car->GetExhaust(1)); // the third helper makes nothing
    EXPECT_EQ(car->GetExhaust(0)->GetColor(), 0x32828282u);
    EXPECT_FALSE(car->GetExhaust(0)->GetAutoRemove());
    EXPECT_EQ(CVehicle::FlareScale("X"), 1.0f);
    EXPECT_EQ(CVehicle::FlareScale("-3"), 1.0f);
    EXPECT_EQ(CVehicle::FlareScale("2.5"), 2.5f);

    // Emission max(0, 20 - speed) near the camera while the engine runs, none far off.
    car->state.engineRunning = true;
    car->speed = 7.9f;
    car->UpdateExhausts(scene.get());
    EXPECT_EQ(car->GetExhaust(0)->GetRate(), 13);
    car->speed = 30.0f;
    car->UpdateExhausts(scene.get());
    EXPECT_EQ(car->GetExhaust(0)->GetRate(), 0);
    car->speed = 0.0f;
    car->SetLocalMatrix(Matrix4::Translation(0, 0, 3000));
    car->UpdateExhausts(scene.get());
    EXPECT_EQ(car->GetExhaust(0)->GetRate(), 0);
}

TEST_F(CarTest, DroppedOnTheGridItRestsOnItsWheels)
{
    WriteCar("models/taxi");
    CCar* car = MakeCar("models\\taxi", {0, 150, 0});
    ASSERT_TRUE(car->IsBuilt());
    Frames(150);
    const float y = car->GetWorldMatrix().GetTranslation().y;
    // Wheels of radius 30 hang 20 below links 30 above the car's origin: it rests near 20.
    EXPECT_NEAR(y, 20.0f, 12.0f);
    EXPECT_LT(car->GetVelocity().Length(), 0.05f);
    EXPECT_GT(car->GetWorldMatrix().m[1][1], 0.99f); // upright
    for (int32_t w = 0; w < kWheelCount; ++w) {
        const float wy = car->GetWheel(w)->GetWorldMatrix().GetTranslation().y;
        EXPECT_NEAR(wy, 30.0f, 12.0f) << w;
    }
}

TEST_F(CarTest, DecalsAreNamedFromOneCounter)
{
    WriteCar("models/taxi");
    CCar* first = MakeCar("models\\taxi");
    CCar* second = MakeCar("models\\taxi", {2000, 0, 0});
    scene->SetProperty("MaxDecaledShadows", "0");
    const int32_t n = CCar::DecalCounter();
    first->CreateDeviceObjects(device.Get(), scene.get());
    second->CreateDeviceObjects(device.Get(), scene.get());
    EXPECT_EQ(first->GetConeDecal()->GetMaterialName(), "lightcone#" + std::to_string(n));
    EXPECT_EQ(first->GetShadowDecal()->GetMaterialName(), "carshadow#" + std::to_string(n + 1));
    EXPECT_EQ(second->GetConeDecal()->GetMaterialName(), "lightcone#" + std::to_string(n + 1));
    EXPECT_EQ(second->GetShadowDecal()->GetMaterialName(), "carshadow#" + std::to_string(n + 2));
    EXPECT_GE(level->FindMaterialIndex("lightcone#" + std::to_string(n)), 0);
    // With decaled shadows allowed there is no shadow decal; drawing runs on the recording device.
    scene->SetProperty("MaxDecaledShadows", "4");
    CCar* third = MakeCar("models\\taxi", {-2000, 0, 0});
    third->CreateDeviceObjects(device.Get(), scene.get());
    EXPECT_EQ(third->GetShadowDecal(), nullptr);
    EXPECT_EQ(third->GetConeDecal()->GetMaterialName(), "lightcone#" + std::to_string(n + 2));
    first->lightsOn = true;
    first->Render(device.Get(), scene.get());
}

// A car that leaves the level leaves the actor lists too: the next frame's cone query
// must not reach the deleted car.
TEST_F(CarTest, ACarLeavingTheLevelLeavesTheActorLists)
{
    WriteCar("models/taxi");
    CCar* car = MakeCar("models\\taxi");
    CActorRegistry* registry = scene->GetActorRegistry();
    ASSERT_NE(std::find(registry->Front().begin(), registry->Front().end(), car), registry->Front().end());
    ASSERT_TRUE(scene->ReleaseLevel("arena"));
    EXPECT_TRUE(registry->Front().empty());
    registry->Update(scene.get()); // the back list, filled before, becomes the front one
    EXPECT_TRUE(registry->Front().empty());
    std::vector<CModelObject*> seen;
    EXPECT_FALSE(registry->QueryCone(nullptr, Vec3(0, 0, -1000), Vec3(0, 0, 1), 1.0f, 5000, seen));
}

// A door swung open and marked solid widens the body's box while the body covers its
// attachments; latched (not solid), or with the body not covering them, it does not.
TEST_F(CarTest, ASolidOpenDoorWidensTheBodysBox)
{
    WriteCar("models/taxi");
    CCar* car = MakeCar("models\\taxi", {0, 200, 0});
    CRigidPart* body = car->GetBodyPart();
    CVehicle* door = car->FindPartByKind(kPartLeftDoor);
    ASSERT_TRUE(body && door);
    auto width = [&] {
        body->SyncFromBody();
        BoundingBox box;
        body->GetBounds(box);
        return box.max.x - box.min.x;
    };
    const float closed = width();
    // Swung a quarter turn out on its hinge, far out to the left of the body.
    door->SetLocalMatrix(Matrix4::RotationY(kPi / 2) * Matrix4::Translation(-150.0f, 60.0f, -100.0f));
    door->solid = false;
    body->includeAttachments = true;
    EXPECT_FLOAT_EQ(width(), closed) << "a latched door is not the body's";
    door->solid = true;
    body->includeAttachments = false;
    EXPECT_FLOAT_EQ(width(), closed) << "the body does not cover its attachments";
    body->includeAttachments = true;
    EXPECT_GT(width(), closed + 50.0f);
    ASSERT_EQ(body->SolidAttachmentBoxes().size(), 1u);

    // A falling sphere over the open door, clear of the body itself: it meets the door
    // only while the body covers its attachments.
    const BoundingBox doorBox = body->SolidAttachmentBoxes()[0]; // the car's model space
    const Vec3 top = Vec3((doorBox.min.x + doorBox.max.x) * 0.5f, doorBox.max.y,
                          (doorBox.min.z + doorBox.max.z) * 0.5f) * car->GetWorldMatrix();
    for (const bool covered : {false, true}) {
        body->includeAttachments = covered;
        body->SyncFromBody();
        CRigidPart ball;
        ball.InitSphere(level, 10.0f, Matrix4::Translation(top + Vec3(0.0f, 8.0f, 0.0f)), 1.0f);
        ball.SetTransform(Matrix4::Translation(top + Vec3(0.0f, 5.0f, 0.0f))); // 5 into its radius
        CContactList list(nullptr, nullptr, 10, 0.01f);
        EXPECT_EQ(ball.CollideWithPart(body, list) > 0, covered) << (covered ? "covered" : "not covered");
    }
}
