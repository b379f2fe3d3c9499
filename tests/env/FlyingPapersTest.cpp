/*
 * Checks the drifting sheets on two levels: a whole CFlyingPapers driven through its updates,
 * console word and script call, and one CPaperParticle driven by hand. A sheet has to be reset,
 * placed and updated once to find the ground before its motion can be observed. The order of setup
 * matters as well: ground, camera and frame time come before the updates that read them. Tests
 * that depend on random drops seed the generator first.
 */
#include <cmath>

#include "EffectTestSupport.h"
#include "core/Random.h"
#include "env/FlyingPapers.h"
#include "env/PaperParticle.h"
#include "render/Decal.h"
#include "scene/LevelController.h"

namespace {

// Dead sheets stay in the list, so the live count comes from their flags and not from its size.
int AliveCount(const CFlyingPapers& papers)
{
    int alive = 0;
    for (const auto& sheet : papers.GetSheets())
        alive += sheet->IsAlive() ? 1 : 0;
    return alive;
}

void SendConsoleWord(CSceneObject& object, qimScene& scene, const char* word)
{
    CommandArgs args;
    args.words = {word};
    // args lives on this stack frame, so the pointer is good only until OnCommand returns.
    object.OnCommand(&scene, kMsgConsoleLine, &args);
}

} // namespace

class FlyingPapersTest : public EffectTest {
protected:
    // A sheet on its own, grounded at (x, 0, z): it rests 15 above the plane.
    std::unique_ptr<CPaperParticle> GroundedSheet(float x, float z)
    {
        // No decal is given, because tests with a lone sheet update it and never render it.
        auto sheet = std::make_unique<CPaperParticle>(nullptr);
        sheet->Reset();
        sheet->Place(Vec3(x, 500.0f, z));
        // The first update after Place only settles the sheet on the ground; doing it here lets
        // the tests start from a grounded sheet.
        sheet->Update(scene.get(), Vec3(), Vec3(0, 0, 1));
        EXPECT_TRUE(sheet->IsAlive());
        EXPECT_FALSE(sheet->IsGroundingPending());
        return sheet;
    }
};

TEST_F(FlyingPapersTest, SpawnBuildsFifteenSheetsOnTwoDecals)
{
    ASSERT_EQ(SpawnPapersInLevel(scene.get()), 1);
    CFlyingPapers* papers = nullptr;
    // The spawn call returns a number and no pointer, so the object is looked up in the level by
    // its type.
    for (int32_t i = 0; i < level->GetObjectCount(); ++i)
        if (auto* found = dynamic_cast<CFlyingPapers*>(level->GetObject(i)))
            papers = found;
    ASSERT_NE(papers, nullptr);
    const auto& sheets = papers->GetSheets();
    ASSERT_EQ(sheets.size(), 15u);
    for (size_t i = 0; i < sheets.size(); ++i) {
        EXPECT_EQ(sheets[i]->GetDecal(), i < 10 ? papers->GetPaperDecal() : papers->GetLeafDecal());
        EXPECT_FALSE(sheets[i]->IsAlive());
    }
    // Copies: the description is a packed file record.
    const int32_t paperWidth = papers->GetPaperDecal()->GetDesc()->width;
    const int32_t leafWidth = papers->GetLeafDecal()->GetDesc()->width;
    const int32_t leafHeight = papers->GetLeafDecal()->GetDesc()->height;
    EXPECT_EQ(paperWidth, 50);
    EXPECT_EQ(leafWidth, 100);
    EXPECT_EQ(leafHeight, 50);
    EXPECT_FALSE(papers->GetPaperDecal()->IsSizeCull());
    // Both sprites became level materials, which the decals find by name.
    EXPECT_GE(level->FindMaterialIndex("paper_fly"), 0);
    EXPECT_GE(level->FindMaterialIndex("leaf_fly"), 0);
    papers->CreateDeviceObjects(nullptr, scene.get());
    EXPECT_EQ(papers->GetLeafDecal()->GetMaterialIndex(), level->FindMaterialIndex("leaf_fly"));
}

TEST_F(FlyingPapersTest, WithoutGroundEveryPlacedSheetDiesInTheSameUpdate)
{
    // The papers are not inserted in the level, so only the calls below update them.
    CFlyingPapers papers;
    papers.InitialUpdate(scene.get(), level);
    SRand15(11);
    // Thirty updates are twice the number of sheets, enough to show that failed placements do not
    // pile up.
    for (int i = 0; i < 30; ++i) {
        papers.Update(scene.get());
        EXPECT_EQ(AliveCount(papers), 0) << "update " << i;
    }
}

