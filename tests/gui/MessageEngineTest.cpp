/*
 * Shows messages on a recording device of 800 by 600 and checks their letters as time passes.
 * ShowMessage starts a message in the window named "MessageEngine", Engine looks that window up by
 * name on each call, and RunFor advances it by calling its Update directly.
 */
#include <gtest/gtest.h>

#include "gui/GUIManager.h"
#include "gui/MessageEngine.h"
#include "scene/DeviceTestSupport.h"

namespace {

class MessageEngineTest : public DeviceSceneTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(MakeDevice(gfx::RecordingProfile::Full(), 800, 600));
        // RunFor counts on a frame time of 0.1 s, set here before any message runs.
        for (int i = 0; i < 400; ++i)
            Scene().SetFrameTime(0.1f);
    }
    MessageEngine* Engine()
    {
        return dynamic_cast<MessageEngine*>(Scene().GetGUIManager()->FindWindowByName("MessageEngine"));
    }
    void RunFor(float seconds)
    {
        // Adding 0.5 rounds to the nearest frame, as 4.9 / 0.1 may fall just under 49.
        const int frames = static_cast<int>(seconds / 0.1f + 0.5f);
        for (int i = 0; i < frames; ++i)
            Engine()->Update(&Scene());
    }
};

TEST_F(MessageEngineTest, FadesInAndOutWithoutMoving)
{
    ShowMessage(&Scene(), false, "HELLO", 5, 5, 5.0f, 2, 0xffffffffu, 24, 40, 20);
    ASSERT_NE(Engine(), nullptr);
    EXPECT_TRUE(Engine()->IsVisible());
    const float x0 = Engine()->Letters()[0].x, y0 = Engine()->Letters()[0].y;
    // Five letters of 20 centred on 400 start at 350.
    EXPECT_FLOAT_EQ(x0, 400.0f - 5 * 20 / 2);
    EXPECT_FLOAT_EQ(y0, 600.0f - 40 - 16);
    struct Step {
        float run, alpha;
    };
    // The runs add up to 0.5, 2.5 and 4.5 of the 5 seconds.
    const Step steps[] = {{0.5f, 0.5f}, {2.0f, 1.0f}, {2.0f, 0.5f}};
    for (const Step& s : steps) {
        RunFor(s.run);
        for (const auto& l : Engine()->Letters())
            EXPECT_NEAR(l.alpha, s.alpha, 1e-3f) << Engine()->Elapsed();
        EXPECT_FLOAT_EQ(Engine()->Letters()[0].x, x0);
        EXPECT_FLOAT_EQ(Engine()->Letters()[0].y, y0);
    }
}

TEST_F(MessageEngineTest, ExitModeFourFallsOffBeforeTheEnd)
{
    ShowMessage(&Scene(), false, "FALL", 0, 4, 5.0f, 1, 0xffffffffu, 24, 40, 20);
    RunFor(4.9f);
    EXPECT_TRUE(Engine()->IsRunning());
    for (const auto& l : Engine()->Letters())
        EXPECT_GE(l.y, 600.0f);
}

TEST_F(MessageEngineTest, WaitKeepsTheRunningMessage)
{
    ShowMessage(&Scene(), false, "FIRST", 5, 5, 5.0f, 2, 0xffffffffu, 24, 40, 20);
    RunFor(1.0f);
    ShowMessage(&Scene(), true, "SECOND!", 5, 5, 5.0f, 2, 0xffffffffu, 24, 40, 20);
    // Five letters mean "FIRST" is still there; "SECOND!" would have seven.
    EXPECT_EQ(Engine()->Letters().size(), 5u);
    EXPECT_NEAR(Engine()->Elapsed(), 1.0f, 1e-3f);
    ShowMessage(&Scene(), false, "SECOND!", 5, 5, 5.0f, 2, 0xffffffffu, 24, 40, 20);
    EXPECT_EQ(Engine()->Letters().size(), 7u);
    EXPECT_EQ(Engine()->Elapsed(), 0.0f);
    EXPECT_EQ(Scene().GetGUIManager()->GetWindows().size(), 1u);
    // Pointer input passes through the message.
    EXPECT_TRUE(Engine()->HitTest(400, 300).IsNone());
    EXPECT_TRUE(Engine()->OnLeftRelease(400, 300));
}

} // namespace
