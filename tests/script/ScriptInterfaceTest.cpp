#include "ScriptTestSupport.h"

#include <algorithm>
#include <cmath>

#include "scene/ObjectRegistry.h"
#include "script/ScriptInterface.h"

namespace {

// A probe script function built on the argument conventions: it names the object of
// its handle argument, or answers nothing for no object.
CSceneObject* g_probed = nullptr;
int g_probeCalls = 0;

int Probe(lua_State* L)
{
    ++g_probeCalls;
    if (!ScriptScene())
        return 0;
    CSceneObject* object = ArgObject(L, 1);
    g_probed = object;
    if (!object)
        return 0;
    lua_pushstring(L, object->GetName().c_str());
    return 1;
}

int Thrower(lua_State*)
{
    throw std::runtime_error("engine trouble");
}

int Args(lua_State* L)
{
    const Vec3 v = ArgVec3(L, 1, Vec3(7, 8, 9));
    const int32_t i = ArgInt(L, 4, -1);
    const bool flag = ArgFlag(L, 5, false);
    const std::string keyword = ArgKeyword(L, 6);
    const uint32_t colour = ArgColourComponent(L, 7);
    PushVec3(L, v);
    lua_pushinteger(L, i);
    PushFlag(L, flag);
    lua_pushstring(L, keyword.c_str());
    lua_pushinteger(L, colour);
    return 7;
}

const luaL_Reg kTestFunctions[] = {
    {"Probe", &Probe},
    {"Thrower", &Thrower},
    {"Args", &Args},
};

} // namespace

class ScriptInterfaceTest : public SceneTest {
protected:
    void SetUp() override
    {
        SceneTest::SetUp();
        ASSERT_EQ(RegisterLuaFunctions(L(), kTestFunctions, 3), 3);
        g_probed = nullptr;
        g_probeCalls = 0;
    }
};

TEST_F(ScriptInterfaceTest, EngineFunctionsAreRegisteredAndNothingElse)
{
    // The whole table: 173 names, each once, each a Lua function.
    std::vector<std::string> names = EngineLuaFunctionNames();
    EXPECT_EQ(names.size(), 173u);
    for (const std::string& name : names) {
        Execute("isfunction = (type(" + name + ") == 'function') and 1 or 0");
        EXPECT_EQ(LuaNumber("isfunction"), 1.0f) << name;
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
    // The two combo names share one function.
    Execute("same = (GetComboStatus == ComboDown) and 1 or 0");
    EXPECT_EQ(LuaNumber("same"), 1.0f);
}

TEST_F(ScriptInterfaceTest, HandlesThroughTheRegistry)
{
    const auto objects = MakeLevel(1);
    objects[0]->SetName("crate");
    const uint32_t handle = ObjectToHandle(objects[0]);
    host().SetLuaNumber("h", static_cast<float>(handle));

    Execute("name = Probe(h)");
    EXPECT_EQ(LuaString("name"), "crate");
    Execute("name = Probe(h + 0.75)"); // truncated
    EXPECT_EQ(LuaString("name"), "crate");

    // Missing, zero, negative, unknown and huge handles mean no object: no result.
    const char* none[] = {"Probe()", "Probe(0)", "Probe(-1)", "Probe(h + 1000)", "Probe(2^40)", "Probe(0/0)"};
    for (const char* call : none) {
        g_probed = objects[0];
        Execute(std::string("r = 1 r = ") + call);
        EXPECT_EQ(g_probed, nullptr) << call;
        EXPECT_EQ(LuaNumber("r"), 0.0f) << call; // nil: no result came back
    }

    // After the object is gone its handle names nothing.
    scene->RemoveObject(objects[0], level, 1);
    level->FlushPendingObjects(scene.get());
    level->DeleteRemovedObjects();
    g_probeCalls = 0;
    Execute("stale = Probe(h)");
    EXPECT_EQ(g_probeCalls, 1);
    EXPECT_EQ(g_probed, nullptr);
    EXPECT_EQ(LuaString("stale"), "");

    // A table where a handle belongs is a Lua error that ends the chunk.
    Execute("after = 0 Probe({}) after = 1");
    EXPECT_EQ(LuaNumber("after"), 0.0f);
    Execute("after = 0 Probe(nil) after = 1");
    EXPECT_EQ(LuaNumber("after"), 0.0f);
}

TEST_F(ScriptInterfaceTest, ArgumentConventions)
{
    Execute("x, y, z, i, f, k, c = Args(1, 2, 3, -2.9, 0.5, 'MiXeD', 300)");
    EXPECT_EQ(LuaNumber("x"), 1.0f);
    EXPECT_EQ(LuaNumber("z"), 3.0f);
    EXPECT_EQ(LuaNumber("i"), -2.0f);
    EXPECT_EQ(LuaNumber("f"), 0.0f); // 0.5 is false
    EXPECT_EQ(LuaString("k"), "mixed");
    EXPECT_EQ(LuaNumber("c"), 255.0f);
    Execute("x, y, z, i, f, k, c = Args(nil)");
    EXPECT_EQ(LuaNumber("i"), -2.0f); // an explicit nil ended the chunk: nothing assigned
    Execute("x, y, z, i, f, k, c = Args(1, 2, 3, 4, 1, 'k')");
    EXPECT_EQ(LuaNumber("c"), 255.0f); // left out: the default
    Execute("x, y, z, i, f, k, c = Args(1, 2, 3, 1e12, 2, 'k', -5)");
    EXPECT_EQ(LuaNumber("i"), 2147483647.0f);
    EXPECT_EQ(LuaNumber("f"), 1.0f);
    EXPECT_EQ(LuaNumber("c"), 0.0f);
}

TEST_F(ScriptInterfaceTest, CppExceptionBecomesALuaError)
{
    Execute("before = 1 Thrower() after = 1");
    EXPECT_EQ(LuaNumber("before"), 1.0f);
    EXPECT_EQ(LuaNumber("after"), 0.0f);
    EXPECT_NE(NewLog().find("engine trouble"), std::string::npos);
}

TEST_F(ScriptInterfaceTest, Hooks)
{
    std::vector<HookResult> results{{42.0, "kept"}};

    // Missing: nothing is called, the caller keeps its values, nothing is logged.
    EXPECT_FALSE(CallScriptHook(scene.get(), "LookAt_modifier", {1.0, 2.0, 3.0, 4.0, 5.0, 6.0}, 6, &results));
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].number, 42.0);
    Lua("LookAt_modifier = 5");
    EXPECT_FALSE(CallScriptHook(scene.get(), "LookAt_modifier", {1.0}, 6, &results));
    EXPECT_EQ(results.size(), 1u);
    EXPECT_EQ(NewLog(), "");

    // Returning results: read deepest first.
    Lua("function LookAt_modifier(ex, ey, ez, tx, ty, tz) return ex + 1, ey, ez, tx, ty, 'far' end");
    EXPECT_TRUE(CallScriptHook(scene.get(), "LookAt_modifier", {1.0, 2.0, 3.0, 4.0, 5.0, 6.0}, 6, &results));
    ASSERT_EQ(results.size(), 6u);
    EXPECT_EQ(results[0].number, 2.0);
    EXPECT_EQ(results[4].number, 5.0);
    EXPECT_EQ(results[5].text, "far");
    EXPECT_EQ(results[5].number, 0.0);

    // Failing halfway: nothing is read, the error is logged.
    results = {{42.0, "kept"}};
    Lua("function LookAt_modifier(a) partial = a error('stop here') return 1, 2, 3, 4, 5, 6 end");
    EXPECT_FALSE(CallScriptHook(scene.get(), "LookAt_modifier", {9.0}, 6, &results));
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].number, 42.0);
    EXPECT_EQ(LuaNumber("partial"), 9.0f);
    EXPECT_NE(NewLog().find("stop here"), std::string::npos);

    // Fewer results than asked for read as nil: 0 and empty.
    Lua("function Few() return 3 end");
    EXPECT_TRUE(CallScriptHook(scene.get(), "Few", {}, 2, &results));
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].number, 3.0);
    EXPECT_EQ(results[1].number, 0.0);
    EXPECT_EQ(results[1].text, "");

    // String and object arguments.
    const auto objects = MakeLevel(1);
    Lua("function car_InitialUpdate(h, name) seen = name got = Probe(h) end");
    objects[0]->SetName("truck");
    EXPECT_TRUE(CallScriptHook(scene.get(), "car_InitialUpdate", {HookArg::Object(objects[0]), "bus"}));
    EXPECT_EQ(LuaString("seen"), "bus");
    EXPECT_EQ(LuaString("got"), "truck");
    EXPECT_EQ(lua_gettop(L()), 0);

    // Without a scene, or without a state, nothing happens.
    EXPECT_FALSE(CallScriptHook(static_cast<qimScene*>(nullptr), "Few", {}));
    EXPECT_FALSE(CallScriptHook(static_cast<lua_State*>(nullptr), "Few", {}));
}

