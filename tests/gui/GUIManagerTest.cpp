#include <gtest/gtest.h>

#include <vector>

#include "gui/GUIManager.h"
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
    for (const Case c : {Case{3, 1}, Case{6, 0}}) {
        w->events.clear();
        MoveTo(w->X() + 50, w->Y() + 5);
        const int32_t startX = w->X();
        Frame(0, 0, kMouseLeftPressed | kMouseLeftDown);
        EXPECT_EQ(Gui().DragTarget(), w);
        Frame(c.drag, 0, kMouseLeftDown);
        EXPECT_EQ(w->X(), startX + c.drag);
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
    item.textureRight = 0.5f;
    item.textureBottom = 1.0f;
    item.blend = 1;
    Gui().GetOverlayItems().push_back(item);
    Gui().Render(device(), &Scene());
    ASSERT_EQ(log().Draws().size(), 1u);
    const auto& d = log().Draws()[0];
    EXPECT_FLOAT_EQ(d.VertexFloat(1, 20), 2.0f);
    EXPECT_EQ(d.Stage(0, gfx::TextureStageState::AddressU), static_cast<uint32_t>(gfx::TextureAddress::Wrap));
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
    EXPECT_NE(NewLog().find("refused overlay texture"), std::string::npos);
}

} // namespace
