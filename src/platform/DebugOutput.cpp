/*
 * Passes debug text to a single process-wide handler, or to standard error while no handler is
 * set.
 */
#include "platform/DebugOutput.h"

#include <atomic>
#include <cstdio>

namespace platform {

namespace {
std::atomic<DebugOutputHandler> g_handler{nullptr};
}

void DebugOutput(const char* text)
{
    if (!text)
        return;
    // Loaded once, so a handler cleared by another thread cannot become null between test and
    // call.
    if (DebugOutputHandler handler = g_handler.load()) {
        handler(text);
        return;
    }
    std::fputs(text, stderr);
    std::fflush(stderr);
}

DebugOutputHandler SetDebugOutputHandler(DebugOutputHandler handler)
{
    return g_handler.exchange(handler);
}

} // namespace platform
