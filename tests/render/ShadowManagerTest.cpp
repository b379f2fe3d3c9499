// The shadow manager: its frame maths, allocation and its reports, the nearest shadows
// in their slots, budgets of zero, settings and failing textures, on the recording device.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "TemplateRenderSupport.h"
#include "render/DecalShadow.h"
#include "render/ShadowManager.h"
#include "render/Texture.h"

using fixtures::Cube;

namespace {

// Compares each axis on its own, so one wrong component doesn't hide the others. The tolerance is
// absolute and leaves room for float rounding in the square roots and divisions of the maths under
// test.
void ExpectNear(const Vec3& a, const Vec3& b)
{
    EXPECT_NEAR(a.x, b.x, 1e-5f);
    EXPECT_NEAR(a.y, b.y, 1e-5f);
    EXPECT_NEAR(a.z, b.z, 1e-5f);
}

TEST(ShadowMathsTest, SpheresMerge)
{
    // centre and radius are the sphere so far, c and r the caster's. In the first case the two
    // span x = -1 to 5, which gives centre 2 and radius 3. The last case has no distance between
    // the centres, so there is no direction to grow along.
    struct Case {
        const char* what;
        Vec3 centre;
        float radius;
        Vec3 c;
        float r;
        Vec3 expectCentre;
        float expectRadius;
    } cases[] = {
        {"apart: the sphere around both", {0, 0, 0}, 1, {4, 0, 0}, 1, {2, 0, 0}, 3},
        {"inside: unchanged", {0, 0, 0}, 5, {1, 0, 0}, 1, {0, 0, 0}, 5},
        {"around: the caster's", {0, 0, 0}, 1, {1, 0, 0}, 5, {1, 0, 0}, 5},
        {"same centre, larger", {3, 3, 3}, 1, {3, 3, 3}, 2, {3, 3, 3}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // MergeSphere writes its result into its first two arguments, so it works on copies of the
        // const case.
        Vec3 centre = c.centre;
        float radius = c.radius;
        qimShadowManager::MergeSphere(centre, radius, c.c, c.r);
        ExpectNear(centre, c.expectCentre);
        EXPECT_NEAR(radius, c.expectRadius, 1e-5f);
    }
}

TEST(ShadowMathsTest, PointLightsBendTheDirection)
{
    const Vec3 down(0, -1, 0);
    // The reach is the light's range plus the sphere's radius, here 1. In the second case that is
    // 9 + 1 = 10 with the light 5 away, so the weight is one half: down and the direction away
    // from the light, (-1, 0, 0), mix to (-0.5, -0.5, 0). The result isn't brought back to unit
    // length. A light at the centre has no direction to give.
    struct Case {
        const char* what;
        Vec3 light;
        float range;
        Vec3 expect;
    } cases[] = {
        {"out of reach", {9, 0, 0}, 1, down},
        {"at half the reach: halfway", {5, 0, 0}, 9, {-0.5f, -0.5f, 0}},
        {"at the centre: ignored", {0, 0, 0}, 9, down},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ExpectNear(qimShadowManager::BendTowardsLight(down, Vec3(0, 0, 0), 1.0f, c.light, c.range), c.expect);
    }
}

TEST(ShadowMathsTest, DirectionsAreForcedDownwards)
{
    // Scales a vector with a horizontal part of 1 and a y of -0.25 to unit length: 1 + 0.25 * 0.25
    // = 1.0625.
    const float n = 1.0f / std::sqrt(1.0625f);
    // y is first held to -0.25 or lower, then the vector is made unit. So (1, 0, 0) becomes (1,
    // -0.25, 0) before scaling, and both straight up and the zero vector end as straight down. The
    // third case already sits on the limit and is only scaled.
    struct Case {
        Vec3 in, expect;
    } cases[] = {
        {{0, 1, 0}, {0, -1, 0}},
        {{1, 0, 0}, {n, -0.25f * n, 0}},
        {{0, -0.25f, 1}, {0, -0.25f * n, n}},
        {{0, -2, 0}, {0, -1, 0}},
        {{0, 0, 0}, {0, -1, 0}},
    };
    for (const Case& c : cases)
        ExpectNear(qimShadowManager::ClampDownwards(c.in), c.expect);
}

TEST(ShadowMathsTest, ShadowAlphaFollowsStrengthAndFade)
{
    // The factor is black with its alpha in the top byte. A decaled shadow keeps an alpha of 50 at
    // strength 0, and fade scales it, so half the fade gives 25; a projected one starts from 0 and
    // takes no fade. Strengths below 0 act as 0, and alpha stops at 255, since a larger value
    // would not fit the byte.
    struct Case {
        float strength, fade;
        uint32_t decaled, projected;
    } cases[] = {
        {0.0f, 1.0f, 50u << 24, 0u},
        {0.0f, 0.5f, 25u << 24, 0u},
        {1.0f, 1.0f, 168u << 24, 168u << 24},
        {2.0f, 1.0f, 255u << 24, 255u << 24},
        {-1.0f, 1.0f, 50u << 24, 0u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.strength);
        EXPECT_EQ(qimShadowManager::DecaledShadowFactor(c.strength, c.fade), c.decaled);
        EXPECT_EQ(qimShadowManager::ProjectedShadowFactor(c.strength), c.projected);
    }
}

// A manager with its own budgets over the scene's device objects; the eye at the origin.
class ShadowManagerTest : public TemplateRenderTest {
protected:
    void SetUp() override
    {
        TemplateRenderTest::SetUp();
        cube = LoadDynamic("cube", Cube());
        ASSERT_TRUE(cube);
        // Shadow textures are drawn before the frame's scene begins.
        ASSERT_EQ(device->EndScene(), gfx::kOk);
    }

    std::unique_ptr<qimShadowManager> Make(uint32_t decaled, uint32_t projected)
    {
        // A failure is noted with EXPECT because the ASSERT macros can't be used in a function
        // that returns a value; the manager is handed back either way.
        auto manager = std::make_unique<qimShadowManager>(decaled, projected);
        EXPECT_TRUE(manager->CreateDeviceObjects(device.Get(), scene.get()));
        return manager;
    }

    // Casters on the z axis at these distances, one shadow id each, all of one kind.
    void AddCasters(qimShadowManager& manager, const std::vector<float>& distances, int32_t kind)
    {
        // Ids must be taken while allocation is open and casters attached after it is closed,
        // hence two loops around FinishAllocation. Ids follow the order of the distances, starting
        // at 0 for a new manager.
        for (float z : distances) {
            objects.push_back(Place(cube, Vec3(0, 0, z)));
            objects.back()->SetShadowId(manager.AllocShadow());
        }
        manager.FinishAllocation(scene.get());
        for (auto& object : objects)
            manager.AttachCaster(object->GetShadowId(), kind, object.get());
    }

    std::vector<int32_t> Slots(const qimShadowManager& manager)
    {
        // The position in the list is the shadow id, and -1 stands for a shadow without a slot.
        std::vector<int32_t> slots;
        for (const ShadowAllocation& allocation : manager.GetAllocations())
            slots.push_back(allocation.slot);
        return slots;
    }

    CPMTemplate* cube = nullptr;
    // Owns the casters for the whole test, as the manager is only given plain pointers to them.
    std::vector<std::unique_ptr<CModelObject>> objects;
};

TEST_F(ShadowManagerTest, AllocationHandsOutIdsUntilItClosesAndReportsTheCount)
{
    struct Case {
        int ids;
        const char* line;
    } cases[] = {
        {0, "There is no shadows were allocated by objects"},
        {1, "There is [1] shadow were allocated by objects"},
        {3, "There are [3] shadows were allocated by objects"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ids);
        qimShadowManager manager(0, 0);
        EXPECT_TRUE(manager.CreateDeviceObjects(device.Get(), scene.get()));
        // Ids count up from 0 without gaps; once allocation is closed the answer is -1 and no
        // state is added.
        for (int i = 0; i < c.ids; ++i)
            EXPECT_EQ(manager.AllocShadow(), i);
        manager.FinishAllocation(scene.get());
        EXPECT_EQ(manager.AllocShadow(), -1);
        EXPECT_EQ(manager.GetStates().size(), static_cast<size_t>(c.ids));
        const std::string log = NewLog();
        EXPECT_NE(log.find("Shadow manager successfully initialized"), std::string::npos) << log;
        EXPECT_NE(log.find(c.line), std::string::npos) << log;
    }
}

TEST_F(ShadowManagerTest, BudgetsOfZeroMakeNoShadowTexturesAndDrawNothing)
{
    log().Clear();
    auto manager = Make(0, 0);
    EXPECT_EQ(log().CountCalls("CreateTexture"), 2u); // the ramp and the blur scratch only
    EXPECT_TRUE(manager->GetRampTexture());
    AddCasters(*manager, {10.0f}, kShadowDecaled);
    log().Clear();
    // The result is 1 although nothing is drawn, so it must not be read as the number of draws.
    EXPECT_EQ(manager->Render(device.Get(), scene.get()), 1);
    EXPECT_TRUE(log().Draws().empty());
    EXPECT_EQ(Slots(*manager), (std::vector<int32_t>{-1}));
}

TEST_F(ShadowManagerTest, AttachingToAnUnknownIdIsRefusedAndLogged)
{
    auto manager = Make(1, 0);
    objects.push_back(Place(cube, Vec3(0, 0, 10)));
    manager->AttachCaster(0, kShadowDecaled, objects.back().get()); // allocation still open
    manager->AllocShadow();
    manager->FinishAllocation(scene.get());
    // Only id 0 exists by now: -1 lies below the range, 1 is just past its end and 7 is well
    // outside.
    for (const int32_t id : {-1, 1, 7})
        manager->AttachCaster(id, kShadowDecaled, objects.back().get());
    // The id is valid here, so it is the null caster alone that is refused.
    manager->AttachCaster(0, kShadowDecaled, nullptr);
    EXPECT_TRUE(manager->GetStates()[0].casters.empty());
    EXPECT_NE(NewLog().find("Shadow manager: no shadow [7] to attach a caster to"), std::string::npos);
}

TEST_F(ShadowManagerTest, TheNearestDecaledShadowsTakeTheSlotsInOrderOfDistance)
{
    auto manager = Make(3, 0);
    AddCasters(*manager, {25, 5, 20, 10, 15}, kShadowDecaled);
    log().Clear();
    EXPECT_GT(manager->Render(device.Get(), scene.get()), 0);
    // Ids 0 to 4 stand at 25, 5, 20, 10 and 15. The nearest three are id 1 at 5, id 3 at 10 and id
    // 4 at 15, which take slots 0, 1 and 2; ids 0 and 2 go without.
    EXPECT_EQ(Slots(*manager), (std::vector<int32_t>{-1, 0, -1, 1, 2}));
    // One cleared shadow texture and one cube per kept shadow, drawn flat in the texture
    // factor's black.
    size_t cubes = 0;
    for (const gfx::DrawRecord& draw : log().Draws()) {
        ++cubes;
        EXPECT_EQ(draw.Stage(0, gfx::TextureStageState::ColorOp), gfx::StateValue(gfx::TextureOp::SelectArg1));
        EXPECT_EQ(draw.Stage(0, gfx::TextureStageState::ColorArg1), gfx::StateValue(gfx::TextureArg::Factor));
        EXPECT_EQ(draw.Render(gfx::RenderState::TextureFactor), 50u << 24); // strength 0
        EXPECT_EQ(draw.Render(gfx::RenderState::DepthEnable), 0u);
    }
    EXPECT_EQ(cubes, 3u);
    EXPECT_EQ(log().CountCalls("Clear"), 3u);
    // Depth and addressing are back for the frame.
    EXPECT_EQ(RenderState(gfx::RenderState::DepthEnable), 1u);
    EXPECT_EQ(StageState(0, gfx::TextureStageState::AddressU), gfx::StateValue(gfx::TextureAddress::Wrap));

    // A frame without casters frees the slots.
    manager->Update(scene.get());
    manager->Render(device.Get(), scene.get());
    EXPECT_EQ(Slots(*manager), (std::vector<int32_t>(5, -1)));
}

TEST_F(ShadowManagerTest, ProjectedShadowsAreLaidDownByTheirSlotsProjector)
{
    auto manager = Make(0, 2);
    AddCasters(*manager, {15, 5, 10}, kShadowProjected);
    manager->Render(device.Get(), scene.get());
    EXPECT_EQ(Slots(*manager), (std::vector<int32_t>{-1, 0, 1}));
    // Has to follow Render, which assigns the slots that the projectors are queued from.
    manager->UpdateShadows(device.Get(), scene.get());
    // Stops the test on a wrong size, since the loop below indexes the queue.
    ASSERT_EQ(scene->GetDecalShadowQueue().size(), 2u);
    for (int32_t slot = 0; slot < 2; ++slot) {
        CDecalShadow* projector = manager->GetProjectedSlots()[static_cast<size_t>(slot)].projector.get();
        EXPECT_EQ(scene->GetDecalShadowQueue()[static_cast<size_t>(slot)], projector);
        // Slot i holds the i-th nearest shadow: ids 1, then 2; the caster is left out.
        EXPECT_EQ(projector->GetExcludedShadowId(), slot + 1);
        EXPECT_EQ(projector->GetTexture(), manager->GetProjectedSlots()[static_cast<size_t>(slot)].texture.get());
    }
}

TEST_F(ShadowManagerTest, BlurSettingsAreReadOnEveryThirtySecondUpdate)
{
    auto manager = Make(1, 1);
    scene->SetProperty("BlurDecaledShadows", "on");
    // The property changed after the manager was made, and 31 updates still show the old value;
    // the next one reads it. The projected blur has no property set and stays off.
    for (int i = 0; i < 31; ++i)
        manager->Update(scene.get());
    EXPECT_FALSE(manager->IsBlurDecaled());
    manager->Update(scene.get());
    EXPECT_TRUE(manager->IsBlurDecaled());
    EXPECT_FALSE(manager->IsBlurProjected());
    EXPECT_TRUE(manager->IsBlurAvailable());
}

TEST_F(ShadowManagerTest, AFailingShadowTextureLeavesTheManagerReleased)
{
    // Built by hand because Make expects the device objects to succeed.
    auto manager = std::make_unique<qimShadowManager>(2, 0);
    // Textures made: the ramp, the blur scratch, then the first slot's.
    log().FailCall("CreateTexture", 3, gfx::kErrOutOfVideoMemory);
    EXPECT_FALSE(manager->CreateDeviceObjects(device.Get(), scene.get()));
    EXPECT_NE(NewLog().find("Shadow manager error!"), std::string::npos);
    // The ramp had been made before the failure, so its absence shows that earlier textures are
    // let go as well.
    EXPECT_FALSE(manager->GetRampTexture());
    for (const DecalShadowSlot& slot : manager->GetDecalSlots()) {
        EXPECT_FALSE(slot.texture);
        EXPECT_FALSE(slot.decal);
    }
    EXPECT_EQ(manager->Render(device.Get(), scene.get()), 0);
}

TEST_F(ShadowManagerTest, BudgetSettingsBeyondTheCapAreCappedAndLogged)
{
    // The largest 32-bit unsigned value, which must survive parsing without turning negative to
    // reach the cap of 32. A value below the cap passes unchanged, and a missing property counts
    // as a budget of 0.
    scene->SetProperty("MaxDecaledShadows", "4294967295");
    scene->SetProperty("MaxProjectedShadows", "2");
    EXPECT_EQ(qimShadowManager::ReadBudget(scene.get(), "MaxDecaledShadows"), qimShadowManager::kMaxBudget);
    EXPECT_EQ(qimShadowManager::ReadBudget(scene.get(), "MaxProjectedShadows"), 2u);
    EXPECT_EQ(qimShadowManager::ReadBudget(scene.get(), "Missing"), 0u);
    EXPECT_NE(NewLog().find("MaxDecaledShadows=4294967295 is more than 32"), std::string::npos);
}

} // namespace
