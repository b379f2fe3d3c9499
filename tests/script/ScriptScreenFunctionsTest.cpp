// Time, pausing, input and the screen.
#include <cmath>

#include "ScriptCallSupport.h"
#include "gui/GUIElement.h"
#include "script/ComboTracker.h"
#include "script/ScriptFunctions.h"

namespace {

// The same code registers the combo and is sent as the key press, so the two must stay equal for
// the tracker to match them.
constexpr int32_t kEscape = 0x1B;

class ScriptScreenFunctionsTest : public ScriptCallTest {};

} // namespace

TEST_F(ScriptScreenFunctionsTest, GetLineWrapsWords)
{
    CheckCalls({
        {"GetLine('one two three', 0, 1, 8)", "one two ,2"},
        {"GetLine('one two three', 1, 1, 8)", "three ,2"},
        {"GetLine('one two three', 5, 1, 8)", ",2"},
        {"GetLine('one two three', -1, 1, 8)", ",2"},
        {"GetLine('Hello| world', 0, 1, 100)", "Hello,2"},
        {"GetLine('Hello| world', 1, 1, 1)", "world ,2"},
        {"GetLine('a verylongword b', 1, 1, 5)", "verylongword ,3"},
        {"GetLine('a verylongword b', 2, 1, 5)", "b ,3"},
        {"GetLine('  spaced\\tout\\n', 0, 1, 100)", "spaced out ,1"},
        {"GetLine('', 0, 1, 8)", ",0"},
        {"GetLine()", ",0"},
        {"GetLine('a b')", "a ,2"},
        {"GetLine('a b', 0, 1e12, 5)", "a ,2"},
        {"GetLine('a b', 0 / 0, 1, 100)", "a b ,1"},
        {"GetLine(nil)", "error"},
        {"GetLine('x', {})", "error"},
        {"GetLine('x', 0, 'wide')", "error"},
    });
    // A line is cut at 1023 characters.
    Lua("line, count = GetLine(string.rep('w', 3000), 0, 1, 10)");
    EXPECT_EQ(LuaString("line").size(), 1023u);
    // What is cut off is dropped, not carried over to a second line, so the 3000-character word
    // still counts as one.
    EXPECT_EQ(LuaNumber("count"), 1.0);
}

TEST_F(ScriptScreenFunctionsTest, PauseMouseAndCombos)
{
    CComboTracker* tracker = scene->GetKeyTracker();
    ASSERT_NE(tracker, nullptr);
    tracker->AddCombo(kEscape, '~');
    scene->SetMousePos(5, 6);
    scene->SetMouseDelta(-1, 2);
    // The two flags together make the 34 that GetMouseButtons answers below.
    scene->SetMouseButtons(kMouseLeftDown | kMouseLeftPressed);
    CheckCalls({
        {"IsPaused()", "0"},
        {"Pause()", ""},
        {"IsPaused()", "1"},
        {"Resume(nil, {})", ""},
        {"IsPaused()", "0"},
        {"GetMousePos()", "5,6"},
        {"GetMouseDelta('junk')", "-1,2"},
        {"GetMouseButtons()", "34"},
        {"GetComboStatus()", "0"},
    });
    tracker->OnKeyDown(kEscape, 1, 0, false);
    // Only the first character of the text picks the combo, so '~ and more' answers as '~' does.
    // Leaving the argument out is allowed, but an explicit nil is an error.
    CheckCalls({
        {"GetComboStatus()", "1"},
        {"ComboDown('~')", "1"},
        {"GetComboStatus('~ and more')", "1"},
        {"GetComboStatus('')", "0"},
        {"GetComboStatus('T')", "0"},
        {"GetComboStatus(nil)", "error"},
        {"ComboDown({})", "error"},
    });
    EXPECT_FALSE(tracker->GetStatus('~')); // a state other than none
    // Resume() turns the tracker's own answer from false to true. No key-up has been sent, so the
    // script's query goes on answering 1.
    Lua("Resume()");
    EXPECT_TRUE(tracker->GetStatus('~'));
    EXPECT_EQ(Call("GetComboStatus('~')"), "1"); // still held
}

TEST_F(ScriptScreenFunctionsTest, ScreenSizeClipAndRays)
{
    MakeDevice(640, 480);
    CheckCalls({
        {"ScrSize()", "640,480"},
        {"ScrClip(1, 2, 3.9, 4)", ""},
    });
    EXPECT_EQ(ScreenClipRect().x, 1);
    // Fractions are dropped, not rounded: 3.9 becomes 3.
    EXPECT_EQ(ScreenClipRect().w, 3);
    // Without arguments the clip goes back to the whole 640 x 480 screen.
    EXPECT_EQ(Call("ScrClip()"), "");
    EXPECT_EQ(ScreenClipRect().x, 0);
    EXPECT_EQ(ScreenClipRect().w, 640);
    EXPECT_EQ(ScreenClipRect().h, 480);
    CheckCalls({
        {"ScrClip(nil)", "error"},
        {"ScrClip(0 / 0, 1 / 0)", ""},
        {"ScrVector(nil)", "error"},
        {"ScrVector('left')", "error"},
    });
    // The call with 0 / 0 and 1 / 0 has just written to the rectangle, so a default one is put
    // back before the rays are tested.
    ScreenClipRect() = GUIRect();

    // The ray through the middle of the screen runs along the camera's forward axis.
    Lua("SetFOVAndClipPlanes(60, 5, 20000) LookAt(0, 0, -100, 0, 0, 0) "
        "nx, ny, nz, fx, fy, fz = ScrVector() ex, ey, ez = ScrPos()");
    EXPECT_NEAR(LuaNumber("nx"), 0.0, 1e-3);
    EXPECT_NEAR(LuaNumber("ny"), 0.0, 1e-3);
    // The camera stands at z = -100 and looks along +z, so the near plane at 5 gives -95 and the
    // far plane at 20000 gives 19900. The far point has wider tolerances because rounding errors
    // grow with the distance.
    EXPECT_NEAR(LuaNumber("nz"), -95.0, 0.01);
    EXPECT_NEAR(LuaNumber("fx"), 0.0, 1.0);
    EXPECT_NEAR(LuaNumber("fy"), 0.0, 1.0);
    EXPECT_NEAR(LuaNumber("fz"), 19900.0, 20.0);
    EXPECT_EQ(LuaNumber("ez"), -100.0);

    // A point right of the middle leans to +x.
    Lua("ax, ay, az, bx, by, bz = ScrVector(640, 240)");
    // A loose bound that checks the direction only. The y of 240 is half the screen's height, so
    // the ray stays level.
    EXPECT_GT(LuaNumber("bx"), 1000.0);
    EXPECT_NEAR(LuaNumber("by"), 0.0, 1.0);
}

TEST_F(ScriptScreenFunctionsTest, ClocksAnswerWithAScene)
{
    // Both clocks ignore their arguments, even the nil that makes other script functions raise an
    // error. No frame has run, so the time is still 0.
    Lua("t = GetTime('ignored') dt = GetDT(nil)");
    EXPECT_EQ(LuaNumber("t"), 0.0);
    EXPECT_NEAR(LuaNumber("dt"), 0.05, 1e-6);
}
