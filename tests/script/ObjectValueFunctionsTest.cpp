// The object functions the figure scripts use: values kept on objects, lookup and flags,
// position and rotation, and the clocks.
#include <cmath>

#include "ScriptTestSupport.h"
#include "env/ParticleSource.h"
#include "scene/ModelObject.h"
#include "scene/ObjectRegistry.h"

namespace {

// Sets up a level with two kinds of object: a recording object named "crate", which has no
// position, and a model named "statue". Scripts reach them through the Lua globals h and m, which
// hold their handles.
class ObjectValueFunctionsTest : public SceneTest {
protected:
    void SetUp() override
    {
        SceneTest::SetUp();
        objects = MakeLevel(1);
        objects[0]->SetName("crate");
        model = new CModelObject();
        model->SetName("statue");
        scene->InsertObject(model, level, true);
        // Inserted objects wait in a queue until a flush, and the tests expect to find the model
        // in the level from their first script line.
        level->FlushPendingObjects(scene.get());
        // The handle passes through a float, which holds whole numbers exactly only up to
        // 16777216; a larger handle could arrive changed.
        host().SetLuaNumber("h", static_cast<float>(ObjectToHandle(objects[0])));
        host().SetLuaNumber("m", static_cast<float>(ObjectToHandle(model)));
    }

    std::vector<RecordingObject*> objects;
    CModelObject* model = nullptr;
};

} // namespace

TEST_F(ObjectValueFunctionsTest, NumbersAndStringsLiveOnTheObject)
{
    Lua("SetNumber(h, 'mode', 2.5) a = GetNumber(h, 'mode') fresh = GetNumber(h, 'never')");
    EXPECT_EQ(LuaNumber("a"), 2.5);
    EXPECT_EQ(objects[0]->GetNumberFloat("mode"), 2.5f);
    EXPECT_EQ(LuaNumber("fresh"), 0.0);
    // Compares the raw bits, which is stricter than comparing floats: a negative zero would fail
    // here.
    EXPECT_TRUE(objects[0]->NumberBits("never") == 0u);

    // "health" (exactly) is the health value, not the map.
    Lua("SetNumber(h, 'health', 5) hp = GetNumber(h, 'health') other = GetNumber(h, 'Health')");
    EXPECT_EQ(objects[0]->GetHealth(), 5.0f);
    EXPECT_EQ(LuaNumber("hp"), 5.0);
    // The capital letter misses the exact match, so this reads an unset entry of the map and gives
    // 0, not 5.
    EXPECT_EQ(LuaNumber("other"), 0.0);

    Lua("SetString(h, 'target', '1 2 3') t = GetString(h, 'target') n = GetString(h, 'name') "
        "e = GetString(h, 'empty')");
    EXPECT_EQ(LuaString("t"), "1 2 3");
    EXPECT_EQ(LuaString("n"), "crate");
    EXPECT_EQ(LuaString("e"), "");
    // Reading a string that was never set answers "" and also leaves the property on the object.
    EXPECT_TRUE(objects[0]->HasProperty("empty"));

    // "name" in any case renames the object, and the level finds it by its new name.
    Lua("SetString(h, 'Name', 'barrel') found = FindObject('barrel') n2 = GetString(h, 'Name')");
    EXPECT_EQ(objects[0]->GetName(), "barrel");
    EXPECT_EQ(LuaNumber("found"), LuaNumber("h"));
    // Only writing ignores the case. Reading "Name" does not reach the object's name and finds no
    // value, while "name" above returned it.
    EXPECT_EQ(LuaString("n2"), "");

    // No object: no result, no error.
    Lua("none = 1 none = GetNumber(0, 'mode') SetNumber(12345, 'mode', 1)");
    // `none` held 1 before the call. A call without a result assigns nil, which reads as an empty
    // string and as 0, so the old value must be gone.
    EXPECT_EQ(LuaString("none"), "");
    EXPECT_EQ(LuaNumber("none"), 0.0);
}

TEST_F(ObjectValueFunctionsTest, LookupAndFlags)
{
    // The flag argument may be left out, which means on; 0 means off. A name that is not found
    // answers 0, not nil.
    Lua("a = FindObject('statue') b = FindObject('nothing') SetRenderable(m, 0) r = GetRenderable(m) "
        "SetUpdatable(m) u = 0");
    EXPECT_EQ(LuaNumber("a"), LuaNumber("m"));
    EXPECT_EQ(LuaNumber("b"), 0.0);
    EXPECT_FALSE(model->IsRenderable());
    EXPECT_EQ(LuaNumber("r"), 0.0);
    EXPECT_TRUE(model->IsUpdatable());
    Lua("SetUpdatable(m, 0) SetRenderable(m)");
    EXPECT_FALSE(model->IsUpdatable());
    EXPECT_TRUE(model->IsRenderable());
}

TEST_F(ObjectValueFunctionsTest, PositionAndRotation)
{
    // A scale other than 1 lets the checks notice a rotation that rebuilds the matrix without it.
    model->SetLocalMatrix(Matrix4::Scaling(2.0f, 2.0f, 2.0f));
    Lua("SetPosition(m, 10, 20, 30) x, y, z = GetPosition(m)");
    EXPECT_EQ(LuaNumber("x"), 10.0);
    EXPECT_EQ(LuaNumber("y"), 20.0);
    EXPECT_EQ(LuaNumber("z"), 30.0);

    // Absolute: scale and position kept, the object looks along (-sin a, 0, cos a).
    Lua("SetEulerRotation(m, 0, math.pi / 2, 0)");
    const Matrix4 turned = model->GetLocalMatrix();
    // Row 2 is the object's z axis times its scale. For a = pi/2 the direction (-sin a, 0, cos a)
    // is (-1, 0, 0), and the scale of 2 makes it (-2, 0, 0).
    EXPECT_NEAR(turned.m[2][0], -2.0f, 1e-5f);
    EXPECT_NEAR(turned.m[2][2], 0.0f, 1e-5f);
    EXPECT_EQ(turned.GetTranslation().z, 30.0f);
    // Zero angles bring the axis back to (0, 0, 2). If the angles were added to the current
    // rotation, the quarter turn would remain.
    Lua("SetEulerRotation(m, 0, 0, 0)");
    EXPECT_NEAR(model->GetLocalMatrix().m[2][2], 2.0f, 1e-5f);
    EXPECT_NEAR(model->GetLocalMatrix().m[2][0], 0.0f, 1e-5f);

    // A particle source moves too; other objects have no position.
    auto* source = new CParticleSource();
    scene->InsertObject(source, level, true);
    level->FlushPendingObjects(scene.get());
    host().SetLuaNumber("p", static_cast<float>(ObjectToHandle(source)));
    // h is a plain recording object, so GetPosition returns nothing and the 7 is replaced by nil.
    Lua("SetPosition(p, 1, 2, 3) none = 7 none = GetPosition(h)");
    EXPECT_EQ(source->GetTransform().GetTranslation().y, 2.0f);
    EXPECT_EQ(LuaString("none"), "");
}

TEST_F(ObjectValueFunctionsTest, Clocks)
{
    level->SetLevelTime(12.5f);
    Lua("t = GetTime() dt = GetDT()");
    EXPECT_EQ(LuaNumber("t"), 12.5);
    // Compared with a tolerance, while the level time is matched exactly: 12.5 has an exact float
    // value, but a frame time need not.
    EXPECT_NEAR(LuaNumber("dt"), scene->GetFrameTime(), 1e-6);
}
