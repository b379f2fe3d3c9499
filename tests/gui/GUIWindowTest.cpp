/*
 * Checks clipping of GUI rectangles, event posting, pointer hits and child layout, with null
 * passed for the scene. Probe is a leaf that posts its command when clicked, and RecordingWindow
 * keeps the events its handler receives. An event posted by a child waits in the queue of its top
 * window until Update hands it over, so a test clicks, calls Update and then reads the list.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "gui/GUIWindow.h"

namespace {

// A leaf that claims the pointer inside its rectangle and posts a click.
class Probe : public GUIElement {
public:
    Probe(int32_t x, int32_t y, int32_t w, int32_t h, const char* name)
    {
        SetPosition(x, y);
        SetSize(w, h);
        SetName(name);
        SetCommand(name);
        Show();
    }
    int32_t Draw(gfx::Device*, qimScene*, const GUIRect*) override { return 1; }
    GUIHit HitTest(int32_t x, int32_t y) override { return GetRect().Contains(x, y) ? GUIHit::Of(this) : GUIHit::None(); }
    GUIHit OnLeftPress(int32_t x, int32_t y) override { return HitTest(x, y); }
    void OnClick(int32_t x, int32_t y) override
    {
        if (GetRect().Contains(x, y))
            SendEvent(this, 1, GetCommand());
    }
};

// A window that records what reaches its command handler.
class RecordingWindow : public GUIWindow {
public:
    using GUIWindow::GUIWindow;
    bool OnCommand(qimScene* scene, const GUIEvent& event) override
    {
        received.push_back(event);
        // The flag is cleared before posting, so the event with code 42 does not post another one
        // when it arrives.
        if (postOnce) {
            postOnce = false;
            SendEvent(this, 42, nullptr);
        }
        return GUIWindow::OnCommand(scene, event);
    }
    std::vector<GUIEvent> received;
    bool postOnce = false;
};

TEST(GUIRectTest, ClipAndIntersect)
{
    struct Case {
        GUIRect a, b;
        bool overlap;
        GUIRect clipped;
    };
    // Clipping takes the larger left edge and the smaller right edge: in the first row 50 and 100,
    // so the width is 50. Rectangles that lie apart give a negative size (10 - 20 = -10), and
    // touching ones give zero, which does not count as overlap.
    const Case cases[] = {
        {{0, 0, 100, 100}, {50, 50, 100, 100}, true, {50, 50, 50, 50}},
        {{10, 10, 20, 20}, {0, 0, 100, 100}, true, {10, 10, 20, 20}},
        {{0, 0, 10, 10}, {20, 20, 10, 10}, false, {20, 20, -10, -10}},
        {{0, 0, 10, 10}, {10, 0, 10, 10}, false, {10, 0, 0, 10}},
    };
    for (const Case& c : cases) {
        // The -1 values are markers that show whether Intersect wrote to its output.
        GUIRect out{-1, -1, -1, -1};
        EXPECT_EQ(GUIRect::Intersect(out, c.a, c.b), c.overlap);
        if (c.overlap) {
            EXPECT_EQ(out.x, c.clipped.x);
            EXPECT_EQ(out.w, c.clipped.w);
        } else {
            EXPECT_EQ(out.x, -1) << "nothing written";
        }
        GUIRect r = c.a;
        r.ClipTo(&c.b);
        EXPECT_EQ(r.x, c.clipped.x);
        EXPECT_EQ(r.y, c.clipped.y);
        EXPECT_EQ(r.w, c.clipped.w);
        EXPECT_EQ(r.h, c.clipped.h);
        GUIRect same = c.a;
        same.ClipTo(nullptr);
        EXPECT_EQ(same.w, c.a.w);
    }
    EXPECT_TRUE((GUIRect{0, 0, 10, 10}.Contains(0, 0)));
    // The right edge is exclusive: x 0 with width 10 covers 0 to 9.
    EXPECT_FALSE((GUIRect{0, 0, 10, 10}.Contains(10, 5)));
}

TEST(GUIElementTest, GrandchildClickReachesTopWindowOneUpdateLater)
{
    RecordingWindow top(100, 100, 300, 300, "Top");
    GUIWindow middle(10, 30, 200, 200, "Middle");
    Probe button(5, 5, 50, 20, "Button");
    top.Show();
    middle.Show();
    middle.AddChild(&button);
    // Positions are relative to the parent until now. Adding middle must shift the button it
    // already holds too: x is 100 + 10 + 5 and y is 100 + 30 + 5.
    top.AddChild(&middle);
    EXPECT_EQ(button.X(), 115);
    EXPECT_EQ(button.Y(), 135);

    button.OnClick(120, 140);
    EXPECT_TRUE(top.received.empty());
    EXPECT_EQ(top.PostedCount(), 1u);
    EXPECT_EQ(middle.PostedCount(), 0u);
    top.postOnce = true;
    top.Update(nullptr);
    ASSERT_EQ(top.received.size(), 1u);
    EXPECT_EQ(top.received[0].sender, &button);
    EXPECT_STREQ(top.received[0].command, "Button");
    // The event posted inside the handler waits for the next update.
    EXPECT_EQ(top.PostedCount(), 1u);
    top.Update(nullptr);
    ASSERT_EQ(top.received.size(), 2u);
    EXPECT_EQ(top.received[1].code, 42);
    // Lookup ignores case, reaches grandchildren and includes the window itself.
    EXPECT_EQ(top.FindByName("button"), &button);
    EXPECT_EQ(top.FindByName("TOP"), &top);
    EXPECT_EQ(top.FindByName("none"), nullptr);
}

TEST(GUIElementTest, DeletingItselfInAHandlerIsSafe)
{
    class SelfDeleting : public GUIWindow {
    public:
        using GUIWindow::GUIWindow;
        bool OnCommand(qimScene*, const GUIEvent&) override
        {
            ++*count;
            delete this;
            return true;
        }
        int* count = nullptr;
    };
    int count = 0;
    // Allocated with new because the handler deletes it; w must not be used after Update.
    auto* w = new SelfDeleting(0, 0, 10, 10, "w");
    w->count = &count;
    w->SendEvent(w, 1, nullptr);
    // Two events are queued, but the first destroys the window, so Update must drop the second and
    // touch no member afterwards.
    w->SendEvent(w, 1, nullptr);
    w->Update(nullptr);
    EXPECT_EQ(count, 1);
}

TEST(GUIWindowTest, CentredLayoutTable)
{
    GUIWindow w(0, 100, 200, 300, "w");
    w.SetCaptionVisible(false);
    w.SetAutoLayout(true);
    w.SetLayoutAlignment(4, 255);
    w.SetSpacingY(5);
    Probe a(0, 0, 40, 20, "a"), b(0, 0, 60, 30, "b"), c(0, 0, 20, 10, "c");
    w.AddChild(&a);
    w.AddChild(&b);
    w.AddChild(&c);
    // The heights sum to 60, and the result adds 30, six times the spacing. The children below
    // step by one spacing each: 100 + 5 = 105, 105 + 20 + 5 = 130, 130 + 30 + 5 = 165.
    EXPECT_EQ(w.ArrangeChildren(), 90);
    EXPECT_EQ(a.Y(), 105);
    EXPECT_EQ(b.Y(), 130);
    EXPECT_EQ(c.Y(), 165);
    EXPECT_EQ(a.X(), 100 - 20);
    EXPECT_EQ(b.X(), 100 - 30);
}

TEST(GUIWindowTest, FlowLayoutWrapsAfterTheOverflowingChild)
{
    GUIWindow w(0, 0, 250, 400, "w");
    w.SetCaptionVisible(false);
    w.SetAutoLayout(true);
    w.SetSpacingX(10);
    // The window is given plain pointers, so the probes sit on the heap, where growth of the
    // vector does not move them.
    std::vector<std::unique_ptr<Probe>> children;
    for (int i = 0; i < 4; ++i) {
        children.push_back(std::make_unique<Probe>(0, 0, 100, 20, "p"));
        w.AddChild(children.back().get());
    }
    w.ArrangeChildren();
    EXPECT_EQ(children[0]->Y(), children[2]->Y());
    // x runs 10, 120, 230. The third child ends at 330, past the width of 250, yet it stays in the
    // row and the wrap comes after it.
    EXPECT_EQ(children[2]->X(), 230);
    EXPECT_GT(children[3]->Y(), children[0]->Y());
    EXPECT_EQ(children[3]->X(), 10);
}

TEST(GUIWindowTest, ButtonClickThenWindowClickAndRightReleasePostsOne)
{
    RecordingWindow w(0, 0, 200, 200, "w");
    w.Show();
    Probe button(10, 40, 50, 20, "B");
    w.AddChild(&button);
    EXPECT_FALSE(w.OnLeftRelease(20, 50));
    w.Update(nullptr);
    ASSERT_EQ(w.received.size(), 2u);
    EXPECT_EQ(w.received[0].sender, &button);
    EXPECT_EQ(w.received[1].sender, &w);
    EXPECT_EQ(w.received[1].code, 1);
    w.received.clear();
    EXPECT_FALSE(w.OnRightRelease(150, 150));
    // Outside the window the release returns true and posts nothing, so one event remains for the
    // Update below.
    EXPECT_TRUE(w.OnRightRelease(250, 150));
    w.Update(nullptr);
    ASSERT_EQ(w.received.size(), 1u);
    EXPECT_EQ(w.received[0].code, 1);
}

TEST(GUIWindowTest, CaptionBandsAndHiddenWindows)
{
    GUIWindow w(0, 0, 200, 200, "w");
    EXPECT_TRUE(w.HitTest(10, 10).IsNone()) << "hidden";
    w.Show();
    EXPECT_EQ(w.HitTest(10, 30).element, &w);
    // At y 30 the two calls differ: HitTest still names the window, while a press is merely
    // blocked.
    EXPECT_TRUE(w.OnLeftPress(10, 30).IsBlocked());
    EXPECT_EQ(w.OnLeftPress(10, 10).element, &w);
    EXPECT_TRUE(w.HitTest(10, 100).IsBlocked());
    EXPECT_TRUE(w.HitTest(300, 100).IsNone());
}

TEST(GUIWindowTest, MovingMovesTheChildren)
{
    GUIWindow w(100, 100, 200, 200, "w");
    Probe p(10, 20, 5, 5, "p");
    w.AddChild(&p);
    EXPECT_EQ(p.X(), 110);
    EXPECT_EQ(p.Y(), 120);
    w.SetPosition(105, 105);
    EXPECT_EQ(p.X(), 115);
    EXPECT_EQ(p.Y(), 125);
}

TEST(GUIWindowTest, ThumbAtTheBottomScrollsByTheOverflow)
{
    GUIWindow w(0, 0, 200, 100, "w");
    w.SetCaptionVisible(false);
    w.SetAutoLayout(true);
    w.SetLayoutAlignment(1, 255);
    w.SetScrollVertical(true);
    w.SetScrollBarVisible(true);
    std::vector<std::unique_ptr<Probe>> children;
    for (int i = 0; i < 5; ++i) {
        children.push_back(std::make_unique<Probe>(0, 0, 50, 40, "p"));
        w.AddChild(children.back().get());
    }
    const int32_t content = w.ArrangeChildren();
    EXPECT_EQ(content, 200);
    const int32_t top = children[0]->Y();
    w.Thumb().SetPosition(186, 100 - 28);
    // The thumb position takes effect here: content of 5 * 40 = 200 in a height of 100 scrolls up
    // by the 100 that do not fit.
    w.ArrangeChildren();
    EXPECT_EQ(top - children[0]->Y(), content - 100);
}

} // namespace
