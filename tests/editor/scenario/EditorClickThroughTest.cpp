// The map editor in the booted game, driven through the program's message pump: opened
// from the console, three objects placed (one on raised cells, one turned), the map
// saved through the name dialog, the editor cleared and the map loaded back through the
// map list. Screenshots go to editor-shots/click-through in the build folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <set>
#include <cstdlib>
#include <string>
#include <vector>

#include "ClickThroughSupport.h"
#include "editor/EditorScreenPoint.h"
#include "editor/EditorMapList.h"
#include "editor/EditorNameDialog.h"
#include "editor/EditorPaletteItem.h"
#include "editor/EditorWindow.h"
#include "editor/FloorGrid.h"
#include "gui/GUIButton.h"
#include "gui/GUILabel.h"
#include "gui/GUIRoundModelView.h"
#include "platform/input/Keyboard.h"
#include "platform/window/Messages.h"
#include "render/PMTemplate.h"
#include "scene/Scene.h"
#include "script/Console.h"

namespace gfx = platform::gfx;
namespace input = platform::input;

namespace {

// Pixels of the rectangle that differ clearly from the screen's bottom-right corner.
int DifferingPixels(const gfx::Image& image, const GUIRect& r)
{
    const uint8_t* corner = image.Pixel(image.width - 1, image.height - 1);
    int n = 0;
    for (int32_t y = std::max(r.y, 0); y < r.y + r.h && y < static_cast<int32_t>(image.height); ++y) {
        for (int32_t x = std::max(r.x, 0); x < r.x + r.w && x < static_cast<int32_t>(image.width); ++x) {
            const uint8_t* p = image.Pixel(static_cast<uint32_t>(x), static_cast<uint32_t>(y));
            n += std::abs(p[0] - corner[0]) + std::abs(p[1] - corner[1]) + std::abs(p[2] - corner[2]) > 30 ? 1 : 0;
        }
    }
    return n;
}

class EditorClickThroughTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(game.Boot()) << game.Failure() << "\n" << game.Log(); }

    // A console line typed and entered, the console opened and closed around it.
    void Console(const std::string& line)
    {
        ::Console* console = game.Scene().GetConsole();
        if (!console->IsOpen()) {
            ASSERT_TRUE(game.PressKey(input::kVkOem3, platform::window::kModControl)) << game.Failure();
        }
        ASSERT_TRUE(console->IsOpen());
        ASSERT_TRUE(game.Type(line)) << game.Failure();
        ASSERT_TRUE(game.PressKey(input::kVkReturn)) << game.Failure();
        // A level command may open the console again as it runs: close it until it stays.
        for (int i = 0; i < 3 && console->IsOpen(); ++i) {
            ASSERT_TRUE(game.PressKey(input::kVkOem3, platform::window::kModControl)) << game.Failure();
            game.Frames(2);
        }
        ASSERT_FALSE(console->IsOpen());
    }
    CEditorWindow* Editor() { return dynamic_cast<CEditorWindow*>(game.Window("EDITOR WINDOW")); }

    // The pointer over the cell's centre on the pick plane.
    void PointAtCell(int32_t column, int32_t row)
    {
        CEditorWindow* editor = Editor();
        const Vec3 origin = editor->GetGrid()->GetOrigin();
        const float s = editor->GetGrid()->GetCellSize();
        const Vec3 centre(origin.x + (static_cast<float>(column) + 0.5f) * s, origin.y + CEditorWindow::kBaseHeight,
                          origin.z + (static_cast<float>(row) + 0.5f) * s);
        int32_t x = 0, y = 0;
        WorldToScreen(game.Scene(), centre, x, y);
        ASSERT_TRUE(game.PointAt(x, y)) << game.Failure();
    }
    void ClickElement(const GUIElement* element)
    {
        const GUIRect r = element->GetRect();
        ASSERT_TRUE(game.ClickAt(r.x + r.w / 2, r.y + r.h / 2)) << game.Failure();
    }

    ClickThroughGame game;
};

} // namespace

