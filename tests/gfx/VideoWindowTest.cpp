// The film player's window on a real display: full screen, the frame scaled to fit with
// its aspect kept and black bars around it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>

#include "platform/gfx/ImageFile.h"
#include "platform/video/VideoWindow.h"

namespace {

using platform::gfx::Image;

// Left half red, right half blue.
Image RedBlue(uint32_t width, uint32_t height)
{
    Image image;
    image.width = width;
    image.height = height;
    image.bgra.resize(size_t(width) * height * 4);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            uint8_t* p = &image.bgra[(size_t(y) * width + x) * 4];
            p[0] = x < width / 2 ? 0 : 255;
            p[2] = x < width / 2 ? 255 : 0;
            p[3] = 255;
        }
    return image;
}

// B, G, R of a pixel, compared with a small tolerance for the scaler.
void ExpectColour(const Image& shot, uint32_t x, uint32_t y, int b, int g, int r)
{
    const uint8_t* p = shot.Pixel(x, y);
    EXPECT_LE(std::abs(p[0] - b), 8) << "at " << x << "," << y;
    EXPECT_LE(std::abs(p[1] - g), 8) << "at " << x << "," << y;
    EXPECT_LE(std::abs(p[2] - r), 8) << "at " << x << "," << y;
}

TEST(VideoWindow, ShowsFramesFullScreenWithTheirAspectKept)
{
    platform::video::VideoWindow window;
    ASSERT_TRUE(window.Open("Cutscene Player Sample: video\\intro.avi"))
        << "the window test needs a display (run it under Xvfb)";
    EXPECT_EQ(window.Title(), "Cutscene Player Sample: video\\intro.avi");

    Image shot;
    EXPECT_FALSE(window.ReadPixels(shot)); // nothing shown yet

    // A frame twice as wide as high: bars above and below it.
    ASSERT_TRUE(window.Show(RedBlue(64, 32)));
    ASSERT_TRUE(window.ReadPixels(shot));
    ASSERT_GT(shot.width, 0u);
    ASSERT_GE(shot.width, shot.height) << "a desktop is wider than high";
    const uint32_t w = shot.width, h = shot.height;
    const uint32_t frameHeight = w / 2;
    const uint32_t top = (h - frameHeight) / 2;
    ExpectColour(shot, w / 4, h / 2, 0, 0, 255);
    ExpectColour(shot, w * 3 / 4, h / 2, 255, 0, 0);
    if (top > 4) {
        ExpectColour(shot, w / 4, top / 2, 0, 0, 0);
        ExpectColour(shot, w / 4, h - 1 - top / 2, 0, 0, 0);
    }

    // A tall frame: bars left and right.
    ASSERT_TRUE(window.Show(RedBlue(8, 32)));
    ASSERT_TRUE(window.ReadPixels(shot));
    const uint32_t frameWidth = shot.height / 4;
    ExpectColour(shot, 2, shot.height / 2, 0, 0, 0);
    ExpectColour(shot, shot.width / 2 - frameWidth / 4, shot.height / 2, 0, 0, 255);
    ExpectColour(shot, shot.width / 2 + frameWidth / 4, shot.height / 2, 255, 0, 0);

    platform::video::VideoEvents events;
    window.Poll(events);
    EXPECT_TRUE(events.keysDown.empty());
    EXPECT_FALSE(events.closed);

    window.Close();
    EXPECT_FALSE(window.IsOpen());
    EXPECT_FALSE(window.Show(RedBlue(4, 4)));
}

} // namespace
