/*
 * Checks how result codes become names, report lines and exceptions, and where that text ends up.
 * The report tests run in a scratch folder with a console attached, and compare the lines of
 * log.txt with those on the console. The exception and debug print tests swap in a handler that
 * collects the output in a global string, then put the previous handler back. Error level, last
 * error, console and handler outlive a single test, so each test that changes them has to restore
 * them.
 */
#include "core/ErrorReport.h"
#include "core/Errors.h"
#include "core/Log.h"
#include "platform/DebugOutput.h"
#include "platform/LastError.h"

#include "ScopedWorkDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

namespace {

// Gives each report test an attached console, the default error level and no last error, so the
// order of the tests does not matter.
class ErrorReportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetLogConsole(&m_console);
        SetErrorLevel(kDefaultErrorLevel);
        platform::SetLastError(0);
    }
    void TearDown() override
    {
        // The console is a member of the fixture, so the log must let go of it before the fixture
        // is destroyed.
        SetLogConsole(nullptr);
        SetErrorLevel(kDefaultErrorLevel);
        platform::SetLastError(0);
    }

    // Returns only lines ended by a newline; an empty log gives an empty list. Text after the last
    // newline fails the test instead of being returned as a line.
    std::vector<std::string> FileLines() const
    {
        std::vector<std::string> lines;
        std::string text = m_dir.Read("log.txt"), line;
        for (char c : text) {
            if (c == '\n') {
                lines.push_back(line);
                line.clear();
            } else {
                line += c;
            }
        }
        EXPECT_TRUE(line.empty()) << "log ends in a partial line";
        return lines;
    }

    ScopedWorkDir m_dir;
    CConsoleLines m_console;
};

std::string g_debugText;
// A plain function has no object to keep its text in, hence the global. It appends, so a test must
// clear the string before the output it wants to see.
void CaptureDebug(const char* text)
{
    g_debugText += text;
}

} // namespace

TEST_F(ErrorReportTest, LevelsChooseTheSections)
{
    struct Case {
        int mask;
        uint32_t lastError;
        size_t lines;
    };
    // The mask selects sections: 1 adds the code line, 2 the four source lines and 4 the extended
    // line, which also needs a last error. So 3 gives 1 + 4 = 5 lines, and 7 gives 5 or 6.
    const Case cases[] = {
        {0, 0, 0},      // level 0
        {1, ENOENT, 1}, // level 1: the code line only
        {3, ENOENT, 5}, // level 2: code and source lines
        {7, 0, 5},      // level 3, no last error: nothing more
        {7, ENOENT, 6}, // level 3 with a last error: the extended line
        {4, ENOENT, 1},
    };
    // The log is not emptied between cases, so the expected count runs on: 0, 1, 6, 11, 17, 18.
    size_t total = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mask);
        SetErrorLevel(c.mask);
        EXPECT_EQ(GetErrorLevel(), c.mask);
        // Set anew for each case, so the error of the case before cannot add or hide the extended
        // line.
        platform::SetLastError(c.lastError);
        ReportError(static_cast<int32_t>(0x8876086Cu), "x", 12, "Jan  1 2024", "12:00:00");
        total += c.lines;
        EXPECT_EQ(FileLines().size(), total);
    }
    // Each file line also became one console line behind the edit line.
    EXPECT_EQ(m_console.Lines().size(), total + 1);
}

// Null date and time pointers are printed as [Unknown]. Mask 3 lacks the extended section, so the
// report ends after the source lines.
TEST_F(ErrorReportTest, WritesTheFiveLinesOfTheLevelTwoReport)
{
    SetErrorLevel(3);
    ReportError(static_cast<int32_t>(0x8876086Cu), "x", 12, nullptr, nullptr);
    const std::vector<std::string> expected = {
        "Error code [0x8876086C] is: D3DERR_INVALIDCALL",
        "Source file name .........: x",
        "Source line number .......: 12",
        "Source compiled at date ..: [Unknown]",
        "Source compiled at time ..: [Unknown]",
    };
    EXPECT_EQ(FileLines(), expected);
    // The console shows them newest first behind the edit line.
    ASSERT_EQ(m_console.Lines().size(), 6u);
    EXPECT_EQ(m_console.Lines()[0], "");
    EXPECT_EQ(m_console.Lines()[1], expected[4]);
    EXPECT_EQ(m_console.Lines()[5], expected[0]);
}

// An unnamed code, a null file name and line -1 each get a placeholder and keep their line. No
// level is set here, so the six lines also show that the default level includes all three
// sections.
TEST_F(ErrorReportTest, UnknownPiecesAndTheExtendedError)
{
    platform::SetLastError(ENOENT);
    ReportError(0x12345678, nullptr, -1, "Jan  1 2024", "12:00:00");
    const std::vector<std::string> lines = FileLines();
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], "Error code [0x12345678] is: Unknown error");
    EXPECT_EQ(lines[1], "Source file name .........: [Unknown]");
    EXPECT_EQ(lines[2], "Source line number .......: [Unknown]");
    EXPECT_EQ(lines[3], "Source compiled at date ..: Jan  1 2024");
    EXPECT_EQ(lines[4], "Source compiled at time ..: 12:00:00");
    EXPECT_EQ(lines[5], "Extended error information: " + platform::ErrorText(ENOENT));
    // Without this, an empty error text would satisfy the comparison above and prove nothing.
    EXPECT_NE(platform::ErrorText(ENOENT), "");
}

