// What the sound manager plays reaches the library's wave-file output: each case runs
// this test program again with the wave backend chosen through its configuration file,
// and the written file is checked here.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "SoundTestSupport.h"
#include "audio/SoundManager.h"
#include "core/ScopedWorkDir.h"

extern char** environ;

using namespace soundtest;

namespace {

struct Scenario {
    const char* name;
    const char* commands[3];
};

const Scenario kScenarios[] = {
    {"front", {"Move s 0 0 -1", "Gain s 1 0 1", nullptr}},
    {"half", {"Move s 0 0 -1", "Gain s 0.5 0 1", nullptr}},
    {"right", {"Move s 1 0 0", nullptr, nullptr}},
    {"left", {"Move s -1 0 0", nullptr, nullptr}},
};

// In the child: play the tone once with the scenario's commands and close the device,
// which completes the wave file.
void PlayScenario(const std::string& name)
{
    const Scenario* scenario = nullptr;
    for (const Scenario& s : kScenarios)
        if (name == s.name)
            scenario = &s;
    ASSERT_NE(scenario, nullptr);
    auto manager = std::make_unique<CSoundManager>();
    ASSERT_TRUE(manager->OpenDevice());
    manager->RunCommand("Open tone.wav 0 0 s");
    ASSERT_NE(manager->FindSound("s"), nullptr);
    for (const char* command : scenario->commands)
        if (command)
            manager->RunCommand(command);
    manager->RunCommand("Play s");
    const uint32_t source = manager->FindSound("s")->GetSource();
    for (int i = 0; i < 500 && manager->Device().IsPlaying(source); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    manager.reset();
}

int RunChild(const std::string& scenario, const std::string& config)
{
    char exe[4096] = {};
    const ssize_t length = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (length <= 0)
        return -1;
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (entry.rfind("ALSOFT_", 0) != 0 && entry.rfind("TORVANE_WAVE_CHILD=", 0) != 0)
            env.push_back(entry);
    }
    env.push_back("ALSOFT_CONF=" + config);
    env.push_back("ALSOFT_DRIVERS=wave");
    env.push_back("TORVANE_WAVE_CHILD=" + scenario);
    std::vector<char*> envp;
    for (std::string& entry : env)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string filter = "--gtest_filter=SoundWaveOutput.*";
    char* argv[] = {exe, filter.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, exe, nullptr, nullptr, argv, envp.data()) != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct Levels {
    double left = 0, right = 0;
    size_t loud = 0; // frames above silence
};

Levels Measure(const WavSamples& wav)
{
    Levels levels;
    if (wav.channels != 2)
        return levels;
    double l = 0, r = 0;
    for (size_t i = 0; i + 1 < wav.samples.size(); i += 2) {
        l += double(wav.samples[i]) * wav.samples[i];
        r += double(wav.samples[i + 1]) * wav.samples[i + 1];
        if (std::abs(wav.samples[i]) + std::abs(wav.samples[i + 1]) > 200)
            ++levels.loud;
    }
    levels.left = std::sqrt(l);
    levels.right = std::sqrt(r);
    return levels;
}

} // namespace

TEST(SoundWaveOutput, PlayedSoundReachesTheFileAtItsGainAndPan)
{
    if (const char* scenario = std::getenv("TORVANE_WAVE_CHILD")) {
        PlayScenario(scenario);
        return;
    }
    ScopedWorkDir dir;
    WriteTone("tone.wav", 0.3f, 0.5f);
    std::map<std::string, Levels> levels;
    for (const Scenario& s : kScenarios) {
        const std::string out = (dir.Path() / (std::string(s.name) + ".out.wav")).string();
        const std::string config = (dir.Path() / (std::string(s.name) + ".conf")).string();
        std::ofstream(config) << "[general]\ndrivers = wave\nchannels = stereo\nsample-type = int16\n"
                                 "frequency = 22050\nhrtf = false\nstereo-mode = speakers\n"
                                 "[wave]\nfile = " << out << "\n";
        ASSERT_EQ(RunChild(s.name, config), 0) << s.name;
        const std::string bytes = dir.Read((std::string(s.name) + ".out.wav").c_str());
        WavSamples wav;
        ASSERT_TRUE(ReadWavImage(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), wav)) << s.name;
        levels[s.name] = Measure(wav);
    }
    const Levels& front = levels["front"];
    // The tone's 0.3 s are there, and nothing else is.
    EXPECT_GT(front.loud, 22050u * 25 / 100);
    EXPECT_LT(front.loud, 22050u * 40 / 100);
    EXPECT_NEAR(front.left / front.right, 1.0, 0.05);
    EXPECT_NEAR(levels["half"].left / front.left, 0.5, 0.03);
    EXPECT_NEAR(levels["half"].right / front.right, 0.5, 0.03);
    EXPECT_GT(levels["right"].right, 2 * levels["right"].left);
    EXPECT_GT(levels["left"].left, 2 * levels["left"].right);
}

// A data chunk that ends inside a sample frame: only whole frames are samples.
TEST(WavImage, APartialSampleFrameIsNotKept)
{
    std::vector<uint8_t> image = MakeWavImage({1, 2, 3, 4}, 2, 8000);
    image.resize(image.size() - 2); // one and a half frames of two channels
    WavSamples wav;
    ASSERT_TRUE(ReadWavImage(image.data(), image.size(), wav));
    EXPECT_EQ(wav.channels, 2);
    EXPECT_EQ(wav.samples, (std::vector<int16_t>{1, 2}));
}

// Chunks that run past the end of the file, an odd one last of all: nothing is read
// past the buffer (the address sanitizer watches it) and no sound is made of them.
TEST(WavImage, ChunksRunningPastTheEndAreRefused)
{
    const std::string header = std::string("RIFF\x0d\0\0\0WAVE", 12);
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"odd chunk, pad byte missing", header + std::string("junk\x01\0\0\0x", 9)},
        {"odd chunk longer than the file", header + std::string("junk\x05\0\0\0xy", 10)},
        {"data before any format", header + std::string("data\x03\0\0\0abc", 11)},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> exact(c.bytes.begin(), c.bytes.end()); // no slack after the end
        WavSamples wav;
        EXPECT_FALSE(ReadWavImage(exact.data(), exact.size(), wav)) << c.what;
    }
}
