/*
 * Sends lines to the console, with and without privilege, and checks where each one ends up: the
 * log, the history, the level's objects and the Lua function OnConsoleCmd. The table test gives
 * every row a new scene, while the other tests follow state across several lines. NewLog hands
 * over the text added since the last look and MarkLog moves that point forward, so the order of
 * these calls matters. The error level and the quit request live outside the scene, so the tests
 * that change them set them back.
 */
#include "ScriptTestSupport.h"

#include "core/ErrorReport.h"
#include "platform/input/Quit.h"

namespace {

// One line and all its expected effects. The three flags are separate because a privileged line
// skips the history but still reaches the objects and the hook, while comments and blank lines
// reach nothing.
struct LineCase {
    const char* line;
    // Privilege allows changes to the console sizes, which are otherwise answered with "Access
    // denied". A privileged line is also copied to the log, unless it starts with an at-sign or is
    // a comment.
    bool privileged;
    const char* log;     // exactly what log.txt receives
    bool history;        // the line enters the history
    bool broadcast;      // the level's objects receive it
    bool hooked;         // OnConsoleCmd receives it
};

// A logged message text is followed by one more line feed in the file. The level's water
// and wind answer "help" too, before the console's own text.
const LineCase kLineCases[] = {
    {"help", false,
     "savebump [wind] [scale] [min] [timestep] - saving bump map\n"
     "twu - togle wind\n"
     "help    - prints this help\nload    - load some data\nconsole - console managment\n"
     "set     - sets up some parameters\nfrustum - frustum lock/unlock\n\n",
     true, true, true},
    {"help load", false,
     "savebump [wind] [scale] [min] [timestep] - saving bump map\n"
     "twu - togle wind\n"
     "[load <option>] command can be used with next options:\n"
     "  level <fname>  - load's level with mentioned filename\n\n",
     true, true, true},
    {"help console", false,
     "savebump [wind] [scale] [min] [timestep] - saving bump map\n"
     "twu - togle wind\n"
     "[console <option>] command can be used with next options:\n"
     "  twidth  [num] - get or set console text width\n"
     "  theight [num] - get or set console text height\n"
     "  cheight [num] - get or set console height\n\n",
     true, true, true},
    {"help set", false,
     "savebump [wind] [scale] [min] [timestep] - saving bump map\n"
     "twu - togle wind\n"
     "[set <option>] command can be used with next options:\n"
     "  level <fname>  - set current level to <fname>\n\n",
     true, true, true},
    {"help frustum", false,
     "savebump [wind] [scale] [min] [timestep] - saving bump map\n"
     "twu - togle wind\n"
     "[frustum <option>] command can be used with next options:\n"
     "  [none]  - show current frustum state\n  lock    - lock current frusum\n  unlock  - unlock frustum\n\n",
     true, true, true},
    {"help me", false, "savebump [wind] [scale] [min] [timestep] - saving bump map\n"
     "twu - togle wind\nUnknown help topic!\n\n", true, true, true},
    {"Help", false, "", true, true, true}, // commands are case-sensitive
    {"; a comment", false, "", false, false, false},
    {";help", true, "", false, false, false},
    {"   \t ", false, "", false, false, false},
    {"console", false, "Console On-Line!\n\n", true, true, true},
    {"console twidth", false, "Text width = 58\n\n", true, true, true},
    {"console theight", false, "Text height = 30\n\n", true, true, true},
    {"console cheight", false, "Console height = 20\n\n", true, true, true},
    {"console cheight 10", false, "Access denied\n\n", true, true, true},
    {"console cheight 10", true, "console cheight 10\n", false, true, true},
    {"@console cheight 10", true, "", false, true, true},
    {"@@console cheight 40", true, "Err: Too high!\n\n", false, true, true},
    {"@console cheight -1", true, "Err: Too low!\n\n", false, true, true},
    {"@console twidth 301", true, "Err: Too high!\n\n", false, true, true},
    {"@console twidth 9", true, "Err: Too low!\n\n", false, true, true},
    {"@console theight 301", true, "Err: Too high!\n\n", false, true, true},
    {"console depth", false, "Unknown option!\n\n", true, true, true},
    {"load", false, "Err: Need parameter!\n\n", true, true, true},
    {"load level", false, "Err: Need parameter!\n\n", true, true, true},
    {"load something", false, "Unknown option!\n\n", true, true, true},
    {"load empty", false, "Err: Need parameter!\n\n", true, true, true},
    {"load empty room", false, "Unknown option!\n\n", true, true, true},
    {"load empty level", false, "Err: Need parameter!\n\n", true, true, true},
    {"kill", false, "Err: Need parameter!\n\n", true, true, true},
    {"kill level", false, "", true, true, true},
    {"kill it", false, "Unknown option!\n\n", true, true, true},
    {"set", false, "Err: Need parameter!\n\n", true, true, true},
    {"set level", false, "Err: Need parameter!\n\n", true, true, true},
    {"set LEVEL x", false, "Unknown option!\n\n", true, true, true},
    {"frustum", false, "Frustum unlocked.\n", true, true, true},
    {"frustum wobble", false, "Unknown option!\n", true, true, true},
    {"errorlevel", false, "ErrorLevel 3\n", true, true, true},
    {"errorlevel 4", false, "Wrong error level!\n", true, true, true},
    {"ShowConsole", false, "  ShowConsole = true\n", true, true, true},
    {"ShowConsole false", false, "", true, true, true},
    {"NoSuchSetting", false, "", true, true, true},
    {"say hello", true, "say hello\n", false, true, true},
    {"@@@", true, "", false, true, true},
};

} // namespace

