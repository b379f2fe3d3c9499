// Programs run beside ours: one run to its end with its output, one left running in a
// folder with added environment entries, its usage read while it runs, then stopped.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <unistd.h>

#include "platform/ChildProcess.h"
#include "platform/DetachedProgram.h"

#include <fcntl.h>

namespace {

TEST(ChildProcess, RunsToItsEndWithItsOutput)
{
    const std::string sh = platform::FindProgram("sh");
    ASSERT_FALSE(sh.empty());
    platform::ProgramResult result;
    // The script needs its input to print anything, and it ends with 3. The call still returns
    // true: that tells that the program ran, while its own verdict is in exitCode.
    ASSERT_TRUE(platform::RunProgram(sh, {"-c", "read line; echo got $line; exit 3"}, "word\n", result));
    EXPECT_EQ(result.output, "got word\n");
    EXPECT_EQ(result.exitCode, 3);
    // A name that is not found gives an empty path.
    EXPECT_TRUE(platform::FindProgram("no-such-program-here").empty());
}

TEST(ChildProcess, StartedProgramRunsInItsFolderWithItsEnvironmentUntilStopped)
{
    const std::string sh = platform::FindProgram("sh");
    ASSERT_FALSE(sh.empty());
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("child-process-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    // "seen" is a relative name, so finding it in the folder proves where the program ran. The
    // exec turns the shell into the sleep, so the returned pid is the process that is measured and
    // stopped, with no child left behind.
    const int pid = platform::StartProgram(sh, {"-c", "echo \"$CHILD_WORD $HOME\" > seen; exec sleep 30"},
                                           {"CHILD_WORD=hello", "HOME=/elsewhere"}, folder.string());
    ASSERT_GT(pid, 0);
    std::string seen;
    // Waits up to 200 * 10 ms, two seconds. It tests the text and not the file's existence,
    // because the shell creates the file before echo fills it.
    for (int wait = 0; wait < 200 && seen.empty(); ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::ifstream file(folder / "seen");
        std::getline(file, seen);
    }
    EXPECT_EQ(seen, "hello /elsewhere") << "added entries, ours of the same name replaced";
    // Start values that fail the checks below unless the call fills them in.
    double cpu = -1.0;
    long resident = -1;
    EXPECT_TRUE(platform::ProgramUsage(pid, cpu, resident));
    EXPECT_GE(cpu, 0.0);
    EXPECT_GT(resident, 0);
    platform::StopProgram(pid);
    EXPECT_FALSE(platform::ProgramUsage(pid, cpu, resident)) << "ended and waited for";
    std::filesystem::remove_all(folder);

    // A program that cannot be run is reported at once by -1 in place of a pid.
    EXPECT_EQ(platform::StartProgram("/no/such/program", {}, {}, ""), -1);
}

// A descriptor of ours that is not close-on-exec (a library's file, a socket) still does
// not reach a program we start, however it is started.
TEST(ChildProcess, AProgramGetsOnlyTheStandardDescriptors)
{
    const std::string sh = platform::FindProgram("sh");
    ASSERT_FALSE(sh.empty());
    // Far above what the shell opens itself (the folder it lists).
    const int opened = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(opened, 0);
    // A descriptor made by dup2 does not carry the close-on-exec flag, so 77 would pass through an
    // exec unless the starting code keeps it back.
    const int inherited = ::dup2(opened, 77);
    ::close(opened);
    ASSERT_EQ(inherited, 77);
    // $$ is the shell's own pid and echo is built in, so the shell lists its own descriptors.
    const std::string listing = "cd /proc/$$/fd && echo *";
    // The added spaces make 77 match as a whole number: "0 1 2 77" is found, "0 1 2 177" is not.
    auto inheritedIn = [](const std::string& shown) { return (" " + shown + " ").find(" 77 ") != std::string::npos; };

    platform::ProgramResult result;
    ASSERT_TRUE(platform::RunProgram(sh, {"-c", listing}, "", result));
    // Tests the beginning only, since the shell's descriptor for the folder it is reading may
    // follow.
    EXPECT_EQ(result.output.rfind("0 1 2", 0), 0u) << result.output;
    EXPECT_FALSE(inheritedIn(result.output)) << result.output;

    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("child-fds-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const std::string started = (folder / "started").string();
    const std::string detached = (folder / "detached").string();
    const int pid = platform::StartProgram(sh, {"-c", listing + " > " + started}, {}, "");
    ASSERT_GT(pid, 0);
    // This one writes under another name and then renames, so the file appears under its final
    // name with the line complete.
    ASSERT_TRUE(platform::StartDetachedProgram({sh, "-c", listing + " > " + detached + ".part; mv " + detached +
                                                               ".part " + detached}));
    std::string seen[2];
    // Up to five seconds, ending once both files have given a line.
    for (int wait = 0; wait < 500 && (seen[0].empty() || seen[1].empty()); ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::ifstream a(started), b(detached);
        std::getline(a, seen[0]);
        std::getline(b, seen[1]);
    }
    platform::StopProgram(pid);
    for (const std::string& shown : seen) {
        EXPECT_EQ(shown.rfind("0 1 2", 0), 0u) << shown;
        EXPECT_FALSE(inheritedIn(shown)) << shown;
    }
    ::close(inherited);
    std::filesystem::remove_all(folder);
}

} // namespace
