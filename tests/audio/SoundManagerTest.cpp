// The sound manager on the library's null output device: its command language, shared
// buffers, cleaning and gains.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>

#include "SoundTestSupport.h"
#include "audio/SoundManager.h"
#include "core/PackStream.h"
#include "core/Maths.h"
#include "core/ScopedWorkDir.h"
#include "scene/Scene.h"

using platform::sound::SourceParam;
using platform::sound::SourceVector;
using namespace soundtest;

namespace {

// Each test gets a fresh work directory with three tone files and a manager opened on the null
// device. Tests drive the manager through command lines, as Run passes them on, and then check the
// result on three sides: the manager's own lists, the state of the device's sources, and the text
// in log.txt. Sources are looked up by sound name through Source and Param.
class SoundManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Has to come before OpenDevice, which would otherwise open a real output.
        UseNullDevice();
        ResetArchiveIndexes();
        WriteTone("tone.wav");
        // Two seconds long, so that a sound on it is still playing when a test cleans right after
        // "Play".
        WriteTone("long.wav", 2.0f);
        WriteTone("other.WAV");
        m_manager = std::make_unique<CSoundManager>();
        ASSERT_TRUE(m_manager->OpenDevice());
    }
    void TearDown() override
    {
        // Ends the manager while the work directory still exists. A test may already have reset
        // it; a second reset does nothing.
        m_manager.reset();
        ResetArchiveIndexes();
    }

    void Run(const std::string& line) { m_manager->RunCommand(line.c_str()); }
    uint32_t Source(const std::string& name)
    {
        CSound* sound = m_manager->FindSound(name);
        // 0 is never the name of an OpenAL source, so it can stand for "no such sound".
        return sound ? sound->GetSource() : 0;
    }
    float Param(const std::string& name, SourceParam param)
    {
        // For an unknown name this asks for source 0, so use it only with sounds that are open.
        return m_manager->Device().GetSource(Source(name), param);
    }

    ScopedWorkDir m_dir;
    std::unique_ptr<CSoundManager> m_manager;
};

TEST_F(SoundManagerTest, IsTheProcessWideManagerUntilDestroyed)
{
    EXPECT_EQ(GetSoundManager(), m_manager.get());
    Run("Open tone.wav 1 0 a");
    const uint32_t source = Source("a");
    // Entering a level keeps the device and context the sounds live in.
    m_manager->InitialUpdate(nullptr, nullptr);
    EXPECT_TRUE(m_manager->Device().IsOpen());
    EXPECT_TRUE(m_manager->Device().IsSource(source));
    Run("Play a");
    EXPECT_TRUE(m_manager->Device().IsPlaying(source));
    // Destroying the manager must also clear the process-wide pointer, or later callers would use
    // a dead object.
    m_manager.reset();
    EXPECT_EQ(GetSoundManager(), nullptr);
}

TEST_F(SoundManagerTest, OpenTwiceWithOneNameKeepsTheFirst)
{
    Run("Open tone.wav 0 0 a");
    const uint32_t first = Source("a");
    ASSERT_NE(first, 0u);
    // Differs from the first line in file and loop flag, so the checks below can tell that neither
    // was taken over and that other.WAV left no buffer.
    Run("Open other.WAV 1 0 a");
    EXPECT_EQ(Source("a"), first);
    EXPECT_FALSE(m_manager->FindSound("a")->IsLooping());
    EXPECT_EQ(m_manager->BufferCount(), 1u);
    EXPECT_EQ(m_manager->Buffers().begin()->second.fileName, "tone.wav");
}

TEST_F(SoundManagerTest, SoundsOnOneFileShareOneBuffer)
{
    Run("Open tone.wav 0 0 a");
    Run("Open tone.wav 1 0 b");
    ASSERT_EQ(m_manager->SoundCount(), 2u);
    EXPECT_EQ(m_manager->BufferCount(), 1u);
    auto& device = m_manager->Device();
    EXPECT_EQ(device.AttachedBuffer(Source("a")), device.AttachedBuffer(Source("b")));
    // Looping belongs to the source and not the buffer, so "b" can loop while "a", on the same
    // buffer, does not.
    EXPECT_TRUE(device.GetLooping(Source("b")));
    const CSoundManager::BufferEntry& entry = m_manager->Buffers().begin()->second;
    EXPECT_EQ(entry.frequency, 22050);
}

