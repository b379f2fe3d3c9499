/*
 * Exercises labels, buttons, images and the round model view on a recording device, without a real
 * display. The results are read from three places: return values, the draw log, and the number of
 * events a control has posted to its parent GUIWindow. The fixture opens a scene on the device and
 * resets the shared markup state before each test, since text drawing reads it. Controls are tried
 * both hidden and shown, because the kinds differ in what they answer while hidden.
 */
#include <gtest/gtest.h>

#include "gui/GUIButton.h"
#include "gui/GUIDraw.h"
#include "gui/GUIImage.h"
#include "gui/GUILabel.h"
#include "gui/GUIWindow.h"
#include "scene/DeviceTestSupport.h"

namespace {

class GUIControlsTest : public DeviceSceneTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(MakeDevice(gfx::RecordingProfile::Full(), 800, 600));
        device()->BeginScene();
        MarkupState() = GUIMarkupState{};
    }
    // Glyph quads (two triangles each) in draws whose first vertex has the colour.
    size_t GlyphsInColour(uint32_t colour)
    {
        // The colour sits at byte 16 of a vertex. Only the first vertex is looked at, so a draw of
        // mixed colours counts wholly under its first one.
        size_t n = 0;
        for (const auto& d : log().Draws())
            n += d.VertexUint(0, 16) == colour ? d.primitiveCount / 2 : 0;
        return n;
    }
};

TEST_F(GUIControlsTest, LabelWrapsAtBarsAndStopsNearTheBottom)
{
    struct Case {
        const char* text;
        int32_t height;
        int32_t used;
        size_t glyphs; // glyphs drawn in the text colour
    };
    // The heights fit lines of 12: 24 is two lines, 36 three. The second label stops after three
    // of its five parts, yet reports 36 for a height of 30, so the used height can exceed the
    // label's own.
    const Case cases[] = {
        {"ONE| TWO", 200, 24, 8},
        {"A| B| C| D| E|", 30, 36, 6},
    };
    for (const Case& c : cases) {
        GUILabel label(0, 0, 300, c.height, c.text);
        label.SetTitleVisible(false);
        label.SetOpaque(false);
        label.Show();
        log().Clear();
        // Without a device the label only measures; it must report the same height as the real
        // draw.
        EXPECT_EQ(label.DrawText(nullptr, &Scene(), nullptr), c.used) << c.text;
        EXPECT_EQ(label.DrawText(device(), &Scene(), nullptr), c.used) << c.text;
        EXPECT_EQ(GlyphsInColour(0xffc8c8c8u), c.glyphs) << c.text;
    }
}

TEST_F(GUIControlsTest, LongTextWrapsWithoutALimit)
{
    std::string text;
    for (int i = 0; i < 2000; ++i)
        text += "word ";
    GUILabel label(0, 0, 100, 100000, text.c_str());
    label.SetTitleVisible(false);
    // The text is 10000 characters in a label 100 wide, so a cap on the number of lines or
    // characters would show up as a small height.
    EXPECT_GT(label.DrawText(nullptr, &Scene(), nullptr), 1000);
}

TEST_F(GUIControlsTest, PlainButtonNeverDrawnPressedToggleAlternates)
{
    GUIWindow w(0, 0, 400, 400, "w");
    GUIButton plain(10, 30, 100, 30, "PLAIN");
    GUIButton toggle(10, 80, 100, 30, "TOGGLE");
    toggle.SetToggle(true);
    w.AddChild(&plain);
    w.AddChild(&toggle);
    w.Show();
    plain.Show();
    toggle.Show();

    plain.OnClick(20, 40);
    EXPECT_TRUE(plain.IsPressed());
    EXPECT_EQ(w.PostedCount(), 1u);
    // A click sets the pressed state and drawing a plain button clears it, so the state lasts only
    // until the next draw. A toggle keeps its state through the draw and flips on each click.
    plain.Draw(device(), &Scene(), nullptr);
    EXPECT_FALSE(plain.IsPressed());

    const bool expected[] = {true, false, true};
    for (bool pressed : expected) {
        toggle.OnClick(20, 90);
        toggle.Draw(device(), &Scene(), nullptr);
        EXPECT_EQ(toggle.IsPressed(), pressed);
    }
    // One event from the plain button and three from the toggle; nothing has emptied the queue in
    // between.
    EXPECT_EQ(w.PostedCount(), 4u);
    EXPECT_TRUE(plain.HitTest(20, 40).IsTarget());
    plain.Hide();
    EXPECT_TRUE(plain.HitTest(20, 40).IsNone());
}

TEST_F(GUIControlsTest, HiddenImageGetsNothingHiddenLabelStillHits)
{
    GUIWindow w(0, 0, 400, 400, "w");
    GUIImage image(10, 30, 64, 64, "IMG", nullptr);
    image.SetDraggable(true);
    GUILabel label(100, 30, 64, 64, "LBL");
    w.AddChild(&image);
    w.AddChild(&label);
    EXPECT_TRUE(image.HitTest(20, 40).IsNone());
    EXPECT_TRUE(image.OnLeftPress(20, 40).IsNone());
    image.OnClick(20, 40);
    EXPECT_EQ(w.PostedCount(), 0u);
    // The label was never shown, yet it is hit, and the hit test itself posts an event. Calling
    // HitTest therefore has a side effect on the parent's queue.
    EXPECT_TRUE(label.HitTest(110, 40).IsTarget());
    EXPECT_EQ(w.PostedCount(), 1u) << "hover event";

    image.Show();
    EXPECT_EQ(image.OnLeftPress(20, 40).element, &image);
    image.SetEnabled(false);
    EXPECT_TRUE(image.HitTest(20, 40).IsNone());
    image.OnRightClick(20, 40);
    // The hover event had left the count at 1; Update empties the queue, here even with a null
    // argument.
    w.Update(nullptr);
    EXPECT_EQ(w.PostedCount(), 0u);
}

} // namespace

#include "gui/GUIModelView.h"
#include "gui/GUIRoundModelView.h"

namespace {

TEST_F(GUIControlsTest, ModelViewTurnsOnceInAboutSixPointThreeSeconds)
{
    // Feeds a steady 0.1 for many frames first, so the step the view reads has settled by the time
    // it updates.
    for (int i = 0; i < 400; ++i)
        Scene().SetFrameTime(0.1f);
    CSceneObject notAModel;
    GUIRoundModelView view(0, 0, 100, 100, &notAModel, 50.0f);
    view.Update(&Scene());
    EXPECT_EQ(view.ViewAngle(), 0.0f) << "hidden";
    view.Show();
    // 63 updates of 0.1 make 6.3, one radian a second. A full turn is about 6.283, so the expected
    // 6.3 also shows that the angle is not wrapped back to zero at that point.
    for (int i = 0; i < 63; ++i)
        view.Update(&Scene());
    EXPECT_NEAR(view.ViewAngle(), 6.3f, 0.01f);
    // An object that is not a model draws nothing but the disc.
    log().Clear();
    EXPECT_EQ(view.Draw(device(), &Scene(), nullptr), 0);
    EXPECT_EQ(log().Draws().size(), 1u);
    EXPECT_EQ(log().CountCalls("SetViewport"), 0u);
    view.SetObject(nullptr);
    // Removing the object leaves the distance given to the constructor untouched.
    EXPECT_EQ(view.Distance(), 50.0f);
}

} // namespace
