/*
 * Feeds a console raw key and character codes and checks where they end up: with the registered
 * listeners and the Lua hooks while it is closed, in its edit line while it is open. The fixture
 * registers one recording listener beside the scene's own key tracker and defines hooks that
 * append to the Lua global keys, so both receivers leave a text log to compare. Later tests change
 * the listener set during a dispatch, or destroy listeners and consoles that still know each
 * other. The state of Ctrl comes from a file-level flag that SetUp clears.
 */
#include "ScriptTestSupport.h"

#include <algorithm>

#include "script/ComboTracker.h"
#include "script/InputListener.h"

namespace {

// Virtual key codes, not characters: kToggle is the backquote key, while the character it types is
// 96. Letter keys need no constant, because their code equals the upper-case letter.
constexpr int32_t kBack = 8, kTab = 9, kEscape = 27, kLeft = 37, kUp = 38, kRight = 39, kDown = 40, kDelete = 46,
                  kToggle = 192;

// Plays the part of the Ctrl key. CtrlQuery takes no argument, so its answer has to live outside
// the fixture. It outlasts each test, which is why SetUp clears it.
bool g_ctrl = false;
bool CtrlQuery()
{
    return g_ctrl;
}

// Writes each event as one string, the numbers in argument order and " ext" at the end for
// extended keys, as in "down 38 1 72 ext". Only the two key events run onKey; characters are just
// recorded.
class RecordingListener : public CInputListener {
public:
    void OnKeyUp(int32_t key, uint32_t repeat, uint32_t scan, bool extended) override
    {
        // Recorded before Notify, because the callback may destroy the vector along with the
        // listener.
        events.push_back("up " + std::to_string(key) + " " + std::to_string(repeat) + " " + std::to_string(scan) +
                         (extended ? " ext" : ""));
        Notify();
    }
    void OnKeyDown(int32_t key, uint32_t repeat, uint32_t scan, bool extended) override
    {
        events.push_back("down " + std::to_string(key) + " " + std::to_string(repeat) + " " + std::to_string(scan) +
                         (extended ? " ext" : ""));
        Notify();
    }
    void OnChar(int32_t code, uint32_t repeat) override
    {
        events.push_back("char " + std::to_string(code) + " " + std::to_string(repeat));
    }

    // The callback may delete this listener: it runs from a copy, and nothing of the
    // listener is touched after it.
    void Notify()
    {
        if (!onKey)
            return;
        auto callback = onKey;
        callback(*this);
    }

    std::vector<std::string> events;
    std::function<void(RecordingListener&)> onKey;
};

// The hooks record what they receive in a Lua global.
const char* kHooks = "keys = '' "
                     "function OnKeyDn(k) keys = keys .. 'D' .. k .. ' ' end "
                     "function OnKeyUp(k) keys = keys .. 'U' .. k .. ' ' end "
                     "function OnChar(c) keys = keys .. 'C' .. c .. ' ' end";

} // namespace

// The hooks are defined before any key is sent, so an empty global keys means that no hook ran,
// not that the global was missing.
class KeyRoutingTest : public SceneTest {
protected:
    void SetUp() override
    {
        SceneTest::SetUp();
        Lua(kHooks);
        console().AddListener(&listener);
        console().SetControlQuery(&CtrlQuery);
        g_ctrl = false;
    }
    void TearDown() override
    {
        console().RemoveListener(&listener);
        SceneTest::TearDown();
    }
    // Sends each character with a repeat count of 1. The text reaches the edit line only while the
    // console is open; a closed console hands it to listeners and hooks.
    void Type(const std::string& text)
    {
        // Without the cast, a character above 127 would become a negative code where char is
        // signed.
        for (char c : text)
            console().ConsoleChar(static_cast<unsigned char>(c), 1, scene.get());
    }
    // Edit keys have their own entry into the console, apart from ConsoleKeyDown and ConsoleKeyUp.
    void Key(int32_t key) { console().ConsoleEditKey(key, scene.get()); }

    RecordingListener listener;
};

TEST_F(KeyRoutingTest, ClosedConsoleRoutesToListenersThenHooks)
{
    // Up arrow: repeat 1, scan 0x48, extended.
    console().ConsoleKeyDown(kUp, 0x01480001u, scene.get());
    // The packed value holds the repeat count in the low 16 bits, the scan code in the next 8
    // (0x48 is 72) and the extended flag in bit 24. A release also sets the two top bits, which
    // must not leak into the decoded fields: the expected text differs from the press only in its
    // first word.
    console().ConsoleKeyUp(kUp, 0xC1480001u, scene.get());
    console().ConsoleChar('a', 2, scene.get());
    EXPECT_EQ(listener.events, (std::vector<std::string>{"down 38 1 72 ext", "up 38 1 72 ext", "char 97 2"}));
    // A hook gets the code alone and runs once per event: the repeat count of 2 for 'a' gives a
    // single C97.
    EXPECT_EQ(LuaString("keys"), "D38 U38 C97 ");
    EXPECT_EQ(console().GetEditLine(), "");
}

