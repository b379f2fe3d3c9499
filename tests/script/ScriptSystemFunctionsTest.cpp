// Logging, the console, settings and the system.
#include <cstdlib>
#include <chrono>
#include <filesystem>
#include <thread>

#include "ScriptCallSupport.h"

namespace {

// Points the settings at a file inside the test's own folder, so that values written by one test
// are not seen by another.
class ScriptSystemFunctionsTest : public ScriptCallTest {
protected:
    void SetUp() override
    {
        ScriptCallTest::SetUp();
        settingsFile = (dir.Path() / "config" / "settings.ini").string();
        setenv("TORVANE_SETTINGS", settingsFile.c_str(), 1);
    }
    void TearDown() override
    {
        // The environment belongs to the whole process: left set, the variable would send later
        // tests to this test's folder.
        unsetenv("TORVANE_SETTINGS");
        ScriptCallTest::TearDown();
    }

    std::string settingsFile;
};

} // namespace

TEST_F(ScriptSystemFunctionsTest, PrintJoinsArgumentsAsText)
{
    // Arguments are joined with nothing between them, a '%' is plain text and not a format, and 10
    // / 2 prints as "5" without a fraction. Text is cut at 4095 characters and the newline comes
    // on top of that, so the long case logs 4096.
    const struct {
        const char* call;
        std::string logged;
    } cases[] = {
        {"print('a', 1, nil)", "a1nil"},
        {"print('%d %s')", "%d %s"},
        {"print(10 / 2)", "5"},
        {"print(string.rep('x', 5000))", std::string(4095, 'x')},
    };
    for (const auto& c : cases) {
        MarkLog();
        Lua(c.call);
        EXPECT_EQ(NewLog(), c.logged + "\n") << c.call;
    }
}

TEST_F(ScriptSystemFunctionsTest, PrintDebugNamesTheCaller)
{
    Lua("function where()\n  print_debug()\nend\nwhere()");
    const std::string log = NewLog();
    EXPECT_NE(log.find("line: 2"), std::string::npos) << log;
    EXPECT_NE(log.find("linedefined: 1"), std::string::npos);
    EXPECT_NE(log.find("func: (global) where"), std::string::npos);
    EXPECT_NE(log.find("short_src: ("), std::string::npos);
    // Called from the chunk itself there is no name: the text says so.
    Lua("print_debug()");
    EXPECT_NE(NewLog().find("func: ((null)) (null)"), std::string::npos);
}

TEST_F(ScriptSystemFunctionsTest, ConsoleRunsThePrivilegedLine)
{
    MarkLog();
    // The leading spaces separate the words, because the arguments are joined into one line: "set
    // level nowhere".
    Lua("console('set', ' level', ' nowhere')");
    EXPECT_NE(NewLog().find("Level [nowhere] not loaded"), std::string::npos);
}

TEST_F(ScriptSystemFunctionsTest, SettingsAndRegistry)
{
    // The rows run in order and build on each other. Registry names ignore case, so 'language'
    // finds what 'Language' stored, and a second write replaces the first. A value of 127
    // characters comes back whole, while one of 200 reads back as nothing. The c_str() of the
    // temporary string is good only until this statement ends, so the table cannot be moved into a
    // variable as it stands.
    CheckCalls({
        {"GetSetting('never')", ""},
        {"SetSetting('colour', 'red')", ""},
        {"GetSetting('colour')", "red"},
        {"GetSetting(nil)", "error"},
        {"SetSetting({})", "error"},
        {"ReadRegistry('Language')", ""},
        {"WriteRegistry('Language', 'Russian')", ""},
        {"ReadRegistry('language')", "Russian"},
        {"WriteRegistry('Language', 'English')", ""},
        {"ReadRegistry('Language')", "English"},
        {"WriteRegistry('Long', string.rep('v', 200))", ""},
        {"ReadRegistry('Long')", ""},
        {"WriteRegistry('Edge', string.rep('v', 127))", ""},
        {"ReadRegistry('Edge')", std::string(127, 'v').c_str()},
        {"WriteRegistry('NoText')", ""},
        {"ReadRegistry('NoText')", ""},
        {"ReadRegistry(nil)", "error"},
        {"WriteRegistry('x', {})", "error"},
    });
    EXPECT_TRUE(std::filesystem::exists(settingsFile));

    // A value that would break the file's lines is refused, logged and stores nothing.
    MarkLog();
    // The doubled backslash leaves the escape for Lua to read, so the value holds a real line
    // break.
    EXPECT_EQ(Call("WriteRegistry('Bad', 'two\\nlines')"), "");
    EXPECT_NE(NewLog().find("WriteRegistry: cannot store \"Bad\""), std::string::npos);
    EXPECT_EQ(Call("ReadRegistry('Bad')"), "");
    EXPECT_EQ(Call("ReadRegistry('Language')"), "English");
}

// The quotes keep "made here" together as one word, so touch gets three names: "made here", ">"
// and "redirected". The program runs on its own, so the test polls for up to 500 x 10 ms, or 5
// seconds, before it checks.
TEST_F(ScriptSystemFunctionsTest, WinExecStartsWithoutAShell)
{
    // The words go to the program as they are: a shell would have made a file of '>'.
    EXPECT_EQ(Call("WinExec('touch \"made here\" > redirected')"), "");
    // The program makes its files one after the other: wait for the last.
    for (int i = 0; i < 500 && !std::filesystem::exists(dir.Path() / "redirected"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(std::filesystem::exists(dir.Path() / "made here"));
    EXPECT_TRUE(std::filesystem::exists(dir.Path() / ">"));
    EXPECT_TRUE(std::filesystem::exists(dir.Path() / "redirected"));

    MarkLog();
    // A program that cannot be started is only logged and the script goes on; a missing argument
    // or one of the wrong type raises an error.
    CheckCalls({
        {"WinExec('no-such-program-here')", ""},
        {"WinExec('')", ""},
        {"WinExec()", "error"},
        {"WinExec(nil)", "error"},
        {"WinExec({})", "error"},
    });
    EXPECT_NE(NewLog().find("WinExec: cannot start \"no-such-program-here\""), std::string::npos);
}
