/*
 * Checks the flock's pair weighting and wrapping as plain functions, then its steering, collisions
 * and script commands in a scene with an empty level. A member is added from a model's pose and
 * then moves on its own state, which Update advances by the scene's smoothed frame time and writes
 * to the model. Tests that depend on the step length therefore settle that time first, and place
 * the camera before Update where wrapping matters. The models belong to the fixture, so they
 * outlive the flock each test makes on its stack unless the test clears them.
 */
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "EffectTestSupport.h"
#include "core/Random.h"
#include "env/Flock.h"
#include "scene/ModelObject.h"
#include "scene/ObjectRegistry.h"

namespace {

// Sends the text the way a script command arrives. The cast is there because the command argument
// is not const.
void SendText(CSceneObject& object, qimScene& scene, const char* text)
{
    object.OnCommand(&scene, kMsgTextCommand, const_cast<char*>(text));
}

// The caller owns the model, and the flock refers to it without taking it over.
std::unique_ptr<CModelObject> ModelAt(const Vec3& position, float scale = 1.0f)
{
    auto model = std::make_unique<CModelObject>();
    model->SetPositionRotation(position, Vec3(scale, scale, scale), Quaternion());
    return model;
}

} // namespace

class FlockTest : public EffectTest {
protected:
    // Makes the Lua global function give() return the value.
    void GiveReturns(const std::string& luaValue) { Lua("function give() return " + luaValue + " end"); }

    std::vector<std::unique_ptr<CModelObject>> models;
};

TEST(FlockMaths, PairWeightFallsToZeroOverTheRange)
{
    // The weight is 1 - distance / 700, held at 0 beyond that: 175 gives 1 - 0.25 = 0.75.
    const struct {
        float distance, weight;
    } cases[] = {{0.0f, 1.0f}, {175.0f, 0.75f}, {350.0f, 0.5f}, {700.0f, 0.0f}, {1200.0f, 0.0f}};
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(CFlock::PairWeight(c.distance), c.weight) << c.distance;
}

