#pragma once
#include <chrono>
#include <cstddef>

namespace platform {

// Lets at most `burst` events of one kind through per interval; the others are counted,
// and the count goes with the next event let through, so a flood costs a few log lines.
// Not thread-safe: one owner thread.
class LogThrottle {
public:
    using Clock = std::chrono::steady_clock;

    LogThrottle(std::chrono::milliseconds interval, std::size_t burst) : m_interval(interval), m_burst(burst) {}

    // True when this event may be logged; then `suppressed` is how many were held back
    // since the last one that was.
    bool Allow(std::size_t& suppressed, Clock::time_point now = Clock::now())
    {
        if (!m_started || now - m_windowStart >= m_interval) {
            m_started = true;
            m_windowStart = now;
            m_inWindow = 0;
        }
        if (m_inWindow >= m_burst) {
            ++m_suppressed;
            return false;
        }
        ++m_inWindow;
        suppressed = m_suppressed;
        m_suppressed = 0;
        return true;
    }
    // Events held back and not yet reported.
    std::size_t Suppressed() const { return m_suppressed; }
    void Reset() { *this = LogThrottle(m_interval, m_burst); }

private:
    std::chrono::milliseconds m_interval;
    std::size_t m_burst;
    Clock::time_point m_windowStart{};
    std::size_t m_inWindow = 0;
    std::size_t m_suppressed = 0;
    bool m_started = false;
};

} // namespace platform