TEST_F(SoundManagerTest, CleanKeepsWhatSharesAPlayingBuffer)
{
    Run("Open long.wav 1 0 playing");
    Run("Open long.wav 0 0 stopped");
    Run("Open tone.wav 0 0 unplayed");
    Run("Play playing");
    // Three sounds but two files, hence two buffers.
    ASSERT_EQ(m_manager->BufferCount(), 2u);
    Run("Clean");
    EXPECT_NE(m_manager->FindSound("playing"), nullptr);
    // Cleaning decides by buffer: "stopped" never played, but its buffer has one playing sound and
    // so both stay. "unplayed" is alone on its buffer and goes with it.
    EXPECT_NE(m_manager->FindSound("stopped"), nullptr);
    EXPECT_EQ(m_manager->FindSound("unplayed"), nullptr);
    ASSERT_EQ(m_manager->BufferCount(), 1u);
    EXPECT_EQ(m_manager->Buffers().begin()->second.fileName, "long.wav");
    EXPECT_EQ(m_manager->Buffers().begin()->second.playing, 1);

    // Now no sound on the buffer plays, so the next clean takes both sounds and the buffer.
    Run("Stop playing");
    Run("Clean");
    EXPECT_EQ(m_manager->SoundCount(), 0u);
    EXPECT_EQ(m_manager->BufferCount(), 0u);
}

TEST_F(SoundManagerTest, LoopingSoundKeepsPlayingUntilStopped)
{
    Run("Open tone.wav 1 0 loop");
    Run("Play loop");
    auto& device = m_manager->Device();
    EXPECT_TRUE(device.IsPlaying(Source("loop")));
    Run("STOP loop");
    EXPECT_FALSE(device.IsPlaying(Source("loop")));
}

TEST_F(SoundManagerTest, GlobalGainScalesStoredGains)
{
    Run("Open tone.wav 0 0 a");
    Run("Gain a 0.8 0 1");
    EXPECT_FLOAT_EQ(Param("a", SourceParam::Gain), 0.8f);
    // Rescales sounds that are already open, from their stored gains: 0.8 * 0.5 = 0.4, and the
    // maximum 1 * 0.5 = 0.5.
    Run("GlobalGain 0.5");
    EXPECT_FLOAT_EQ(Param("a", SourceParam::Gain), 0.4f);
    EXPECT_FLOAT_EQ(Param("a", SourceParam::MinGain), 0.0f);
    EXPECT_FLOAT_EQ(Param("a", SourceParam::MaxGain), 0.5f);
    Run("Open tone.wav 0 0 b");
    // A newly opened source starts at gain 1; the global factor comes in with its first "Gain", as
    // the next check shows.
    EXPECT_FLOAT_EQ(Param("b", SourceParam::Gain), 1.0f);
    Run("Gain b 1 0 1");
    EXPECT_FLOAT_EQ(Param("b", SourceParam::Gain), 0.5f);
}

