// The program started in a working folder laid out as it expects, its data copied in.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "audio/AviFormat.h"
#include "audio/AviReader.h"
#include "audio/AviRecorder.h"
#include "Program.h"
#include "core/ScopedWorkDir.h"

namespace fs = std::filesystem;

namespace {

class ProgramScenarioTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::copy(TORVANE_DATA_DIR, m_dir.Path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    }

    void Write(const char* name, const std::string& text)
    {
        std::ofstream out(m_dir.Path() / name, std::ios::binary);
        out << text;
    }
    void Append(const char* name, const std::string& text)
    {
        std::ofstream out(m_dir.Path() / name, std::ios::binary | std::ios::app);
        out << text;
    }

    // Runs the program in the folder with extra environment settings; answers its exit
    // code (-1 when it did not end normally).
    int Run(const std::string& environment = "")
    {
        const std::string command = "cd '" + m_dir.Path().string() + "' && " + environment +
                                    " SDL_AUDIODRIVER=dummy ALSOFT_DRIVERS=null timeout 120 '" TORVANE_PROGRAM
                                    "' > stdout.txt 2> stderr.txt";
        const int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::string Read(const char* name) const { return m_dir.Read(name); }

    ScopedWorkDir m_dir;
};

std::size_t Count(const std::string& text, const std::string& part)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

} // namespace

TEST_F(ProgramScenarioTest, AutoexecEndingInExitEndsTheProgramWithCodeZero)
{
    Write("autoexec.cfg", "print(\"autoexec: first line\")\nLimitFPS\nprint(\"autoexec: last line\")\nexit\n");
    ASSERT_EQ(Run(), 0) << Read("stderr.txt");
    const std::string log = Read("log.txt");
    EXPECT_NE(log.find("Engine: Starting device creation..."), std::string::npos) << log;
    EXPECT_NE(log.find("Engine: D3D device creation succeeded"), std::string::npos) << log;
    EXPECT_NE(log.find("scripts\\Materials.lua: executed ok"), std::string::npos) << log;
    EXPECT_EQ(Count(log, "autoexec: first line"), 1u) << log;
    EXPECT_NE(log.find("  LimitFPS = 0"), std::string::npos) << log;
    EXPECT_NE(log.find("autoexec: last line"), std::string::npos) << log;
    // The order of start-up: the device, the content, then the first tick's autoexec.
    EXPECT_LT(log.find("D3D device creation succeeded"), log.find("autoexec: first line"));
    EXPECT_NE(Read("stderr.txt").find("Engine: Programm started"), std::string::npos);
    // The console font was rendered and kept for the next start.
    EXPECT_TRUE(fs::exists(m_dir.Path() / "console.tga"));
}

TEST_F(ProgramScenarioTest, ShippedDataStartsCleanly)
{
    Append("autoexec.cfg", "exit\n");
    ASSERT_EQ(Run(), 0) << Read("stderr.txt");
    const std::string log = Read("log.txt");
    EXPECT_EQ(log.find("syntax error"), std::string::npos) << log;
    EXPECT_EQ(log.find("unable to run"), std::string::npos) << log;
    EXPECT_NE(log.find("Engine: D3D device creation succeeded"), std::string::npos) << log;
}

