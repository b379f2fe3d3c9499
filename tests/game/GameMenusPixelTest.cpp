#include <algorithm>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "GamePixelTestSupport.h"
#include "game/GameMenu.h"
#include "game/MainMenu.h"
#include "game/MyrrowenEditBox.h"
#include "game/MyrrowenSlider.h"
#include "game/TutorialWindow.h"
#include "gui/GUIImage.h"
#include "gui/GUILabel.h"
#include "gui/GUIPicture.h"
#include "platform/window/CursorFile.h"

namespace {

namespace fs = std::filesystem;
namespace gfx = platform::gfx;

// The game's windows with the generated interface art and the data folder's tutorial.
class GameMenusPixelTest : public GamePixelTest {
protected:
    void SetUp() override
    {
        GamePixelTest::SetUp();
        const auto copy = fs::copy_options::recursive | fs::copy_options::overwrite_existing;
        fs::create_directories(dir.Path() / "Tutorial");
        fs::copy(fs::path(TORVANE_DATA_DIR) / "Tutorial", dir.Path() / "Tutorial", copy);
    }

    // Bright, nearly grey pixels (white text) in a rectangle.
    static int WhitePixels(const gfx::Image& i, int x0, int y0, int x1, int y1)
    {
        return Count(i, GUIRect{x0, y0, x1 - x0, y1 - y0}, IsWhite);
    }
};

} // namespace

TEST_F(GameMenusPixelTest, TheMainMenuOverTheLogo)
{
    auto* logo = new GUIPicture(scene.get(), "textures\\pics\\logo.jpg", gfx::Format::R5G6B5);
    logo->SetSize(640, 480);
    logo->Open(scene.get());
    scene->GetGUIManager()->AddWindow(logo);
    auto* menu = new CMyrrowenMainMenu(scene.get());
    scene->GetGUIManager()->AddWindow(menu);
    menu->Open(scene.get());
    EXPECT_EQ(menu->X(), 448 - 150);
    EXPECT_EQ(menu->Y(), 336 - 125);

    const gfx::Image image = Shot("main-menu", 0xff000000u);
    const int x = menu->X(), y = menu->Y();
    // The gold bar runs along the top edge and down the sides.
    EXPECT_TRUE(Gold(image, x + 100, y + 4));
    EXPECT_TRUE(Gold(image, x + 4, y + 120));
    EXPECT_TRUE(Gold(image, x + 295, y + 120));
    // The entries are white text on the darkened body; "NEW GAME" is the first.
    GUIElement* entry = menu->FindByName("NEW GAME");
    ASSERT_NE(entry, nullptr);
    EXPECT_GT(WhitePixels(image, entry->X() + 80, entry->Y(), entry->X() + 200, entry->Y() + 16), 8);
    // The logo's word is gold above the menu.
    int gold = 0;
    for (int px = 120; px < 520; px += 4)
        gold += Gold(image, px, 190) ? 1 : 0;
    EXPECT_GT(gold, 10);
}

TEST_F(GameMenusPixelTest, TheGameMenuWithItsControls)
{
    auto* menu = new CMyrrowenGameMenu(scene.get());
    scene->GetGUIManager()->AddWindow(menu);
    menu->Open(scene.get());
    const gfx::Image image = Shot("game-menu", 0xff507050u);

    // The body darkens what lies behind it; outside it the clear colour stays.
    EXPECT_EQ(G(image, 20, 20), 0x70);
    EXPECT_LT(G(image, menu->X() + 150, menu->Y() + 60), 0x70);
    // Checked boxes show the gold mark.
    GUIElement* box = menu->FindByName("FASTMOVEMENT");
    ASSERT_NE(box, nullptr);
    int marked = 0;
    for (int py = box->Y(); py < box->Y() + 16; ++py)
        for (int px = box->X(); px < box->X() + 16; ++px)
            marked += Gold(image, px, py) ? 1 : 0;
    EXPECT_GT(marked, 12);
    // The difficulty knob sits in the middle of its track.
    CMyrrowenSlider* slider = menu->FindSlider("DIFFICULTY");
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(slider->Knob()->X() - slider->X(), 61);
    EXPECT_TRUE(Gold(image, slider->Knob()->X() + 3, slider->Y() + 8));
    // The buttons carry their captions.
    GUIElement* button = menu->FindByName("Continue");
    ASSERT_NE(button, nullptr);
    EXPECT_GT(WhitePixels(image, button->X(), button->Y(), button->X() + button->W(), button->Y() + button->H()), 3);
}