TEST_F(KeyRoutingTest, OpenConsoleKeepsKeysToItself)
{
    console().SetOpen(true);
    console().ConsoleKeyDown('A', 1, scene.get());
    console().ConsoleKeyUp('A', 1, scene.get());
    Type("ab");
    EXPECT_TRUE(listener.events.empty());
    EXPECT_EQ(LuaString("keys"), "");
    EXPECT_EQ(console().GetEditLine(), "ab");

    // The backquote passes even while the console is open, and is not typed.
    console().ConsoleChar('`', 1, scene.get());
    EXPECT_EQ(listener.events, (std::vector<std::string>{"char 96 1"}));
    EXPECT_EQ(LuaString("keys"), "C96 ");
    // A repeat count of 0 passes too.
    console().ConsoleChar('x', 0, scene.get());
    // One event for the backquote and one for this x. The x was routed and not typed, so the line
    // below is still "ab".
    EXPECT_EQ(listener.events.size(), 2u);
    EXPECT_EQ(console().GetEditLine(), "ab");
}

// Follows one line through every kind of edit. The cursor is an index into the text, and -1 stands
// for the end of the line.
TEST_F(KeyRoutingTest, TypingEditsTheLine)
{
    console().SetOpen(true);
    Type("held");
    // Two steps back from the end of a four-letter line give 3 and then 2, so the next insertion
    // splits "he" from "ld".
    Key(kLeft);
    Key(kLeft); // cursor before "l"
    console().ConsoleChar('a', 3, scene.get());
    EXPECT_EQ(console().GetEditLine(), "heaaald");
    EXPECT_EQ(console().GetCursor(), 3); // moved once
    // None of the next three codes is typed: the tilde, although printable, a code above 127 and a
    // control code.
    console().ConsoleChar('~', 1, scene.get());
    console().ConsoleChar(200, 1, scene.get());
    console().ConsoleChar(7, 1, scene.get());
    EXPECT_EQ(console().GetEditLine(), "heaaald");

    // The cursor is at 3, after the first of the three inserted letters. Backspace removes the
    // letter before it and steps back to 2; Delete then removes the letter at 2 and stays there.
    Key(kBack);
    EXPECT_EQ(console().GetEditLine(), "heaald");
    EXPECT_EQ(console().GetCursor(), 2);
    Key(kDelete);
    EXPECT_EQ(console().GetEditLine(), "heald");
    EXPECT_EQ(console().GetCursor(), 2);
    // The line has five letters now, so the steps go to 3, 4 and 5, and 5, the length, is reported
    // as -1.
    Key(kRight);
    Key(kRight);
    Key(kRight);
    EXPECT_EQ(console().GetCursor(), -1); // reaching the end
    Key(kDelete);                          // nothing at the end
    EXPECT_EQ(console().GetEditLine(), "heald");
    Key(kBack);
    EXPECT_EQ(console().GetEditLine(), "heal");
    Key(kEscape);
    EXPECT_EQ(console().GetEditLine(), "");
    Key(kBack);
    // On an empty line there is nowhere to go: Left leaves the cursor at -1 and does not turn it
    // into 0.
    Key(kLeft);
    EXPECT_EQ(console().GetCursor(), -1);
}

TEST_F(KeyRoutingTest, BackspaceAtTheStartDoesNothing)
{
    console().SetOpen(true);
    Type("ab");
    Key(kLeft);
    Key(kLeft);
    // One step more than there are letters. The cursor stops at 0 and must not slip to -1, which
    // would mean the end, where Backspace would eat the "b".
    Key(kLeft);
    EXPECT_EQ(console().GetCursor(), 0);
    Key(kBack);
    EXPECT_EQ(console().GetEditLine(), "ab");
}

