/*
 * Loads one level from a fake source that holds two decal records and checks that each becomes a
 * decal object, even when its key and linkage cannot be resolved. The source is filled before the
 * load starts, and the object list and the log are read after the wait returns.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FakeLevel.h"
#include "SceneTestSupport.h"
#include "level/LevelRecords.h"
#include "render/Decal.h"
#include "scene/LoadedLevel.h"

namespace {

class LevelDecalsTest : public SceneTest {
protected:
    LevelDecalsTest() { CurrentFakeLevelSource() = &source; }
    // Release lets a load that is still held finish, and the scene goes while the global pointer
    // still leads to the source. The pointer is cleared last.
    ~LevelDecalsTest() override
    {
        source.Release();
        DropScene();
        CurrentFakeLevelSource() = nullptr;
    }

    FakeLevelSource source;
};

} // namespace

TEST_F(LevelDecalsTest, EveryDecalRecordBecomesADecalPlacedByItsKey)
{
    qimScene& scene = Scene();
    scene.SetLevelGeometryMaker(&FakeLevelData::Make);
    source.keys = {FakeLevelSource::Key(0, 0, 0), FakeLevelSource::Key(30, 2, -5)};
    source.linkages = {FakeLevelSource::Linkage("mark", "floor")};
    KRV_DECAL_T placed;
    CDecal::InitDecalRecord(placed);
    placed.width = 8;
    placed.height = 4;
    placed.keyID = 1;
    placed.linkage = 0;
    // A copy keeps width 8 and height 4, so only the two indices differ from the placed record.
    KRV_DECAL_T unplaced = placed;
    unplaced.keyID = 9; // no such key
    unplaced.linkage = 0xFFFF;
    source.decals = {placed, unplaced};

    ASSERT_TRUE(scene.StartLevelLoading("maps\\", "marks"));
    ASSERT_TRUE(scene.WaitForLevel("marks"));
    CLoadedLevel* level = scene.FindLevel("marks");
    ASSERT_NE(level, nullptr);
    std::vector<CDecal*> decals;
    for (int32_t i = 0; i < level->GetObjectCount(); ++i) {
        if (auto* decal = dynamic_cast<CDecal*>(level->GetObject(i)))
            decals.push_back(decal);
    }
    ASSERT_EQ(decals.size(), 2u);
    ASSERT_NE(decals[0]->GetDesc(), nullptr);
    EXPECT_EQ(int32_t{decals[0]->GetDesc()->width}, 8); // a packed field, read by value
    EXPECT_EQ(decals[0]->GetMatrix().GetTranslation().x, 30.0f);
    EXPECT_EQ(decals[0]->GetMatrix().GetTranslation().z, -5.0f);
    EXPECT_EQ(decals[0]->GetBoxScale().x, 1.0f);
    EXPECT_EQ(decals[0]->GetProperty("name"), "mark");
    EXPECT_EQ(decals[0]->GetProperty("parent"), "floor");
    // Without a usable key the decal stays at x 0, and without a linkage it gets no name property.
    EXPECT_EQ(decals[1]->GetMatrix().GetTranslation().x, 0.0f);
    EXPECT_FALSE(decals[1]->HasProperty("name"));
    const std::string log = Dir().Read("log.txt");
    EXPECT_NE(log.find("Loading [2] decals"), std::string::npos);
    EXPECT_NE(log.find("CDecal: decal record 1 names key 9 of 2; left unplaced"), std::string::npos);
}
