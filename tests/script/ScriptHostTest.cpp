/*
 * Checks the script host from the outside: lines are executed as console input, then the log text
 * and the Lua globals they leave are compared. Write places files in the fixture's directory and
 * Compile turns source into bytecode, which lets the run tests pair each extension with the right
 * or the wrong kind of content. Lines of one test share one Lua state, so globals and counters
 * carry over from line to line. NewLog hands out just what was logged since it was last read, so
 * each read also sets the starting point for the next. Several tests end by checking that the Lua
 * stack is empty.
 */
#include "ScriptTestSupport.h"

#include <filesystem>
#include <fstream>

class ScriptHostTest : public SceneTest {
protected:
    void Write(const std::string& name, const std::string& bytes)
    {
        const std::filesystem::path path = dir.Path() / name;
        std::filesystem::create_directories(path.parent_path());
        // Binary mode keeps compiled chunks byte for byte, with no newline translation. The stream
        // is flushed and closed when it goes out of scope, so the file is complete on return.
        std::ofstream out(path, std::ios::binary);
        out << bytes;
    }
    // The bytes of a compiled chunk, made by the state itself.
    std::string Compile(const std::string& source)
    {
        lua_State* S = L();
        EXPECT_EQ(luaL_loadstring(S, source.c_str()), LUA_OK);
        lua_getglobal(S, "string");
        lua_getfield(S, -1, "dump");
        // The stack now holds the chunk, the string table and dump, so -3 is the chunk. The call
        // uses up dump and this copy and leaves one result.
        lua_pushvalue(S, -3);
        EXPECT_EQ(lua_pcall(S, 1, 1, 0), LUA_OK);
        std::size_t length = 0;
        const char* bytes = lua_tolstring(S, -1, &length);
        // Bytecode may contain zero bytes, so the length is passed along. The copy must be made
        // before the pop, after which Lua may free the string.
        std::string result(bytes, length);
        lua_pop(S, 3);
        return result;
    }
};

TEST_F(ScriptHostTest, AssignThenPrint)
{
    Execute("x = 5");
    Execute("print(x)");
    EXPECT_EQ(NewLog(), "5\n");
    EXPECT_EQ(LuaNumber("x"), 5.0f);
}

TEST_F(ScriptHostTest, PrintJoinsArgumentsAndShowsWholeNumbersAsIntegers)
{
    const struct {
        const char* line;
        const char* log;
    } cases[] = {
        {"print('a', 1, nil)", "a1nil\n"},
        {"print(10 / 2)", "5\n"},
        {"print(-3.0, ' ', 2^53)", "-3 9007199254740992\n"},
        {"print(1.5, ' ', 1/3)", "1.5 0.33333333333333\n"},
        {"print('100%d', '%s')", "100%d%s\n"},
        {"print('two\\nlines')", "two\nlines\n"},
        {"print()", "\n"},
        {"print(true, false)", "truefalse\n"},
    };
    for (const auto& c : cases) {
        Execute(c.line);
        EXPECT_EQ(NewLog(), c.log) << c.line;
    }
    Execute("print(string.rep('x', 5000))");
    // 5000 characters are cut to 4095 and the newline is added after the cut, so the line still
    // ends properly.
    EXPECT_EQ(NewLog(), std::string(4095, 'x') + "\n");
}

TEST_F(ScriptHostTest, LuaFourLeftovers)
{
    // test is a bitwise and: 12 (1100) with 10 (1010) gives 1000, which is 8. In the last call 5.9
    // is cut to 5, and -1 has all bits set, so 5 comes back.
    Execute("a = test(12, 10) b = math.test(7, 0) c = test(-1, 5.9)");
    EXPECT_EQ(LuaNumber("a"), 8.0f);
    EXPECT_EQ(LuaNumber("b"), 0.0f);
    EXPECT_EQ(LuaNumber("c"), 5.0f);
    // _ALERT and warnings say nothing.
    Execute("_ALERT('nothing') warn('@on') warn('nothing either') done = 1");
    EXPECT_EQ(LuaNumber("done"), 1.0f);
    EXPECT_EQ(NewLog(), "");
}