TEST_F(KeyRoutingTest, EnterRunsTheLineUnprivileged)
{
    console().SetOpen(true);
    Type("x = 5");
    console().ConsoleChar(13, 1, scene.get());
    EXPECT_EQ(LuaNumber("x"), 5.0);
    EXPECT_EQ(console().History().front(), "x = 5");
    const std::vector<std::string> lines = Lines();
    ASSERT_GE(lines.size(), 2u);
    // Index 0 is the line being edited, emptied by Enter; the finished lines follow from index 1,
    // newest first.
    EXPECT_EQ(lines[0], "");
    EXPECT_EQ(lines[1], "x = 5"); // stays as the newest output line

    // Enter on an empty line leaves an empty line behind and runs nothing.
    console().ConsoleChar(13, 1, scene.get());
    EXPECT_EQ(Lines()[1], "");
    // The history still holds only "x = 5": an empty line is not remembered.
    EXPECT_EQ(console().History().size(), 1u);

    // Unprivileged: the sizes stay.
    Type("console cheight 5");
    console().ConsoleChar(13, 1, scene.get());
    EXPECT_EQ(console().GetConsoleHeight(), Console::kDefaultConsoleHeight);
    EXPECT_NE(NewLog().find("Access denied"), std::string::npos);
}

TEST_F(KeyRoutingTest, HistoryUpAndDown)
{
    // The history is newest first, so "second" gets position 0 and "first" position 1.
    Execute("first");
    Execute("second");
    console().SetOpen(true);
    Key(kUp);
    EXPECT_EQ(console().GetEditLine(), "second");
    Key(kUp);
    EXPECT_EQ(console().GetEditLine(), "first");
    Key(kUp); // beyond the oldest: the line stays
    EXPECT_EQ(console().GetEditLine(), "first");
    EXPECT_EQ(console().GetHistoryPosition(), 1);
    Key(kDown);
    EXPECT_EQ(console().GetEditLine(), "second");

    // From a fresh position, Down only moves to 0; the next Up recalls the second line.
    Key(kEscape);
    Key(kDown);
    EXPECT_EQ(console().GetEditLine(), "");
    EXPECT_EQ(console().GetHistoryPosition(), 0);
    // The step goes from 0 to 1, so "second" is passed over and the older entry appears.
    Key(kUp);
    EXPECT_EQ(console().GetEditLine(), "first");
}

TEST_F(KeyRoutingTest, TabCompletesSettingNames)
{
    scene->SetProperty("ScreenWidth", "800");
    scene->SetProperty("ScreenHeight", "600");
    console().SetOpen(true);
    Type("screen");
    // Drops what was logged so far, since the check below wants the list of matches at the very
    // start of the new text.
    MarkLog();
    Key(kTab);
    const std::string log = NewLog();
    // Searching backwards from position 0 can only match there, so this asks whether the log
    // starts with the heading.
    EXPECT_EQ(log.rfind("Matches:\n", 0), 0u) << log;
    EXPECT_NE(log.find("  ScreenWidth\n"), std::string::npos);
    EXPECT_NE(log.find("  ScreenHeight\n"), std::string::npos);
    EXPECT_EQ(console().GetEditLine(), "screen"); // the edit line survives the messages

    // "screenw" fits one setting only. The whole line is replaced by the setting's own spelling,
    // so the typed lower case disappears; with no match, as for "zzz" below, the line stays.
    Type("w");
    Key(kTab);
    EXPECT_EQ(console().GetEditLine(), "ScreenWidth");
    Key(kEscape);
    Type("zzz");
    Key(kTab);
    EXPECT_EQ(console().GetEditLine(), "zzz");
}

// Two conditions must hold together: Ctrl is down and the ShowConsole property is on. Each is
// tried missing before both are met.
TEST_F(KeyRoutingTest, CtrlBackquoteTogglesWhenShowConsoleIsOn)
{
    Key(kToggle);
    EXPECT_FALSE(console().IsOpen()); // no Ctrl
    g_ctrl = true;
    Key(kToggle);
    EXPECT_FALSE(console().IsOpen()); // ShowConsole missing
    scene->SetProperty("ShowConsole", "on");
    Key(kToggle);
    EXPECT_TRUE(console().IsOpen());
    Key(kToggle);
    EXPECT_FALSE(console().IsOpen());
    // The other edit keys do nothing while closed.
    Key(kUp);
    EXPECT_EQ(console().GetEditLine(), "");
}

TEST_F(KeyRoutingTest, ListenersChangingTheSetDuringDispatch)
{
    RecordingListener added;
    // On the heap because it deletes itself in its own callback; `added` lives on the stack and
    // must leave the console before the test returns.
    auto* self = new RecordingListener;
    console().AddListener(self);
    int calls = 0;
    self->onKey = [&](RecordingListener& me) {
        ++calls;
        console().AddListener(&added);
        console().RemoveListener(&listener);
        delete &me; // goes in the middle of the dispatch
    };
    // listener, self; listener runs first and is removed only after the dispatch.
    console().ConsoleKeyDown('K', 1, scene.get());
    EXPECT_EQ(calls, 1);
    // A listener added during a dispatch does not hear the key being dispatched, only the next
    // one.
    EXPECT_TRUE(added.events.empty());
    EXPECT_EQ(listener.events.size(), 1u);
    EXPECT_EQ(console().Listeners().size(), 2u); // key tracker and added

    console().ConsoleKeyDown('K', 1, scene.get());
    EXPECT_EQ(added.events.size(), 1u);
    EXPECT_EQ(listener.events.size(), 1u);
    console().RemoveListener(&added);
}

