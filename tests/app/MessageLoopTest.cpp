/*
 * Runs CMessageLoop over a scripted message source and compares the exact order of its calls with
 * an expected list. The source and the recorders write to one shared Journal, so filtering,
 * translation, dispatch, idle passes, ticks and waits can be ordered against each other. Each test
 * must set the journal pointers before Run, because they start null and are used unchecked. A
 * script needs no quit of its own: once it is used up, the source answers with one and Run
 * returns.
 */
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "MessageLoop.h"
#include "platform/window/Messages.h"

using namespace platform::window;

namespace {

// A scripted queue: each step is a message or an empty poll. The journal records what
// the loop did, in order.
struct Journal {
    std::vector<std::string> entries;
    void Add(const std::string& entry) { entries.push_back(entry); }
};

struct ScriptedSource : CMessageSource {
    // 0 stands for an empty poll.
    std::deque<uint32_t> script;
    Journal* journal = nullptr;
    // Runs when the script reaches an empty poll (before it is answered).
    std::function<void()> onEmpty;

    bool Peek(Message& out) override
    {
        // The used-up script yields quit code 3. A scripted kWmQuit carries code 0, so the result
        // of Run tells which of the two ended the loop.
        if (script.empty()) {
            out = Message{};
            out.message = kWmQuit;
            out.wParam = 3;
            return true;
        }
        const uint32_t next = script.front();
        // The step is removed before the zero test, so an empty poll uses up its entry too.
        // Otherwise the loop would meet the same 0 for ever.
        script.pop_front();
        if (next == 0)
            return false;
        out = Message{};
        out.message = next;
        return true;
    }
    void Wait() override { journal->Add("wait"); }
    void Translate(const Message& m) override { journal->Add("translate " + std::to_string(m.message)); }
    void Dispatch(const Message& m) override { journal->Add("dispatch " + std::to_string(m.message)); }
};

// One object can fill all three roles under a single name, which lets a test see how the roles
// interleave.
struct Recorder : CMessageFilter, CIdleHandler, CFrameTicker {
    Journal* journal = nullptr;
    std::string name;
    // Answer of PreTranslateMessage: nonzero stops the message before older filters, translation
    // and dispatch.
    int consume = 0;
    // Answer of ShouldWait. The question itself is not journaled; its effect shows as the source's
    // "wait" in place of a tick.
    int wait = 0;
    int PreTranslateMessage(Message* m) override
    {
        journal->Add(name + " filter " + std::to_string(m->message));
        return consume;
    }
    int OnIdle() override
    {
        journal->Add(name + " idle");
        return 0;
    }
    int ShouldWait() override { return wait; }
    int Tick() override
    {
        journal->Add(name + " tick");
        return 0;
    }
};

} // namespace

TEST(MessageLoopTest, AMessageBringsAnIdlePassInsteadOfATick)
{
    Journal journal;
    ScriptedSource source;
    source.journal = &journal;
    Recorder frame;
    frame.journal = &journal;
    frame.name = "frame";
    CMessageLoop loop(&source);
    loop.AddMessageFilter(&frame);
    loop.AddIdleHandler(&frame);
    loop.SetFrameTicker(&frame);

    // Start: idle pass. Two ticks. A key: translated and dispatched, then an idle pass
    // in place of a tick. Mouse moves, paint and the system timer do not count.
    source.script = {0, 0, 0, kWmKeyDown, 0, 0, kWmMouseMove, kWmPaint, kWmSystemTimer, kWmNcMouseMove, 0};
    EXPECT_EQ(loop.Run(), 3);
    // The numbers are the message values in decimal, in script order: 256 is kWmKeyDown, 512
    // kWmMouseMove, 15 kWmPaint, 280 kWmSystemTimer and 160 kWmNcMouseMove. The closing quit
    // leaves no entry.
    const std::vector<std::string> expected = {
        "frame idle",
        "frame tick",
        "frame tick",
        "frame filter 256",
        "translate 256",
        "dispatch 256",
        "frame idle",
        "frame tick",
        "frame filter 512",
        "translate 512",
        "dispatch 512",
        "frame filter 15",
        "translate 15",
        "dispatch 15",
        "frame filter 280",
        "translate 280",
        "dispatch 280",
        "frame filter 160",
        "translate 160",
        "dispatch 160",
        "frame tick",
    };
    EXPECT_EQ(journal.entries, expected);
}

TEST(MessageLoopTest, NoTickBeforeTheTickerIsInstalledAndWaitWhenItAsks)
{
    Journal journal;
    ScriptedSource source;
    source.journal = &journal;
    Recorder frame;
    frame.journal = &journal;
    frame.name = "frame";
    CMessageLoop loop(&source);
    loop.AddIdleHandler(&frame);
    // The first empty poll goes to the idle pass; the other two leave no trace because no ticker
    // is set.
    source.script = {0, 0, 0};
    EXPECT_EQ(loop.Run(), 3);
    EXPECT_EQ(journal.entries, std::vector<std::string>{"frame idle"});

    journal.entries.clear();
    // A second Run on the same loop begins with an idle pass again, so the wait appears at the
    // second empty poll.
    frame.wait = 1;
    loop.SetFrameTicker(&frame);
    source.script = {0, 0};
    loop.Run();
    // The extra parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    EXPECT_EQ(journal.entries, (std::vector<std::string>{"frame idle", "wait"}));
}

TEST(MessageLoopTest, FiltersRunNewestFirstAndTheFirstToConsumeStopsTheMessage)
{
    Journal journal;
    ScriptedSource source;
    source.journal = &journal;
    Recorder first, second, third;
    for (Recorder* r : {&first, &second, &third})
        r->journal = &journal;
    first.name = "first";
    second.name = "second";
    third.name = "third";
    second.consume = 1;
    CMessageLoop loop(&source);
    loop.AddMessageFilter(&first);
    loop.AddMessageFilter(nullptr); // null entries are skipped
    loop.AddMessageFilter(&second);
    loop.AddMessageFilter(&third);
    loop.AddIdleHandler(&first);
    loop.AddIdleHandler(nullptr);
    loop.AddIdleHandler(&third);
    // Without a 0 the script has no empty poll, so the idle handlers stay silent in this run.
    source.script = {kWmChar};
    EXPECT_EQ(loop.Run(), 3);
    EXPECT_EQ(journal.entries, (std::vector<std::string>{"third filter 258", "second filter 258"}));

    journal.entries.clear();
    second.consume = 0;
    // The 0 adds the empty poll that brings the idle pass. Idle handlers run in the order they
    // were added, the reverse of the filters.
    source.script = {kWmChar, 0};
    loop.Run();
    EXPECT_EQ(journal.entries,
        (std::vector<std::string>{"third filter 258", "second filter 258", "first filter 258", "translate 258",
            "dispatch 258", "first idle", "third idle"}));
}

TEST(MessageLoopTest, QuitEndsTheLoopUntranslatedWithItsCode)
{
    Journal journal;
    ScriptedSource source;
    source.journal = &journal;
    Recorder frame;
    frame.journal = &journal;
    frame.name = "frame";
    CMessageLoop loop(&source);
    loop.AddMessageFilter(&frame);
    source.script = {kWmQuit};
    // The scripted quit has code 0 in wParam.
    EXPECT_EQ(loop.Run(), 0);
    // The filter is installed, yet it does not see the quit either.
    EXPECT_TRUE(journal.entries.empty());
}