TEST_F(SoundManagerTest, CommandTable)
{
    auto& device = m_manager->Device();
    Run("Open tone.wav 0 0 s");
    const uint32_t s = Source("s");
    ASSERT_NE(s, 0u);
    float v[3];

    struct Case {
        const char* line;
        SourceParam param;
        float expected;
    };
    // The order matters: all lines act on the same source and nothing is reset between them. A row
    // that expects the value of an earlier row shows that its own line left the parameter alone,
    // as "Pitch S 0.25" still reads 2.
    const Case cases[] = {
        {"Pitch s 1.5", SourceParam::Pitch, 1.5f},
        {"pItCh s 2", SourceParam::Pitch, 2.0f},     // command words in any case
        {"Pitch S 0.25", SourceParam::Pitch, 2.0f},  // names only exactly
        {"Dist s 3000 1000", SourceParam::MaxDistance, 3000.0f},
        {"Dist s 3000 1000", SourceParam::ReferenceDistance, 1000.0f},
        {"Dist s 500", SourceParam::MaxDistance, 500.0f},
        {"Dist s 500", SourceParam::ReferenceDistance, 1000.0f}, // empty word: kept
        {"Gain s abc 0 1", SourceParam::Gain, 0.0f},            // no number reads as 0
        {"Gain s 0.75x 0 1", SourceParam::Gain, 0.75f},         // digits up to the first other
        {"  Gain\ts   0.6  0.1 0.9 ", SourceParam::MinGain, 0.1f},
        {"Frobnicate s 9", SourceParam::MinGain, 0.1f},
        {"", SourceParam::MinGain, 0.1f},
    };
    for (const Case& c : cases) {
        Run(c.line);
        EXPECT_FLOAT_EQ(device.GetSource(s, c.param), c.expected) << c.line;
    }

    Run("Move s 1 2 3");
    // Read from the device, because "Move" changes only the source.
    device.GetSource(s, SourceVector::Position, v);
    EXPECT_FLOAT_EQ(v[0], 1.0f);
    EXPECT_FLOAT_EQ(v[2], 3.0f);
    EXPECT_FLOAT_EQ(m_manager->FindSound("s")->position[0], 0.0f); // stored position unchanged

    // A line is cut at 254 characters: a name that starts past them is never read.
    const std::string padded = "Move s 7 7" + std::string(250, ' ') + "7";
    ASSERT_GT(padded.size(), CSoundManager::kMaxCommandLength);
    // The text up to the second 7 has 10 characters, so the last 7 stands at index 260 and is cut
    // off. The third coordinate is then an empty word and reads as 0.
    Run(padded);
    device.GetSource(s, SourceVector::Position, v);
    EXPECT_FLOAT_EQ(v[1], 7.0f);
    EXPECT_FLOAT_EQ(v[2], 0.0f);
    const std::string longName(300, 'n');
    Run("Open tone.wav 0 0 " + longName);
    EXPECT_EQ(m_manager->FindSound(longName), nullptr);
    // "Open tone.wav 0 0 " takes 18 of the 254 characters, which leaves 236 for the name.
    EXPECT_NE(m_manager->FindSound(longName.substr(0, 254 - 18)), nullptr);

    const std::string log = m_dir.Read("log.txt");
    EXPECT_EQ(CountOf(log, "OpenAL: \"abc\" is not a number in \"Gain s\""), 1u);
    EXPECT_EQ(CountOf(log, "OpenAL: \"0.75x\" is not a number"), 1u);
    EXPECT_EQ(CountOf(log, "is not a number"), 2u); // empty words read as 0 without a word
    EXPECT_EQ(CountOf(log, "OpenAL: unknown command \"Frobnicate\""), 1u);
    EXPECT_EQ(CountOf(log, "unknown command"), 1u);

    Run("Close s");
    EXPECT_EQ(m_manager->FindSound("s"), nullptr);
    EXPECT_FALSE(device.IsSource(s));
    EXPECT_EQ(m_manager->BufferCount(), 1u); // buffers go at the next clean
    Run("Open tone.wav 0 0 x");
    // Unlike "Close", this frees the buffers at once, without waiting for a clean.
    Run("Kill");
    EXPECT_EQ(m_manager->SoundCount(), 0u);
    EXPECT_EQ(m_manager->BufferCount(), 0u);
}

TEST_F(SoundManagerTest, StatAndCleanAnswerInTheLog)
{
    Run("Open tone.wav 0 0 a");
    Run("stat");
    Run("Clean");
    const std::string log = m_dir.Read("log.txt");
    EXPECT_NE(log.find("OpenAL Status: "), std::string::npos);
    EXPECT_NE(log.find("OpenAL Clean: "), std::string::npos);
    // One line from each command. "Clean" reports the counts from before it removes anything, so
    // it still names the unplayed sound it is about to drop.
    EXPECT_EQ(CountOf(log, "1 buffers, 1 sounds"), 2u);
}