// Both objects are gone by the time the console applies its queued changes, so a deleted listener
// must also vanish from the queue. `leaving` stands after `listener` in the set, so it is deleted
// before its own turn in the running dispatch, which must skip it.
TEST_F(KeyRoutingTest, ListenerDeletedAfterAPendingAddOrRemove)
{
    auto* late = new RecordingListener;
    auto* leaving = new RecordingListener;
    console().AddListener(leaving);
    bool done = false;
    listener.onKey = [&](RecordingListener&) {
        // The callback stays installed, and a second run would delete both objects again.
        if (done)
            return;
        done = true;
        console().AddListener(late);
        console().RemoveListener(leaving);
        delete late;
        delete leaving;
    };
    console().ConsoleKeyUp('Q', 1, scene.get());
    const auto& set = console().Listeners();
    EXPECT_EQ(std::count(set.begin(), set.end(), &listener), 1);
    // The key tracker and `listener`: neither the queued addition nor the queued removal left a
    // stale entry.
    EXPECT_EQ(set.size(), 2u);
}

TEST_F(KeyRoutingTest, ConsoleGoesBeforeItsListeners)
{
    // A listener outlives a console it heard: it forgets that console, joins another
    // and goes later without touching the first (the sanitizer build checks that).
    RecordingListener shared;
    auto* other = new Console;
    other->AddListener(&shared);
    other->ConsoleChar('a', 1, scene.get());
    EXPECT_EQ(shared.events, (std::vector<std::string>{"char 97 1"}));
    delete other;
    // Consoles made here took over the log; give it back.
    SetLogConsole(&console());

    console().AddListener(&shared);
    console().ConsoleChar('b', 1, scene.get());
    EXPECT_EQ(shared.events, (std::vector<std::string>{"char 97 1", "char 98 1"}));
    // Only the 'b' arrived here, since the 'a' went through the other console.
    EXPECT_EQ(listener.events, (std::vector<std::string>{"char 98 1"}));
    console().RemoveListener(&shared);

    // The reverse case: the console dies first with the listener still registered, then the
    // listener is deleted. Its destruction must not reach back to that console.
    auto* orphan = new RecordingListener;
    auto* gone = new Console;
    gone->AddListener(orphan);
    delete gone;
    SetLogConsole(&console());
    delete orphan;
    const std::vector<CInputListener*>& set = console().Listeners();
    EXPECT_EQ(std::count(set.begin(), set.end(), &shared), 0);
    EXPECT_EQ(std::count(set.begin(), set.end(), &listener), 1);
    console().ConsoleChar('c', 1, scene.get());
    EXPECT_EQ(shared.events.size(), 2u);
    EXPECT_EQ(listener.events.back(), "char 99 1");
}

TEST_F(KeyRoutingTest, KeyTrackerSeesKeysThroughTheConsole)
{
    CComboTracker* tracker = scene->GetKeyTracker();
    ASSERT_NE(tracker, nullptr);
    // Ties the key code 'W' to the combo code 'w'. Queries use the combo code plus an offset that
    // selects the question, here whether it is held.
    tracker->AddCombo('W', 'w');
    console().ConsoleKeyDown('W', 1, scene.get());
    EXPECT_TRUE(tracker->GetStatus('w' + CComboTracker::kQueryHeld));
    // The scripts ask by combo letter. An empty string or no argument answers 0 and raises no
    // error.
    Lua("held = GetComboStatus('w') down = ComboDown('w') none = GetComboStatus('') dflt = GetComboStatus()");
    EXPECT_EQ(LuaNumber("held"), 1.0);
    EXPECT_EQ(LuaNumber("down"), 1.0);
    EXPECT_EQ(LuaNumber("none"), 0.0);
    EXPECT_EQ(LuaNumber("dflt"), 0.0);
    console().ConsoleKeyUp('W', 1, scene.get());
    EXPECT_FALSE(tracker->GetStatus('w' + CComboTracker::kQueryHeld));
    // Releasing the key ends "held" but leaves a state behind that is not none; resuming the scene
    // clears it.
    EXPECT_NE(tracker->Combos()[0].state, CComboTracker::kStateNone);
    scene->Resume();
    EXPECT_EQ(tracker->Combos()[0].state, CComboTracker::kStateNone);
}
