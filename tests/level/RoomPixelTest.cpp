// The program draws the generated room: it loads "room.lvl", switches to it and records a
// few frames; the last one must show the far and side walls with their bricks under the
// lightmap, the floor, and the sky box above the walls. The frame is kept as
// shots/room.png in the build folder for a look. Needs a display.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "audio/AviReader.h"
#include "core/ScopedWorkDir.h"
#include "platform/gfx/ImageFile.h"
#include "support/Screenshot.h"

namespace fs = std::filesystem;

namespace {

constexpr int kWidth = 400;
constexpr int kHeight = 300;

void Write(const fs::path& path, const std::string& text, bool append = false)
{
    std::ofstream out(path, std::ios::binary | (append ? std::ios::app : std::ios::trunc));
    out << text;
}

// The mean colour of a square of the frame around (x, y).
struct Mean {
    double r = 0, g = 0, b = 0;
};

Mean MeanAround(const platform::gfx::Image& image, int x, int y, int half = 8)
{
    Mean mean;
    int count = 0;
    for (int py = y - half; py <= y + half; ++py) {
        for (int px = x - half; px <= x + half; ++px) {
            const uint32_t argb = image.Argb(static_cast<uint32_t>(px), static_cast<uint32_t>(py));
            mean.r += (argb >> 16) & 0xFF;
            mean.g += (argb >> 8) & 0xFF;
            mean.b += argb & 0xFF;
            ++count;
        }
    }
    mean.r /= count;
    mean.g /= count;
    mean.b /= count;
    return mean;
}

} // namespace

TEST(RoomPixelTest, TheProgramShowsTheRoomLitByItsLightmapUnderTheSky)
{
    ScopedWorkDir dir;
    const auto copy = fs::copy_options::recursive | fs::copy_options::overwrite_existing;
    fs::copy(TORVANE_DATA_DIR, dir.Path(), copy);
    fs::copy(TORVANE_CONTENT_DIR, dir.Path(), copy);
    // The starting camera stands inside the room. Frames 3 to 5 are recorded, each one
    // replacing the last (motion-blur alpha 1), then the program ends. The game's logo
    // and main menu are hidden on the first frame.
    Write(dir.Path() / "autoexec.cfg", "load level room.lvl\nset level room.lvl\n");
    Write(dir.Path() / "scripts" / "room.lua",
          "MBALPHA = 1\n"
          "frames = 0\n"
          "function _room_Update()\n"
          "  frames = frames + 1\n"
          "  if frames == 1 then Window(\"LOGO\", \"hide\") Window(\"MainMenu\", \"hide\") end\n"
          "  if frames == 3 or frames == 6 then console(\"avi\") end\n"
          "  if frames == 8 then console(\"exit\") end\n"
          "end\n");
    Write(dir.Path() / "Config.ini",
          "\n[Display]\nScreenWidth=400\nScreenHeight=300\n[Effects]\nMotionBlur=true\n"
          "[Capture]\nVideoWidth=400\nVideoHeight=300\nVideoBrightness=1\nVideoContrast=1\n",
          true);
    const std::string command = "cd '" + dir.Path().string() +
                                "' && SDL_AUDIODRIVER=dummy ALSOFT_DRIVERS=null timeout 120 '" TORVANE_PROGRAM
                                "' > stdout.txt 2> stderr.txt";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << dir.Read("stderr.txt") << dir.Read("log.txt");
    const std::string log = dir.Read("log.txt");
    ASSERT_NE(log.find("Level [.\\room.lvl] successfully loaded"), std::string::npos) << log;

    CAviReader film;
    ASSERT_EQ(film.Open((dir.Path() / "video01.avi").string()), AviOpenResult::Ok) << log;
    ASSERT_GE(film.FrameCount(), 1u);
    platform::gfx::Image frame;
    ASSERT_TRUE(film.DecodeFrame(film.FrameCount() - 1, frame));
    ASSERT_EQ(frame.width, static_cast<uint32_t>(kWidth));
    ASSERT_EQ(frame.height, static_cast<uint32_t>(kHeight));
    EXPECT_TRUE(SaveScreenshot(frame, TORVANE_SHOT_FILE)) << TORVANE_SHOT_FILE;

    // Where the room lies in the frame: the far wall across the middle (rows 107 to 193,
    // columns 85 to 315), the side walls reaching in at the edges, the floor below, the
    // sky above the walls' tops.
    struct Region {
        const char* what;
        int x, y;
        bool sky; // else brick wall or floor
        bool brick;
    } regions[] = {
        {"sky, middle", 200, 30, true, false},  {"sky, left", 60, 25, true, false},
        {"sky, right", 340, 25, true, false},   {"far wall", 200, 150, false, true},
        {"left wall", 25, 150, false, true},    {"right wall", 375, 150, false, true},
        {"floor", 300, 265, false, false},
    };
    for (const Region& region : regions) {
        SCOPED_TRACE(region.what);
        const Mean m = MeanAround(frame, region.x, region.y);
        SCOPED_TRACE(testing::Message() << "mean r " << m.r << " g " << m.g << " b " << m.b);
        if (region.sky) {
            // The sky texture: blue over red and green.
            EXPECT_GT(m.b, 170.0);
            EXPECT_GT(m.b, m.r + 40.0);
        } else if (region.brick) {
            // Red-brown bricks (green well under red) under the warm lightmap; not black.
            EXPECT_GT(m.r, 30.0);
            EXPECT_LT(m.g, 0.75 * m.r);
            EXPECT_LT(m.b, m.r);
        } else {
            // Grey floor tiles under the warm lightmap.
            EXPECT_GT(m.r, 30.0);
            EXPECT_GT(m.g, 0.8 * m.r);
            EXPECT_LT(m.b, m.r);
        }
    }
    // The lightmap is brightest in the middle of a face: the far wall's centre is brighter
    // than the part near its left end.
    const Mean centre = MeanAround(frame, 200, 150);
    const Mean end = MeanAround(frame, 100, 150, 6);
    EXPECT_GT(centre.r, 1.3 * end.r) << centre.r << " " << end.r;
}