TEST_F(FlyingPapersTest, AtMostOneSheetIsDroppedPerUpdateAheadOfTheCamera)
{
    AddGround(0.0f);
    const Vec3 eye(300.0f, 200.0f, -700.0f);
    PlaceCamera(eye); // looking along +z
    CFlyingPapers papers;
    papers.InitialUpdate(scene.get(), level);
    // Seeding after InitialUpdate makes the updates start at the same random number whatever the
    // setup drew.
    SRand15(5);
    int previous = 0;
    for (int i = 0; i < 60; ++i) {
        papers.Update(scene.get());
        const int alive = AliveCount(papers);
        // Only the rise is bounded: deaths may lower the count by more. Sixty updates leave 45 to
        // spare for filling 15 sheets one at a time.
        EXPECT_LE(alive - previous, 1) << "update " << i;
        previous = alive;
    }
    EXPECT_EQ(previous, 15);
    for (const auto& sheet : papers.GetSheets()) {
        // Height is left out because the camera is 200 up while the sheets lie near the ground;
        // the 1500 is a horizontal distance.
        const Vec3 flat(sheet->GetPosition().x - eye.x, 0.0f, sheet->GetPosition().z - eye.z);
        EXPECT_NEAR(flat.Length(), 1500.0f, 30.0f);
        EXPECT_GE(flat.z, -1.0f); // never behind the camera
        // Factors from the 15-bit generator stay within 0.2 .. 1.5.
        for (float r : {sheet->GetResponse().x, sheet->GetResponse().y, sheet->GetResponse().z}) {
            EXPECT_GE(r, 0.2f);
            EXPECT_LE(r, 1.5f);
        }
    }
}

TEST_F(FlyingPapersTest, GroundedSheetRestsAboveTheGroundAndTakesNoFirstStep)
{
    FlatGround& ground = AddGround(0.0f);
    SettleFrameTime(0.05f);
    auto sheet = GroundedSheet(100.0f, 200.0f);
    EXPECT_FLOAT_EQ(sheet->GetPosition().y, 15.0f);
    // A sheet steps with the time stored by the update before: 0 after grounding, then the frame
    // time from the next update on.
    EXPECT_EQ(sheet->GetTimeStep(), 0.0f);
    EXPECT_EQ(ground.queries, 0); // grounding ends the update

    // dt = 0: no field near it, so no velocity and no step.
    sheet->Update(scene.get(), Vec3(), Vec3(0, 0, 1));
    EXPECT_EQ(sheet->GetStep().Length(), 0.0f);
    EXPECT_EQ(sheet->GetVelocity().Length(), 0.0f);
    EXPECT_FLOAT_EQ(sheet->GetPosition().y, 15.0f);
    EXPECT_FLOAT_EQ(sheet->GetTimeStep(), scene->GetFrameTime());

    // From then on gravity pulls it down and the ground pushes it back: only y moves.
    sheet->Update(scene.get(), Vec3(), Vec3(0, 0, 1));
    // The step holds the fall before the ground's correction, so it points down although the
    // height stays at 15.
    EXPECT_LT(sheet->GetStep().y, 0.0f);
    EXPECT_EQ(sheet->GetStep().x, 0.0f);
    EXPECT_EQ(sheet->GetStep().z, 0.0f);
    EXPECT_FLOAT_EQ(sheet->GetPosition().x, 100.0f);
    EXPECT_NEAR(sheet->GetPosition().y, 15.0f, 1e-4f);
}

TEST_F(FlyingPapersTest, NearlyLevelContactsPushStraightUp)
{
    FlatGround& ground = AddGround(0.0f);
    // The length is sqrt(0.99), so y becomes about 0.905 and x and z about 0.302 each. A push
    // along this normal would shift the sheet sideways, which the zero x and z below rule out.
    ground.normal = Vec3(0.3f, 0.9f, 0.3f).Normalized(); // y above 0.8
    SettleFrameTime(0.5f);
    auto sheet = GroundedSheet(0.0f, 0.0f);
    for (int i = 0; i < 5; ++i)
        sheet->Update(scene.get(), Vec3(), Vec3(0, 0, 1));
    EXPECT_FLOAT_EQ(sheet->GetPosition().x, 0.0f);
    EXPECT_FLOAT_EQ(sheet->GetPosition().z, 0.0f);
}

