#pragma once
#include <cstdint>
#include <mutex>

// The process-wide millisecond clock.
class CMillisecondClock {
public:
    virtual ~CMillisecondClock() = default;
    virtual uint32_t GetTime() = 0;
};

// The system tick count: milliseconds since the system started.
class CTickCountClock : public CMillisecondClock {
public:
    uint32_t GetTime() override;
};

// Milliseconds from the performance counter. The remainder of every conversion is
// carried to the next reading, so the total never drifts.
class CPerfCounterClock : public CMillisecondClock {
public:
    using Counter = uint64_t (*)();

    // counter defaults to the platform's performance counter.
    explicit CPerfCounterClock(int64_t frequency, Counter counter = nullptr);
    uint32_t GetTime() override;

private:
    std::mutex m_lock; // readings change every field; other threads may read too
    Counter m_counter;
    int64_t m_frequency;
    uint64_t m_last = 0;
    uint64_t m_remainder = 0;
    uint32_t m_total = 0;
};

// Holds the process-wide clock, created on the first request.
class CClockFactory {
public:
    using FrequencyQuery = bool (*)(int64_t* frequency);

    // query defaults to the platform's performance-counter frequency.
    constexpr explicit CClockFactory(FrequencyQuery query = nullptr) : m_query(query) {}
    ~CClockFactory();
    CClockFactory(const CClockFactory&) = delete;
    CClockFactory& operator=(const CClockFactory&) = delete;

    // Never null: when no clock can be allocated, a shared tick-count clock serves.
    CMillisecondClock* GetClock();
    // Deletes the held clock; the next request makes a new one.
    void Release();

private:
    std::mutex m_lock;
    FrequencyQuery m_query;
    CMillisecondClock* m_clock = nullptr;
};

// The process-wide clock; never null.
CMillisecondClock* GetClock();
// The process-wide factory behind GetClock.
CClockFactory& ClockFactory();

// later - earlier in unsigned 32-bit arithmetic: right across a wrap past 2^32.
inline uint32_t ClockElapsed(uint32_t earlier, uint32_t later)
{
    return later - earlier;
}