TEST_F(SoundManagerTest, BadFilesLogAndOpenNothing)
{
    WriteFile("text.wav", std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o'});
    // A WAV whose data chunk claims far more than the file holds.
    std::vector<uint8_t> truncated = MakeWavImage(Tone(440, 0.01f, 0.5f), 1, 22050);
    // In a plain 44-byte WAV header the data size stands at bytes 40 to 43, low byte first, so
    // these three bytes make it at least 16,777,215.
    truncated[40] = 0xFF;
    truncated[41] = 0xFF;
    truncated[42] = 0xFF;
    // Leaves 16 bytes of samples after the header.
    truncated.resize(60);
    WriteFile("short.wav", truncated);
    // 24 bytes end inside the format chunk: 12 for the RIFF header, 8 for the chunk header and 4
    // of its content.
    WriteFile("fmt.wav", std::vector<uint8_t>(truncated.begin(), truncated.begin() + 24));
    WriteTone("tone.ogg");

    const char* files[] = {"missing.wav", "text.wav", "short.wav", "fmt.wav", "tone.ogg", "noextension"};
    for (const char* file : files) {
        Run(std::string("Open ") + file + " 0 0 bad");
        EXPECT_EQ(m_manager->FindSound("bad"), nullptr) << file;
        // The name was never opened, and playing it must do no harm.
        Run("Play bad");
    }
    EXPECT_EQ(m_manager->BufferCount(), 0u);
    const std::string log = m_dir.Read("log.txt");
    EXPECT_NE(log.find("\"missing.wav\" not found"), std::string::npos);
    // One message for each of the six files.
    EXPECT_EQ(CountOf(log, "cannot open sound \"bad\""), 6u);
}

TEST_F(SoundManagerTest, OtherCodesAndNullTextAreIgnored)
{
    char line[] = "Open tone.wav 0 0 a";
    // Only code -1 together with a text is a command. The first two calls each miss one of these,
    // the third has both.
    m_manager->OnCommand(nullptr, 0, line);
    m_manager->OnCommand(nullptr, -1, nullptr);
    EXPECT_EQ(m_manager->SoundCount(), 0u);
    m_manager->OnCommand(nullptr, -1, line);
    EXPECT_EQ(m_manager->SoundCount(), 1u);
}

TEST_F(SoundManagerTest, UpdateCleansEveryThreeSecondsAndAfterAnError)
{
    Run("Open tone.wav 0 0 a");
    m_manager->Update(nullptr); // the countdown starts at 0: a clean now
    EXPECT_EQ(m_manager->SoundCount(), 0u);
    EXPECT_FLOAT_EQ(m_manager->GetCleanCountdown(), CSoundManager::kCleanInterval);
    Run("Pitch nobody 1");
    // OpenAL keeps the error until it is asked for, so it is CheckAlError that finds it.
    m_manager->Device().SetSource(12345, SourceParam::Gain, 1.0f); // not a source
    EXPECT_FALSE(m_manager->CheckAlError());
    // With the countdown at 0 the next Update cleans at once instead of waiting out the interval.
    EXPECT_FLOAT_EQ(m_manager->GetCleanCountdown(), 0.0f);
    EXPECT_NE(m_dir.Read("log.txt").find("OpenAL error: "), std::string::npos);
}

TEST_F(SoundManagerTest, ListenerFollowsTheCamera)
{
    qimScene scene;
    // Turned a quarter about y, then placed: looking along -x, up stays +y.
    scene.SetMatrix(2, Matrix4::RotationY(1.5707963f) * Matrix4::Translation(10, 20, 30));
    m_manager->Update(&scene);
    float position[3], orientation[6];
    m_manager->Device().GetListenerPosition(position);
    m_manager->Device().GetListenerOrientation(orientation);
    // Position, then looking direction, then up; the last six are in the order OpenAL uses for the
    // listener's orientation.
    const float expected[9] = {10, 20, 30, -1, 0, 0, 0, 1, 0};
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(position[i], expected[i], 1e-4f) << i;
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR(orientation[i], expected[3 + i], 1e-4f) << i;
    // The first Update found the countdown at 0, cleaned and set it to the full interval; only the
    // second one takes off a frame time.
    EXPECT_FLOAT_EQ(m_manager->GetCleanCountdown(), CSoundManager::kCleanInterval);
    m_manager->Update(&scene);
    EXPECT_FLOAT_EQ(m_manager->GetCleanCountdown(), CSoundManager::kCleanInterval - scene.GetFrameTime());
}

TEST_F(SoundManagerTest, TooManySourcesLogAndFail)
{
    int opened = 0;
    // More sounds than the device has sources for. They all share one buffer, so it is the sources
    // that run out.
    for (int i = 0; i < 400; ++i) {
        Run("Open tone.wav 0 0 s" + std::to_string(i));
        opened = static_cast<int>(m_manager->SoundCount());
    }
    EXPECT_GT(opened, 0);
    EXPECT_LT(opened, 400);
    EXPECT_NE(m_dir.Read("log.txt").find("OpenAL error: "), std::string::npos);
}

TEST_F(SoundManagerTest, RandomCommandLinesDoNotCrash)
{
    // Valid words mixed with awkward ones: 1e39 is too large for a float, 99999999999 for 32 bits,
    // and "%s%n" would do damage if a line were ever used as a format string.
    const char* words[] = {"Open", "Play", "Stop", "Stat", "Clean", "Move", "Pitch", "Gain", "GlobalGain", "Dist",
        "Close", "Kill", "tone.wav", "long.wav", "missing.wav", "a", "b", "0", "1", "-1", "1e39", "nan", "-0.5",
        "99999999999", "", " ", "\t", "x.WAV", "..", "/", "%s%n"};
    // A fixed seed gives the same lines in each run, so a failure can be repeated.
    std::mt19937 random(1234);
    for (int i = 0; i < 1000; ++i) {
        std::string line;
        const int count = static_cast<int>(random() % 7);
        for (int w = 0; w < count; ++w) {
            if (random() % 8 == 0) {
                // The bytes run from 1 to 255. A zero is left out because Run passes a C string,
                // which would end there.
                for (int k = static_cast<int>(random() % 40); k > 0; --k)
                    line += static_cast<char>(random() % 255 + 1);
            } else {
                line += words[random() % std::size(words)];
            }
            line += ' ';
        }
        Run(line);
        // Mixes cleans in between the commands, with sounds in whatever state the lines left them.
        if (i % 100 == 0)
            m_manager->Update(nullptr);
        // Only the two files that exist can make buffers, and sounds are only ever named
        // by the words "a" and "b" or the random bytes of the line.
        ASSERT_LE(m_manager->BufferCount(), 2u) << line;
    }
    // Whatever the lines did, the manager still works: "Kill" ends every sound, a new one
    // opens, plays and is the only one.
    Run("Kill");
    m_manager->Update(nullptr);
    EXPECT_EQ(m_manager->SoundCount(), 0u);
    Run("Open tone.wav 1 0 after");
    Run("Play after");
    EXPECT_EQ(m_manager->SoundCount(), 1u);
    EXPECT_TRUE(m_manager->Device().IsPlaying(Source("after")));
}

} // namespace

TEST(SoundManagerWithoutDevice, CommandsDoNothing)
{
    ScopedWorkDir dir;
    WriteTone("tone.wav");
    // With no device open, each command and Update must return without making a sound or a buffer.
    // The file exists, so a missing file cannot be the reason that nothing opens.
    CSoundManager manager; // never opened
    manager.RunCommand("Open tone.wav 0 0 a");
    manager.RunCommand("Play a");
    manager.RunCommand("Kill");
    manager.Update(nullptr);
    EXPECT_EQ(manager.SoundCount(), 0u);
    EXPECT_EQ(manager.BufferCount(), 0u);
}