TEST_F(FlyingPapersTest, OneUpdateMovesASheetAtMostTenUnits)
{
    AddGround(0.0f);
    SettleFrameTime(3.0f); // a long frame: the raw step would be hundreds of units
    auto sheet = GroundedSheet(0.0f, 0.0f);
    // This update still has a time step of 0. Inside the loop its step length would be 0 and not
    // 10.
    sheet->Update(scene.get(), Vec3(), Vec3(0, 0, 1));
    for (int i = 0; i < 5; ++i) {
        const Vec3 before = sheet->GetPosition();
        sheet->Update(scene.get(), Vec3(), Vec3(0, 0, 1));
        EXPECT_NEAR(sheet->GetStep().Length(), 10.0f, 1e-4f);
        // The position may move less than the step, since the ground pushes part of the fall back.
        EXPECT_LE((sheet->GetPosition() - before).Length(), 10.0f + 1e-4f);
    }
}

TEST_F(FlyingPapersTest, SheetDiesOnItsEleventhUpdateOutOfRange)
{
    AddGround(0.0f);
    SettleFrameTime(0.05f);
    auto sheet = GroundedSheet(0.0f, 0.0f);
    const Vec3 far(3000.0f, 0.0f, 0.0f), near(100.0f, 0.0f, 0.0f);
    // Ten updates out of range, one in range: the count starts again.
    for (int i = 0; i < 10; ++i)
        sheet->Update(scene.get(), far, Vec3(0, 0, 1));
    EXPECT_EQ(sheet->GetCountdown(), 0);
    sheet->Update(scene.get(), near, Vec3(0, 0, 1));
    // -1 means that no count is running. The tenth update out of range leaves 0, and only an
    // eleventh in a row kills the sheet.
    EXPECT_EQ(sheet->GetCountdown(), -1);
    for (int i = 1; i <= 10; ++i) {
        sheet->Update(scene.get(), far, Vec3(0, 0, 1));
        EXPECT_TRUE(sheet->IsAlive()) << i;
    }
    sheet->Update(scene.get(), far, Vec3(0, 0, 1));
    EXPECT_FALSE(sheet->IsAlive());
    EXPECT_EQ(sheet->GetCountdown(), -1);
    // The sheet lay at about (0, 15, 0), so a length of 0 shows that dying cleared the position.
    EXPECT_EQ(sheet->GetPosition().Length(), 0.0f);
}

TEST_F(FlyingPapersTest, TpuFreezesAndHidesTheSheets)
{
    AddGround(0.0f);
    CFlyingPapers papers;
    papers.InitialUpdate(scene.get(), level);
    papers.Update(scene.get());
    papers.Update(scene.get());
    ASSERT_GE(AliveCount(papers), 1);
    const Vec3 before = papers.GetSheets()[0]->GetPosition();
    // The same word switches both ways: off here, on again below. While off, updates leave the
    // sheets in place and Render returns 0.
    SendConsoleWord(papers, *scene, "tpu");
    EXPECT_NE(NewLog().find("Papers update OFF"), std::string::npos);
    for (int i = 0; i < 5; ++i)
        papers.Update(scene.get());
    EXPECT_EQ(papers.Render(nullptr, scene.get()), 0);
    EXPECT_EQ(papers.GetSheets()[0]->GetPosition().y, before.y);
    SendConsoleWord(papers, *scene, "tpu");
    EXPECT_NE(NewLog().find("Papers update ON"), std::string::npos);
    // Emptying the queue makes the entry count below come from the next Render alone.
    scene->ResetRenderQueue();
    EXPECT_EQ(papers.Render(nullptr, scene.get()), 1);
    // Every live grounded sheet queued its decal's quad: two triangles.
    EXPECT_EQ(scene->GetRenderQueue()->GetEntryCount(), 2 * AliveCount(papers));
}

TEST_F(FlyingPapersTest, ScriptSpawnsPapersOnlyWithALevel)
{
    Lua("made = SpawnPapers()");
    EXPECT_EQ(scene->GetScriptHost()->GetLuaNumber("made"), 1.0f);
    // No level of this name was loaded, which leaves the scene without an active one. The second
    // call overwrites made, so the 0 cannot be left over from the first.
    scene->ActivateLevel("nowhere");
    Lua("made = SpawnPapers()");
    EXPECT_EQ(scene->GetScriptHost()->GetLuaNumber("made"), 0.0f);
}