TEST(FlockMaths, CoordinatesWrapIntoTheSquareAroundTheCamera)
{
    // The square reaches 2500 to each side of the centre and its lower edge belongs to it, so
    // -2500 stays. 7600 needs two steps of 5000. With the centre at -1500, 1100 lies 2600 above it
    // and lands 2400 below, at -3900.
    const struct {
        float value, centre, wrapped;
    } cases[] = {
        {2600.0f, 0.0f, -2400.0f},   {-2600.0f, 0.0f, 2400.0f},  {7600.0f, 0.0f, -2400.0f},
        {2400.0f, 0.0f, 2400.0f},    {-2500.0f, 0.0f, -2500.0f}, {1100.0f, -1500.0f, -3900.0f},
        {12600.0f, 10000.0f, 7600.0f},
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(CFlock::Wrap(c.value, c.centre), c.wrapped) << c.value << " around " << c.centre;
}

TEST_F(FlockTest, MemberFarRightOfTheCameraMovesFiveThousandLeft)
{
    const Vec3 eye(1000.0f, 0.0f, 300.0f);
    PlaceCamera(eye);
    SettleFrameTime(0.05f);
    CFlock flock;
    // 2600 to the right is 100 past the edge of the square, so x goes from 3600 to -1400.
    models.push_back(ModelAt(eye + Vec3(2600.0f, -500.0f, 0.0f)));
    ASSERT_TRUE(flock.AddMember(models.back().get()));
    flock.Update(scene.get());
    // One step at no more than 400 units per second: 20 units at most.
    const Vec3 p = flock.GetMember(0).position;
    EXPECT_NEAR(p.x, eye.x + 2600.0f - 5000.0f, 20.0f);
    EXPECT_NEAR(p.z, eye.z, 20.0f);
    // The model shows the pose of before the move, at the old position.
    EXPECT_FLOAT_EQ(models.back()->GetLocalMatrix().GetTranslation().x, eye.x + 2600.0f);
}

TEST_F(FlockTest, TargetsStayBelowZeroAndTimersRunFiveToFourteenSeconds)
{
    // With steps of a second, the 300 updates below cover about five minutes.
    SettleFrameTime(1.0f);
    CFlock flock;
    models.push_back(ModelAt(Vec3(0.0f, 800.0f, 0.0f))); // above the target band
    ASSERT_TRUE(flock.AddMember(models.back().get()));
    // A fixed seed makes the drawn targets and timers the same on each run.
    SRand15(3);
    int draws = 0;
    float previousTimer = flock.GetMember(0).timer;
    for (int i = 0; i < 300; ++i) {
        flock.Update(scene.get());
        const CFlockMember& m = flock.GetMember(0);
        // The timer counts down between draws, so a rise marks a fresh target. Steer and target
        // are checked just then, speed after each update.
        if (m.timer > previousTimer) {
            ++draws;
            EXPECT_GE(m.target.y, -1500.0f);
            EXPECT_LE(m.target.y, -100.0f);
            EXPECT_GE(m.timer, 5.0f);
            EXPECT_LE(m.timer, 14.0f);
            EXPECT_EQ(m.timer, std::floor(m.timer));
            EXPECT_GE(m.steer, 0.7f);
            EXPECT_LE(m.steer, 1.0f);
        }
        EXPECT_GE(m.speed, 50.0f);
        EXPECT_LE(m.speed, 400.5f);
        previousTimer = m.timer;
    }
    // A timer lasts 14 seconds at most, so 300 seconds bring about 20 draws or more; 15 leaves
    // room.
    EXPECT_GT(draws, 15);
}

TEST_F(FlockTest, TouchingTheLevelAsksForANewTarget)
{
    AddGround(-950.0f);
    SettleFrameTime(0.05f);
    CFlock flock;
    // The member starts 50 below the surface, where the ground reports a contact with an upward
    // normal. The contact sets its timer to 0, which asks for the new target.
    models.push_back(ModelAt(Vec3(0.0f, -1000.0f, 0.0f)));
    ASSERT_TRUE(flock.AddMember(models.back().get()));
    flock.Update(scene.get());
    EXPECT_EQ(flock.GetMember(0).timer, 0.0f);
    EXPECT_GT(flock.GetMember(0).position.y, -1000.0f); // pushed up out of the solid
}

// Members hung from an anchor that lifts their band into the sky and squashes it to a
// quarter: the camera and the ground are met where the members show, in the world.
TEST_F(FlockTest, MembersUnderAnAnchorMeetTheWorldWhereTheyShow)
{
    AddGround(0.0f);
    SettleFrameTime(0.05f);
    const Vec3 eye(3000.0f, 400.0f, 0.0f);
    PlaceCamera(eye);
    std::unique_ptr<CModelObject> anchor = ModelAt(Vec3());
    anchor->SetPositionRotation(Vec3(1000.0f, 600.0f, 0.0f), Vec3(1.0f, 0.25f, 1.0f), Quaternion());
    CFlock flock;
    // High over the ground though far under the flock's zero; then 50 over the ground,
    // inside its collision radius; then 1700 left of the camera in the world, 2700 in
    // the anchor's frame.
    const Vec3 starts[] = {Vec3(0.0f, -1500.0f, 0.0f), Vec3(0.0f, -2200.0f, 0.0f), Vec3(300.0f, -1000.0f, 0.0f)};
    for (const Vec3& start : starts) {
        models.push_back(ModelAt(start));
        ASSERT_TRUE(flock.AddMember(models.back().get()));
        models.back()->SetParent(anchor.get());
        // Starting from 10, one step of 0.05 s leaves the timer above 9 unless a contact sets it
        // to 0, so the two outcomes cannot be confused.
        flock.GetMember(flock.GetMemberCount() - 1).timer = 10.0f;
    }
    flock.Update(scene.get());
    const auto worldY = [](const CFlockMember& m) { return 600.0f + 0.25f * m.position.y; };
    EXPECT_GT(flock.GetMember(0).timer, 9.0f); // untouched, its target kept
    EXPECT_NEAR(worldY(flock.GetMember(0)), 225.0f, 1.0f);
    EXPECT_EQ(flock.GetMember(1).timer, 0.0f);
    EXPECT_NEAR(worldY(flock.GetMember(1)), CFlock::kCollisionRadius, 0.01f); // pushed up to touch
    // In the world it is at 1300 and the camera at 3000, a gap of 1700. Wrapping in the anchor's
    // frame would see 2700 and move it to 5300.
    EXPECT_NEAR(flock.GetMember(2).position.x, 300.0f, 1.0f); // inside the square: it stays
}

TEST_F(FlockTest, AddTakesOnlyLiveModelObjectsAndAtMostSixtyFour)
{
    CFlock flock;
    CSceneObject plain;
    const uint32_t plainHandle = ObjectToHandle(&plain);
    // Each value fails to name a live model. 4294967296 is 2 to the 32nd and would turn into 0 if
    // cut to 32 bits, 0/0 is NaN, and the plain object has a real handle but is not a model.
    std::vector<std::string> refused = {"nil", "'text'", "-1", "0", "1.5", "4294967296", "1e300", "0/0",
                                        std::to_string(plainHandle), "99999999"};
    for (const std::string& value : refused) {
        GiveReturns(value);
        SendText(flock, *scene, "Add give");
        EXPECT_EQ(flock.GetMemberCount(), 0) << value;
    }
    // An undefined function, a missing argument and another verb must leave the flock unchanged.
    SendText(flock, *scene, "Add undefinedFunction");
    SendText(flock, *scene, "Add");
    SendText(flock, *scene, "Remove give");
    EXPECT_EQ(flock.GetMemberCount(), 0);

    // One more than the flock holds; the last is refused and logged. The verb works in either
    // case.
    for (int i = 0; i < 65; ++i) {
        models.push_back(ModelAt(Vec3(static_cast<float>(i) * 50.0f, -500.0f, 0.0f), 2.0f));
        GiveReturns(std::to_string(ObjectToHandle(models.back().get())));
        SendText(flock, *scene, i % 2 ? "add give" : "ADD give");
    }
    EXPECT_EQ(flock.GetMemberCount(), 64);
    EXPECT_NE(NewLog().find("Flock: full"), std::string::npos);
    const CFlockMember& first = flock.GetMember(0);
    EXPECT_FLOAT_EQ(first.scale.x, 2.0f);
    EXPECT_FLOAT_EQ(first.position.y, -500.0f);
    EXPECT_FLOAT_EQ(first.speed, 0.1f);
    EXPECT_NEAR(first.heading.Length(), 1.0f, 1e-5f);
    flock.Update(scene.get()); // a full table of pairs
    // Add leaves the heading at length 1, but here it is 2 after Update, so code that reads it
    // cannot count on a unit vector.
    EXPECT_FLOAT_EQ(flock.GetMember(0).heading.Length(), 2.0f);
}

TEST_F(FlockTest, MemberWhoseObjectHasGoneStillSteers)
{
    CFlock flock;
    models.push_back(ModelAt(Vec3(0.0f, -500.0f, 0.0f)));
    ASSERT_TRUE(flock.AddMember(models.back().get()));
    // Destroys the model while the flock still lists it. Update must cope with the lost object,
    // and the member keeps its place.
    models.clear();
    flock.Update(scene.get());
    EXPECT_EQ(flock.GetMemberCount(), 1);
}

TEST_F(FlockTest, ScriptInsertsAFlockIntoTheLevel)
{
    Lua("f = InsertFlock()");
    // The script gets the handle as a Lua number, a double, which holds any 32-bit handle exactly.
    const double handle = scene->GetScriptHost()->GetLuaNumber("f");
    CSceneObject* object = ObjectFromHandle(static_cast<uint32_t>(handle));
    ASSERT_NE(dynamic_cast<CFlock*>(object), nullptr);
    EXPECT_GE(level->FindObjectIndex(object), 0);
}
