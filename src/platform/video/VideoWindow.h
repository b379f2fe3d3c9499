#pragma once
// The film player's window: full screen, frames scaled to fit with their aspect kept,
// black around them, the mouse cursor hidden while it is open.
#include <memory>
#include <string>

#include "platform/video/VideoPresenter.h"

namespace platform::video {

class VideoWindow : public VideoPresenter {
public:
    VideoWindow();
    ~VideoWindow() override;
    VideoWindow(const VideoWindow&) = delete;
    VideoWindow& operator=(const VideoWindow&) = delete;

    // Opens the window (full screen unless asked otherwise) with its title; false when
    // the window system, the window or its renderer cannot be made.
    bool Open(const std::string& title, bool fullScreen = true);
    void Close();
    bool IsOpen() const;

    bool Show(const gfx::Image& frame) override;
    void Poll(VideoEvents& events) override;

    // The whole window as it shows the last frame, rows top-down; false before the
    // first frame. For screenshots.
    bool ReadPixels(gfx::Image& out);
    std::string Title() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace platform::video
