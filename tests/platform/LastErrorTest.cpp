/*
 * Checks that the last error is kept per thread and can be turned into text, and that debug output
 * goes to a handler while one is set. The handler is global, so the test takes it out again.
 */
#include "platform/DebugOutput.h"
#include "platform/LastError.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <thread>

TEST(LastError, IsPerThreadAndHasText)
{
    platform::SetLastError(ENOENT);
    // Starts at a value other than the expected 0, so a thread that never wrote it would show.
    uint32_t seenByOther = 99;
    std::thread other([&] {
        seenByOther = platform::LastError();
        platform::SetLastError(EACCES);
    });
    other.join();
    EXPECT_EQ(seenByOther, 0u);
    EXPECT_EQ(platform::LastError(), static_cast<uint32_t>(ENOENT));

    errno = EEXIST;
    platform::SetLastErrorFromErrno();
    EXPECT_EQ(platform::LastError(), static_cast<uint32_t>(EEXIST));
    platform::SetLastError(0);

    EXPECT_EQ(platform::ErrorText(0), "");
    const std::string text = platform::ErrorText(ENOENT);
    EXPECT_FALSE(text.empty());
    EXPECT_NE(text, platform::ErrorText(EACCES));
    EXPECT_FALSE(platform::ErrorText(123456).empty());
}

namespace {
std::string g_captured;
void Capture(const char* text)
{
    g_captured += text;
}
}

TEST(DebugOutput, GoesToTheHandlerWhenOneIsSet)
{
    platform::DebugOutputHandler previous = platform::SetDebugOutputHandler(Capture);
    EXPECT_EQ(previous, nullptr);
    platform::DebugOutput("one ");
    platform::DebugOutput(nullptr);
    platform::DebugOutput("two\n");
    EXPECT_EQ(platform::SetDebugOutputHandler(nullptr), &Capture);
    // The null text passed in between added nothing.
    EXPECT_EQ(g_captured, "one two\n");
    platform::DebugOutput(""); // standard error again
}
