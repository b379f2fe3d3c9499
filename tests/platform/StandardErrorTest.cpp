// Standard error sent into a file, and the original still reachable for the program's
// last word. Runs in a child process, whose standard error is a pipe the test reads.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "core/ScopedWorkDir.h"
#include "platform/StandardError.h"

TEST(StandardErrorTest, RedirectedTextGoesToTheFileAndTheOriginalStaysReachable)
{
    ScopedWorkDir dir;
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        dup2(pipeEnds[1], STDERR_FILENO);
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        const bool moved = platform::RedirectStandardError("stderr.txt");
        std::fprintf(stderr, "into the file\n");
        platform::WriteOriginalStandardError("to the terminal\n");
        // A second redirection keeps the first original.
        platform::RedirectStandardError("again.txt");
        platform::WriteOriginalStandardError("still the terminal\n");
        std::fflush(stderr);
        _exit(moved ? 0 : 1);
    }
    close(pipeEnds[1]);
    std::string original;
    char buffer[256];
    ssize_t got = 0;
    while ((got = read(pipeEnds[0], buffer, sizeof buffer)) > 0)
        original.append(buffer, static_cast<std::size_t>(got));
    close(pipeEnds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(original, "to the terminal\nstill the terminal\n");
    EXPECT_EQ(dir.Read("stderr.txt"), "into the file\n");
}
