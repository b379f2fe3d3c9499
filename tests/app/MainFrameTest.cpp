/*
 * Drives the main frame from outside: window messages are built by hand and passed straight to its
 * window procedure, and the tests that tick it replace its timer with a counter that moves only
 * when the frame sleeps. The results are then read from the scene, the console, the log or the
 * frame itself. The fixture's helpers share one frame per test, so the effects of earlier messages
 * and ticks stay in place for later ones.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "MainFrame.h"
#include "core/ScopedWorkDir.h"
#include "platform/input/Quit.h"
#include "platform/window/Window.h"
#include "script/Console.h"

using namespace platform::window;

namespace {

class MainFrameTest : public ::testing::Test {
protected:
    void Write(const char* name, const std::string& text)
    {
        std::ofstream out(m_dir.Path() / name, std::ios::binary);
        out << text;
    }
    // Made on first use and not in a set-up step, so that a test can write files such as
    // autoexec.cfg before the frame exists.
    CMainFrame& Frame()
    {
        if (!m_frame)
            m_frame = std::make_unique<CMainFrame>(nullptr);
        return *m_frame;
    }
    intptr_t Send(uint32_t message, uintptr_t wParam = 0, intptr_t lParam = 0)
    {
        Message m;
        m.message = message;
        m.wParam = wParam;
        m.lParam = lParam;
        return Frame().WindowProc(m);
    }
    std::string Log() const { return m_dir.Read("log.txt"); }

    // A counter that stands still unless the sleep moves it.
    int64_t m_now = 0;
    std::vector<uint32_t> m_sleeps;
    // One count is a microsecond, so a sleep of 20 ms moves the counter on by 20000. With fail set
    // the counter reports failure while the frequency still succeeds. The callbacks hold this, so
    // the timer must not outlive the fixture.
    FrameTimer FakeTimer(bool fail = false)
    {
        FrameTimer timer;
        timer.counter = [this, fail](int64_t* out) {
            *out = m_now;
            return !fail;
        };
        timer.frequency = [](int64_t* out) {
            *out = 1000000;
            return true;
        };
        timer.sleep = [this](uint32_t ms) {
            m_sleeps.push_back(ms);
            m_now += static_cast<int64_t>(ms) * 1000;
        };
        return timer;
    }

    ScopedWorkDir m_dir;
    std::unique_ptr<CMainFrame> m_frame; // goes before the directory
};

// The search resumes one character after each hit, so overlapping finds count too: "aa" is found
// twice in "aaa".
std::size_t Count(const std::string& text, const std::string& part)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

} // namespace

TEST(MainFrameSizesTest, ScreenSizeIsRaisedToTheMinimumAsSignedValues)
{
    struct Case {
        int32_t width, height, wantWidth, wantHeight;
    };
    // Width and height are raised independently, as {2000, 100} shows. The negative rows catch an
    // unsigned comparison, in which -1 would be 4294967295 and pass as large enough.
    const Case cases[] = {
        {320, 200, 640, 480}, {800, 600, 800, 600}, {-1, -480, 640, 480}, {640, 480, 640, 480}, {2000, 100, 2000, 480},
    };
    for (const Case& c : cases) {
        int32_t w = c.width, h = c.height;
        ClampScreenSize(w, h);
        EXPECT_EQ(w, c.wantWidth);
        EXPECT_EQ(h, c.wantHeight);
    }
    EXPECT_EQ(FpsTitle(61, 12345, 7), "FPS[61] Tris[12345] AlphaTris[7]");
    // The largest 32-bit rate has to print in full; a signed format would show -1.
    EXPECT_EQ(FpsTitle(4294967295u, 0, 0), "FPS[4294967295] Tris[0] AlphaTris[0]");
}

TEST_F(MainFrameTest, FirstTickRunsAutoexecOnceAndEveryTickSetsTheScriptFlag)
{
    Write("autoexec.cfg", "print(\"autoexec ran\")\n");
    Frame().SetFrameTimer(FakeTimer());
    // Set to 0 so that the 1 read below can only come from the tick. It is reset once more before
    // the later ticks, to show that the first one is not special.
    Frame().GetScene().GetScriptHost()->SetLuaNumber("_VL", 0.0f);
    Frame().FrameTick();
    EXPECT_EQ(Frame().GetScene().GetScriptHost()->GetLuaNumber("_VL"), 1.0f);
    Frame().GetScene().GetScriptHost()->SetLuaNumber("_VL", 0.0f);
    Frame().FrameTick();
    Frame().FrameTick();
    EXPECT_EQ(Frame().GetScene().GetScriptHost()->GetLuaNumber("_VL"), 1.0f);
    EXPECT_EQ(Count(Log(), "autoexec ran"), 1u);
}

TEST_F(MainFrameTest, TickPacesToLimitFpsReadEveryTickAndFeedsTheFrameTime)
{
    Frame().SetFrameTimer(FakeTimer());
    qimScene& scene = Frame().GetScene();
    scene.SetProperty("LimitFPS", "50");
    Frame().FrameTick();
    scene.SetProperty("LimitFPS", "");
    Frame().FrameTick();
    scene.SetProperty("LimitFPS", "25");
    Frame().FrameTick();
    // The counter stands still outside the sleeps, so the whole frame time is slept: 1000 / 50 is
    // 20 ms and 1000 / 25 is 40 ms. The empty limit in between adds no sleep.
    EXPECT_EQ(m_sleeps, (std::vector<uint32_t>{20, 40}));
    // The frames took 20 ms (paced), 0 ms (unpaced) and 40 ms; the scene smooths them.
    float expected = 0.05f;
    // The frame time starts at 0.05 and moves an eighth of the way to each new value: 0.04625,
    // then 0.04046875, then about 0.04041.
    for (float dt : {0.02f, 0.0f, 0.04f})
        expected += (dt - expected) * 0.125f;
    EXPECT_NEAR(scene.GetFrameTime(), expected, 1e-4);
}

TEST_F(MainFrameTest, FailingCounterHandsOnAThirdOfASecond)
{
    Frame().SetFrameTimer(FakeTimer(true));
    Frame().GetScene().SetProperty("LimitFPS", "30");
    Frame().FrameTick();
    EXPECT_TRUE(m_sleeps.empty());
    // One smoothing step from 0.05 towards a third of a second, about 0.0854. The limit of 30
    // would call for a sleep, but without a working counter none is made.
    EXPECT_NEAR(Frame().GetScene().GetFrameTime(), 0.05f + (1.0f / 3.0f - 0.05f) * 0.125f, 1e-6);
}

TEST_F(MainFrameTest, KeysAndCharactersGoThroughTheConsole)
{
    Console* console = Frame().GetScene().GetConsole();
    console->SetOpen(true);
    for (char c : std::string("ab"))
        EXPECT_EQ(Send(kWmChar, static_cast<uintptr_t>(c), 1), 0);
    EXPECT_EQ(console->GetEditLine(), "ab");
    // Backspace edits the line on the key-down.
    Send(kWmKeyDown, 8, 0x000E0001);
    EXPECT_EQ(console->GetEditLine(), "a");
    // The release must not edit again: handled like a press, it would leave the line empty.
    Send(kWmKeyUp, 8, static_cast<intptr_t>(0xC00E0001u));
    EXPECT_EQ(console->GetEditLine(), "a");
}

// The console key needs Ctrl held when the key went down: the key message says so, and
// the keyboard's state when the message is handled (Ctrl let go by then) does not count.
TEST_F(MainFrameTest, ConsoleKeyTogglesByTheCtrlItsMessageCarries)
{
    Frame().GetScene().SetProperty("ShowConsole", "true");
    Console* console = Frame().GetScene().GetConsole();
    // The presses act on one console, so each expected state builds on the row before: Ctrl opens
    // it, the bare key and Shift leave it open, Ctrl with Shift closes it, and Alt leaves it
    // closed.
    const struct {
        uint32_t modifiers;
        bool open;
    } presses[] = {
        {kModControl, true}, {0, true}, {kModShift, true}, {kModControl | kModShift, false}, {kModAlt, false},
    };
    for (const auto& press : presses) {
        // Built by hand because Send does not set the modifiers.
        Message m;
        m.message = kWmKeyDown;
        m.wParam = 192;
        m.lParam = 0x00290001;
        m.modifiers = press.modifiers;
        EXPECT_EQ(Frame().WindowProc(m), 0);
        EXPECT_EQ(console->IsOpen(), press.open) << press.modifiers;
    }
}

TEST_F(MainFrameTest, MouseButtonsReachTheScenesWord)
{
    qimScene& scene = Frame().GetScene();
    Send(kWmLButtonDown);
    Send(kWmMButtonDown);
    EXPECT_EQ(scene.GetMouseButtons(), 0x162u);
    EXPECT_TRUE(Frame().HasCapture());
    Send(kWmCaptureChanged);
    EXPECT_FALSE(Frame().HasCapture());
    Send(kWmMouseWheel, MakeParam(0, static_cast<uint16_t>(-120)));
    // The wheel turn adds 0x400 to the former 0x162 and nothing else changes, so losing the
    // capture did not clear the bits of the buttons.
    EXPECT_EQ(scene.GetMouseButtons(), 0x562u);
    // Moves reach nothing: the tick reads the cursor.
    EXPECT_EQ(Send(kWmMouseMove, 0, 0x00100010), 0);
    EXPECT_EQ(scene.GetMouseButtons(), 0x562u);
}

TEST_F(MainFrameTest, ActivationFollowsActivateAndActivateApp)
{
    struct Case {
        uint32_t message;
        uintptr_t wParam;
        bool active;
    };
    // For kWmActivate the low word of wParam holds the state and a non-zero high word means
    // minimised, which outweighs an active state. For kWmActivateApp the value 2 does not count as
    // active.
    const Case cases[] = {
        {kWmActivateApp, 1, true},
        {kWmActivateApp, 0, false},
        {kWmActivate, kWaActive, true},
        {kWmActivate, kWaInactive, false},
        {kWmActivate, kWaClickActive, true},
        {kWmActivate, MakeParam(kWaActive, 1), false}, // minimised
        {kWmActivateApp, 2, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Send(c.message, c.wParam), 0);
        EXPECT_EQ(Frame().IsActive(), c.active) << c.message << " " << c.wParam;
    }
}

TEST_F(MainFrameTest, FrameAnswersSizeLimitsScreenSaverAndCursor)
{
    MinMaxInfo info;
    // The limits come back through the pointer in lParam, not through the result.
    Send(kWmGetMinMaxInfo, 0, reinterpret_cast<intptr_t>(&info));
    EXPECT_EQ(info.minTrackWidth, 320);
    EXPECT_EQ(info.minTrackHeight, 200);

    Message saver;
    saver.message = kWmSysCommand;
    saver.wParam = kScScreenSave;
    // Starts at -1, so that a 0 afterwards proves the handler wrote it.
    intptr_t result = -1;
    EXPECT_TRUE(Frame().ProcessWindowMessage(saver, result));
    EXPECT_EQ(result, 0);
    // Closing is reported as not handled, which leaves it to the default treatment; the screen
    // saver is swallowed.
    saver.wParam = kScClose;
    EXPECT_FALSE(Frame().ProcessWindowMessage(saver, result));

    // Without a level controller the cursor is left alone.
    EXPECT_EQ(Send(kWmSetCursor), 0);
}

TEST_F(MainFrameTest, DestroyingTheMainWindowEndsTheLoopWithCodeOne)
{
    // The quit request is shared by the whole process. It is cleared first so that an earlier one
    // cannot pass for this one, and again at the end so that later tests do not find it set.
    platform::ClearQuitRequest();
    Send(kWmDestroy);
    EXPECT_TRUE(platform::QuitRequested());
    EXPECT_EQ(platform::QuitExitCode(), 1);
    platform::ClearQuitRequest();
}
