/*
 * Tests the controls of the game's windows by calling their mouse and key handlers directly and
 * reading back the state: picking a board square, the item selector, the slider, the edit box and
 * the draggable figure icons, besides the command lines that play a sound. Two small helpers
 * replace the surroundings: a window that records the events sent to it and a model that reports a
 * chosen hit point. The edit box sends its events through the window manager, so they are read
 * only after a frame has run.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "game/GameSound.h"
#include "game/GameWindowTestSupport.h"
#include "game/MyrrowenEditBox.h"
#include "game/MyrrowenGUIFigure.h"
#include "game/MyrrowenList.h"
#include "game/MyrrowenSlider.h"
#include "game/MyrrowenWindow.h"
#include "game/ChessBoard.h"
#include "game/DragTool.h"
#include "scene/ModelObject.h"
#include "platform/gfx/GfxMaths.h"
#include "render/DeviceMatrix.h"
#include "scene/Scene.h"
#include "gui/GUIImage.h"
#include "gui/GUILabel.h"

namespace gfx = platform::gfx;

namespace {

using GameControlsTest = GameWindowTest;

// A window that keeps the events reaching its handler.
class EventWindow : public GUIWindow {
public:
    EventWindow() : GUIWindow(0, 0, 400, 300, "Events") { Show(); }
    // A window does not own its children, so the controls are deleted here with it.
    ~EventWindow() override { DeleteControls(this); }
    bool OnCommand(qimScene* scene, const GUIEvent& event) override
    {
        // Records the code before handing the event on, so the base class's answer stays what it
        // would be.
        codes.push_back(event.code);
        return GUIWindow::OnCommand(scene, event);
    }
    std::vector<int32_t> codes;
};

// A model whatever ray is asked of it reports a hit at one point.
class FixedHit : public CModelObject {
public:
    // Ignores the ray, so the test chooses what the pick sees by setting the point and not by
    // aiming.
    bool IntersectRay(PickResult& hit, const Vec3&, const Vec3&) override
    {
        hit.point = point;
        return true;
    }
    Vec3 point;
};

} // namespace

TEST_F(GameControlsTest, TheHitPointNamesTheSquare)
{
    ASSERT_NE(MakeLevel(), nullptr);
    auto* target = new FixedHit();
    ASSERT_TRUE(Scene().InsertObject(target, Scene().GetCurrentLevel(), true));
    // A new object waits in a pending list, and the pick would not meet it before the flush.
    Scene().GetCurrentLevel()->FlushPendingObjects(&Scene());
    struct Case {
        float x, z;
        bool onBoard;
        int32_t file, rank;
    };
    // Squares of 100 units: file 7 - trunc(-0.01 x), rank trunc(0.01 z).
    const Case cases[] = {
        {-50.0f, 50.0f, true, 7, 0},    {-750.0f, 750.0f, true, 0, 7}, {-401.0f, 399.0f, true, 3, 3},
        {-799.0f, 0.5f, true, 0, 0},    {-850.0f, 50.0f, false, 0, 0}, {-50.0f, 850.0f, false, 0, 0},
        {20.0f, 50.0f, false, 0, 0},    {-50.0f, -20.0f, false, 0, 0},
    };
    for (const Case& c : cases) {
        target->point = Vec3(c.x, 0.0f, c.z);
        int32_t file = -1, rank = -1;
        // The pixel does not matter here, since the target answers with its own point for any ray.
        EXPECT_EQ(PickBoardSquare(&Scene(), 320, 240, file, rank), c.onBoard) << c.x << ", " << c.z;
        if (c.onBoard) {
            EXPECT_EQ(file, c.file) << c.x;
            EXPECT_EQ(rank, c.rank) << c.z;
        }
    }
}

// A paper, a shard or a prop over the board: the ray passes through it to the square the
// player sees behind it.
TEST_F(GameControlsTest, AClickOnSomethingOverTheBoardPicksTheSquareBehind)
{
    ASSERT_NE(MakeLevel(), nullptr);
    auto* paper = new FixedHit();
    ASSERT_TRUE(Scene().InsertObject(paper, Scene().GetCurrentLevel(), true));
    Scene().GetCurrentLevel()->FlushPendingObjects(&Scene());
    // The board lies at height 20, not 0, so a pick on the wrong plane would miss the square under
    // a slanted ray.
    CMyrrowenBoard board(Vec3(0.0f, 20.0f, 0.0f), 100.0f);
    Scene().SetFOVAndClipPlanes(70.0f, 10.0f, 10000.0f);
    Scene().LookAt(Vec3(-400.0f, 900.0f, -500.0f), Vec3(-400.0f, 20.0f, 400.0f), 0.0f);
    const gfx::Matrix projection = ToDeviceMatrix(Scene().GetMatrix(3));
    const gfx::Matrix view = ToDeviceMatrix(Scene().GetMatrix(1));
    const gfx::Matrix world = gfx::MatrixIdentity();
    struct Case {
        int32_t file, rank;
    };
    for (const Case c : {Case{4, 3}, Case{0, 0}, Case{7, 7}, Case{2, 6}}) {
        const Vec3 centre = board.SquareToWorld(c.file, c.rank);
        // Projects the square's centre to the pixel where it is seen, which is the pick in
        // reverse. The matrices are those of the camera just set.
        const gfx::Vector3 s =
            gfx::Vec3Project({centre.x, centre.y, centre.z}, Scene().GetViewport(), &projection, &view, &world);
        // Whatever the ray meets first lies over h1, nearer the eye than the board.
        paper->point = Vec3(-50.0f, 400.0f, 50.0f);
        // Read by its x and z, this point would name h1 every time; none of the four cases is h1,
        // so such a pick would fail them all.
        int32_t file = -1, rank = -1;
        ASSERT_TRUE(PickBoardSquare(&Scene(), static_cast<int32_t>(std::lround(s.x)),
                                    static_cast<int32_t>(std::lround(s.y)), file, rank, &board))
            << c.file << "," << c.rank;
        EXPECT_EQ(file, c.file);
        EXPECT_EQ(rank, c.rank);
    }
    // Off the board, nothing is picked, whatever the paper says.
    int32_t file = -1, rank = -1;
    EXPECT_FALSE(PickBoardSquare(&Scene(), 2, 2, file, rank, &board));
}

TEST_F(GameControlsTest, TheSelectorStepsAndWrapsRoundItsItems)
{
    struct Case {
        int32_t items, selected;
        bool up;
        int32_t expected;
        const char* what;
    };
    // Index -1 means none selected. Stepping down from it gives 0, and stepping up gives the last
    // item, as from item 0. With no items it stays -1.
    const Case cases[] = {
        {3, 2, false, 0, "third selected, down: first"},
        {3, 2, true, 1, "third selected, up: second"},
        {3, -1, true, 2, "none selected, up: last"},
        {3, -1, false, 0, "none selected, down: first"},
        {3, 0, true, 2, "first selected, up: last"},
        {0, -1, true, -1, "no items, up: none"},
        {0, -1, false, -1, "no items, down: none"},
    };
    for (const Case& c : cases) {
        CMyrrowenList list(&Scene(), 20, 30, 150, 16, "LEVELSELECT");
        list.Show();
        for (int32_t i = 0; i < c.items; ++i)
            EXPECT_EQ(list.AddItem("item " + std::to_string(i)), i);
        list.SetSelectedIndex(c.selected);
        EXPECT_EQ(list.GetSelectedIndex(), c.selected) << c.what;
        const GUIRect arrow = (c.up ? list.UpArrow() : list.DownArrow())->GetRect();
        // The arrows sit at the right end, as wide as the control is high, and share its height:
        // up at y 30, down 8 below. An offset of (8, 4) is therefore the middle of either.
        EXPECT_EQ(arrow.x, 20 + 150 - 16);
        EXPECT_EQ(arrow.y, c.up ? 30 : 38);
        // The step comes on the release of the button, with no press needed before it.
        list.OnLeftRelease(arrow.x + 8, arrow.y + 4);
        EXPECT_EQ(list.GetSelectedIndex(), c.expected) << c.what;
        int32_t shown = 0;
        for (int32_t i = 0; i < list.GetItemCount(); ++i)
            shown += list.GetItem(i)->IsVisible() ? 1 : 0;
        EXPECT_EQ(shown, c.expected < 0 ? 0 : 1) << c.what;
    }
    // Out of range leaves none selected.
    CMyrrowenList list(&Scene(), 0, 0, 100, 16, "GAMEMODE");
    list.AddItem("a");
    list.SetSelectedIndex(0);
    // An index out of range clears the earlier selection; it is neither kept nor moved to the
    // nearest item.
    list.SetSelectedIndex(5);
    EXPECT_EQ(list.GetSelectedIndex(), -1);
}

TEST_F(GameControlsTest, TheSliderValueIsTheKnobsPlaceOnTheTrack)
{
    CMyrrowenSlider slider(&Scene(), 100, 50, 130, 16, "DIFFICULTY");
    slider.Show();
    EXPECT_EQ(slider.GetValue(), 0.0f);

    slider.SetValue(0.3f);
    // The track is the width less the 8 pixels of the knob: 130 - 8 = 122. The place is a whole
    // pixel, so 0.3 reads back as 36/122, about 0.295, while 0.5 is exactly 61 pixels.
    EXPECT_EQ(slider.Knob()->X() - 100, 36); // trunc(122 * 0.3)
    EXPECT_EQ(slider.GetValue(), 36.0f / 122.0f);
    slider.SetValue(0.5f);
    EXPECT_EQ(slider.GetValue(), 0.5f);

    // Dragged past either end, the knob is pulled back on the next update.
    slider.Knob()->SetPosition(400, 90);
    slider.Update(&Scene());
    EXPECT_EQ(slider.GetValue(), 1.0f);
    EXPECT_EQ(slider.Knob()->Y(), 50);
    slider.Knob()->SetPosition(0, 50);
    slider.Update(&Scene());
    EXPECT_EQ(slider.GetValue(), 0.0f);

    // A press centres the knob on the pointer and drags it.
    const GUIHit hit = slider.OnLeftPress(150, 55);
    EXPECT_EQ(hit.element, slider.Knob());
    EXPECT_EQ(slider.Knob()->X(), 146);
    EXPECT_TRUE(slider.OnLeftPress(90, 55).IsNone() || !slider.OnLeftPress(90, 55).IsTarget());

    // Eight pixels or less: no track to slide on.
    for (int32_t w : {8, 4}) {
        // The track would be 0 or -4 pixels long and the value a division by it, so the knob stays
        // at the left and the value is 0.
        CMyrrowenSlider narrow(&Scene(), 0, 0, w, 16, "GAMMA");
        narrow.SetValue(0.7f);
        EXPECT_EQ(narrow.Knob()->X(), 0);
        EXPECT_EQ(narrow.GetValue(), 0.0f);
    }
}

TEST_F(GameControlsTest, TheEditBoxTypesWhatFitsAndReportsItsEditing)
{
    auto* window = new EventWindow();
    Scene().GetGUIManager()->AddWindow(window);
    auto* box = new CMyrrowenEditBox(&Scene(), 0, 0, 220, 20, "");
    // A fixed advance of 10 pixels per character makes the limit independent of any font.
    box->SetGlyphAdvance(10);
    box->Show();
    window->AddChild(box);

    box->OnChar('a', 1); // not editing: ignored
    box->OnKey(8);
    EXPECT_EQ(box->GetCaption(), "");

    box->BeginEdit();
    EXPECT_TRUE(box->IsEditing());
    box->OnKey(8); // Backspace on an empty text
    EXPECT_EQ(box->GetCaption(), "");
    // A character is taken while (length + 1) * 10 is below the width of 220: at length 20 that is
    // 210 and it fits, at 21 it is 220 and the rest are refused.
    for (int i = 0; i < 30; ++i)
        box->OnChar('a' + i % 26, 1);
    EXPECT_EQ(box->GetCaption().size(), 21u); // (21 + 1) * 10 is not below 220
    box->OnKey(8);
    EXPECT_EQ(box->GetCaption().size(), 20u);
    // Backspace has just made room for one more, so these are refused for their code and not for
    // lack of space.
    for (int32_t refused : {int32_t{'~'}, 126, 127, 200, 255, 31, 9, 13, 0})
        box->OnChar(refused, 1);
    EXPECT_EQ(box->GetCaption().size(), 20u);
    // The space takes the last free place, so the text ends with it and the next character finds
    // no room.
    box->OnChar(' ', 1);
    box->OnChar('}', 1); // 125, the last admitted
    EXPECT_EQ(box->GetCaption().substr(20), " ");
    EXPECT_EQ(box->GetCaption().size(), 21u);

    box->OnKey(13); // Enter ends editing
    EXPECT_FALSE(box->IsEditing());
    box->SetCaption("kept");
    box->BeginEdit();
    box->OnChar('x', 1);
    // Brings back the caption held when editing began, without the typed x.
    box->CancelEdit();
    EXPECT_EQ(box->GetCaption(), "kept");
    Frame();
    // 5 is sent when editing begins, 6 when Enter ends it and 7 when it is cancelled. Typing, and
    // keys pressed outside editing, send nothing.
    EXPECT_EQ(window->codes, (std::vector<int32_t>{5, 6, 5, 7}));

    // A hidden box neither begins nor ends editing.
    box->Hide();
    box->BeginEdit();
    EXPECT_FALSE(box->IsEditing());
}

TEST(GameControlsRuleTest, FigureIconsMayBeDraggedByModeSideAndHost)
{
    struct Case {
        int32_t mode;
        bool whiteToMove;
        int32_t side;
        bool host;
        bool allowed;
    };
    // In mode 0 both sides' icons may be dragged while white is to move and neither otherwise.
    // Mode 2 allows the side to move. Mode 3 also asks who is playing: the host drags white, the
    // other player dark. Modes 1 and 7 allow none.
    const Case cases[] = {
        {0, true, 0, false, true},   {0, true, 1, false, true},  {0, false, 0, false, false},
        {0, false, 1, false, false}, {1, true, 0, true, false},  {1, false, 1, false, false},
        {2, true, 0, false, true},   {2, true, 1, false, false}, {2, false, 1, false, true},
        {2, false, 0, false, false}, {3, true, 0, true, true},   {3, true, 0, false, false},
        {3, false, 1, false, true},  {3, false, 1, true, false}, {7, true, 0, true, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CMyrrowenGUIFigure::ModeAllowsDrag(c.mode, c.whiteToMove, c.side, c.host), c.allowed)
            << "mode " << c.mode << " white to move " << c.whiteToMove << " side " << c.side << " host " << c.host;

    // Without a board, or not draggable, an icon is never picked up.
    CMyrrowenGUIFigure icon(0, 0, 32, 32, "", nullptr);
    icon.Show();
    icon.SetDraggable(true);
    EXPECT_TRUE(icon.OnLeftPress(5, 5).IsNone());
    EXPECT_TRUE(icon.HitTest(5, 5).IsNone());

    // On a board with idle figures the mode decides.
    CMyrrowenBoard board(Vec3(), 100.0f);
    icon.SetBoard(&board);
    board.SetGameMode(CMyrrowenBoard::kSinglePlayer);
    EXPECT_EQ(icon.OnLeftPress(5, 5).element, &icon);
    EXPECT_TRUE(icon.OnLeftPress(40, 5).IsNone()); // outside
    board.SetGameMode(CMyrrowenBoard::kAutomatic);
    EXPECT_TRUE(icon.OnLeftPress(5, 5).IsNone());
    // The mode allows dragging again, so the refusal below comes from the draggable flag alone.
    board.SetGameMode(CMyrrowenBoard::kSinglePlayer);
    icon.SetDraggable(false);
    EXPECT_TRUE(icon.HitTest(5, 5).IsNone());
}

// The function only builds the lines. Their order matters: a sound still open under the name is
// closed before it is opened again, and Play comes last, after gain, distances and place are set.
TEST(GameSoundTest, APlayIsSixCommandLines)
{
    // Each coordinate is cut to a whole number towards zero: 10.7 becomes 10 and -3.2 becomes -3.
    // The sound's name is its path with a 0 added.
    const std::vector<std::string> lines = GameSoundCommands(kPageTurnSound, Vec3(10.7f, -3.2f, 5.0f));
    const std::vector<std::string> expected = {
        "Close sounds\\menu\\pageturn1.wav0",
        "Open sounds\\menu\\pageturn1.wav 0 0 sounds\\menu\\pageturn1.wav0",
        "Gain sounds\\menu\\pageturn1.wav0 1 0 1",
        "Dist sounds\\menu\\pageturn1.wav0 3000 1000",
        "Move sounds\\menu\\pageturn1.wav0 10 -3 5",
        "Play sounds\\menu\\pageturn1.wav0",
    };
    EXPECT_EQ(lines, expected);
}
