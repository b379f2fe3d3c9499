/*
 * Measures and limits the length of a frame and averages the frame rate over a ring of recent
 * frames. Both parts work in ticks of the injected counter and divide by its frequency only at the
 * end. The caller holds the carry between calls of PaceFrame, and CFpsCounter needs Reset before
 * its first Sample to have a frequency.
 */
#include "FramePacing.h"

#include <cmath>
#include <limits>

#include "platform/Timer.h"

FrameTimer FrameTimer::System()
{
    FrameTimer timer;
    timer.counter = [](int64_t* now) {
        *now = static_cast<int64_t>(platform::PerformanceCounter());
        return true;
    };
    timer.frequency = [](int64_t* frequency) { return platform::PerformanceFrequency(frequency); };
    timer.sleep = [](uint32_t milliseconds) { platform::Sleep(milliseconds); };
    return timer;
}

float PaceFrame(const FrameTimer& timer, bool startOk, int64_t start, uint32_t limitFps, float& carry)
{
    int64_t now = 0;
    int64_t frequency = 0;
    if (!startOk || !timer.counter(&now) || !timer.frequency(&frequency) || frequency <= 0)
        return kCounterFailureFrameTime;

    const double perSecond = static_cast<double>(frequency);
    double elapsed = static_cast<double>(now - start) / perSecond;
    // Without a limit the target is unbounded: no sleep, and no overshoot to carry.
    const double target = limitFps != 0 ? 1.0 / static_cast<double>(limitFps) : std::numeric_limits<double>::infinity();
    // With a limit of 50 the target is 20 ms; after 4.5 ms of work and a carry of 3 ms, 12.5 ms
    // remain and the cast makes it a sleep of 12 ms.
    const double remaining = target - elapsed - static_cast<double>(carry);
    if (limitFps != 0 && remaining > 0.0)
        timer.sleep(static_cast<uint32_t>(remaining * 1000.0));

    if (!timer.counter(&now))
        return kCounterFailureFrameTime;
    elapsed = static_cast<double>(now - start) / perSecond;
    const double overshoot = elapsed - target;
    carry = overshoot > 0.0 ? static_cast<float>(overshoot) : 0.0f;
    const float dt = static_cast<float>(elapsed);
    return dt > kMaxFrameTime ? kMaxFrameTime : dt;
}

CFpsCounter::CFpsCounter(FrameTimer timer) : m_timer(std::move(timer)) {}

void CFpsCounter::Reset()
{
    m_frequency = 0;
    m_last = 0;
    if (!m_timer.frequency(&m_frequency))
        m_frequency = 0;
    if (!m_timer.counter(&m_last))
        m_last = 0;
    for (int64_t& slot : m_ring)
        slot = 0;
    m_index = 0;
    m_sum = 0;
    m_rate = 0.0;
}

void CFpsCounter::Sample()
{
    int64_t now = m_last;
    if (!m_timer.counter(&now))
        now = m_last;
    const int64_t delta = now - m_last;
    m_last = now;
    // m_index points at the oldest slot, so the sum drops that delta and gains the new one without
    // a walk over the ring. Unsigned arithmetic keeps any wrap-around defined.
    m_sum += static_cast<uint64_t>(delta) - static_cast<uint64_t>(m_ring[m_index]);
    m_ring[m_index] = delta;
    m_index = (m_index + 1) % kSlots;
    // No time in the ring yet: no rate.
    if (m_sum == 0 || m_frequency <= 0)
        m_rate = 0.0;
    else
        m_rate = static_cast<double>(static_cast<uint64_t>(m_frequency) * kSlots) / static_cast<double>(m_sum);
}

uint32_t CFpsCounter::GetWholeRate() const
{
    if (!(m_rate > 0.0))
        return 0;
    // Checked before the cast, since converting a double outside the target's range is undefined.
    if (m_rate >= 4294967295.0)
        return 4294967295u;
    return static_cast<uint32_t>(m_rate);
}