// Detaching the console also stops the file output: log.txt stays empty although a file could be
// written.
TEST_F(ErrorReportTest, NothingWithoutALogConsole)
{
    SetLogConsole(nullptr);
    ReportError(0, "x", 1, nullptr, nullptr);
    EXPECT_EQ(m_dir.Read("log.txt"), "");
}

// Several names can share one value: 0x80004005 is also E_FAIL and 0 is also S_OK, so the order of
// the table decides. An unlisted code gives null, which the callers must turn into text
// themselves.
TEST(ResultCodeNames, FirstNameInTableOrderWins)
{
    EXPECT_STREQ(ResultCodeName(static_cast<int32_t>(0x80004005u)), "DDERR_GENERIC");
    EXPECT_STREQ(ResultCodeName(static_cast<int32_t>(0x8876086Cu)), "D3DERR_INVALIDCALL");
    EXPECT_STREQ(ResultCodeName(0), "NO_ERROR");
    EXPECT_EQ(ResultCodeName(0x12345678), nullptr);
}

TEST(EngineErrors, BuildTheThreeLineMessages)
{
    try {
        // Thrown as the derived type and caught by reference to a base, which keeps the whole
        // object and its message.
        throw qimLib::ErrorDXFail(0x12345678, "Src\\qimScene.cpp", 42);
    } catch (const qimLib::ErrorMessage& error) {
        EXPECT_EQ(error.Message(), "File name..: Src\\qimScene.cpp\nLine number: 42\nMessage....: Unknown error\n");
    }
    const qimLib::ErrorDXFail known(static_cast<int32_t>(0x8876086Cu), "a.cpp", 7);
    EXPECT_EQ(known.Result(), static_cast<int32_t>(0x8876086Cu));
    EXPECT_EQ(known.Message(), "File name..: a.cpp\nLine number: 7\nMessage....: D3DERR_INVALIDCALL\n");

    try {
        throw qimLib::ErrorInvalidParam("Unknown matrix kind", "b.cpp", 3);
    } catch (const qimLib::GenericError& error) {
        // The caught base type does not show the message here, so the cast checks that the thrown
        // object is still an ErrorMessage underneath.
        const auto* message = dynamic_cast<const qimLib::ErrorMessage*>(&error);
        ASSERT_NE(message, nullptr);
        EXPECT_EQ(message->Message(), "File name..: b.cpp\nLine number: 3\nMessage....: Unknown matrix kind\n");
    }
    // Copying into the base type drops the result code but must keep the finished text.
    const qimLib::ErrorMessage copy(known);
    EXPECT_EQ(copy.Message(), known.Message());
    EXPECT_EQ(qimLib::ErrorMessage().Message(), "");
}

TEST(EngineErrors, UncaughtErrorIsLoggedWithAFailingExitCode)
{
    ScopedWorkDir dir;
    platform::DebugOutputHandler previous = platform::SetDebugOutputHandler(CaptureDebug);
    g_debugText.clear();
    // The message contains %s on purpose: it has to reach the log and the debug output as plain
    // text and never serve as a format string.
    const int code = ReportUncaughtError(qimLib::ErrorInvalidParam("bad %s", "c.cpp", 9));
    platform::SetDebugOutputHandler(previous);
    EXPECT_NE(code, 0);
    // The message already ends in a newline and the log entry adds another, hence the blank line
    // at the end.
    EXPECT_EQ(dir.Read("log.txt"),
              "Unhandled engine error:\nFile name..: c.cpp\nLine number: 9\nMessage....: bad %s\n\n");
    EXPECT_NE(g_debugText.find("Message....: bad %s"), std::string::npos);
}

TEST(DebugPrint, FormatsAndCutsLongText)
{
    platform::DebugOutputHandler previous = platform::SetDebugOutputHandler(CaptureDebug);
    g_debugText.clear();
    DebugPrint("qimLib: %s\n", "sky box failed");
    EXPECT_EQ(g_debugText, "qimLib: sky box failed\n");

    g_debugText.clear();
    const std::string longText(5000, 'a');
    DebugPrint("%s", longText.c_str());
    // Of 5000 characters only the first 2047 come out, and nothing marks the cut.
    EXPECT_EQ(g_debugText, std::string(2047, 'a'));

    platform::SetLastError(0);
    g_debugText.clear();
    PrintLastError();
    EXPECT_EQ(g_debugText, "yuxLib - LastError: No Error\n");
    platform::SetLastError(ENOENT);
    EXPECT_EQ(LastErrorText(), platform::ErrorText(ENOENT));
    // The last error and the handler are put back so that later tests start without them.
    platform::SetLastError(0);
    platform::SetDebugOutputHandler(previous);
}