class ConsoleCommandsTest : public SceneTest {};

TEST_F(ConsoleCommandsTest, LinesAsATable)
{
    for (const LineCase& c : kLineCases) {
        SCOPED_TRACE(std::string("line [") + c.line + "] privileged " + (c.privileged ? "yes" : "no"));
        // A new scene for each row gives an empty history and the default sizes, which rows such
        // as "console twidth" expect to read.
        NewScene();
        // The two ShowConsole rows need this setting to exist, since a name without a value, like
        // NoSuchSetting, is passed over silently.
        scene->SetProperty("ShowConsole", "true");
        RecordingObject& object = *MakeLevel(1)[0];
        // Cleared on each row, so that a line which never reaches the hook reads back as an empty
        // string.
        Lua("hooked = nil function OnConsoleCmd(line) hooked = line end");
        // The error level outlasts the scene, and the plain "errorlevel" row expects the default,
        // shown as 3.
        SetErrorLevel(kDefaultErrorLevel);

        Execute(c.line, c.privileged);

        EXPECT_EQ(NewLog(), c.log);
        EXPECT_EQ(console().History().size(), c.history ? 1u : 0u);
        if (c.history) {
            EXPECT_EQ(console().History().front(), c.line);
        }
        EXPECT_EQ(object.lines.size(), c.broadcast ? 1u : 0u);
        if (c.broadcast) {
            EXPECT_EQ(object.lines[0].privileged, c.privileged);
        }
        // The hook gets the line as typed, at-signs included, unlike the objects, which get words
        // with the at-signs removed.
        EXPECT_EQ(LuaString("hooked"), c.hooked ? c.line : "");
    }
    SetErrorLevel(kDefaultErrorLevel);
}

TEST_F(ConsoleCommandsTest, WordsReachEveryReceiverWithoutAtSigns)
{
    const auto objects = MakeLevel(2);
    RecordingObject& first = *objects[0];
    RecordingObject& second = *objects[1];
    // A run of blanks or a tab counts as one separator, so the double space makes no empty word.
    Execute("@@say  hello\tx", true);
    ASSERT_EQ(first.lines.size(), 1u);
    EXPECT_EQ(first.lines[0].words, (std::vector<std::string>{"say", "hello", "x"}));
    ASSERT_EQ(second.lines.size(), 1u);

    // At-signs only: the line still goes out, with no words.
    Execute("@@", true);
    ASSERT_EQ(first.lines.size(), 2u);
    EXPECT_TRUE(first.lines[1].words.empty());

    // In an unprivileged line an at-sign is an ordinary character.
    Execute("@console", false);
    // Index 2, because the two privileged lines above are already in the list.
    EXPECT_EQ(first.lines[2].words, (std::vector<std::string>{"@console"}));
    // Covers all three lines: the at-sign keeps the first two out of the log, and "@console" is
    // not taken for the console command.
    EXPECT_EQ(NewLog(), "");
}

