#include "core/Log.h"

#include "ScopedWorkDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <fcntl.h>
#include <string>
#include <thread>
#include <vector>

namespace {

using Lines = std::deque<std::string>;

struct EchoCase {
    const char* name;
    Lines before;     // the console's list before the message, front first
    std::string text; // the message text
    Lines after;      // the list after it
};

} // namespace

TEST(Log, EchoesIntoTheConsoleAndAppendsToTheFile)
{
    const EchoCase cases[] = {
        {"plain", {""}, "abc", {"", "abc"}},
        {"line feed", {""}, "abc\n", {"", "abc"}},
        {"carriage return and line feed", {""}, "abc\r\n", {"", "", "abc"}},
        {"two lines", {""}, "one\ntwo", {"", "two", "one"}},
        {"tab", {""}, "a\tb", {"", "a    b"}},
        {"dropped characters", {""}, "~x\x7f\xe9y\x01", {"", "xy"}},
        {"only dropped characters", {""}, "\x1b", {"", ""}},
        {"empty", {"", "old"}, "", {"", "old"}},
        {"edit line kept", {"typ", "old"}, "abc", {"typ", "abc", "old"}},
        {"first message makes the edit line", {}, "abc", {"", "abc"}},
        {"empty first message", {}, "", {""}},
    };
    for (const EchoCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedWorkDir dir;
        CConsoleLines console;
        console.Lines() = c.before;
        LogText(&console, c.text.c_str());
        EXPECT_EQ(console.Lines(), c.after);
        // The file keeps the text unchanged, every byte, and ends it with a line feed.
        EXPECT_EQ(dir.Read("log.txt"), c.text + "\n");

        // The printf form with the text as its argument does exactly the same.
        ScopedWorkDir dir2;
        CConsoleLines console2;
        console2.Lines() = c.before;
        LogMessage(&console2, "%s", c.text.c_str());
        EXPECT_EQ(console2.Lines(), c.after);
        EXPECT_EQ(dir2.Read("log.txt"), c.text + "\n");
    }
}

TEST(Log, FormatsOnceAndAppendsMessageByMessage)
{
    ScopedWorkDir dir;
    CConsoleLines console;
    LogMessage(&console, "Texture [%s] creation failed!", "odd%sname%n.tga");
    LogText(&console, "100% %d %s");
    LogMessage(nullptr, "%d and %u", -5, 7u); // no console: file only
    EXPECT_EQ(dir.Read("log.txt"), "Texture [odd%sname%n.tga] creation failed!\n100% %d %s\n-5 and 7\n");
    EXPECT_EQ(console.Lines(), Lines({"", "100% %d %s", "Texture [odd%sname%n.tga] creation failed!"}));

    DeleteLogFile();
    EXPECT_FALSE(std::filesystem::exists(dir.Path() / "log.txt"));
    LogText(nullptr, nullptr);
    EXPECT_EQ(dir.Read("log.txt"), "\n");
}

// A program the game starts does not inherit the log: it stays open between lines.
TEST(Log, TheOpenLogIsCloseOnExec)
{
    ScopedWorkDir dir;
    LogText(nullptr, "kept open");
    int found = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        const std::filesystem::path target = std::filesystem::read_symlink(entry.path(), ec);
        if (ec || target != dir.Path() / "log.txt")
            continue;
        ++found;
        EXPECT_NE(fcntl(std::atoi(entry.path().filename().c_str()), F_GETFD) & FD_CLOEXEC, 0);
    }
    EXPECT_EQ(found, 1);
}

TEST(Log, CutsMessagesAt8191Characters)
{
    ScopedWorkDir dir;
    CConsoleLines console;
    const std::string longText = std::string(8190, 'a') + "bcd";
    LogMessage(&console, "%s", longText.c_str());
    LogText(&console, longText.c_str());
    const std::string kept = std::string(8190, 'a') + "b";
    EXPECT_EQ(dir.Read("log.txt"), kept + "\n" + kept + "\n");
    EXPECT_EQ(console.Lines(), Lines({"", kept, kept}));
}

