// InsertObject: a model object of a template placed into the current level at once.
#include <cmath>
#include <filesystem>

#include "ScriptTestSupport.h"
#include "scene/ModelObject.h"
#include "scene/ObjectRegistry.h"
#include "support/ModelFixtures.h"

namespace {

class InsertObjectTest : public SceneTest {
protected:
    void SetUp() override
    {
        SceneTest::SetUp();
        std::filesystem::create_directories(dir.Path() / "models");
        fixtures::WriteFile((dir.Path() / "models" / "crate.pm").string(), fixtures::Bytes(fixtures::Cube()));
    }
};

} // namespace

TEST_F(InsertObjectTest, PlacesTheTemplateInTheLevelAndAnswersItsHandle)
{
    MakeLevel(0);
    Lua("h = InsertObject('models\\\\crate', 10, 20, 30, 0, 1.5707963, 0, 2, 2, 2)");
    CSceneObject* object = ObjectFromHandle(static_cast<uint32_t>(LuaNumber("h")));
    ASSERT_NE(object, nullptr) << NewLog();
    ASSERT_NE(object->AsModelObject(), nullptr);
    // Listed at once, not left to the next flush.
    bool listed = false;
    for (int32_t i = 0; i < level->GetObjectCount(); ++i)
        listed = listed || level->GetObject(i) == object;
    EXPECT_TRUE(listed);
    EXPECT_EQ(object->GetLevel(), level);
    const Matrix4 world = object->AsModelObject()->GetWorldMatrix();
    EXPECT_NEAR(world.GetTranslation().x, 10.0f, 1e-4f);
    EXPECT_NEAR(world.GetTranslation().y, 20.0f, 1e-4f);
    EXPECT_NEAR(world.GetTranslation().z, 30.0f, 1e-4f);
    EXPECT_NEAR(world.GetScale().x, 2.0f, 1e-4f);
    // Turned a quarter about y: its x axis now lies along z (either way round).
    EXPECT_NEAR(std::fabs(world.m[0][2]), 2.0f, 1e-3f);
}

TEST_F(InsertObjectTest, MissingTemplateGivesNothingAndNoLevelGivesZero)
{
    Lua("none = InsertObject('models\\\\nothing') kind = type(none)");
    EXPECT_EQ(LuaString("kind"), "number");
    EXPECT_EQ(LuaNumber("none"), 0.0);
    EXPECT_NE(NewLog().find("Can't insert object in NULL level"), std::string::npos);

    MakeLevel(0);
    level->FlushPendingObjects(scene.get());
    const int32_t before = level->GetObjectCount();
    Lua("missing = InsertObject('models\\\\nothing') kind = type(missing)");
    EXPECT_EQ(LuaString("kind"), "nil");
    EXPECT_EQ(level->GetObjectCount(), before);
    // A call without its template name is a script error, not a crash.
    Lua("ok = pcall(InsertObject) and 1 or 0");
    EXPECT_EQ(LuaNumber("ok"), 0.0);
}
