// Random registered functions with random arguments: nothing may crash.
#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>
#include <set>

#include "ScriptCallSupport.h"
#include "script/LuaCall.h"
#include "script/ScriptFunctions.h"
#include "script/ScriptInterface.h"

namespace {

// Both checks at the end and the refresh every 500 calls hang on this count: 100000 calls give 200
// refreshes.
constexpr int kCalls = 100000;

// Functions that reach outside the process are left out: WinExec starts programs.
const std::set<std::string> kLeftOut = {"WinExec"};

// Words that functions may take as keys, names or keywords sit beside texts that strain parsing:
// printf directives, a path that climbs out of its folder, a number too large for a double.
const char* const kTexts[] = {
    "", "x", "name", "Name", "health", "arg", "Water", "OpenAL", "EDITOR WINDOW", "%s%n%d", "..\\..\\x",
    "/tmp/x", "idle", "Bip01 Head", "box", "car", "character", "show", "hide", "visible", "init", "drop",
    "level", "storm", "on", "off", "diffuse", "=", "enable", "time", "planets", "TimeOut", "SineWave", "first",
    "crate", "1 2 3", "nan", "1e999", "|", "a|b c",
};

class ScriptFuzzTest : public ScriptCallTest {
protected:
    void SetUp() override
    {
        ScriptCallTest::SetUp();
        // The last argument 1 replaces a value already in the environment, so settings always land
        // in the fixture's directory; the 0 on the next line keeps a driver chosen by whoever
        // starts the test.
        setenv("TORVANE_SETTINGS", (dir.Path() / "settings.ini").c_str(), 1);
        setenv("ALSOFT_DRIVERS", "null", 0);
        MakeObjects();
        for (const std::string& name : EngineLuaFunctionNames())
            if (!kLeftOut.count(name))
                functions.push_back(name);
    }
    void TearDown() override
    {
        ScriptCallTest::TearDown();
        unsetenv("TORVANE_SETTINGS");
    }

    // Handles worth passing: the level's objects, one deleted object, 0 and a wild id.
    void RefreshHandles()
    {
        // Three fixed entries mean the list is never empty, which the modulo in PushRandomArgument
        // needs. With at most 16 objects added it holds 19 at most.
        handles = {0.0, 123456789.0, static_cast<double>(host().GetLuaNumber("stale"))};
        if (CLoadedLevel* current = scene->GetCurrentLevel()) {
            current->FlushPendingObjects(scene.get());
            for (int32_t i = 0; i < current->GetObjectCount() && i < 16; ++i)
                handles.push_back(ObjectToHandle(current->GetObject(i)));
        }
    }

    void PushRandomArgument(lua_State* S)
    {
        // Handles and short texts own two of the 14 cases each, so each comes up about one time in
        // seven. Every case pushes exactly one value, because the caller passes its own count to
        // lua_pcall.
        switch (random() % 14) {
        case 0: lua_pushnil(S); break;
        // The cast to a signed type comes before the subtraction, so the range is -3 to 7 instead
        // of wrapping round.
        case 1: lua_pushinteger(S, static_cast<lua_Integer>(random() % 11) - 3); break;
        case 2:
        case 3: lua_pushnumber(S, handles[random() % handles.size()]); break;
        case 4: lua_pushnumber(S, std::numeric_limits<double>::quiet_NaN()); break;
        case 5: lua_pushnumber(S, (random() % 2 ? 1 : -1) * std::numeric_limits<double>::infinity()); break;
        case 6: lua_pushnumber(S, (random() % 2 ? 1e300 : -1e300)); break;
        case 7: lua_pushnumber(S, std::uniform_real_distribution<double>(-1000.0, 1000.0)(random)); break;
        case 8:
        case 9: lua_pushstring(S, kTexts[random() % std::size(kTexts)]); break;
        case 10: lua_newtable(S); break;
        case 11: lua_pushboolean(S, 1); break;
        case 12: lua_pushinteger(S, std::numeric_limits<lua_Integer>::max()); break;
        default: lua_pushstring(S, std::string(random() % 3000, 'w').c_str()); break;
        }
    }

    void CallRandomFunction()
    {
        lua_State* S = L();
        const std::string& name = functions[random() % functions.size()];
        const int count = static_cast<int>(random() % 9);
        lua_settop(S, 0);
        lua_getglobal(S, name.c_str());
        ASSERT_TRUE(lua_isfunction(S, -1)) << name;
        for (int i = 0; i < count; ++i)
            PushRandomArgument(S);
        // The status is ignored because a Lua error is an accepted outcome; the settop below drops
        // results or message alike.
        lua_pcall(S, count, LUA_MULTRET, 0);
        lua_settop(S, 0);
    }

    std::mt19937 random{20261214};
    std::vector<std::string> functions;
    std::vector<double> handles;
};

} // namespace

TEST_F(ScriptFuzzTest, RandomCallsDoNotCrash)
{
    for (int i = 0; i < kCalls; ++i) {
        // The round with i = 0 matters: handles starts out empty and must be filled before the
        // first call.
        if (i % 500 == 0)
            RefreshHandles();
        CallRandomFunction();
        if (HasFatalFailure())
            return;
    }
    // The engine still answers.
    EXPECT_NE(Call("GetLine('still here')"), "error");
    EXPECT_NE(Call("NumObjects()"), "error");
}