TEST_F(ScriptHostTest, LuaNumbers)
{
    EXPECT_EQ(host().GetLuaNumber("NeverSet"), 0.0f);
    host().SetLuaNumber("G_GRAVITY", -9.5f);
    EXPECT_EQ(host().GetLuaNumber("G_GRAVITY"), -9.5f);
    Execute("txt = 'word' num = '12'");
    EXPECT_EQ(host().GetLuaNumber("txt"), 0.0f);
    EXPECT_EQ(host().GetLuaNumber("num"), 0.0f); // a string is not a number
    EXPECT_EQ(host().GetLuaNumber("MBALPHA"), 0.5f);
    // A metatable on the globals that raises does not take the engine down.
    Execute("setmetatable(_G, {__index = function() error('no') end, __newindex = function() error('no') end})");
    EXPECT_EQ(host().GetLuaNumber("Missing"), 0.0f);
    // A refused write stores nothing and leaves the stack as it was.
    host().SetLuaNumber("Other", 1.0f);
    EXPECT_EQ(lua_gettop(L()), 0);
    // A raw read skips __index, which would raise here outside any protected call.
    lua_pushglobaltable(L());
    lua_pushstring(L(), "Other");
    EXPECT_EQ(lua_rawget(L(), -2), LUA_TNIL);
    // Without the metatable both ways work again.
    lua_pushnil(L());
    // Above the globals table lie the rawget result and the nil just pushed, so -3 is the table;
    // setting nil removes its metatable. The pop of two then clears the result and the table.
    lua_setmetatable(L(), -3);
    lua_pop(L(), 2);
    host().SetLuaNumber("Other", 1.0f);
    EXPECT_EQ(host().GetLuaNumber("Other"), 1.0f);
    EXPECT_EQ(lua_gettop(L()), 0);
}

TEST_F(ScriptHostTest, RunLines)
{
    // Counts its own runs, so the total further down shows how many of the lines really executed
    // it.
    Write("scripts/good.lua", "ran = (ran or 0) + 1");
    Write("scripts/syntax.lua", "x = = 1");
    Write("scripts/fails.lua", "before = 1\nerror('halfway')\nafter = 1");
    Write("scripts/empty.lua", "");
    Write("scripts/only.luab", Compile("fromluab = 1"));
    // Reached through "scripts\a.b\name": the name is cut at its dot although the dot belongs to a
    // folder, and ".luab" is added, giving scripts/a.luab.
    Write("scripts/a.luab", Compile("cut = 1"));
    Write("scripts/fake.luab", "ran2 = 1");

    const struct {
        const char* line;
        const char* log;
    } cases[] = {
        {"run scripts\\good.lua", "scripts\\good.lua: executed ok\n"},
        {"run SCRIPTS\\Good.LUA", "SCRIPTS\\Good.LUA: executed ok\n"},
        {"run scripts/good.lua extra words", "scripts/good.lua: executed ok\n"},
        {"run scripts\\syntax.lua",
         "scripts\\syntax.lua: syntax error\nscripts\\syntax.lua:1: unexpected symbol near '='\n"},
        {"run scripts\\fails.lua", "scripts\\fails.lua: unable to run\nscripts\\fails.lua:2: halfway\n"},
        {"run scripts\\empty.lua", ""},
        {"run scripts\\missing.lua", "scripts\\missing.lua: failed to open\n"},
        {"run scripts\\only.lua", "scripts\\only.lua: executed ok\n"},
        {"run scripts\\a.b\\name", "scripts\\a.b\\name: executed ok\n"},
        {"run scripts\\noext", "scripts\\noext: failed to open\n"},
        {"run", ""},
        {"RUN scripts\\good.lua", ""},
    };
    for (const auto& c : cases) {
        // The log repeats the name as typed, with its slashes and capitals, even where the file
        // was found under another spelling or extension.
        Execute(c.line);
        EXPECT_EQ(NewLog(), c.log) << c.line;
    }
    // Three lines ran good.lua: the plain one, the one in capitals and the one with extra words.
    // "RUN" in capitals is no run command and adds nothing.
    EXPECT_EQ(LuaNumber("ran"), 3.0f);
    // What a script did before its error stays in place; only the rest of it is skipped.
    EXPECT_EQ(LuaNumber("before"), 1.0f);
    EXPECT_EQ(LuaNumber("after"), 0.0f);
    EXPECT_EQ(LuaNumber("fromluab"), 1.0f);
    EXPECT_EQ(LuaNumber("cut"), 1.0f);

    // A ".luab" file must hold compiled code.
    Execute("run scripts\\fake.lua");
    // rfind from position 0 can match only at the start, so this tests the prefix and leaves Lua's
    // own wording after it open.
    EXPECT_EQ(NewLog().rfind("scripts\\fake.lua: syntax error\n", 0), 0u);
    EXPECT_EQ(LuaNumber("ran2"), 0.0f);
    // And a text script never runs compiled code.
    Write("scripts/sneaky.lua", Compile("sneaky = 1"));
    Execute("run scripts\\sneaky.lua");
    EXPECT_EQ(NewLog().rfind("scripts\\sneaky.lua: syntax error\n", 0), 0u);
    EXPECT_EQ(LuaNumber("sneaky"), 0.0f);
}

