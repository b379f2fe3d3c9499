// Traffic: the pool from the level controller, the limits of the hour, despawning and
// placement on a road network, and the spawn hooks.
#include <gtest/gtest.h>

#include <cstring>

#include "CarFixtures.h"
#include "physics/RoadNetwork.h"
#include "physics/Traffic.h"
#include "scene/LevelController.h"

namespace {

// Makes taxis for "car" and physics boxes (standing in for pedestrians) for "box".
class TestController : public CLevelController {
public:
    // For another class name neither output is written, so the caller must set them to null
    // beforehand to see that nothing was made.
    void CreateObjectByName(qimScene* scene, const char* className, void** outTemplate,
                            CModelObject** outObject) override
    {
        CLoadedLevel* level = scene->GetCurrentLevel();
        if (std::strcmp(className, "car") == 0) {
            *outTemplate = scene->LoadTemplate("models\\taxi", level, 0, true, false);
            *outObject = static_cast<CCar*>(CCar::CreateInstance());
        } else if (std::strcmp(className, "box") == 0) {
            *outTemplate = scene->LoadTemplate("models\\taxi\\wheel", level, 0, true, false);
            *outObject = new CPhysBox;
        }
    }
};

CLevelController* MakeTestController(qimScene*) { return new TestController; }

} // namespace

class TrafficTest : public CarTest {
protected:
    // The factory has to be in place before the base set-up and the content initialization, as the
    // scene gets its controller through it. It is static, so it is cleared again straight after,
    // or scenes in later tests would get this controller too.
    void SetUp() override
    {
        qimScene::SetGameApplicationFactory(&MakeTestController);
        CarTest::SetUp();
        scene->InitializeContent();
        qimScene::SetGameApplicationFactory(nullptr);
        // A fatal failure in SetUp keeps the test body from running without a controller.
        ASSERT_TRUE(scene->GetLevelController());
        WriteCar("models/taxi");
        // Long parallel roads along z; the camera at the origin looks along +z.
        network = new CRoadNetwork;
        for (float x = -9000.0f; x <= 9000.0f; x += 3000.0f)
            network->AddRoad(network->AddNode({x, 0, -30000}), network->AddNode({x, 0, 30000}), 1600.0f);
        level->QueueInsertion(network, true);
        // Insertion is only queued above; the flush is what puts the network into the level.
        level->FlushPendingObjects(scene.get());
        scene->SetMatrix(1, Matrix4::Identity());
    }

    // Members and network are set before InitialUpdate, which builds the pool from the records.
    // The third record names a class the controller does not know, so its count of 3 must add
    // nothing.
    CTraffic* MakeTraffic(int cars, int boxes, bool withNetwork = true)
    {
        auto* traffic = new CTraffic;
        TrafficMemberRecord car;
        car.firstName = "car";
        car.count = cars;
        TrafficMemberRecord box;
        box.firstName = "box";
        box.count = boxes;
        TrafficMemberRecord nothing;
        nothing.firstName = "unknown class";
        nothing.count = 3;
        traffic->AddMember(car);
        traffic->AddMember(box);
        traffic->AddMember(nothing);
        traffic->roadNetwork = withNetwork ? network : nullptr;
        traffic->InitialUpdate(scene.get(), level);
        level->QueueInsertion(traffic, true);
        level->FlushPendingObjects(scene.get());
        return traffic;
    }
    void Counts(CTraffic* traffic, int32_t& cars, int32_t& others)
    {
        int32_t driverless = 0;
        traffic->CountActive(cars, driverless, others);
    }

    CRoadNetwork* network = nullptr;
};

// Before hour 5 the density is halved in whole numbers, so 5 gives 2. Hour 5.0 itself already has
// the full density.
TEST(TrafficLimits, DensityIsHalvedBeforeFive)
{
    EXPECT_EQ(CTraffic::Limit(5, 12.0f), 5);
    EXPECT_EQ(CTraffic::Limit(5, 4.99f), 2);
    EXPECT_EQ(CTraffic::Limit(5, 0.0f), 2);
    EXPECT_EQ(CTraffic::Limit(5, 5.0f), 5);
}

// Each kind has six in the pool against a limit of 5, so one of each must stay hidden however many
// updates follow. Cars and others are limited separately.
TEST_F(TrafficTest, PoolIsMadeOnceHiddenAndFilledUpToTheLimits)
{
    CTraffic* traffic = MakeTraffic(6, 6);
    ASSERT_EQ(traffic->GetPool().size(), 12u); // the unknown class makes nothing
    for (const TrafficMember& member : traffic->GetPool()) {
        EXPECT_FALSE(member.object->IsRenderable());
        EXPECT_EQ(member.rangeScale, member.car ? 1.5f : 1.0f);
    }
    scene->SetProperty("TrafficDensity", "5");
    scene->GetSkyDome()->SetTime(12.0f);
    for (int i = 0; i < 200; ++i)
        traffic->Update(scene.get());
    int32_t cars = 0, others = 0;
    Counts(traffic, cars, others);
    EXPECT_EQ(cars, 5);
    EXPECT_EQ(others, 5);
    // Placed cars stand on the road ahead, beyond 6500 x their range scale.
    for (const TrafficMember& member : traffic->GetPool()) {
        if (!member.car || !member.object->IsRenderable())
            continue;
        const Vec3 p = member.object->GetWorldMatrix().GetTranslation();
        // 10125 is 6750 x 1.5, the range scale of cars; the tolerance allows 500 either way.
        EXPECT_NEAR(p.Length(), 10125.0f, 500.0f);
        EXPECT_GT(p.z, 0.0f);
    }
}

