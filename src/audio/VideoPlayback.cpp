/*
 * Plays a film against a clock. Each pass polls the presenter, works out which frame the elapsed
 * time calls for, decodes and shows it if it is new, then sleeps until the next frame or the next
 * poll. Time enters through the clock interface alone.
 */
#include "audio/VideoPlayback.h"

#include <algorithm>

#include "platform/Timer.h"
#include "platform/input/Keyboard.h"

uint64_t SystemPlaybackClock::NowMicroseconds()
{
    static_assert(platform::kPerformanceFrequency == 1000000, "the counter counts microseconds");
    return platform::PerformanceCounter();
}

void SystemPlaybackClock::Sleep(uint32_t milliseconds)
{
    platform::Sleep(milliseconds);
}

bool IsVideoSkipKey(int32_t virtualKey)
{
    using namespace platform::input;
    return virtualKey == kVkReturn || virtualKey == kVkEscape || virtualKey == kVkSpace;
}

int PlayVideo(IVideoFrameSource& source, platform::video::VideoPresenter& presenter, IPlaybackClock& clock)
{
    const uint32_t count = source.FrameCount();
    const uint64_t end = source.FrameTime(count);
    const uint64_t start = clock.NowMicroseconds();
    platform::gfx::Image picture;
    bool anyShown = false;
    uint32_t shown = 0;

    for (;;) {
        platform::video::VideoEvents events;
        presenter.Poll(events);
        if (events.closed || std::any_of(events.keysDown.begin(), events.keysDown.end(), IsVideoSkipKey))
            return 1;

        uint64_t now = clock.NowMicroseconds() - start;
        if (now >= end || count == 0)
            return 0;

        // The frame due now; frames whose time has passed unseen are dropped.
        uint32_t due = anyShown ? shown : 0;
        // With frames at 0, 40000 and 80000 us and now at 85000, due runs from 0 to 2 and frame 1
        // is not decoded.
        while (due + 1 < count && source.FrameTime(due + 1) <= now)
            ++due;
        if (!anyShown || due != shown) {
            if (source.DecodeFrame(due, picture))
                presenter.Show(picture);
            // Set even when decoding fails, so such a frame is not tried again on the next pass.
            shown = due;
            anyShown = true;
            // Decoding takes time, so the wait starts from a fresh reading.
            now = clock.NowMicroseconds() - start;
        }

        const uint64_t next = due + 1 < count ? source.FrameTime(due + 1) : end;
        const uint64_t waitUs = next > now ? next - now : 0;
        // Rounded up so as not to wake early: 1500 us gives 2 ms.
        const uint64_t waitMs = std::min<uint64_t>((waitUs + 999) / 1000, kVideoPollMilliseconds);
        clock.Sleep(static_cast<uint32_t>(std::max<uint64_t>(waitMs, 1)));
    }
}
