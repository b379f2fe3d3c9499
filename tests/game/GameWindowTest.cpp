/*
 * Checks the game's windows, mostly through a recording device of 640 x 480: where a window ends
 * up, which quads it draws, which window a menu entry opens and whether translated labels fit. The
 * drawing tests open a window, draw it once and read the recorded vertices back with Quads(). The
 * menu tests hand their windows to the scene's GUI manager, which owns them, and a click reaches
 * its handler in the manager's next update. The translation table is shared state that a test may
 * replace, so the fixture empties it again afterwards.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "game/GameMenu.h"
#include "game/GameWindowTestSupport.h"
#include "game/JoinGameWindow.h"
#include "game/Localization.h"
#include "game/MyrrowenEditBox.h"
#include "game/MyrrowenSlider.h"
#include "game/NewGameWindow.h"
#include "game/OptionsWindow.h"
#include "game/MainMenu.h"
#include "game/MyrrowenWindow.h"
#include "game/WindowScriptFunction.h"
#include "gui/GUILabel.h"
#include "script/ScriptHost.h"

namespace {

using GameWindowBaseTest = GameWindowTest;

// The window's rects, each as its top-left and size with the draw and the vertex it
// starts at: a fan is one rect, a list six vertices a rect.
struct Quad {
    float x, y, w, h;
    // Points at the record inside the log, so it must not be followed once the log has been
    // cleared.
    const gfx::DrawRecord* draw = nullptr;
    uint32_t first = 0;
};
std::vector<Quad> Quads(const gfx::RecordingLog& log)
{
    std::vector<Quad> quads;
    for (const gfx::DrawRecord& d : log.Draws()) {
        // A list is cut into runs of six vertices, so 24 of them give four quads, while a draw of
        // another type gives one quad over its whole vertex range. Without the span > 0 test a
        // draw with no vertices would loop forever, since first would never grow.
        const uint32_t span = d.type == gfx::PrimitiveType::TriangleList ? 6u : d.vertexCount;
        for (uint32_t first = 0; span > 0 && first + span <= d.vertexCount; first += span) {
            float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
            for (uint32_t i = first; i < first + span; ++i) {
                x0 = std::min(x0, d.VertexFloat(i, 0));
                y0 = std::min(y0, d.VertexFloat(i, 4));
                x1 = std::max(x1, d.VertexFloat(i, 0));
                y1 = std::max(y1, d.VertexFloat(i, 4));
            }
            quads.push_back({x0, y0, x1 - x0, y1 - y0, &d, first});
        }
    }
    return quads;
}

} // namespace

TEST(GameWindowSnapTest, WindowsAreKeptOnTheScreen)
{
    struct Case {
        int32_t x, y, w, h, screenW, screenH, nx, ny;
        const char* what;
    };
    // Past the right or bottom edge the result is the screen size less the window size: 600 + 100
    // exceeds 640, so x becomes 640 - 100 = 540. That limit wins over the left one, which is why a
    // window 700 wide gets 640 - 700 = -60 and not 0.
    const Case cases[] = {
        {10, 10, 100, 100, 640, 480, 10, 10, "inside stays"},
        {-20, -5, 100, 100, 640, 480, 0, 0, "left of and above the screen"},
        {600, 10, 100, 100, 640, 480, 540, 10, "past the right edge"},
        {10, 450, 100, 100, 640, 480, 10, 380, "past the bottom edge"},
        {0, 0, 700, 100, 640, 480, -60, 0, "wider than the screen: left edge at W - w"},
        {472, 8, 192, 192, 640, 480, 448, 8, "the board window: W - 168 becomes W - 192"},
        {1024 - 168, 8, 192, 192, 1024, 768, 1024 - 192, 8, "the board window on a wider screen"},
    };
    for (const Case& c : cases) {
        int32_t nx = 0, ny = 0;
        CMyrrowenWindow::SnapOnScreen(c.x, c.y, c.w, c.h, c.screenW, c.screenH, nx, ny);
        EXPECT_EQ(nx, c.nx) << c.what;
        EXPECT_EQ(ny, c.ny) << c.what;
    }
}

TEST_F(GameWindowBaseTest, TheBoardWindowIsDrawnOnTheScreenFromItsFirstFrame)
{
    CMyrrowenWindow window(&Scene(), 640 - 168, 8, 192, 192, "ChessBoard");
    auto* child = MakePlainLabel(10, 30, 50, 16, "a", 9, 8, 12, 8);
    window.AddChild(child);
    window.Open(&Scene());
    window.Draw(Scene().GetDevice(), &Scene(), nullptr);
    EXPECT_EQ(window.X(), 448);
    EXPECT_EQ(child->X(), 448 + 10); // the children move along
    const std::vector<Quad> quads = Quads(log());
    ASSERT_GE(quads.size(), 5u);
    EXPECT_EQ(quads[0].x, 448.0f);          // the body's shade
    EXPECT_EQ(quads[3].x, 448.0f + 192.0f); // its shadow, beside it
    // Where the body lies over its shadow one quad shades as the two layers did.
    auto alpha = [&](const Quad& q) { return static_cast<double>(q.draw->VertexUint(q.first, 16) >> 24) / 255.0; };
    const double single = alpha(quads[0]);
    EXPECT_EQ(alpha(quads[1]), single);
    // Each layer lets 1 - alpha of the background through, so two of them let the square of that
    // through: an alpha of 0.5 would give 0.75. The tolerance is half a step of the eight-bit
    // alpha.
    EXPECT_NEAR(alpha(quads[2]), 1.0 - (1.0 - single) * (1.0 - single), 0.5 / 255.0);
    EXPECT_EQ(alpha(quads[4]), single);
    delete child;
}

TEST_F(GameWindowBaseTest, AMissingCornerIsLoggedOncePerWindowAndNotDrawn)
{
    WriteGuiTextures({"GUIBar"});
    // The text logged up to here is taken and dropped, so that the counts below cover just the two
    // constructors.
    NewLog();
    CMyrrowenWindow first(&Scene(), 10, 10, 200, 100, "A");
    CMyrrowenWindow second(&Scene(), 10, 10, 200, 100, "B");
    const std::string text = NewLog();
    EXPECT_EQ(Count(text, "GUI: Corner texture not found!"), 2u);
    EXPECT_EQ(Count(text, "GUI: Bar texture not found!"), 0u);

    first.Open(&Scene());
    first.Draw(Scene().GetDevice(), &Scene(), nullptr);
    // The shade of the body and its shadow (five pieces) and the four edge bars; no
    // 16 x 16 corner pieces.
    const std::vector<Quad> quads = Quads(log());
    ASSERT_EQ(quads.size(), 9u);
    for (const Quad& q : quads)
        EXPECT_FALSE(q.w == 16.0f && q.h == 16.0f);

    // With the corner texture the four corners follow the edges.
    WriteGuiTextures({"GUICorner"});
    // The texture has to be on disk before this window is built, because the lookup is made during
    // construction and not in Open.
    CMyrrowenWindow framed(&Scene(), 10, 10, 200, 100, "C");
    EXPECT_EQ(Count(NewLog(), "not found"), 0u);
    log().Clear();
    framed.Open(&Scene());
    framed.Draw(Scene().GetDevice(), &Scene(), nullptr);
    const std::vector<Quad> all = Quads(log());
    ASSERT_EQ(all.size(), 13u);
    EXPECT_EQ(log().Draws().size(), 3u) << "shadow and body, edges, corners: a draw each";
    // Clockwise from the top left. The window spans 10 to 210 by 10 to 110, so the far corners
    // start at 210 - 16 = 194 and 110 - 16 = 94. They are looked up from index 9 because five
    // shade pieces and four edges come first.
    const Quad corners[4] = {{10, 10, 16, 16}, {194, 10, 16, 16}, {194, 94, 16, 16}, {10, 94, 16, 16}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(all[9 + static_cast<size_t>(i)].x, corners[i].x) << i;
        EXPECT_EQ(all[9 + static_cast<size_t>(i)].y, corners[i].y) << i;
    }
    // The top-right corner is the top-left one mirrored: u runs from 1 down to 0 (or 0 to -1).
    const float u0 = all[10].draw->VertexFloat(all[10].first, 20);
    EXPECT_LE(u0, 0.0f);
}

TEST_F(GameWindowBaseTest, ATranslatedCaptionStillOpensItsWindow)
{
    // Two keys share one translation on purpose: an entry that found its command by the shown
    // caption could not tell them apart.
    WriteText("Language/test.txt", "NEW GAME=NOUVELLE PARTIE\nCREDITS=NOUVELLE PARTIE\n");
    ASSERT_TRUE(LoadLocalization("Language\\test.txt"));
    auto* menu = new CMyrrowenMainMenu(&Scene());
    Scene().GetGUIManager()->AddWindow(menu);
    GUIWindow* newGame = AddPlainWindow("NewGame");
    GUIWindow* credits = AddPlainWindow("CreditsWindow");
    menu->Open(&Scene());
    Frame(); // lays the menu out

    // Both entries show the same translation; each still runs its own command.
    std::vector<GUILabel*> entries;
    for (GUIElement* child : menu->Children()) {
        auto* label = dynamic_cast<GUILabel*>(child);
        if (label && label->GetText() == "NOUVELLE PARTIE")
            entries.push_back(label);
    }
    ASSERT_EQ(entries.size(), 2u);
    menu->ArrangeChildren();
    Click(entries[0]);
    EXPECT_TRUE(newGame->IsVisible());
    EXPECT_FALSE(credits->IsVisible());
    EXPECT_FALSE(menu->IsVisible());

    // Closed by hand, or the last check could not tell whether the second entry had opened this
    // window as well.
    newGame->Close(&Scene());
    menu->Open(&Scene());
    Click(entries[1]);
    EXPECT_TRUE(credits->IsVisible());
    EXPECT_FALSE(newGame->IsVisible());
}

TEST_F(GameWindowBaseTest, AnEntryWhoseWindowIsMissingOnlyLogs)
{
    auto* menu = new CMyrrowenMainMenu(&Scene());
    Scene().GetGUIManager()->AddWindow(menu);
    menu->Open(&Scene());
    menu->ArrangeChildren();
    NewLog();
    Click(menu->FindByName("OPTIONS"));
    EXPECT_TRUE(menu->IsVisible());
    EXPECT_EQ(Count(NewLog(), "GUI: window 'CMyrrowenOptions' not found"), 1u);
}

TEST_F(GameWindowBaseTest, TheVersionLineReadsV10UnlessTranslated)
{
    EXPECT_EQ(CMyrrowenMainMenu::VersionText(), "Torvane v1.0");
    WriteText("Language/v.txt", "Torvane v0.99a=Torvane v0.99a (fr)\n");
    ASSERT_TRUE(LoadLocalization("Language\\v.txt"));
    EXPECT_EQ(CMyrrowenMainMenu::VersionText(), "Torvane v0.99a (fr)");
    // A translation that differs from its key in letter case alone counts as no translation, so
    // the default line comes back.
    WriteText("Language/same.txt", "Torvane v0.99a=TORVANE V0.99A\n");
    ASSERT_TRUE(LoadLocalization("Language\\same.txt"));
    EXPECT_EQ(CMyrrowenMainMenu::VersionText(), "Torvane v1.0");
}

TEST_F(GameWindowBaseTest, ScriptsShowAndHideWindowsByName)
{
    GUIWindow* menu = AddPlainWindow("MainMenu");
    CScriptHost* lua = Scene().GetScriptHost();
    ASSERT_EQ(RegisterWindowLuaFunction(lua->GetState()), 1);
    // Window names are matched without regard to case. An unknown window and an unknown action
    // both give 0, and 'visible' gives 1 before the hide and 0 after it. The results go to globals
    // so that the test can read them afterwards.
    const std::string script = "a = Window('mainmenu', 'show')\n"
                               "b = Window('MainMenu', 'visible')\n"
                               "c = Window('Nothing', 'show')\n"
                               "d = Window('MainMenu', 'spin')\n"
                               "Window('MainMenu', 'hide')\n"
                               "e = Window('MainMenu', 'visible')\n";
    ASSERT_EQ(lua->RunBuffer(&Scene(), script.data(), script.size(), nullptr), 0);
    EXPECT_EQ(lua->GetLuaNumber("a"), 1.0f);
    EXPECT_EQ(lua->GetLuaNumber("b"), 1.0f);
    EXPECT_EQ(lua->GetLuaNumber("c"), 0.0f);
    EXPECT_EQ(lua->GetLuaNumber("d"), 0.0f);
    EXPECT_EQ(lua->GetLuaNumber("e"), 0.0f);
    EXPECT_FALSE(menu->IsVisible());
}

// In every language the game ships, a row's label ends before its slider, and the join
// window's two text boxes start and end together.
TEST_F(GameWindowBaseTest, TranslatedLabelsClearTheirControls)
{
    namespace fs = std::filesystem;
    std::vector<std::string> languages = {""};
    for (const auto& entry : fs::directory_iterator(fs::path(TORVANE_DATA_DIR) / "Language"))
        languages.push_back(entry.path().string());
    for (const std::string& language : languages) {
        if (language.empty())
            LoadLocalization(nullptr);
        else
            ASSERT_TRUE(LoadLocalization(language.c_str())) << language;
        // The windows are built anew for each language because their labels are filled during
        // construction, so the load has to come first. The vector owns them and frees them at the
        // end of the round.
        std::vector<std::unique_ptr<CMyrrowenWindow>> windows;
        windows.emplace_back(new CMyrrowenGameMenu(&Scene()));
        windows.emplace_back(new CMyrrowenNewGame(&Scene()));
        windows.emplace_back(new CMyrrowenOptions(&Scene()));
        auto* join = new CMyrrowenJoinGame(&Scene());
        windows.emplace_back(join);
        int32_t sliders = 0;
        for (const auto& window : windows) {
            for (GUIElement* child : window->Children()) {
                auto* row = dynamic_cast<GUIWindow*>(child);
                if (!row || row->Children().size() != 2)
                    continue;
                auto* label = dynamic_cast<GUILabel*>(row->Children()[0]);
                GUIElement* control = row->Children()[1];
                if (!label || !(dynamic_cast<CMyrrowenSlider*>(control) || control == static_cast<GUIElement*>(join->GetNameBox()) ||
                                control == static_cast<GUIElement*>(join->GetHostBox())))
                    continue;
                sliders += dynamic_cast<CMyrrowenSlider*>(control) ? 1 : 0;
                // The width is reckoned as 10 pixels a character: a label of 12 characters at x =
                // 20 ends at 140, and its control may start there at the earliest.
                const int32_t textEnd = label->X() + 10 * static_cast<int32_t>(label->GetText().size());
                EXPECT_LE(textEnd, control->X()) << language << ": " << label->GetText();
                EXPECT_LE(control->X() + control->W(), row->X() + row->W()) << language << ": " << label->GetText();
            }
        }
        // Guards the filters above: a row that changed its shape would be skipped silently, and
        // its missing slider shows up in this count.
        EXPECT_EQ(sliders, 4 + 1 + 4) << language;
        EXPECT_EQ(join->GetNameBox()->X(), join->GetHostBox()->X()) << language;
        EXPECT_EQ(join->GetNameBox()->W(), join->GetHostBox()->W()) << language;
    }
    LoadLocalization(nullptr);
}