TEST_F(TrafficTest, NightHalvesTheLimits)
{
    CTraffic* traffic = MakeTraffic(4, 4);
    scene->SetProperty("TrafficDensity", "5");
    scene->GetSkyDome()->SetTime(3.0f);
    for (int i = 0; i < 200; ++i)
        traffic->Update(scene.get());
    int32_t cars = 0, others = 0;
    Counts(traffic, cars, others);
    EXPECT_EQ(cars, 2);
    EXPECT_EQ(others, 2);
}

TEST_F(TrafficTest, DespawnDistancesBehindTheCamera)
{
    CTraffic* traffic = MakeTraffic(1, 1);
    // A copy of the pool entry. IsOut adds up the time behind the camera in the entry it is given,
    // so the same copy has to be passed on every call.
    TrafficMember car = traffic->GetPool()[0].car ? traffic->GetPool()[0] : traffic->GetPool()[1];
    ASSERT_TRUE(car.car);
    car.car->SetRenderable(true);
    // The pool car starts hidden, and its bodies must be awake here, since a sleeping car is
    // subject to a shorter distance.
    car.car->EnableBodies();
    const Vec3 forward(0, 0, 1);
    // Behind the camera for more than 2 s: a driverless car goes beyond 2250, not before.
    struct Case {
        float z;
        bool out;
    } cases[] = {{-2200, false}, {-2300, true}};
    for (const Case& c : cases) {
        // Cleared for each case, or the time gathered in the previous one would count towards the
        // 2 seconds.
        car.behindTime = 0.0f;
        car.car->Spawn(scene.get(), Vec3(0, 100, c.z), 0.0f);
        bool out = false;
        // 50 calls of 0.05 s make 2.5 s, past the 2 s needed. Only the last answer is checked.
        for (int i = 0; i < 50; ++i)
            out = traffic->IsOut(car, Vec3(), forward, 0.05f);
        EXPECT_EQ(out, c.out) << c.z;
    }
    // Ahead: only beyond 7000 x 1.5.
    car.behindTime = 0.0f;
    // 10400 and 10600 lie on either side of 7000 x 1.5 = 10500. Ahead of the camera one call is
    // enough, as no waiting time applies.
    car.car->Spawn(scene.get(), Vec3(0, 100, 10400), 0.0f);
    EXPECT_FALSE(traffic->IsOut(car, Vec3(), forward, 0.05f));
    car.car->Spawn(scene.get(), Vec3(0, 100, 10600), 0.0f);
    EXPECT_TRUE(traffic->IsOut(car, Vec3(), forward, 0.05f));
    // Asleep beyond 1500 x 1.5.
    car.car->Spawn(scene.get(), Vec3(0, 100, 2300), 0.0f);
    // At 2300 ahead an awake car would stay; asleep, it is beyond 1500 x 1.5 = 2250 and goes.
    car.car->DisableBodies();
    EXPECT_TRUE(traffic->IsOut(car, Vec3(), forward, 0.05f));
}

TEST_F(TrafficTest, SpawnHooksCancelOrAllow)
{
    CTraffic* traffic = MakeTraffic(3, 0);
    scene->SetProperty("TrafficDensity", "5");
    scene->GetSkyDome()->SetTime(12.0f);
    // The hook's name begins with the member's first name, and returning 0 refuses the spawn. The
    // counter shows that the hook was asked, so that zero cars cannot simply mean no attempt was
    // made.
    RunLua("asked = 0 function car_TrafficSpawn(h, name, parked, x, y, z) asked = asked + 1 return 0 end");
    for (int i = 0; i < 60; ++i)
        traffic->Update(scene.get());
    int32_t cars = 0, others = 0;
    Counts(traffic, cars, others);
    EXPECT_EQ(cars, 0);
    EXPECT_GT(scene->GetScriptHost()->GetLuaNumber("asked"), 0.0f);
    // Without the function spawning is allowed, and all three cars come out, below the limit of 5.
    RunLua("car_TrafficSpawn = nil");
    for (int i = 0; i < 60; ++i)
        traffic->Update(scene.get());
    Counts(traffic, cars, others);
    EXPECT_EQ(cars, 3);

    // The network leaving the level is forgotten.
    scene->RemoveObject(network, level, 1);
    level->FlushPendingObjects(scene.get());
    // The next update must drop the pointer to the removed network before using it for another
    // search.
    traffic->Update(scene.get());
    EXPECT_EQ(traffic->roadNetwork, nullptr);
}

// Five round trips of 400 frames, out to z = 10000 and back. The turn at each end puts what was
// ahead behind the camera, so objects keep leaving and being placed, and the limit must hold after
// every single frame.
TEST_F(TrafficTest, CountsHoldWhileTheCameraMoves)
{
    CTraffic* traffic = MakeTraffic(6, 6);
    scene->SetProperty("TrafficDensity", "4");
    scene->GetSkyDome()->SetTime(12.0f);
    for (int frame = 0; frame < 2000; ++frame) {
        // The camera drives along +z at 50 units a frame and back, turning round each time.
        const int leg = frame % 400;
        const float z = leg < 200 ? 50.0f * leg : 50.0f * (400 - leg);
        Matrix4 view = leg < 200 ? Matrix4::Identity() : Matrix4::RotationY(3.14159265f);
        // A view matrix undoes the camera's placement: first the move by -z, then the turn.
        view = Matrix4::Translation(0, 0, -z) * view;
        scene->SetMatrix(1, view);
        Frames(1);
        int32_t cars = 0, others = 0;
        Counts(traffic, cars, others);
        ASSERT_LE(cars, 4) << frame;
        ASSERT_LE(others, 4) << frame;
    }
    int32_t cars = 0, others = 0;
    Counts(traffic, cars, others);
    // Without this, a run that placed no cars would satisfy the upper limits.
    EXPECT_GT(cars, 0);
}