TEST_F(EditorClickThroughTest, PlaceRaiseTurnSaveClearAndLoadBack)
{
    ASSERT_TRUE(game.FramesUntil([&] { return game.IsShown("MainMenu"); })) << game.Log();
    ASSERT_NO_FATAL_FAILURE(Console("load empty level editmap"));
    ASSERT_NO_FATAL_FAILURE(Console("set level editmap"));
    ASSERT_TRUE(game.FramesUntil([&] { return game.Scene().GetCurrentLevel() != nullptr; }));
    ASSERT_NO_FATAL_FAILURE(Console("run scripts\\editor.lua"));
    CEditorWindow* editor = Editor();
    ASSERT_NE(editor, nullptr) << game.Log();
    ASSERT_TRUE(editor->IsVisible()) << game.Log();
    EXPECT_FALSE(game.IsShown("MainMenu"));
    // The palette lists the models the build generates (but the arenas' grounds and skies,
    // the tools' test figure and the cursor's pizza): each entry of scripts\editor.lua
    // loads, the cursor too, and a model made since that the palette does not list yet is
    // named here.
    EXPECT_EQ(CountOf(game.Log(), "Can't load template"), 0u) << game.Log();
    std::set<std::string> listed;
    for (const auto& category : editor->GetCategories())
        for (const CEditorPaletteItem* item : category->items)
            listed.insert(item->GetTemplate()->GetName());
    EXPECT_GE(listed.size(), 49u);
    for (const auto& file : std::filesystem::directory_iterator(std::string(TORVANE_CONTENT_DIR) + "/models")) {
        const std::string stem = file.path().stem().string();
        if (!stem.ends_with("_ground") && !stem.ends_with("_sky") && stem != "testfigure" && stem != "pizza" &&
            !listed.contains("models\\" + stem))
            std::printf("not in the editor's palette yet: models\\%s\n", stem.c_str());
    }
    const CEditorCategory& figures = *editor->GetCategories()[0];
    ASSERT_EQ(figures.items.size(), 12u) << game.Log();
    EXPECT_EQ(figures.items[0]->GetTemplate()->GetName(), "models\\pawn");
    game.Frames(3);
    gfx::Image image;
    ASSERT_TRUE(game.Shot("editor-palette", &image)) << game.Failure();
    // The ring shows the figures on their discs, the buttons their captions.
    for (int i = 0; i < CEditorWindow::kRingViews; ++i)
        EXPECT_GT(DifferingPixels(image, editor->GetRingView(i)->GetRect()), 20) << i;
    EXPECT_GT(DifferingPixels(image, editor->GetSaveButton()->GetRect()), 50);

    // A pawn on cell (3, 4).
    ClickElement(editor->GetRingView(0));
    ASSERT_TRUE(editor->HasCurrentItem());
    PointAtCell(3, 4);
    ASSERT_TRUE(game.ClickAt(game.Scene().GetGUIManager()->PointerX(), game.Scene().GetGUIManager()->PointerY()));
    ASSERT_EQ(editor->GetPlacedObjects().size(), 1u);
    // A skeleton on cells (10, 6) raised twice.
    ClickElement(editor->GetRingView(1));
    PointAtCell(10, 6);
    ASSERT_TRUE(game.PressKey(0x6B)) << game.Failure(); // keypad plus
    ASSERT_TRUE(game.PressKey(0x6B)) << game.Failure();
    ASSERT_TRUE(game.ClickAt(game.Scene().GetGUIManager()->PointerX(), game.Scene().GetGUIManager()->PointerY()));
    ASSERT_EQ(editor->GetPlacedObjects().size(), 2u);
    EXPECT_NEAR(editor->GetPlacedObjects()[1]->GetWorldMatrix().GetTranslation().y, 700.0f, 1e-3f);
    // A golem turned a quarter, on cell (6, 11).
    ClickElement(editor->GetRingView(3));
    PointAtCell(6, 11);
    ASSERT_TRUE(game.PressKey(input::kVkSpace)) << game.Failure();
    ASSERT_TRUE(game.ClickAt(game.Scene().GetGUIManager()->PointerX(), game.Scene().GetGUIManager()->PointerY()));
    ASSERT_EQ(editor->GetPlacedObjects().size(), 3u);
    std::vector<Matrix4> placed;
    std::vector<std::string> names;
    for (CEditorPaletteItem* object : editor->GetPlacedObjects()) {
        placed.push_back(object->GetWorldMatrix());
        names.push_back(object->GetTemplate()->GetName());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"models\\pawn", "models\\skeleton", "models\\golem"}));
    // Turned: its x axis now lies along z.
    EXPECT_NEAR(std::fabs(placed[2].m[0][2]), 1.0f, 1e-4f);
    game.Frames(3);
    ASSERT_TRUE(game.Shot("editor-placed")) << game.Failure();

    // Saved through the name dialog.
    ClickElement(editor->GetSaveButton());
    ASSERT_TRUE(editor->GetSaveDialog()->IsVisible());
    ASSERT_TRUE(game.Type("tiles-1")) << game.Failure();
    EXPECT_EQ(editor->GetSaveDialog()->GetText(), "TILES1");
    ASSERT_TRUE(game.Shot("editor-save-dialog")) << game.Failure();
    ASSERT_TRUE(game.PressKey(input::kVkReturn)) << game.Failure();
    ASSERT_TRUE(game.FramesUntil([&] { return editor->IsVisible(); }));
    EXPECT_TRUE(std::filesystem::exists(game.Folder().Path() / "EditorMaps" / "TILES1.qimm"));

    // Cleared: the editor opened again.
    ASSERT_NO_FATAL_FAILURE(Console("CreateGridEditor()"));
    EXPECT_TRUE(editor->GetPlacedObjects().empty());
    EXPECT_FLOAT_EQ(editor->GetGrid()->GetCellWorldHeight(10, 6), 500.0f);

    // Loaded back through the map list.
    ClickElement(editor->GetLoadButton());
    CEditorMapList* list = editor->GetLoadDialog();
    ASSERT_TRUE(list->IsVisible());
    ASSERT_EQ(list->GetEntries().size(), 1u);
    EXPECT_EQ(list->GetRow(0)->GetText(), "TILES1");
    game.Frames(2);
    ASSERT_TRUE(game.Shot("editor-map-list")) << game.Failure();
    ClickElement(list->GetRow(0));
    ASSERT_TRUE(game.FramesUntil([&] { return editor->IsVisible(); }));
    const std::vector<CEditorPaletteItem*>& loaded = editor->GetPlacedObjects();
    ASSERT_EQ(loaded.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(loaded[i]->GetTemplate()->GetName(), names[i]);
        const Matrix4 m = loaded[i]->GetWorldMatrix();
        for (int k = 0; k < 16; ++k)
            EXPECT_NEAR(m.Data()[k], placed[i].Data()[k], 1e-4f) << i << ":" << k;
    }
    EXPECT_FLOAT_EQ(editor->GetGrid()->GetCellWorldHeight(10, 6), 700.0f);
    game.Frames(3);
    ASSERT_TRUE(game.Shot("editor-loaded")) << game.Failure();
}
