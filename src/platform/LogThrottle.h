#pragma once
#include <chrono>
#include <cstddef>
#include <utility>

namespace platform {

// Lets at most `burst` events of one kind through per interval; the others are counted.
// The count goes with the next event let through, or is taken once its interval has
// ended (TakeDue) or when the owner stops (Reset), so a flood costs a few log lines and
// every line held back is still counted. Not thread-safe: one owner thread.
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
    // The events held back in an interval that has ended, to be reported now; 0 while
    // the interval runs or when none were.
    [[nodiscard]] std::size_t TakeDue(Clock::time_point now = Clock::now())
    {
        if (m_suppressed == 0 || now - m_windowStart < m_interval)
            return 0;
        return std::exchange(m_suppressed, 0);
    }
    // Starts afresh; answers the events held back and not reported, for the owner to report.
    [[nodiscard]] std::size_t Reset()
    {
        const std::size_t held = m_suppressed;
        *this = LogThrottle(m_interval, m_burst);
        return held;
    }

private:
    std::chrono::milliseconds m_interval;
    std::size_t m_burst;
    Clock::time_point m_windowStart{};
    std::size_t m_inWindow = 0;
    std::size_t m_suppressed = 0;
    bool m_started = false;
};

} // namespace platform
