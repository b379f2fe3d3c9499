/*
 * Checks the ground rules of CSceneObject: its defaults, the type queries that answer null unless
 * a class overrides them, the flags that mark the owning level's lists dirty, and the separate
 * stores for text and numbers. Tests that need a level build a CLoadedLevel directly, without a
 * scene. An object handed to QueueInsertion joins the level at FlushPendingObjects, so the flush
 * comes before the checks that rely on membership.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "scene/LoadedLevel.h"
#include "scene/SceneObject.h"

namespace {

// A class that answers one type query, as game classes do.
class GridLike : public CSceneObject {
public:
    // GridLike does not derive from CFloorGrid, so the cast pointer is just a non-null answer; the
    // tests compare it with null and do not read through it.
    CFloorGrid* AsGrid() override { return reinterpret_cast<CFloorGrid*>(this); }
};

} // namespace

TEST(SceneObject, NewObjectDefaults)
{
    CSceneObject object;
    EXPECT_TRUE(object.IsRenderable());
    EXPECT_TRUE(object.IsUpdatable());
    EXPECT_TRUE(object.IsVisible());
    EXPECT_FALSE(object.IsSupportPauseMode());
    EXPECT_EQ(object.GetLevel(), nullptr);
    EXPECT_EQ(object.GetName(), "");
    EXPECT_EQ(object.GetClassId(), 0);
    EXPECT_FLOAT_EQ(object.GetHealth(), 100.0f);
    EXPECT_EQ(object.GetHandle(), 0u);
}

TEST(SceneObject, TypeQueries)
{
    CSceneObject object;
    EXPECT_EQ(object.AsSceneObject(), &object);
    EXPECT_EQ(object.AsRoadNetwork(), nullptr);
    EXPECT_EQ(object.AsReservedTypeA(), nullptr);
    EXPECT_EQ(object.AsMeshObject(), nullptr);
    EXPECT_EQ(object.AsParticleSource(), nullptr);
    EXPECT_EQ(object.AsModelObject(), nullptr);
    EXPECT_EQ(object.AsGrid(), nullptr);
    EXPECT_EQ(object.AsDecalShadow(), nullptr);
    EXPECT_EQ(object.AsControlledObject(), nullptr);
    EXPECT_EQ(object.AsTeleport(), nullptr);
    EXPECT_EQ(object.AsCar(), nullptr);
    EXPECT_EQ(object.AsCharacter(), nullptr);
    EXPECT_EQ(object.AsReservedTypeB(), nullptr);
    EXPECT_EQ(object.AsAIPath(), nullptr);
    EXPECT_EQ(object.AsRigidAssembly(), nullptr);
}

TEST(SceneObject, FlagChangesMarkTheLevelDirty)
{
    CLoadedLevel level(nullptr, "", "test");
    auto* object = new CSceneObject;
    level.QueueInsertion(object, true);
    level.FlushPendingObjects(nullptr);
    ASSERT_EQ(object->GetLevel(), &level);

    struct Step {
        const char* name;
        void (*change)(CSceneObject&);
        bool dirty;
    };
    // The rows share one object, so their order matters: "updatable off" flips the starting true
    // and marks the lists, while the same call in the next row finds false already stored and
    // marks nothing. The renderable rows change the value and still mark nothing.
    const Step steps[] = {
        {"updatable unchanged", [](CSceneObject& o) { o.SetUpdatable(true); }, false},
        {"updatable off", [](CSceneObject& o) { o.SetUpdatable(false); }, true},
        {"updatable off again", [](CSceneObject& o) { o.SetUpdatable(false); }, false},
        {"renderable off", [](CSceneObject& o) { o.SetRenderable(false); }, false},
        {"renderable on", [](CSceneObject& o) { o.SetRenderable(true); }, false},
        {"support pause on", [](CSceneObject& o) { o.SetSupportPauseMode(true); }, true},
        {"support pause unchanged", [](CSceneObject& o) { o.SetSupportPauseMode(true); }, false},
    };
    for (const Step& step : steps) {
        // The mark stays set until it is cleared; without this the third row would inherit the
        // mark left by the second.
        level.ClearListsDirty();
        step.change(*object);
        EXPECT_EQ(level.AreListsDirty(), step.dirty) << step.name;
    }
    EXPECT_FALSE(object->IsUpdatable());
    EXPECT_FALSE(object->SetUpdatable(false));
    EXPECT_TRUE(object->SetRenderable(true));
    EXPECT_TRUE(object->IsSupportPauseMode());

    // Without a level nothing is marked, and nothing breaks.
    CSceneObject loose;
    // The flag goes from true to false and the call returns false, so the result is the new state,
    // not the previous one.
    EXPECT_FALSE(loose.SetUpdatable(false));
}

TEST(SceneObject, PropertiesReadEmptyForEmptyAndMissing)
{
    CSceneObject object;
    object.SetProperty("empty", "");
    object.SetProperty("name", "value");
    object.SetProperty("Name", "other"); // keys compare exactly
    EXPECT_EQ(object.GetProperty("empty"), "");
    EXPECT_EQ(object.GetProperty("missing"), "");
    EXPECT_EQ(object.GetProperty("name"), "value");
    EXPECT_EQ(object.GetProperty("Name"), "other");
    object.SetProperty("name", "changed");
    EXPECT_EQ(object.GetProperty("name"), "changed");

    // The list is replaced, not appended to, so "stale" has to be gone. A key stored without text
    // is still listed, which tells it apart from a missing one.
    std::vector<std::string> names = {"stale"};
    object.GetPropertyNames(names);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Name", "empty", "name"}));
}

TEST(SceneObject, NumbersKeepTheirBitPatterns)
{
    CSceneObject object;
    EXPECT_EQ(object.GetNumberInt("type"), 0); // created as 0 on first access
    EXPECT_FLOAT_EQ(object.GetNumberFloat("angle"), 0.0f);
    object.SetNumberFloat("angle", 1.5f);
    EXPECT_FLOAT_EQ(object.GetNumberFloat("angle"), 1.5f);
    // 1.5 is 1.1 in binary: sign 0, biased exponent 127 and the top fraction bit set, which makes
    // 0x3FC00000.
    EXPECT_EQ(object.NumberBits("angle"), 0x3FC00000u);
    object.SetNumberInt("mode", -2);
    EXPECT_EQ(object.GetNumberInt("mode"), -2);
    EXPECT_EQ(object.NumberBits("mode"), 0xFFFFFFFEu);
    // NaN is unequal to itself, so an ordinary comparison could not check this one.
    object.SetNumberFloat("nan", std::nanf(""));
    EXPECT_TRUE(std::isnan(object.GetNumberFloat("nan")));
}

TEST(SceneObject, ClassThatAnswersItsQuery)
{
    GridLike grid;
    EXPECT_NE(grid.AsGrid(), nullptr);
    EXPECT_EQ(grid.AsCar(), nullptr);
    CLoadedLevel level(nullptr, "", "grids");
    auto* plain = new CSceneObject;
    auto* gridObject = new GridLike;
    level.QueueInsertion(plain, true);
    level.QueueInsertion(gridObject, true);
    level.FlushPendingObjects(nullptr);
    std::vector<CSceneObject*> grids;
    level.CollectGrids(grids);
    // The plain object is left out because its AsGrid answers null.
    EXPECT_EQ(grids, std::vector<CSceneObject*>{gridObject});
}