TEST_F(ScriptInterfaceTest, HookThatRecursesIntoTheEngine)
{
    // A key hook that types a console line that fires another hook.
    Lua("depth = 0 function OnKeyDn(k) depth = depth + 1 console('@n = ', k) end "
        "function OnConsoleCmd(l) lines = (lines or '') .. l .. ';' end");
    console().ConsoleKeyDown(65, 1, scene.get());
    EXPECT_EQ(LuaNumber("depth"), 1.0f);
    EXPECT_EQ(LuaNumber("n"), 65.0f);
    EXPECT_EQ(LuaString("lines"), "@n = 65;");
}

TEST(HeadingAngleTest, Table)
{
    constexpr float kPi = 3.1415927f;
    const struct {
        Vec3 v;
        float angle;
    } cases[] = {
        {{1, 0, 0}, 1.5f * kPi},           {{0, 0, 1}, 2.0f * kPi},
        {{-1, 0, 0}, 2.5f * kPi},          {{0, 0, -1}, kPi},
        {{-1, 0, -1}, 2.75f * kPi},        {{-1, 0, -1.0001f}, 0.75f * kPi},
        {{1, 5, 1}, 1.75f * kPi},          {{0, 0, 0}, 2.0f * kPi},
        {{0, 3, 0}, 2.0f * kPi},
    };
    for (const auto& c : cases) {
        const float angle = HeadingAngle(c.v);
        EXPECT_FALSE(std::isnan(angle));
        EXPECT_NEAR(angle, c.angle, 1e-4f) << c.v.x << " " << c.v.y << " " << c.v.z;
    }
    // Every answer lies in (3π/4, 11π/4].
    for (int i = 0; i < 360; ++i) {
        const float a = static_cast<float>(i) * kPi / 180.0f;
        const float angle = HeadingAngle(Vec3(std::sin(a), 0, std::cos(a)));
        EXPECT_GT(angle, 0.75f * kPi - 1e-4f);
        EXPECT_LE(angle, 2.75f * kPi + 1e-4f);
    }
}