// The log stays open between lines, yet each line is in the file at once; a log past its
// limit becomes the old log and a new one starts, so a flood cannot fill the disk.
TEST(Log, RollsOverPastItsLimitAndFollowsTheWorkingFolder)
{
    ScopedWorkDir dir;
    const std::string line(1023, 'x'); // 1 KiB with its line end
    const std::size_t lines = kMaxLogFileBytes / 1024;
    for (std::size_t i = 0; i < 2 * lines + 10; ++i)
        LogText(nullptr, line.c_str());
    EXPECT_EQ(dir.Read(kLogFileName).size(), 10u * 1024);
    EXPECT_EQ(dir.Read(kOldLogFileName).size(), kMaxLogFileBytes);

    // Deleted under it: a new file starts with the next line.
    std::filesystem::remove(dir.Path() / kLogFileName);
    LogText(nullptr, "after");
    EXPECT_EQ(dir.Read(kLogFileName), "after\n");
    // Another working folder: the lines go to its log.
    {
        ScopedWorkDir other;
        LogText(nullptr, "elsewhere");
        EXPECT_EQ(other.Read(kLogFileName), "elsewhere\n");
    }
    LogText(nullptr, "back");
    EXPECT_EQ(dir.Read(kLogFileName), "after\nback\n");
}

TEST(Log, MissingFileStillReachesTheConsole)
{
    ScopedWorkDir dir;
    std::filesystem::create_directory(dir.Path() / "log.txt"); // cannot be opened as a file
    CConsoleLines console;
    LogMessage(&console, "still %s", "shown");
    EXPECT_EQ(console.Lines(), Lines({"", "still shown"}));
}

TEST(Log, ListIsCappedBehindTheEditLine)
{
    ScopedWorkDir dir;
    CConsoleLines console;
    console.Lines() = {"typed"};
    const int count = static_cast<int>(CConsoleLines::kMaxLines) + 100;
    for (int i = 0; i < count; ++i)
        LogMessage(&console, "%d", i);
    ASSERT_EQ(console.Lines().size(), CConsoleLines::kMaxLines);
    EXPECT_EQ(console.Lines().front(), "typed");
    EXPECT_EQ(console.Lines()[1], std::to_string(count - 1));
    EXPECT_EQ(console.Lines().back(), std::to_string(count - static_cast<int>(CConsoleLines::kMaxLines) + 1));
}

TEST(Log, HoldingTheLineLockStillAllowsLoggingOnTheSameThread)
{
    ScopedWorkDir dir;
    CConsoleLines console;
    {
        CScopedLock lock = CConsoleLines::LockLines();
        console.Lines().push_front("edit");
        LogMessage(&console, "inside");
    }
    EXPECT_EQ(console.Lines(), Lines({"edit", "inside"}));
}

TEST(Log, TwoThreadsNeverInterleave)
{
    ScopedWorkDir dir;
    CConsoleLines console;
    const std::string padding(200, '.');
    constexpr int kMessages = 1000;
    auto writer = [&](char tag) {
        for (int i = 0; i < kMessages; ++i)
            LogMessage(&console, "%c %04d %s", tag, i, padding.c_str());
    };
    std::thread a(writer, 'A'), b(writer, 'B');
    a.join();
    b.join();

    // Every file line is one whole message, and each thread's messages keep their order.
    const std::string text = dir.Read("log.txt");
    int next[2] = {0, 0};
    int lines = 0;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string line = text.substr(start, end - start);
        ASSERT_EQ(line.size(), 7u + padding.size()) << line;
        const int who = line[0] == 'A' ? 0 : 1;
        ASSERT_TRUE(line[0] == 'A' || line[0] == 'B') << line;
        char expected[8];
        std::snprintf(expected, sizeof expected, "%c %04d ", line[0], next[who]++);
        ASSERT_EQ(line.substr(0, 7), expected);
        ASSERT_EQ(line.substr(7), padding);
        ++lines;
    }
    EXPECT_EQ(start, text.size());
    EXPECT_EQ(lines, 2 * kMessages);
    EXPECT_EQ(next[0], kMessages);
    EXPECT_EQ(next[1], kMessages);
    EXPECT_EQ(console.Lines().size(), 2u * kMessages + 1);
}

TEST(Log, LogConsoleIsSettable)
{
    CConsoleLines console;
    EXPECT_EQ(GetLogConsole(), nullptr);
    SetLogConsole(&console);
    EXPECT_EQ(GetLogConsole(), &console);
    SetLogConsole(nullptr);
}
