// The new-game window drawn on the OpenGL device with the generated interface art; the
// screenshot goes to shots/new-game.tga of the build.
#include <gtest/gtest.h>

#include "GamePixelTestSupport.h"
#include "game/MyrrowenList.h"
#include "game/MyrrowenSlider.h"
#include "game/NewGameWindow.h"
#include "gui/GUIImage.h"
#include "gui/GUILabel.h"

namespace {

namespace gfx = platform::gfx;

using NewGamePixelTest = GamePixelTest;

// Bright, nearly grey pixels (white text) inside an element.
int WhitePixels(const gfx::Image& i, const GUIElement* e)
{
    return GamePixelTest::Count(i, e, GamePixelTest::IsWhite);
}

} // namespace

TEST_F(NewGamePixelTest, TheWindowWithItsSelectorsSliderAndButtons)
{
    auto* window = new CMyrrowenNewGame(scene.get());
    scene->GetGUIManager()->AddWindow(window);
    window->Open(scene.get());
    const gfx::Image image = Shot("new-game", 0xff405060u);
    const int x = window->X(), y = window->Y();
    EXPECT_EQ(x, 170);
    EXPECT_EQ(y, 155);

    // The frame's gold bar along the top and down both sides; the clear colour outside.
    EXPECT_TRUE(Gold(image, x + 150, y + 4));
    EXPECT_TRUE(Gold(image, x + 4, y + 85));
    EXPECT_TRUE(Gold(image, x + 295, y + 85));
    EXPECT_EQ(G(image, 20, 20), 0x50);

    // The selected arena and mode and the buttons' captions are white text.
    CMyrrowenList* arenas = window->GetArenaSelector();
    EXPECT_GT(WhitePixels(image, arenas->GetItem(0)), 8);
    EXPECT_GT(WhitePixels(image, window->GetModeSelector()->GetItem(0)), 8);
    EXPECT_GT(WhitePixels(image, window->FindCommandControl("OK")), 3);
    EXPECT_GT(WhitePixels(image, window->FindCommandControl("Cancel")), 3);
    // Everything stays inside the window.
    for (const GUIElement* e : {static_cast<GUIElement*>(arenas), window->FindCommandControl("Cancel")}) {
        EXPECT_GE(e->X(), x);
        EXPECT_LE(e->X() + e->W(), x + 300);
        EXPECT_LE(e->Y() + e->H(), y + 170);
    }
    // The difficulty knob sits mid-track.
    CMyrrowenSlider* slider = window->GetDifficultySlider();
    EXPECT_EQ(slider->Knob()->X() - slider->X(), 61);
    EXPECT_TRUE(Gold(image, slider->Knob()->X() + 3, slider->Y() + 8));
}