TEST_F(ConsoleCommandsTest, ConsoleSizesFollowTheirRules)
{
    // The sizes start at 58 wide, 30 high and a console height of 20. A text height of 15
    // therefore pulls the console height down from 20 to 15.
    Execute("@console theight 15", true);
    EXPECT_EQ(console().GetTextHeight(), 15);
    EXPECT_EQ(console().GetConsoleHeight(), 15); // lowered with the text height

    // The upper limit of the console height is the current text height, so 16 is refused now
    // although it would have passed at the start.
    Execute("@console cheight 16", true);
    EXPECT_EQ(NewLog(), "Err: Too high!\n\n");
    Execute("@console cheight 0", true);
    EXPECT_EQ(console().GetConsoleHeight(), 0);
    Execute("@console theight 40", true);
    EXPECT_EQ(console().GetConsoleHeight(), 0); // only lowered, never raised
    // 300 is the largest width accepted; the table shows 301 refused, and 9 refused at the lower
    // end.
    Execute("@console twidth 300", true);
    EXPECT_EQ(console().GetTextWidth(), 300);
    Execute("@console twidth 12abc", true); // read as the C library reads numbers
    EXPECT_EQ(console().GetTextWidth(), 12);
    // Without privilege the new width is refused and the 12 from the line before stays.
    Execute("console twidth 100", false);
    EXPECT_EQ(console().GetTextWidth(), 12);
}

TEST_F(ConsoleCommandsTest, LevelCommandsReachTheScene)
{
    // The load starts on its thread; a file that is not there fails the level there.
    Execute("load level nothing.lev");
    // The state and the log lines come from the loading thread, so the test must wait here before
    // it reads either.
    ASSERT_TRUE(scene->WaitForLevel("nothing.lev"));
    // 3 is the state a failed load leaves behind; the level keeps its entry instead of vanishing.
    EXPECT_EQ(scene->GetLevelState("nothing.lev"), 3);
    const std::string loading = NewLog();
    EXPECT_EQ(loading.find("Err"), std::string::npos);
    EXPECT_NE(loading.find("Loading level [.\\nothing.lev]\n"), std::string::npos);
    EXPECT_NE(loading.find("Level not loaded!\n"), std::string::npos);
    EXPECT_EQ(console().GetConsoleHeight(), 30 * 3 / 5); // a started load opens the console part way
    // Moves the height off 18, which is 30 * 3 / 5, so that the same value after the next command
    // can only come from that command.
    Execute("@console cheight 20", true);

    Execute("load empty level room");
    EXPECT_NE(scene->FindLevel("room"), nullptr);
    EXPECT_EQ(console().GetConsoleHeight(), 30 * 3 / 5);
    EXPECT_EQ(NewLog().find("Err"), std::string::npos);

    // The command only notes a request. The level stays in the table until the requests are
    // processed, which is why "set level room" is still accepted below.
    Execute("kill level room");
    ASSERT_NE(scene->GetPendingRelease(), nullptr);
    EXPECT_EQ(*scene->GetPendingRelease(), "room");
    Execute("set level room");
    // Both requests are held by pointer, null when there is none, so they are checked before being
    // read.
    ASSERT_NE(scene->GetPendingSwitch(), nullptr);
    EXPECT_EQ(*scene->GetPendingSwitch(), "room");
}

TEST_F(ConsoleCommandsTest, SetLevelOfALevelNotLoadedIsRefusedByName)
{
    MakeLevel(0);
    // Opened first, so that the check after the request pass can tell whether a refused switch
    // closed the console.
    console().SetOpen(true);
    Execute("set level nowhere");
    EXPECT_EQ(NewLog(), "Level [nowhere] not loaded\n");
    EXPECT_EQ(scene->GetPendingSwitch(), nullptr);
    // The frame's request pass finds nothing to do: the level and the console stay.
    EXPECT_TRUE(scene->ProcessLevelRequests());
    EXPECT_EQ(scene->GetCurrentLevel(), level);
    EXPECT_TRUE(console().IsOpen());

    // A level in the table, even one still loading or failed, is switched to as before.
    Execute("load level broken.lev");
    // Sent without waiting for the load, so the level may be loading or already failed; having an
    // entry in the table is enough.
    Execute("set level broken.lev");
    ASSERT_NE(scene->GetPendingSwitch(), nullptr);
    EXPECT_EQ(*scene->GetPendingSwitch(), "broken.lev");
    // Lets the loading thread finish with this level before the test ends and the scene goes.
    EXPECT_TRUE(scene->WaitForLevel("broken.lev"));
}

