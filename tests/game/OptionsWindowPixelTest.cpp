// The options window on the OpenGL screen with the generated interface art; the screenshot
// is kept in shots/ of the build.
#include <gtest/gtest.h>

#include "GamePixelTestSupport.h"
#include "game/MyrrowenEditBox.h"
#include "game/MyrrowenSlider.h"
#include "game/OptionsWindow.h"
#include "gui/GUIImage.h"
#include "script/ScriptHost.h"

namespace {

namespace gfx = platform::gfx;

using OptionsWindowPixelTest = GamePixelTest;

} // namespace

TEST_F(OptionsWindowPixelTest, TheOptionsWindowWithItsControls)
{
    CScriptHost* lua = scene->GetScriptHost();
    lua->SetLuaNumber("DETAIL", 1.0f);
    lua->SetLuaNumber("SOUNDVOLUME", 0.5f);
    lua->SetLuaNumber("MUSICVOLUME", 0.0f);
    lua->SetLuaNumber("SPECIALFX", 1.0f);
    auto* options = new CMyrrowenOptions(scene.get());
    scene->GetGUIManager()->AddWindow(options);
    options->Open(scene.get());
    EXPECT_EQ(options->X(), 320 - 200);
    EXPECT_EQ(options->Y(), 240 - 125);
    const gfx::Image image = Shot("options", 0xff507050u);

    // The gold bar along the top edge; the body darkens the clear colour behind it.
    EXPECT_TRUE(Gold(image, options->X() + 200, options->Y() + 4));
    EXPECT_EQ(G(image, 20, 20), 0x70);
    EXPECT_LT(G(image, options->X() + 300, options->Y() + 60), 0x70);
    // The knobs sit where the script numbers put them: detail at the end, sound in the
    // middle, music at the start.
    struct Knob {
        const char* slider;
        int offset;
    };
    for (const Knob& k : {Knob{"DETAIL", 122}, Knob{"SOUNDVOLUME", 61}, Knob{"MUSICVOLUME", 0}}) {
        CMyrrowenSlider* slider = options->FindSlider(k.slider);
        ASSERT_NE(slider, nullptr) << k.slider;
        EXPECT_EQ(slider->Knob()->X() - slider->X(), k.offset) << k.slider;
        EXPECT_TRUE(Gold(image, slider->Knob()->X() + 3, slider->Y() + 8)) << k.slider;
    }
    // Special effects are checked; the labels and the button carry their text.
    EXPECT_GT(Count(image, options->FindCheckBox("SPECIALFX"), IsGold), 12);
    EXPECT_GT(Count(image, options->FindByName("Back"), IsWhite), 3);
    GUIElement* title = options->Children().front();
    EXPECT_GT(Count(image, title, IsWhite), 8);
}
