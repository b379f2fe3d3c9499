// The registration table, its reference, and the functions without an engine.
#include <set>

#include <lualib.h>

#include "ScriptCallSupport.h"
#include "script/ScriptFunctionReference.h"
#include "script/ScriptInterface.h"

TEST(ScriptFunctionTableTest, EveryNameOnceAndDocumented)
{
    const std::vector<std::string> names = EngineLuaFunctionNames();
    // Adding or removing an engine function means changing this number and the one expected from
    // RegisterEngineLuaApi below.
    EXPECT_EQ(names.size(), 173u);
    // A set drops repeats, so equal sizes mean that no name is registered twice.
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());
    for (const std::string& name : names) {
        const ScriptFunctionDoc* doc = FindScriptFunctionDoc(name);
        // Has to stop the test here, because the next lines read through the pointer.
        ASSERT_NE(doc, nullptr) << name;
        EXPECT_NE(*doc->arguments, '\0') << name;
        EXPECT_NE(*doc->results, '\0') << name;
    }
    const std::string text = ScriptFunctionReferenceText();
    EXPECT_EQ(text.find("undocumented"), std::string::npos);
    EXPECT_NE(text.find("| `GetLine` | text = \"\", n = 0, character width = 1, width = 1 | line, count |"),
              std::string::npos);
}

// Without a scene the functions answer nothing, except the few that always answer.
TEST(ScriptFunctionTableTest, WithoutAnEngine)
{
    // A scene left over from another test would let the functions act and change the answers
    // below.
    ASSERT_EQ(GetScene(), nullptr);
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    ASSERT_EQ(RegisterEngineLuaApi(L), 173);
    // An empty text means no result at all, which differs from the answer "0". GetLine gives two
    // results: at width 1 'a b' breaks into "a " and "b ", so index 1, counted from 0, is "b " of
    // 2 lines.
    const CallCase cases[] = {
        {"print('x')", ""},
        {"GetSetting('x')", ""},
        {"ReadRegistry('x')", ""},
        {"IsPaused()", ""},
        {"ScrVector()", ""},
        {"GetLine('a b', 1)", "b ,2"},
        {"NumObjects()", "0"},
        {"SetAsStatic(1)", ""},
        {"EnableOpenAL()", ""},
        {"CD_Play(1)", ""},
        {"CreateGridEditor()", ""},
        {"FindObject('x')", "0"},
        {"ObjectAtIdx(0)", "0"},
        {"SameObjects(1, 1)", "0"},
        {"GetDist(1, 2)", ""},
        {"MoveBody(1, 2, 3, 4)", ""},
        {"VectorLength(3, 4, 0)", "5.0"},
        {"TrafficBegin() TrafficMember(1) return TrafficEnd()", ""},
    };
    // The same helper that ScriptCallTest defines, repeated because this test has no fixture and
    // makes its own Lua state.
    ASSERT_EQ(luaL_dostring(L, "function __show(...) local t = table.pack(...) if not t[1] then return 'error' end "
                               "local parts = {} for i = 2, t.n do parts[#parts + 1] = tostring(t[i]) end "
                               "return table.concat(parts, ',') end"),
              LUA_OK);
    for (const CallCase& c : cases) {
        // "return " is added only where the call has none. The traffic row holds several
        // statements with a return of its own, and a second one in front would not compile.
        const std::string chunk = std::string("__out = __show(pcall(function() ") +
                                  (std::string(c.call).find("return") == std::string::npos ? "return " : "") +
                                  c.call + " end))";
        ASSERT_EQ(luaL_dostring(L, chunk.c_str()), LUA_OK) << c.call;
        lua_getglobal(L, "__out");
        EXPECT_STREQ(lua_tostring(L, -1), c.expected) << c.call;
        // Popped only after the comparison, since the text belongs to Lua and is sure to be valid
        // only while its value is on the stack.
        lua_pop(L, 1);
    }
    lua_close(L);
}
