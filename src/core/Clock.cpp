/*
 * Serves milliseconds from one lazily created clock: the factory picks the performance counter
 * when the platform reports a positive frequency, else the tick count. Each lock covers its own
 * object's state, so readings and creation may come from several threads.
 */
#include "core/Clock.h"

#include "platform/Timer.h"

#include <new>

uint32_t CTickCountClock::GetTime()
{
    return platform::TickCount();
}

CPerfCounterClock::CPerfCounterClock(int64_t frequency, Counter counter)
    : m_counter(counter ? counter : platform::PerformanceCounter)
    , m_frequency(frequency > 0 ? frequency : 1)
{
}

uint32_t CPerfCounterClock::GetTime()
{
    std::lock_guard<std::mutex> guard(m_lock);
    const uint64_t now = m_counter();
    const uint64_t frequency = static_cast<uint64_t>(m_frequency);
    // At 3 counts a second, single-count steps give 1000, 1001 and 1002 to divide: 333, 333 and
    // 334 ms, exactly 1000 in all.
    const uint64_t d = (now - m_last) * 1000u + m_remainder;
    m_total += static_cast<uint32_t>(d / frequency);
    m_remainder = d % frequency;
    m_last = now;
    return m_total;
}

CClockFactory::~CClockFactory()
{
    Release();
}

CMillisecondClock* CClockFactory::GetClock()
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_clock)
        return m_clock;
    int64_t frequency = 0;
    const bool hasCounter = m_query ? m_query(&frequency) : platform::PerformanceFrequency(&frequency);
    if (hasCounter && frequency > 0)
        m_clock = new (std::nothrow) CPerfCounterClock(frequency);
    else
        m_clock = new (std::nothrow) CTickCountClock;
    if (m_clock)
        return m_clock;
    // Out of memory: the tick count needs no state; try allocating again next time.
    static CTickCountClock fallback;
    return &fallback;
}

void CClockFactory::Release()
{
    // Pointers to the held clock dangle after this, so callers must be done with them.
    std::lock_guard<std::mutex> guard(m_lock);
    delete m_clock;
    m_clock = nullptr;
}

namespace {
// Constant initialisation makes the factory usable from other static constructors.
constinit CClockFactory g_clockFactory;
}

CClockFactory& ClockFactory()
{
    return g_clockFactory;
}

CMillisecondClock* GetClock()
{
    return g_clockFactory.GetClock();
}
