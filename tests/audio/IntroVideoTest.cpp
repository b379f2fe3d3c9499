// The film player: frames when they are due, keys polled at least every 100 ms, the
// result codes of the intro film. Played from real files into a fake window on a fake
// clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "AviTestFiles.h"
#include "audio/AviReader.h"
#include "audio/AviRecorder.h"
#include "audio/IntroVideo.h"
#include "audio/VideoPlayback.h"
#include "core/ScopedWorkDir.h"
#include "platform/input/Keyboard.h"

namespace {

using namespace avitest;
using platform::input::kVkEscape;
using platform::input::kVkReturn;
using platform::input::kVkSpace;

// Time moves only when the player sleeps or the fake window charges a drawing cost, so the tests
// can compare exact microseconds and never really wait. The fixture gives one clock to both the
// player and the window; the times the window notes are therefore the player's own.
class FakeClock : public IPlaybackClock {
public:
    uint64_t NowMicroseconds() override { return now; }
    void Sleep(uint32_t milliseconds) override
    {
        longestSleep = std::max(longestSleep, milliseconds);
        // Widened before multiplying: in 32 bits the product would wrap for sleeps above 4,294,967
        // ms.
        now += uint64_t(milliseconds) * 1000;
    }
    uint64_t now = 5000000; // any origin
    uint32_t longestSleep = 0;
};

// Remembers what it shows and when; hands out scripted events by poll number.
class FakePresenter : public platform::video::VideoPresenter {
public:
    explicit FakePresenter(FakeClock& clock) : m_clock(clock) {}

    bool Show(const platform::gfx::Image& frame) override
    {
        // A bitmap of positive height is stored bottom row first, so its first byte lands in the
        // bottom left pixel.
        marks.push_back(frame.Pixel(0, frame.height - 1)[0]); // the first stored byte
        shownAt.push_back(m_clock.now);
        // Charged after the time is noted, so shownAt holds the start of drawing, not its end.
        m_clock.now += showCostMicroseconds;
        return true;
    }
    void Poll(platform::video::VideoEvents& events) override
    {
        polledAt.push_back(m_clock.now);
        // Looked up before counting on: script[3] answers the fourth poll, after which polls is 4.
        const auto it = script.find(polls++);
        if (it != script.end())
            events = it->second;
    }

    std::vector<uint8_t> marks;
    std::vector<uint64_t> shownAt;
    std::vector<uint64_t> polledAt;
    std::map<int, platform::video::VideoEvents> script;
    int polls = 0;
    uint64_t showCostMicroseconds = 0;

private:
    FakeClock& m_clock;
};

platform::video::VideoEvents Keys(std::vector<int32_t> keys)
{
    platform::video::VideoEvents events;
    events.keysDown = std::move(keys);
    return events;
}

// A film of count frames of 4 x 2 pixels whose first byte is the frame's number.
void WriteFilm(const char* name, uint32_t count, int32_t fps)
{
    avi::BitmapInfoHeader bi;
    bi.width = 4;
    bi.height = 2;
    uint8_t raw[avi::kBitmapHeaderSize];
    bi.ToBytes(raw);
    CAviRecorder recorder(name, raw, fps);
    // A failed ASSERT leaves only this helper; the calling test carries on.
    ASSERT_EQ(recorder.Open(), 0);
    for (uint32_t n = 0; n < count; ++n) {
        // Rows of 4 * 3 = 12 bytes are already a multiple of four and need no padding. The cast
        // would repeat marks from frame 256 on; the films here have at most 50 frames.
        std::vector<uint8_t> pixels(4 * 2 * 3, static_cast<uint8_t>(n));
        ASSERT_EQ(recorder.WriteFrame(pixels.data()), 0);
    }
}

class IntroVideoTest : public ::testing::Test {
protected:
    int Play(const char* name)
    {
        // EXPECT, because ASSERT cannot be used in a function that returns a value.
        EXPECT_EQ(reader.Open(name), AviOpenResult::Ok);
        return PlayVideo(reader, presenter, clock);
    }