// A level made empty and switched to runs its scripts; its update hook records ten
// frames and ends the program.
TEST_F(ProgramScenarioTest, AnEmptyLevelRunsItsScriptsAndRecordsFrames)
{
    Write("scripts/arena.lua",
        "print(\"arena script\")\n"
        "frames = 0\n"
        "function _arena_SwitchLevel(on) print(\"arena switch \" .. tostring(on)) end\n"
        "function _arena_Update()\n"
        "  frames = frames + 1\n"
        "  if frames == 2 then console(\"avi\") end\n"
        "  if frames == 12 then console(\"avi\") end\n"
        "  if frames == 14 then console(\"exit\") end\n"
        "end\n");
    Write("autoexec.cfg", "load empty level arena\nset level arena\n");
    // Frames are captured in motion-blur mode.
    Append("Config.ini", "\n[Effects]\nMotionBlur=true\n");
    ASSERT_EQ(Run(), 0) << Read("stderr.txt");
    const std::string log = Read("log.txt");
    const std::size_t script = log.find("arena script");
    const std::size_t entered = log.find("arena switch 1");
    const std::size_t recording = log.find("Recording AVI: video01.avi");
    const std::size_t stopped = log.find("AVI recording stopped");
    const std::size_t left = log.find("arena switch 0");
    ASSERT_NE(script, std::string::npos) << log;
    ASSERT_NE(entered, std::string::npos) << log;
    ASSERT_NE(recording, std::string::npos) << log;
    ASSERT_NE(stopped, std::string::npos) << log;
    ASSERT_NE(left, std::string::npos) << log;
    EXPECT_LT(script, entered);
    EXPECT_LT(entered, recording);
    EXPECT_LT(recording, stopped);
    EXPECT_LT(stopped, left);

    CAviReader film;
    ASSERT_EQ(film.Open((m_dir.Path() / "video01.avi").string()), AviOpenResult::Ok);
    EXPECT_EQ(film.FrameCount(), 10u);
    EXPECT_EQ(film.Width(), 320);
    EXPECT_EQ(film.Height(), 200);
    EXPECT_EQ(film.Rate(), 25u);
}

TEST_F(ProgramScenarioTest, AnIntroFilmPlaysBeforeTheMainWindow)
{
    fs::create_directories(m_dir.Path() / "video");
    avi::BitmapInfoHeader info;
    info.width = 32;
    info.height = 16;
    info.sizeImage = avi::DibStride(32, 24) * 16;
    uint8_t header[avi::kBitmapHeaderSize];
    info.ToBytes(header);
    {
        CAviRecorder film((m_dir.Path() / "video" / "intro.avi").string().c_str(), header, 25);
        ASSERT_EQ(film.Open(), 0) << film.GetStatus();
        std::vector<uint8_t> pixels(32 * 3 * 16, 0x80);
        for (int i = 0; i < 5; ++i)
            ASSERT_EQ(film.WriteFrame(pixels.data()), 0);
        film.Close();
    }
    Write("autoexec.cfg", "print(\"after the film\")\nexit\n");
    ASSERT_EQ(Run(), 0) << Read("stderr.txt");
    const std::string log = Read("log.txt");
    EXPECT_NE(log.find("Engine: D3D device creation succeeded"), std::string::npos) << log;
    EXPECT_NE(log.find("after the film"), std::string::npos) << log;
}

TEST_F(ProgramScenarioTest, WithoutADisplayTheProgramFailsWithTheReason)
{
    Write("autoexec.cfg", "exit\n");
    EXPECT_EQ(Run("DISPLAY=:9999 SDL_VIDEODRIVER=x11"), kExitStartFailure);
    const std::string err = Read("stderr.txt");
    const std::string log = Read("log.txt");
    EXPECT_NE(err.find("Engine: Can't create the main window"), std::string::npos) << err;
    EXPECT_NE(log.find("Engine: Can't create the main window"), std::string::npos) << log;
}

TEST_F(ProgramScenarioTest, ABackBufferTheDeviceCannotMakeFailsThroughEveryFormat)
{
    Write("autoexec.cfg", "exit\n");
    Append("Config.ini", "\n[Display]\nScreenWidth=100000\nScreenHeight=100000\n");
    EXPECT_EQ(Run(), kExitStartFailure);
    const std::string log = Read("log.txt");
    EXPECT_NE(log.find("Engine: trying to create device with default format"), std::string::npos) << log;
    EXPECT_NE(log.find("Engine: trying to create device with 16 bit format"), std::string::npos) << log;
    EXPECT_NE(log.find("Engine: D3D device creation failed"), std::string::npos) << log;
    EXPECT_NE(Read("stderr.txt").find("Engine: D3D device creation failed"), std::string::npos);
}
