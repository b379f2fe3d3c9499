// The program started in a working folder laid out as it expects, its data copied in.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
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

    // Starts the program in the folder without waiting for it; answers its process id.
    pid_t Start()
    {
        const pid_t pid = fork();
        if (pid == 0) {
            if (chdir(m_dir.Path().c_str()) != 0)
                _exit(127);
            const int out = open("stdout.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int err = open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(out, 1);
            dup2(err, 2);
            setenv("SDL_AUDIODRIVER", "dummy", 1);
            setenv("ALSOFT_DRIVERS", "null", 1);
            execl(TORVANE_PROGRAM, TORVANE_PROGRAM, static_cast<char*>(nullptr));
            _exit(127);
        }
        return pid;
    }

    // Waits up to the bound for the text to appear in log.txt.
    bool WaitForLog(const std::string& text, std::chrono::seconds bound)
    {
        const auto end = std::chrono::steady_clock::now() + bound;
        while (Read("log.txt").find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }

    // Waits up to the bound for the process to end; answers its status, or kills it and
    // answers -1 when it is still running.
    static int WaitForExit(pid_t pid, std::chrono::seconds bound)
    {
        const auto end = std::chrono::steady_clock::now() + bound;
        int status = 0;
        while (waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > end) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                return -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return status;
    }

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

// A folder the player cannot write: the program says so once on standard error and
// plays on. Run as an ordinary user (nobody when the tests run as root, whom file
// permissions do not stop).
TEST_F(ProgramScenarioTest, AFolderThatCannotBeWrittenIsSaidOnceAtStart)
{
    Write("autoexec.cfg", "exit\n");
    // A copy of the program inside the folder, which that user can run wherever the build is.
    fs::copy_file(TORVANE_PROGRAM, m_dir.Path() / "torvane-copy");
    fs::permissions(m_dir.Path() / "torvane-copy", fs::perms(0755));
    ASSERT_EQ(chmod(m_dir.Path().c_str(), 0555), 0);
    const std::string user = getuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups" : "";
    const std::string command = "cd '" + m_dir.Path().string() + "' && SDL_AUDIODRIVER=dummy ALSOFT_DRIVERS=null " +
                                user + " timeout 120 ./torvane-copy 2>&1 >/dev/null | tee /tmp/unwritable-" +
                                std::to_string(getpid()) + ".txt >/dev/null";
    const int status = std::system(command.c_str());
    ASSERT_EQ(chmod(m_dir.Path().c_str(), 0755), 0);
    EXPECT_TRUE(WIFEXITED(status));
    const std::string errors = [&] {
        const std::string path = "/tmp/unwritable-" + std::to_string(getpid()) + ".txt";
        std::ifstream in(path, std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        fs::remove(path);
        return text;
    }();
    const std::string said = "cannot be written: settings, saved games and log.txt will not be kept";
    EXPECT_NE(errors.find(said), std::string::npos) << errors;
    EXPECT_EQ(errors.find(said), errors.rfind(said)) << "said once";
    EXPECT_FALSE(fs::exists(m_dir.Path() / "log.txt"));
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
    // Sizes past the driver's limits, up to the largest the setting can hold.
    const char* sizes[] = {
        "ScreenWidth=100000\nScreenHeight=100000\n",
        "ScreenWidth=99999999\n",
        "ScreenWidth=2147483647\nScreenHeight=2147483647\n",
        "ScreenHeight=99999999\nFullScreen=true\n",
    };
    Write("autoexec.cfg", "exit\n");
    const std::string config = Read("Config.ini");
    for (const char* size : sizes) {
        SCOPED_TRACE(size);
        Write("Config.ini", config + "\n[Display]\n" + size);
        fs::remove(m_dir.Path() / "log.txt");
        EXPECT_EQ(Run(), kExitStartFailure) << Read("stderr.txt");
        const std::string log = Read("log.txt");
        EXPECT_NE(log.find("Engine: trying to create device with default format"), std::string::npos) << log;
        EXPECT_NE(log.find("Engine: trying to create device with 16 bit format"), std::string::npos) << log;
        EXPECT_NE(log.find("Engine: D3D device creation failed"), std::string::npos) << log;
        EXPECT_NE(Read("stderr.txt").find("Engine: D3D device creation failed"), std::string::npos);
        // The settings and the device's limit are named.
        EXPECT_NE(Read("stderr.txt").find("ScreenWidth x ScreenHeight"), std::string::npos) << Read("stderr.txt");
        EXPECT_NE(Read("stderr.txt").find("(at most "), std::string::npos) << Read("stderr.txt");
    }
}

// SIGINT and SIGTERM end the program through its message loop, like the window system's
// request to close: a script that never returns is stopped first.
TEST_F(ProgramScenarioTest, QuitSignalsEndTheProgramEvenInsideAnEndlessScript)
{
    struct Case {
        const char* file;
        const char* text;
        const char* marker; // in log.txt once the program is where the signal should meet it
        int signal;
        bool stopsAScript;
    };
    const Case cases[] = {
        {"scripts/Materials.lua", "print(\"endless script\")\nwhile true do end\n", "endless script", SIGTERM, true},
        {"scripts/Materials.lua", "print(\"endless script\")\nwhile true do end\n", "endless script", SIGINT, true},
        {"autoexec.cfg", "print(\"endless line\") while true do end\n", "endless line", SIGTERM, true},
        {"autoexec.cfg", "print(\"frames run\")\n", "frames run", SIGINT, false},
        // Inside a pattern match: the matcher itself stops at the signal.
        {"autoexec.cfg", "print(\"frozen line\") print(string.find(string.rep(\"a\", 100000), \".-.-.-.-b\"))\n",
         "frozen line", SIGTERM, true},
    };
    const std::string materials = Read("scripts/Materials.lua");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Write("scripts/Materials.lua", materials);
        Write("autoexec.cfg", "");
        Write(c.file, c.text);
        fs::remove(m_dir.Path() / "log.txt");
        const pid_t pid = Start();
        ASSERT_GT(pid, 0);
        const bool reached = WaitForLog(c.marker, std::chrono::seconds(60));
        const auto signalled = std::chrono::steady_clock::now();
        kill(pid, c.signal);
        const int status = WaitForExit(pid, std::chrono::seconds(60));
        const auto took = std::chrono::steady_clock::now() - signalled;
        ASSERT_TRUE(reached) << Read("log.txt") << Read("stderr.txt");
        ASSERT_NE(status, -1) << "still running after the signal\n" << Read("log.txt");
        // The program allows itself 1.5 s; the margin is for a loaded machine.
        EXPECT_LT(took, std::chrono::seconds(10)) << Read("stderr.txt");
        std::printf("[ signal   ] %s to exit: %lld ms\n", c.marker,
                    static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
        ASSERT_TRUE(WIFEXITED(status)) << "status " << status << "\n" << Read("stderr.txt");
        // The main window was closed, as the system's request to end does.
        EXPECT_EQ(WEXITSTATUS(status), 1) << Read("stderr.txt");
        const std::string log = Read("log.txt");
        EXPECT_EQ(log.find("script stopped: the program is ending") != std::string::npos, c.stopsAScript) << log;
    }
}
