// The bounded pattern functions answer exactly as Lua's own (results, captures and
// errors), checked side by side on a table of cases and on generated ones; and a match
// whose work never ends is stopped like a script that never returns.
#include <gtest/gtest.h>

#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>

#include <random>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "ScriptTestSupport.h"
#include "platform/input/Quit.h"
#include "script/PatternMatcher.h"

namespace {

// Lua text that calls the functions and shows every answer, error or not, as one string.
const char* const kProbe = R"(
local function show(...)
  local t = table.pack(...)
  local out = {}
  for i = 1, t.n do out[#out + 1] = type(t[i]) .. ":" .. tostring(t[i]) end
  return table.concat(out, ",")
end
function probe(f, ...)
  local ok, shown = pcall(function(...) return show(f(...)) end, ...)
  return (ok and "" or "error:") .. tostring(shown)
end
function gm(s, p, init)
  local out = {}
  for a, b in string.gmatch(s, p, init) do out[#out + 1] = tostring(a) .. "|" .. tostring(b) if #out > 50 then break end end
  return table.concat(out, ";")
end
)";

class PatternStates : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (lua_State** L : {&m_lua, &m_ours}) {
            *L = luaL_newstate();
            luaL_openlibs(*L);
            ASSERT_EQ(luaL_dostring(*L, kProbe), LUA_OK);
        }
        RegisterBoundedPatternFunctions(m_ours, nullptr);
    }
    void TearDown() override
    {
        lua_close(m_lua);
        lua_close(m_ours);
    }
    static std::string Eval(lua_State* L, const std::string& expression)
    {
        const std::string chunk = "return " + expression;
        if (luaL_dostring(L, chunk.c_str()) != LUA_OK) {
            std::string error = lua_tostring(L, -1);
            lua_pop(L, 1);
            return "chunk error: " + error;
        }
        std::string result = lua_tostring(L, -1) ? lua_tostring(L, -1) : "";
        lua_pop(L, 1);
        return result;
    }
    // Every function on the subject and the pattern, in both states.
    void Compare(const std::string& s, const std::string& p)
    {
        auto quote = [](const std::string& text) {
            std::string out = "\"";
            for (unsigned char c : text) {
                char code[8];
                std::snprintf(code, sizeof code, "\\%03u", c);
                out += code;
            }
            return out + "\"";
        };
        const std::string qs = quote(s), qp = quote(p);
        for (const std::string& call :
             {"probe(string.find, " + qs + ", " + qp + ")", "probe(string.find, " + qs + ", " + qp + ", 2)",
              "probe(string.find, " + qs + ", " + qp + ", -3, true)", "probe(string.match, " + qs + ", " + qp + ")",
              "probe(gm, " + qs + ", " + qp + ")", "probe(gm, " + qs + ", " + qp + ", 3)",
              "probe(string.gsub, " + qs + ", " + qp + ", \"<%0>\")",
              "probe(string.gsub, " + qs + ", " + qp + ", \"[%1]\", 2)",
              "probe(string.gsub, " + qs + ", " + qp + ", function(a, b) return b and a .. b end)",
              "probe(string.gsub, " + qs + ", " + qp + ", {a = 1, ab = false})"}) {
            ASSERT_EQ(Eval(m_ours, call), Eval(m_lua, call)) << call;
        }
    }

    lua_State* m_lua = nullptr;  // Lua's own functions
    lua_State* m_ours = nullptr; // the bounded ones
};

TEST_F(PatternStates, TheBoundedFunctionsAnswerAsLuasOwnOnATableOfPatterns)
{
    const char* const subjects[] = {"", "hello world", "key = value ; x=1", "f(a(b)c) (d", "THE (quick) fox",
                                    "aaa", "a.b.c", std::string("a\0b", 3).c_str(), "^caret$", "%d 12 3a"};
    const char* const patterns[] = {
        "", "l+", "o", "(%w+)", "(%w+)%s*=%s*(%w+)", "^h", "d$", "^$", ".-", ".*", "a-", "a?b", "%b()", "%f[%w]%w+",
        "()ll()", "(a)%1", "(a(a))", "[%a_][%w_]*", "[^%s]+", "[a-c]+", "[]]", "[^]]", "%", "(", ")", "%b", "%f",
        "[a", "%1", "(()", "%g+", "%p", "%u%l+", "%x+", "[%d]", "a.b", "%.", "%^", "^%^", "[%-]", "x*$", "$",
        "%S+", "(%d)(%d?)", "%z", "[a-]", "[-a]", "[a-%d]",
    };
    for (const char* s : subjects)
        for (const char* p : patterns)
            Compare(s, p);
}

TEST_F(PatternStates, TheBoundedFunctionsAnswerAsLuasOwnOnGeneratedPatterns)
{
    const char* const pieces[] = {"a", "b", ".", "%a", "%d", "[ab]", "[^a]", "*", "+", "-", "?", "(", ")", "()",
                                  "%1", "^", "$", "%b()", "%f[%w]", "%%", "[a-c]", "x", " ", "%s", "[%d]"};
    const char subjectBytes[] = "ab(c)1 x";
    std::mt19937 random(20261217);
    for (int round = 0; round < 3000; ++round) {
        std::string p, s;
        for (int n = static_cast<int>(random() % 6) + 1; n > 0; --n)
            p += pieces[random() % std::size(pieces)];
        for (int n = static_cast<int>(random() % 12); n > 0; --n)
            s += subjectBytes[random() % (sizeof subjectBytes - 1)];
        Compare(s, p);
        if (HasFatalFailure())
            return;
    }
}

// The scene (and its threads) is made in the child alone, which joins them before it
// ends, so the parent forks with no thread of the scene's.
class PatternStopTest : public SceneTest {
protected:
    void SetUp() override {}
};

// The console line that froze the game: stopped inside the match once the program is
// ending, in a child bounded to 20 s so that a match that is not stopped fails the test.
TEST_F(PatternStopTest, AMatchThatNeverEndsIsStoppedWhenTheProgramIsEnding)
{
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        NewScene();
        platform::PostQuitMessage(0);
        const std::string line = "r = string.find(string.rep('a', 100000), '.-.-.-.-b')";
        const int status = host().RunBuffer(scene.get(), line.data(), line.size(), "frozen.lua");
        const bool stopped = NewLog().find("script stopped: the program is ending") != std::string::npos;
        scene.reset();
        _exit(status == CScriptHost::kRunError && stopped ? 0 : 1);
    }
    int status = 0;
    for (int wait = 0; wait < 2000 && waitpid(child, &status, WNOHANG) == 0; ++wait)
        usleep(10000);
    if (waitpid(child, &status, WNOHANG) == 0) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        FAIL() << "the match was not stopped within 20 s";
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "not stopped with the script error";
}

} // namespace