TEST_F(ConsoleCommandsTest, SwitchCommands)
{
    Execute("frustum lock");
    EXPECT_TRUE(scene->IsFrustumLocked());
    // Skips whatever the lock command itself logged, so that the next check sees only the answer
    // to the query.
    MarkLog();
    Execute("frustum");
    EXPECT_EQ(NewLog(), "Frustum locked.\n");
    Execute("frustum unlock");
    EXPECT_FALSE(scene->IsFrustumLocked());

    // The command flips the current value, so the test compares with the value before and does not
    // assume a starting state.
    const bool fly = scene->IsFreeFly();
    Execute("fly");
    EXPECT_NE(scene->IsFreeFly(), fly);

    // Level n is stored as a mask with the n lowest bits set: 2 becomes 3 and 3 becomes 7. The
    // query turns the mask back into the level.
    const struct {
        const char* set;
        int mask;
        const char* shown;
    } levels[] = {{"errorlevel 0", 0, "ErrorLevel 0\n"}, {"errorlevel 1", 1, "ErrorLevel 1\n"},
                  {"errorlevel 2", 3, "ErrorLevel 2\n"}, {"errorlevel 3", 7, "ErrorLevel 3\n"}};
    for (const auto& level : levels) {
        Execute(level.set);
        EXPECT_EQ(GetErrorLevel(), level.mask);
        MarkLog();
        Execute("errorlevel");
        EXPECT_EQ(NewLog(), level.shown);
    }
    // 5 is binary 101, which has a gap and so matches none of the four levels.
    SetErrorLevel(5);
    Execute("errorlevel");
    EXPECT_EQ(NewLog(), "Unknown error level...\n");
    SetErrorLevel(kDefaultErrorLevel);

    // The quit request belongs to the process, not to the scene. It is cleared first so that an
    // older request cannot pass the test, and again afterwards so that later tests do not see it.
    platform::ClearQuitRequest();
    Execute("exit");
    EXPECT_TRUE(platform::QuitRequested());
    EXPECT_EQ(platform::QuitExitCode(), 0);
    platform::ClearQuitRequest();
}

// Only a repeat of the newest entry is dropped. After "b = 2" the line "a = 1" is stored again, so
// the list holds it twice.
TEST_F(ConsoleCommandsTest, HistoryKeepsOneCopyOfARepeatedLine)
{
    Execute("a = 1");
    Execute("a = 1");
    EXPECT_EQ(console().History().size(), 1u);
    Execute("b = 2");
    Execute("a = 1");
    EXPECT_EQ(console().History(), (std::deque<std::string>{"a = 1", "b = 2", "a = 1"}));
    // Privileged lines never enter it.
    Execute("@c = 3", true);
    EXPECT_EQ(console().History().size(), 3u);
}

TEST_F(ConsoleCommandsTest, SettingsReadAndSetByName)
{
    scene->SetProperty("ScreenWidth", "800");
    Execute("ScreenWidth");
    EXPECT_EQ(NewLog(), "  ScreenWidth = 800\n");
    // Only the first word after the name becomes the value; "extra" is dropped. Setting logs
    // nothing, while asking logs the value.
    Execute("ScreenWidth 1024 extra");
    EXPECT_EQ(scene->GetProperty("ScreenWidth"), "1024");
    EXPECT_EQ(NewLog(), "");
    // An empty setting counts as missing: it cannot be set from the console.
    scene->SetProperty("Blank", "");
    Execute("Blank 5");
    EXPECT_EQ(scene->GetProperty("Blank"), "");
}

TEST_F(ConsoleCommandsTest, HookThatSendsItsOwnLineStopsAtTheDepthLimit)
{
    // The hook sends the line it was given, so each call starts another one inside itself. The
    // console must stop this, as the script has no end condition of its own.
    Lua("calls = 0 function OnConsoleCmd(line) calls = calls + 1 console(line) end");
    Execute("@again", true);
    // The count includes the first call, the one made for the line typed here.
    EXPECT_EQ(LuaNumber("calls"), Console::kMaxHookDepth);
    // The console still works afterwards.
    Lua("OnConsoleCmd = nil");
    MarkLog();
    Execute("console");
    EXPECT_EQ(NewLog(), "Console On-Line!\n\n");
}

TEST_F(ConsoleCommandsTest, ConsoleIsTheLogConsoleAndStartsANewLog)
{
    // The log knows the console by its base class, so the pointer is converted before the
    // comparison.
    EXPECT_EQ(GetLogConsole(), static_cast<CConsoleLines*>(&console()));
    LogMessage(&console(), "before");
    NewScene(); // a new console deletes log.txt
    EXPECT_EQ(dir.Read("log.txt").find("before"), std::string::npos);
    scene.reset();
    // The scene owns the console, and destroying it must also clear the log's pointer, or later
    // messages would go to a dead object.
    EXPECT_EQ(GetLogConsole(), nullptr);
    // Gives the fixture a scene again, as it had when the test began.
    scene = std::make_unique<qimScene>();
}
