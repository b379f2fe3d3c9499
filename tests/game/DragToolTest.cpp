#include <gtest/gtest.h>

#include <vector>

#include "game/DragTool.h"
#include "scene/SceneTestSupport.h"
#include "script/ComboTracker.h"

namespace {

// A drag tool that remembers the events it handles.
class RecordingDragTool : public CMyrrowenDragTool {
public:
    bool OnCommand(qimScene* scene, const GUIEvent& event) override
    {
        codes.push_back(event.code);
        return CMyrrowenDragTool::OnCommand(scene, event);
    }
    std::vector<int32_t> codes;
};

class DragToolTest : public SceneTest {
protected:
    void SetUp() override
    {
        tool = new RecordingDragTool();
        tool->Open(&Scene());
        Scene().GetGUIManager()->AddWindow(tool);
    }

    // One GUI frame with the mouse word and movement given.
    void Mouse(uint32_t buttons, int32_t dx, int32_t dy)
    {
        Scene().SetMouseButtons(buttons);
        Scene().SetMouseDelta(dx, dy);
        Scene().GetGUIManager()->Update(&Scene());
    }

    RecordingDragTool* tool = nullptr; // owned by the GUI manager
};

} // namespace

TEST_F(DragToolTest, TheMovementKeysTurnItAt150UnitsASecond)
{
    struct Case {
        int32_t key;
        char id;
        int32_t x, y;
    };
    // One frame of 0.05 s: 7.5 units, truncated.
    const Case cases[] = {{'W', 'U', 0, -7}, {'S', 'D', 0, 7}, {'A', 'L', 7, 0}, {'D', 'R', -7, 0}};
    CComboTracker* keys = Scene().GetKeyTracker();
    for (const Case& c : cases)
        keys->AddCombo(c.key, static_cast<uint8_t>(c.id));
    for (const Case& c : cases) {
        tool->SetPosition(0, 0);
        keys->OnKeyDown(c.key, 1, 0, false);
        tool->Update(&Scene());
        keys->OnKeyUp(c.key, 1, 0, false);
        EXPECT_EQ(tool->X(), c.x) << c.id;
        EXPECT_EQ(tool->Y(), c.y) << c.id;
    }

    // Paused, the keys do nothing.
    Scene().Pause();
    tool->SetPosition(0, 0);
    keys->OnKeyDown('W', 1, 0, false);
    tool->Update(&Scene());
    EXPECT_EQ(tool->Y(), 0);
}

TEST_F(DragToolTest, ADragTurnsTheViewAndAClickIsAClick)
{
    Mouse(kMouseLeftPressed | kMouseLeftDown, 0, 0);
    EXPECT_EQ(Scene().GetGUIManager()->DragTarget(), tool);
    Mouse(kMouseLeftDown, 20, -6);
    EXPECT_EQ(tool->X(), 20);
    EXPECT_EQ(tool->Y(), -6);
    Mouse(kMouseLeftReleased, 0, 0);
    EXPECT_TRUE(tool->codes.empty()); // more than 5 pixels: no click

    Mouse(kMouseLeftPressed | kMouseLeftDown, 0, 0);
    Mouse(kMouseLeftDown, 3, 2);
    Mouse(kMouseLeftReleased, 0, 0);
    Mouse(kMouseRightPressed, 0, 0);
    Mouse(kMouseRightReleased, 0, 0);
    // Without a board the clicks go nowhere; they still arrive as codes 1 and 2.
    EXPECT_EQ(tool->codes, (std::vector<int32_t>{1, 2}));
}
