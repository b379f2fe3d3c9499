#pragma once
// Frame pacing and the frame-rate average, over a counter and a sleep that tests can
// replace.
#include <cstdint>
#include <functional>

// The performance counter and the sleep of the frame tick.
struct FrameTimer {
    std::function<bool(int64_t* now)> counter;
    std::function<bool(int64_t* frequency)> frequency;
    std::function<void(uint32_t milliseconds)> sleep;

    // The platform's counter and sleep.
    static FrameTimer System();
};

// The longest frame time the engine is handed.
constexpr float kMaxFrameTime = 0.04f;
// The frame time when the counter fails.
constexpr float kCounterFailureFrameTime = 1.0f / 3.0f;

// Paces a frame that began at start (startOk: that reading worked). With a limit it
// sleeps out what is left of 1/limit after the last frame's overshoot (carry); then it
// measures the frame, keeps this frame's overshoot in carry and answers the frame time,
// capped at kMaxFrameTime. When a counter call fails: kCounterFailureFrameTime, no
// sleep, carry unchanged.
float PaceFrame(const FrameTimer& timer, bool startOk, int64_t start, uint32_t limitFps, float& carry);

// The frame rate over the last 64 frames.
class CFpsCounter {
public:
    static constexpr uint32_t kSlots = 64;

    explicit CFpsCounter(FrameTimer timer);

    // Reads the frequency and the counter; empties the ring.
    void Reset();
    // Records one frame.
    void Sample();
    // Frames per second; 0 until time has passed. Until 64 samples exist, the empty
    // slots count as zero, so the first figures are high.
    double GetRate() const { return m_rate; }
    // The rate for the title: truncated and held within 0..4294967295.
    uint32_t GetWholeRate() const;

private:
    FrameTimer m_timer;
    int64_t m_last = 0;
    int64_t m_frequency = 0;
    int64_t m_ring[kSlots] = {};
    uint32_t m_index = 0;
    uint64_t m_sum = 0;
    double m_rate = 0.0;
};
