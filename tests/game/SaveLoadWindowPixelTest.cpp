// The save, overwrite and load windows drawn on a 640 x 480 OpenGL screen with the
// generated interface art; the screenshots go to shots/ of the build.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "GamePixelTestSupport.h"
#include "game/LoadGameWindow.h"
#include "game/MyrrowenEditBox.h"
#include "game/MyrrowenPanel.h"
#include "game/OverwriteWindow.h"
#include "game/SaveGameWindow.h"
#include "gui/GUILabel.h"

namespace {

namespace gfx = platform::gfx;

// Draws the windows over a plain background and judges the picture by counting bright pixels
// inside the controls.
class SaveLoadWindowPixelTest : public GamePixelTest {
protected:
    void SetUp() override
    {
        GamePixelTest::SetUp();
        std::filesystem::create_directories(dir.Path() / "Saved Games");
        // The folder has to exist first, because a file stream does not create it. Each stream is
        // a temporary and is closed at the end of its statement, so the files are complete before
        // a window lists them. "game.old" becomes "game.old.pgn", a name with two dots.
        for (const char* name : {"Before the storm", "Cave opening", "game.old"})
            std::ofstream(dir.Path() / "Saved Games" / (std::string(name) + ".pgn")) << "[Arena \"cave\"]\n";
    }

    // The colour behind the windows has 0x50 as its green value, which Darkened takes as its
    // limit.
    gfx::Image Shot(const char* name) { return GamePixelTest::Shot(name, 0xff405060u); }
    // The limit of 110 lies above the background's strongest channel, 0x60 or 96, so bare
    // background never counts as text.
    static bool Bright(const uint8_t* p) { return p[0] > 110 && p[1] > 110 && p[2] > 110; }
    static int BrightPixels(const gfx::Image& i, const GUIElement* e) { return Count(i, e, Bright); }
    // The body darkens the clear colour behind it.
    static bool Darkened(const gfx::Image& i, int x, int y) { return G(i, x, y) < 0x50; }
};

} // namespace

TEST_F(SaveLoadWindowPixelTest, TheSaveWindowWithTheNewSlotInEditing)
{
    auto* save = new CMyrrowenSaveGame(scene.get());
    scene->GetGUIManager()->AddWindow(save);
    save->RefreshSlots();
    save->Open(scene.get());
    // Three saved games and the slot for a new one.
    ASSERT_EQ(save->GetSlots().size(), 4u);
    const gfx::Image image = Shot("save-game");
    // The first point lies inside the window and the second outside it. The second must keep the
    // background colour, which shows that the darkening belongs to the window.
    EXPECT_TRUE(Darkened(image, save->X() + 150, save->Y() + save->H() / 2));
    EXPECT_FALSE(Darkened(image, 10, 10));
    // Each slot shows its name.
    for (CMyrrowenEditBox* slot : save->GetSlots())
        EXPECT_GT(BrightPixels(image, slot), 10) << slot->GetCaption();
    EXPECT_GT(BrightPixels(image, save->FindCommandControl("Save")), 10);
}

TEST_F(SaveLoadWindowPixelTest, TheOverwriteQuestion)
{
    auto* save = new CMyrrowenSaveGame(scene.get());
    scene->GetGUIManager()->AddWindow(save);
    save->RefreshSlots();
    // The game exists, so SaveAs succeeds by opening the question. The window is looked up by name
    // afterwards.
    ASSERT_TRUE(save->SaveAs(scene.get(), "Cave opening"));
    auto* overwrite = dynamic_cast<CMyrrowenOverwrite*>(scene->GetGUIManager()->FindWindowByName("Overwrite"));
    ASSERT_NE(overwrite, nullptr);
    const gfx::Image image = Shot("overwrite");
    EXPECT_GT(BrightPixels(image, overwrite->GetQuestionLabel()), 40);
    EXPECT_GT(overwrite->GetQuestionLabel()->H(), 20); // wrapped to two lines
    EXPECT_GT(BrightPixels(image, overwrite->FindCommandControl("Yes")), 5);
}

TEST_F(SaveLoadWindowPixelTest, TheLoadWindowWithAChosenSlot)
{
    auto* load = new CMyrrowenLoadGame(scene.get());
    scene->GetGUIManager()->AddWindow(load);
    load->RefreshSlots();
    load->Open(scene.get());
    ASSERT_EQ(load->GetSlots().size(), 3u);
    // Pressed directly, without a click, so that the picture has a chosen slot. The load list has
    // no slot for a new game, hence three.
    load->GetSlots()[1]->SetPressed(true);
    const gfx::Image image = Shot("load-game");
    for (CMyrrowenEditBox* slot : load->GetSlots())
        EXPECT_GT(BrightPixels(image, slot), 10) << slot->GetCaption();
    EXPECT_GT(BrightPixels(image, load->FindCommandControl("Load")), 10);
}