TEST_F(GameMenusPixelTest, TheTutorialsFirstPage)
{
    auto* tutorial = new CMyrrowenTutorial(scene.get());
    scene->GetGUIManager()->AddWindow(tutorial);
    ASSERT_EQ(tutorial->GetPages().size(), 8u);
    tutorial->Open(scene.get());
    scene->GetGUIManager()->Update(scene.get()); // builds the page
    EXPECT_EQ(tutorial->GetTitleLabel()->GetText(), "How to play");
    EXPECT_EQ(tutorial->GetPictureRow()->Children().size(), 1u);
    const gfx::Image image = Shot("tutorial", 0xff303030u);
    GUIElement* title = tutorial->GetTitleLabel();
    EXPECT_GT(WhitePixels(image, title->X(), title->Y(), title->X() + title->W(), title->Y() + title->H()), 8);
    // Over a bright picture (the logo) the page stays dark enough for its white text.
    const gfx::Image bright = Shot("tutorial-over-white", 0xffffffffu);
    GUIElement* buttons = tutorial->GetButtonRow();
    const int x = buttons->X() - 30, y = buttons->Y() - 30; // empty pane above the buttons
    ASSERT_GT(x, tutorial->X());
    const uint32_t pixel = bright.Argb(x, y);
    EXPECT_LT((pixel >> 8) & 0xff, 64u) << std::hex << pixel;
}

// Every page shows every picture its file names (the content is there and loads), in a
// row that fits the window; the figures page shows the six pieces, and the next one
// which creature of each side is which.
TEST_F(GameMenusPixelTest, EveryTutorialPageShowsItsPictures)
{
    auto* tutorial = new CMyrrowenTutorial(scene.get());
    scene->GetGUIManager()->AddWindow(tutorial);
    tutorial->Open(scene.get());
    const GUIEvent next{tutorial->FindCommandControl("Next"), 1, nullptr};
    ASSERT_NE(next.sender, nullptr);
    bool figures = false, whoIsWho = false;
    for (size_t page = 0; page < tutorial->GetPages().size(); ++page) {
        scene->GetGUIManager()->Update(scene.get());
        std::string file = tutorial->GetPages()[page];
        std::replace(file.begin(), file.end(), '\\', '/');
        std::ifstream in(dir.Path() / file);
        ASSERT_TRUE(in) << file;
        std::string line;
        size_t named = 0, lineNumber = 0;
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (++lineNumber > 2 && !line.empty())
                ++named;
        }
        GUIWindow* row = tutorial->GetPictureRow();
        const std::string title = tutorial->GetTitleLabel()->GetText();
        EXPECT_EQ(row->Children().size(), named) << title;
        EXPECT_LE(row->W(), tutorial->W()) << title;
        figures |= title == "The figures" && row->Children().size() == 6u;
        whoIsWho |= title == "Who is who" && row->Children().size() == 1u && row->Children()[0]->W() >= 6 * 40 &&
                    row->Children()[0]->H() >= 2 * 60;
        tutorial->OnCommand(scene.get(), next);
    }
    EXPECT_TRUE(figures);
    EXPECT_TRUE(whoIsWho);
}

TEST(GameCursorTest, TheGeneratedCursorIsAGoldArrowWithItsTipAsHotSpot)
{
    std::ifstream in(fs::path(TORVANE_CONTENT_DIR) / "Textures" / "GUI" / "cursor.cur", std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    platform::CursorImage image;
    std::string error;
    ASSERT_TRUE(platform::DecodeCursorFile(bytes.data(), bytes.size(), 32, 32, image, error)) << error;
    EXPECT_EQ(image.hotX, 1);
    EXPECT_EQ(image.hotY, 1);
    const uint32_t inside = image.pixels[8 * 32 + 4]; // down the arrow's shaft
    EXPECT_EQ(inside >> 24, 0xffu);
    EXPECT_GT((inside >> 16) & 0xff, inside & 0xff); // more red than blue: gold
    EXPECT_EQ(image.pixels[31 * 32 + 31] >> 24, 0u); // the corner far from the arrow is clear
}
