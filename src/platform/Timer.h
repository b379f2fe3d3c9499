#pragma once
#include <cstdint>

namespace platform {

// The performance counter: a monotonic count of microseconds from an arbitrary origin.
constexpr int64_t kPerformanceFrequency = 1000000;

// Counts per second of PerformanceCounter; false when the machine has no counter.
bool PerformanceFrequency(int64_t* frequency);
uint64_t PerformanceCounter();

// Milliseconds since the system started, wrapping at 2^32.
uint32_t TickCount();

// Suspends the calling thread for at least the given milliseconds.
void Sleep(uint32_t milliseconds);

} // namespace platform
