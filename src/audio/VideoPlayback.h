#pragma once
// Playing a film: frames from a source, shown by a presenter when they are due, the
// presenter's keys polled at least every 100 ms.
#include <cstdint>

#include "platform/gfx/ImageFile.h"
#include "platform/video/VideoPresenter.h"

// The frames of a film.
class IVideoFrameSource {
public:
    virtual ~IVideoFrameSource() = default;
    virtual uint32_t FrameCount() const = 0;
    // Microseconds from the film's start to frame index; FrameTime(FrameCount()) is the
    // film's end.
    virtual uint64_t FrameTime(uint32_t index) const = 0;
    // The frame's picture, rows top-down; false when it brings no new picture (an empty
    // frame, or one that cannot be decoded: the last picture stays).
    virtual bool DecodeFrame(uint32_t index, platform::gfx::Image& out) = 0;
};

// Time for the player: the real clock, or a fake one in tests.
class IPlaybackClock {
public:
    virtual ~IPlaybackClock() = default;
    virtual uint64_t NowMicroseconds() = 0;
    virtual void Sleep(uint32_t milliseconds) = 0;
};

// The performance counter and the thread's sleep.
class SystemPlaybackClock : public IPlaybackClock {
public:
    uint64_t NowMicroseconds() override;
    void Sleep(uint32_t milliseconds) override;
};

// Longest wait between two looks at the presenter's keys.
constexpr uint32_t kVideoPollMilliseconds = 100;

// Enter, Escape and Space cut a film short.
bool IsVideoSkipKey(int32_t virtualKey);

// Plays the source to its end: 0. A skip key, or the window closed, ends it at once: 1.
int PlayVideo(IVideoFrameSource& source, platform::video::VideoPresenter& presenter, IPlaybackClock& clock);