    // Declared first and so destroyed last, after the reader that has a film in it open.
    ScopedWorkDir dir;
    CAviReader reader;
    FakeClock clock;
    FakePresenter presenter{clock};
};

TEST_F(IntroVideoTest, FiveFramesPlayToTheEnd)
{
    WriteFilm("five.avi", 5, 25);
    const uint64_t start = clock.now;
    EXPECT_EQ(Play("five.avi"), 0);
    EXPECT_EQ(presenter.marks, (std::vector<uint8_t>{0, 1, 2, 3, 4}));
    // At 25 frames a second each frame lasts 40,000 microseconds: frame 3 is due at 120,000.
    for (size_t i = 0; i < presenter.shownAt.size(); ++i)
        EXPECT_EQ(presenter.shownAt[i] - start, i * 40000) << "frame " << i;
    EXPECT_EQ(clock.now - start, 200000u); // the last frame keeps its 40 ms
}

TEST_F(IntroVideoTest, KeysPolledAtLeastEveryTenthOfASecond)
{
    WriteFilm("slow.avi", 2, 1); // two frames of a second each
    EXPECT_EQ(Play("slow.avi"), 0);
    EXPECT_EQ(presenter.marks.size(), 2u);
    EXPECT_LE(clock.longestSleep, kVideoPollMilliseconds);
    // Two seconds at one poll per 100 ms make at least 20.
    EXPECT_GE(presenter.polledAt.size(), 20u);
    for (size_t i = 1; i < presenter.polledAt.size(); ++i)
        EXPECT_LE(presenter.polledAt[i] - presenter.polledAt[i - 1], 100000u);
}

TEST_F(IntroVideoTest, EnterEscapeOrSpaceCutsTheFilmShort)
{
    WriteFilm("film.avi", 50, 25);
    const struct {
        std::vector<int32_t> keys;
        int result;
    } cases[] = {
        {{kVkSpace}, 1},
        {{kVkEscape}, 1},
        {{kVkReturn}, 1},
        {{'A', kVkSpace}, 1},
        {{'A', 0x70 /* F1 */}, 0},
    };
    for (const auto& c : cases) {
        // Each case needs its own clock, window and reader, since poll count and marks would carry
        // over.
        FakeClock caseClock;
        FakePresenter window(caseClock);
        // The key arrives in the fourth poll, before the fourth frame is shown, hence three marks
        // below.
        window.script[3] = Keys(c.keys);
        CAviReader film;
        ASSERT_EQ(film.Open("film.avi"), AviOpenResult::Ok);
        EXPECT_EQ(PlayVideo(film, window, caseClock), c.result);
        if (c.result == 1) {
            // Stopped in the poll that saw the key: nothing more shown, no more sleep.
            EXPECT_EQ(window.polls, 4);
            EXPECT_EQ(window.marks.size(), 3u);
        } else {
            EXPECT_EQ(window.marks.size(), 50u);
        }
    }
}

TEST_F(IntroVideoTest, ClosingTheWindowEndsTheFilm)
{
    WriteFilm("film.avi", 50, 25);
    platform::video::VideoEvents closed;
    closed.closed = true;
    // The second poll reports the close, when only frame 0 has been shown.
    presenter.script[1] = closed;
    EXPECT_EQ(Play("film.avi"), 1);
    EXPECT_EQ(presenter.marks.size(), 1u);
}

TEST_F(IntroVideoTest, LateFramesAreDroppedAndTheFilmKeepsItsLength)
{
    WriteFilm("film.avi", 25, 25);
    presenter.showCostMicroseconds = 100000; // drawing takes longer than a frame lasts
    const uint64_t start = clock.now;
    EXPECT_EQ(Play("film.avi"), 0);
    // Frame 0 is drawn until 100 ms, which already lies in the slot of frame 2 (80 to 120 ms), so
    // frame 1 has to go.
    EXPECT_LT(presenter.marks.size(), 25u);
    EXPECT_EQ(presenter.marks.front(), 0);
    EXPECT_TRUE(std::is_sorted(presenter.marks.begin(), presenter.marks.end()));
    // 25 frames of 40 ms are one second; the upper bound leaves room for one slow drawing that
    // runs past the end.
    EXPECT_GE(clock.now - start, 1000000u);
    EXPECT_LT(clock.now - start, 1200000u);
}

TEST_F(IntroVideoTest, UndecodableFramesKeepTheLastPicture)
{
    AviLayout layout;
    layout.frames = {DibFrame(layout, 1), Bytes(), DibFrame(layout, 3)};
    WriteFile("gap.avi", BuildAvi(layout));
    EXPECT_EQ(Play("gap.avi"), 0);
    // The empty middle frame is not shown at all, so the window keeps frame 0 until the third one.
    EXPECT_EQ(presenter.marks.size(), 2u);
}

TEST_F(IntroVideoTest, FilmsThatCannotBePlayedFailBeforeAWindowOpens)
{
    // Nothing here may open a window: the suite runs without a display.
    EXPECT_EQ(PlayIntroVideo("video\\intro.avi", nullptr), kIntroVideoNoFile);
    EXPECT_EQ(PlayIntroVideo(nullptr, nullptr), kIntroVideoNoFile);

    WriteFile("garbage.avi", Bytes(100, 0x41));
    EXPECT_EQ(PlayIntroVideo("garbage.avi", nullptr), kIntroVideoBadFile);

    AviLayout layout;
    // The container is well formed here; only the codec is one the player does not decode.
    layout.compression = avi::FourCC('c', 'v', 'i', 'd');
    layout.frames = {Bytes(30, 0)};
    WriteFile("cinepak.avi", BuildAvi(layout));
    EXPECT_EQ(PlayIntroVideo("cinepak.avi", nullptr), kIntroVideoBadFile);

    // Negative, so that a failure cannot be taken for 0 (played to the end) or 1 (cut short).
    EXPECT_LT(kIntroVideoNoFile, 0);
    EXPECT_LT(kIntroVideoBadFile, 0);
    EXPECT_LT(kIntroVideoNoWindow, 0);
}

} // namespace