TEST_F(ScriptHostTest, ConsoleTextErrors)
{
    // Words that are no Lua stay quiet; Lua that fails says why.
    Execute("help me");
    Execute("x = = 2");
    const std::string quiet = NewLog();
    EXPECT_EQ(quiet.find("syntax"), std::string::npos) << quiet;
    Execute("nothing()");
    EXPECT_NE(NewLog().find("attempt to call a nil value (global 'nothing')"), std::string::npos);
    Execute("error({})");
    // An error value that is not text still yields a readable line that names its type.
    EXPECT_EQ(NewLog(), "(error object is a table value)\n");
}

TEST_F(ScriptHostTest, RunBufferStatuses)
{
    const std::string ok = "y = 1";
    const std::string bad = "y = ";
    const std::string fails = "error('x')";
    EXPECT_EQ(host().RunBuffer(scene.get(), ok.data(), ok.size(), "chunk"), CScriptHost::kOk);
    EXPECT_EQ(host().RunBuffer(scene.get(), bad.data(), bad.size(), "chunk"), CScriptHost::kSyntaxError);
    // A null chunk name is accepted. The log check below pins just the first two entries, as this
    // one has no given name to expect.
    EXPECT_EQ(host().RunBuffer(scene.get(), fails.data(), fails.size(), nullptr), CScriptHost::kRunError);
    const std::string log = NewLog();
    EXPECT_EQ(log.rfind("chunk: executed ok\nchunk: syntax error\n", 0), 0u) << log;
    // The stack is as it was.
    EXPECT_EQ(lua_gettop(L()), 0);
}

TEST_F(ScriptHostTest, ConsoleFunctionSendsPrivilegedLines)
{
    // The arguments are joined without separators, as in print, into "@console cheight 7". The
    // leading @ keeps the line out of the log, so the later read finds only the twidth line.
    Execute("console('@console ', 'cheight ', 7)");
    EXPECT_EQ(console().GetConsoleHeight(), 7);
    Execute("console('console twidth ', 10 * 10)");
    EXPECT_EQ(console().GetTextWidth(), 100);
    EXPECT_EQ(NewLog(), "console twidth 100\n");
}

TEST_F(ScriptHostTest, BadArgumentsEndTheChunkQuietlyForTheEngine)
{
    // The table argument raises inside GetComboStatus, so r2 is never assigned and reads as 0.
    Execute("r1 = 1 GetComboStatus({}) r2 = 1");
    EXPECT_EQ(LuaNumber("r1"), 1.0f);
    EXPECT_EQ(LuaNumber("r2"), 0.0f);
    Execute("print(setmetatable({}, {__tostring = function() error('inside') end}))");
    EXPECT_NE(NewLog().find("inside"), std::string::npos);
    Execute("alive = 1");
    EXPECT_EQ(LuaNumber("alive"), 1.0f);
}

// A console line that asks for more than the state may hold gets Lua's "not enough
// memory"; the game goes on with the state as before, and the memory goes back.
TEST_F(ScriptHostTest, AScriptPastTheMemoryLimitFailsAndTheMemoryGoesBack)
{
    host().SetMemoryLimitMB(64);
    const std::size_t before = host().GetMemoryInUse();
    // Three ways to hit the limit: many strings of about 1000 bytes, one request of 200 MB, and a
    // string that doubles until the next copy no longer fits.
    for (const char* line : {"local t = {} for i = 1, 1e9 do t[i] = string.rep('x', 1000) .. i end",
                             "big = string.rep('y', 200 * 1024 * 1024)",
                             "local s = 'z' while true do s = s .. s end"}) {
        Execute(line);
        EXPECT_NE(NewLog().find("not enough memory"), std::string::npos) << line;
        // Allows 4 MiB of growth over the starting point, far below the 64 MB limit, so memory
        // held on to after a failure would show.
        EXPECT_LT(host().GetMemoryInUse(), before + (4u << 20)) << line;
    }
    Execute("x = 6 * 7");
    EXPECT_EQ(LuaNumber("x"), 42.0f);
    host().SetMemoryLimitMB(CScriptHost::kDefaultMemoryLimitMB);
}
