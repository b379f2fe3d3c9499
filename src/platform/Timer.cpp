/*
 * Derives the counters from the monotonic clock, which setting the wall clock does not move.
 */
#include "platform/Timer.h"

#include <cerrno>
#include <ctime>

namespace platform {

namespace {
timespec Monotonic()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now;
}
}

bool PerformanceFrequency(int64_t* frequency)
{
    if (frequency)
        *frequency = kPerformanceFrequency;
    return true;
}

uint64_t PerformanceCounter()
{
    const timespec now = Monotonic();
    // 2 s and 5,000,999 ns give 2,005,000: fractions of a microsecond are dropped.
    return static_cast<uint64_t>(now.tv_sec) * 1000000u + static_cast<uint64_t>(now.tv_nsec) / 1000u;
}

uint32_t TickCount()
{
    const timespec now = Monotonic();
    const uint64_t ms = static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
    // Keeps the low 32 bits, so the count restarts at 0 after about 49.7 days.
    return static_cast<uint32_t>(ms);
}

void Sleep(uint32_t milliseconds)
{
    timespec left{};
    left.tv_sec = milliseconds / 1000;
    left.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
    // A signal cuts nanosleep short and leaves the remaining time in left, so the next round
    // sleeps only the rest.
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

} // namespace platform
