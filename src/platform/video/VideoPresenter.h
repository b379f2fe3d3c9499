#pragma once
// Where a film's frames are shown: the window of the film player, or a fake in tests.
#include <cstdint>
#include <vector>

#include "platform/gfx/ImageFile.h"

namespace platform::video {

// What happened at the presenter since it was last asked.
struct VideoEvents {
    std::vector<int32_t> keysDown; // virtual-key codes of key presses, in order
    bool closed = false;           // the window was closed
};

class VideoPresenter {
public:
    virtual ~VideoPresenter() = default;
    // Shows one frame (rows top-down); false when it could not be drawn.
    virtual bool Show(const gfx::Image& frame) = 0;
    // Takes the waiting window events; the presenter appends to events.
    virtual void Poll(VideoEvents& events) = 0;
};

} // namespace platform::video
