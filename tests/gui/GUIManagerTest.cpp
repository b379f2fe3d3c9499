/*
 * Drives the GUI manager with made-up mouse frames and checks which window was hit, dragged or
 * drawn. Input goes through the scene: Frame stores a movement and button bits there, and Update
 * moves the pointer and passes events to the windows, which record them. The drawing tests call
 * Render on a recording device and read its log of draws. A second fixture sorts those draws by
 * render target, which tells a GUI drawn straight to the screen from one laid from kept pixels.
 * Pointer, windows and kept pixels carry over between frames, so the order of calls within a test
 * matters.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "gui/GUIDraw.h"
#include "gui/GUILabel.h"
#include "gui/GUIManager.h"
#include "gui/GUIModelView.h"
#include "gui/GUIWindow.h"
#include "scene/DeviceTestSupport.h"

namespace {

class CountingWindow : public GUIWindow {
public:
    CountingWindow(int32_t x, int32_t y, int32_t w, int32_t h, const char* name) : GUIWindow(x, y, w, h, name)
    {
        Show();
    }
    bool OnCommand(qimScene*, const GUIEvent& event) override
    {
        events.push_back(event);
        return true;
    }
    void OnMouseMove(int32_t, int32_t) override { ++moves; }
    std::vector<GUIEvent> events;
    int moves = 0;
};

class GUIManagerTest : public DeviceSceneTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(MakeDevice(gfx::RecordingProfile::Full(), 800, 600));
        device()->BeginScene();
    }
    GUIManager& Gui() { return *Scene().GetGUIManager(); }
    // One frame with the movement and button bits given.
    void Frame(int32_t dx, int32_t dy, uint32_t buttons)
    {
        // Movement and buttons are handed to the scene first, since Update takes them from there.
        // A click is spelt out over frames: Pressed with Down, then Down alone while held, then
        // Released.
        Scene().SetMouseDelta(dx, dy);
        Scene().SetMouseButtons(buttons);
        Gui().Update(&Scene());
    }
    // Moves the pointer to (x, y) without buttons.
    void MoveTo(int32_t x, int32_t y) { Frame(x - Gui().PointerX(), y - Gui().PointerY(), 0); }
};

TEST_F(GUIManagerTest, PointerIsClampedToTheScreen)
{
    struct Case {
        int32_t dx, dy, x, y;
    };
    // The cases build on each other: the third starts from (800, 600), so -10 and -20 lead to 790
    // and 580. The far limits are the screen size itself, not one less.
    const Case cases[] = {{-5000, -5000, 0, 0}, {100000, 100000, 800, 600}, {-10, -20, 790, 580}};
    for (const Case& c : cases) {
        Frame(c.dx, c.dy, 0);
        EXPECT_EQ(Gui().PointerX(), c.x);
        EXPECT_EQ(Gui().PointerY(), c.y);
    }
}

TEST_F(GUIManagerTest, ShortDragClicksLongDragDoesNot)
{
    auto* w = new CountingWindow(100, 100, 200, 200, "w");
    Gui().AddWindow(w);
    struct Case {
        int32_t drag;
        size_t clicks;
    };
    // Somewhere between 3 and 6 pixels a press stops counting as a click. The window follows the
    // pointer in both cases; what differs is the command sent on release.
    for (const Case c : {Case{3, 1}, Case{6, 0}}) {
        w->events.clear();
        // The grab point is taken from the window's present place, because the first case has
        // already moved it from 100 to 103. Five pixels below the top edge lies the caption, by
        // which the window is dragged.
        MoveTo(w->X() + 50, w->Y() + 5);
        const int32_t startX = w->X();
        Frame(0, 0, kMouseLeftPressed | kMouseLeftDown);
        EXPECT_EQ(Gui().DragTarget(), w);
        Frame(c.drag, 0, kMouseLeftDown);
        EXPECT_EQ(w->X(), startX + c.drag);
        // The release carries no movement, so the click has to be judged by the distance dragged
        // before it.
        Frame(0, 0, kMouseLeftReleased);
        EXPECT_EQ(Gui().DragTarget(), nullptr);
        EXPECT_EQ(w->events.size(), c.clicks) << c.drag;
    }
}

TEST_F(GUIManagerTest, PressingALowerCaptionBringsItToTheFront)
{
    auto* lower = new CountingWindow(100, 100, 200, 200, "lower");
    auto* upper = new CountingWindow(150, 150, 200, 200, "upper");
    Gui().AddWindow(lower);
    Gui().AddWindow(upper);
    MoveTo(110, 105);
    Frame(0, 0, kMouseLeftPressed | kMouseLeftDown);
    EXPECT_EQ(Gui().GetWindows().back(), lower);
    Frame(0, 0, kMouseLeftReleased);
    // Now asked first: a click in the overlap goes to the lower window only.
    lower->events.clear();
    upper->events.clear();
    // Lies in both windows: the lower spans 100 to 300 and the upper 150 to 350 on each axis.
    MoveTo(200, 200);
    Frame(0, 0, kMouseLeftPressed | kMouseLeftDown);
    Frame(0, 0, kMouseLeftReleased);
    EXPECT_EQ(lower->events.size(), 1u);
    EXPECT_TRUE(upper->events.empty());
    EXPECT_EQ(Gui().FindWindowByName("UPPER"), upper);
}

TEST_F(GUIManagerTest, BlockedHoverHidesWindowsBelowAndHiddenWindowsGetNothing)
{
    auto* lower = new CountingWindow(100, 100, 200, 200, "lower");
    auto* upper = new CountingWindow(100, 100, 200, 200, "upper");
    upper->SetCaptionVisible(false);
    lower->SetCaptionVisible(false);
    Gui().AddWindow(lower);
    Gui().AddWindow(upper);
    MoveTo(150, 150);
    // Without its caption the upper window is no hover target, yet it still covers the lower one,
    // so the result is null and not the window beneath.
    EXPECT_EQ(Gui().HoverTarget(), nullptr);
    EXPECT_FALSE(lower->IsHovered());
    upper->Hide();
    const int movesBefore = upper->moves;
    MoveTo(160, 160);
    EXPECT_EQ(upper->moves, movesBefore);
    Frame(0, 0, kMouseLeftPressed | kMouseLeftDown);
    Frame(0, 0, kMouseLeftReleased);
    EXPECT_TRUE(upper->events.empty());
    EXPECT_EQ(lower->events.size(), 1u);
    // No movement, no OnMouseMove.
    const int lowerMoves = lower->moves;
    Frame(0, 0, 0);
    EXPECT_EQ(lower->moves, lowerMoves);
}

TEST_F(GUIManagerTest, DestroyingAWindowInItsOwnEventIsSafe)
{
    class Closing : public CountingWindow {
    public:
        Closing(GUIManager* gui) : CountingWindow(0, 0, 100, 100, "closing"), m_gui(gui) {}
        bool OnCommand(qimScene*, const GUIEvent&) override
        {
            m_gui->DestroyWindow(this);
            return true;
        }

    private:
        GUIManager* m_gui;
    };
    auto* w = new Closing(&Gui());
    Gui().AddWindow(w);
    MoveTo(50, 50);
    Frame(0, 0, kMouseLeftPressed | kMouseLeftDown);
    // Sent between press and release, so the window is asked to close while the manager still has
    // a press on it. The test does not use w again after this.
    w->SendEvent(w, 7, nullptr);
    Frame(0, 0, kMouseLeftReleased);
    EXPECT_TRUE(Gui().GetWindows().empty());
    EXPECT_EQ(Gui().HoverTarget(), nullptr);
    Frame(0, 0, 0);
}

TEST_F(GUIManagerTest, OverlayItemIsDrawnForOneFrameAndRepeats)
{
    OverlayRect item;
    item.x = 10;
    item.y = 20;
    item.w = 100;
    item.h = 50;
    item.color = 0xffffffffu;
    item.clip = {0, 0, 800, 600};
    // The texture spans half the item's width, so the right edge gets the coordinate 1 / 0.5 = 2.
    // Wrap addressing is needed to repeat it there; clamping would smear the last column.
    item.textureRight = 0.5f;
    item.textureBottom = 1.0f;
    item.blend = 1;
    Gui().GetOverlayItems().push_back(item);
    Gui().Render(device(), &Scene());
    ASSERT_EQ(log().Draws().size(), 1u);
    const auto& d = log().Draws()[0];
    EXPECT_FLOAT_EQ(d.VertexFloat(1, 20), 2.0f);
    EXPECT_EQ(d.Stage(0, gfx::TextureStageState::AddressU), static_cast<uint32_t>(gfx::TextureAddress::Wrap));
    // Render empties the item list, so an item must be pushed again for each frame it should show.
    log().Clear();
    Gui().Render(device(), &Scene());
    EXPECT_TRUE(log().Draws().empty());
}

TEST_F(GUIManagerTest, OverlayTextureNamesLeavingTheFolderAreRefused)
{
    OverlayRect item;
    item.w = item.h = 10;
    item.clip = {0, 0, 800, 600};
    item.name = "..\\secret.png";
    Gui().GetOverlayItems().push_back(item);
    Gui().Render(device(), &Scene());
    EXPECT_EQ(Scene().FindTexture(item.name), nullptr);
    // A texture that merely does not exist would give null above as well; the log line proves that
    // the name was refused.
    EXPECT_NE(NewLog().find("refused overlay texture"), std::string::npos);
}

// Draws of the last Render: how many went to the screen and how many elsewhere.
struct DrawSplit {
    size_t screen = 0, elsewhere = 0;
};

class GUIKeptPixelsTest : public GUIManagerTest {
protected:
    void SetUp() override
    {
        GUIManagerTest::SetUp();
        window = new CountingWindow(20, 30, 200, 100, "W");
        window->SetBackgroundColor(0x80204060u);
        label = std::make_unique<GUILabel>(10, 20, 150, 20, "12:00");
        label->Show();
        window->AddChild(label.get());
        Gui().AddWindow(window);
        // The screen's name as draws record it, from one drawn straight.
        DrawRect(device(), 0, 0, 1, 1, 0u, nullptr, nullptr, 0.0f);
        ASSERT_FALSE(log().Draws().empty());
        screenName = log().Draws().back().renderTarget;
    }
    DrawSplit Render()
    {
        log().Clear();
        Gui().Render(device(), &Scene());
        DrawSplit split;
        for (const auto& d : log().Draws())
            ++(d.renderTarget == screenName ? split.screen : split.elsewhere);
        return split;
    }
    // A window does not own its children: the fixture does.
    void TearDown() override
    {
        // Done while all are alive: label and view are destroyed ahead of the base fixture's
        // members, and the window would be left pointing at them.
        window->ClearChildren();
        GUIManagerTest::TearDown();
    }
    CountingWindow* window = nullptr; // the manager's
    std::unique_ptr<GUILabel> label;
    std::unique_ptr<GUIModelView> view;
    std::string screenName;
};

TEST_F(GUIKeptPixelsTest, AnUnchangedGuiIsLaidFromItsKeptPixelsAndAChangeIsDrawnStraight)
{
    const DrawSplit first = Render();
    ASSERT_GT(first.screen, 1u);
    EXPECT_EQ(first.elsewhere, 0u);

    // The same list twice running: drawn into the texture (colour, then coverage), then
    // laid over the screen premultiplied.
    const DrawSplit second = Render();
    EXPECT_EQ(second.elsewhere, 2 * first.screen);
    ASSERT_EQ(second.screen, 1u);
    const auto& composite = log().Draws().back();
    // The texture's colours are already multiplied by their alpha. A source factor of SrcAlpha
    // would apply it twice and darken the half-transparent background.
    EXPECT_EQ(composite.Render(gfx::RenderState::SrcBlend), gfx::StateValue(gfx::BlendFactor::One));
    EXPECT_EQ(composite.Render(gfx::RenderState::DestBlend), gfx::StateValue(gfx::BlendFactor::InvSrcAlpha));

    const DrawSplit third = Render();
    EXPECT_EQ(third.screen, 1u);
    EXPECT_EQ(third.elsewhere, 0u);

    // A change is drawn as it comes, and kept again once it stays.
    window->SetBackgroundColor(0x80406080u);
    const DrawSplit changed = Render();
    EXPECT_EQ(changed.screen, first.screen);
    EXPECT_EQ(changed.elsewhere, 0u);
    EXPECT_EQ(Render().screen, 1u);
    EXPECT_EQ(Render().screen, 1u);

    // A window moved away, or hidden, is not left behind in the kept pixels.
    window->Hide();
    // Covers both steps: the frame in which the list changes, and the next, where an unchanged
    // empty list must not bring the old texture back.
    EXPECT_EQ(Render().screen + Render().screen, 0u);
}

TEST_F(GUIKeptPixelsTest, TheDeviceIsLeftAsTheWindowsLeftIt)
{
    using RS = gfx::RenderState;
    using TS = gfx::TextureStageState;
    auto state = [this] {
        std::vector<uint32_t> values;
        for (RS s : GUICache::kRenderStates) {
            uint32_t v = 0;
            device()->GetRenderState(s, v);
            values.push_back(v);
        }
        for (TS s : GUICache::kStageStates) {
            uint32_t v = 0;
            device()->GetTextureStageState(0, s, v);
            values.push_back(v);
        }
        gfx::Ref<gfx::BaseTexture> texture;
        device()->GetTexture(0, texture);
        values.push_back(texture ? 1u : 0u);
        return values;
    };
    // The three frames take the three paths in turn: drawn straight, redrawn into the texture,
    // laid from it. Each has to leave the same states, or later drawing would depend on which path
    // ran.
    Render();
    const std::vector<uint32_t> straight = state();
    Render();
    EXPECT_EQ(state(), straight);
    Render();
    EXPECT_EQ(state(), straight);
}

// Kept pixels live in a render target, which a reset needs let go (with no level loaded too).
TEST_F(GUIKeptPixelsTest, ALostDeviceResetsWithTheKeptPixelsLetGo)
{
    Render();
    Render();
    ASSERT_EQ(Render().screen, 1u);
    log().SimulateLoss();
    EXPECT_TRUE(Scene().HandleDeviceLoss());
    log().SimulateRegain();
    EXPECT_TRUE(Scene().HandleDeviceLoss());
    EXPECT_EQ(NewLog().find("Failed to reset"), std::string::npos);
    // The reset device tests depth by default; the GUI draws over the frame without.
    device()->SetRenderState(gfx::RenderState::DepthEnable, false);
    device()->BeginScene();
    // More than one draw shows that the old pixels are gone; a straight frame and a redrawn one
    // pass before a single draw does again.
    EXPECT_GT(Render().screen, 1u);
    Render();
    EXPECT_EQ(Render().screen, 1u);
}

TEST_F(GUIKeptPixelsTest, WhatTheTextureCannotHoldIsDrawnStraightEveryFrame)
{
    // Added light (an overlay without its blend) does not go over the screen by alpha.
    for (int frame = 0; frame < 3; ++frame) {
        // Pushed anew each frame, as Render empties the list. The list is thus the same three
        // times, so it is the blend and not a change that keeps it off the texture.
        OverlayRect glow;
        glow.w = glow.h = 40;
        glow.color = 0xffffffffu;
        glow.clip = {0, 0, 800, 600};
        Gui().GetOverlayItems().push_back(glow);
        const DrawSplit split = Render();
        EXPECT_GT(split.screen, 1u);
        EXPECT_EQ(split.elsewhere, 0u);
    }
    // A model view draws a scene of its own in between: nothing is kept.
    Render();
    view = std::make_unique<GUIModelView>(0, 0, 50, 50, nullptr, 100.0f);
    view->Show();
    window->AddChild(view.get());
    // The first frame has a changed list and would be straight anyway; the two after it are the
    // ones that show nothing is kept.
    for (int frame = 0; frame < 3; ++frame)
        EXPECT_EQ(Render().elsewhere, 0u);
}

} // namespace
