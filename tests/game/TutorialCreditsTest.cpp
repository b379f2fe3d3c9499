/*
 * Drives the tutorial and credits windows through the scene as a player would, and checks their
 * pages, layout and clicks. The tutorial tests write an index and page files first, because the
 * constructor reads the index; Open and ShowPage then build the current page from its file. A
 * button click takes effect over two updates, one to change the page number and one to rebuild the
 * labels. The credits test checks the columns' sizes and positions, then leaves the window once by
 * key and once by button, expecting the main menu each time.
 */
#include <gtest/gtest.h>

#include <string>

#include "game/CreditsWindow.h"
#include "game/GameWindowTestSupport.h"
#include "game/TutorialWindow.h"
#include "gui/GUILabel.h"
#include "script/ComboTracker.h"

namespace {

using TutorialTest = GameWindowTest;

// Builds a page file: the title on the first line, the text on the second, then one picture name
// per line.
std::string Page(const std::string& title, const std::string& text, const std::string& pictures = "")
{
    return title + "\n" + text + "\n" + pictures;
}

} // namespace

TEST_F(TutorialTest, TheIndexEndsAtTheFirstEmptyLineAndThePagesWrap)
{
    // Mixes both kinds of line ending. The empty line after p3 ends the index, so p4 is left out
    // although its file is written below.
    WriteText("Tutorial/index.txt", "Tutorial/p1.txt\r\nTutorial/p2.txt\nTutorial/p3.txt\n\nTutorial/p4.txt\n");
    for (const char* n : {"1", "2", "3", "4"})
        WriteText(std::string("Tutorial/p") + n + ".txt", Page(std::string("Title ") + n, "Text|broken"));
    NewLog();
    CMyrrowenTutorial tutorial(&Scene());
    ASSERT_EQ(tutorial.GetPages().size(), 3u);
    const std::string log = NewLog();
    EXPECT_NE(log.find("Index size: 3"), std::string::npos);
    EXPECT_NE(log.find("3. Tutorial/p3.txt"), std::string::npos);

    tutorial.Open(&Scene());
    EXPECT_TRUE(tutorial.ShowPage(&Scene()));
    // ShowPage answers true only when it has built something; the page is unchanged here, so there
    // is nothing to do.
    EXPECT_FALSE(tutorial.ShowPage(&Scene())); // shown already
    EXPECT_EQ(tutorial.GetTitleLabel()->GetText(), "Title 1");
    EXPECT_EQ(tutorial.GetTextLabel()->GetText(), "Text|broken");

    struct Step {
        const char* button;
        int32_t page;
    };
    // Starting from page 0 of three, Prev wraps back to 2 and Next from 2 wraps to 0.
    const Step steps[] = {{"Prev", 2}, {"Next", 0}, {"Next", 1}, {"Next", 2}, {"Next", 0}};
    for (const Step& s : steps) {
        GUIElement* button = tutorial.FindByName(s.button);
        ASSERT_NE(button, nullptr) << s.button;
        // The button's rectangle is read just below, so the window and then its row must be laid
        // out first; otherwise the click could miss.
        tutorial.ArrangeChildren();
        tutorial.GetButtonRow()->ArrangeChildren(); // as drawing does
        const GUIRect r = button->GetRect();
        tutorial.OnLeftRelease(r.x + r.w / 2, r.y + r.h / 2);
        tutorial.Update(&Scene()); // handles the click
        tutorial.Update(&Scene()); // builds the page
        EXPECT_EQ(tutorial.GetCurrentPage(), s.page) << s.button;
        // Pages count from 0 and titles from 1, so page 2 shows "Title 3".
        EXPECT_EQ(tutorial.GetTitleLabel()->GetText(), "Title " + std::to_string(s.page + 1));
    }
}

TEST_F(TutorialTest, LongLinesAreCutNotSplit)
{
    // The rest of an overlong line is dropped instead of becoming a page of its own, hence two
    // pages and not three. No file of that name is written, so the index takes names without
    // checking that they exist.
    const std::string longName(300, 'x');
    WriteText("Tutorial/index.txt", longName + "\nTutorial/p.txt\n");
    CMyrrowenTutorial tutorial(&Scene());
    ASSERT_EQ(tutorial.GetPages().size(), 2u);
    EXPECT_EQ(tutorial.GetPages()[0], longName.substr(0, CMyrrowenTutorial::kMaxIndexLine));
    EXPECT_EQ(tutorial.GetPages()[1], "Tutorial/p.txt");
}

TEST_F(TutorialTest, ThePictureRowHoldsThePicturesThatExist)
{
    WriteTexture("Tutorial/wide", 128, 32);
    WriteTexture("Tutorial/narrow", 64, 32);
    WriteText("Tutorial/index.txt", "Tutorial/p.txt\n");
    // Of the five lines, the missing picture is skipped and the empty one ends the list, so the
    // last name is not reached and two pictures remain.
    WriteText("Tutorial/p.txt", Page("T", "Text", "Tutorial/wide\nTutorial/missing\nTutorial/narrow\n\nTutorial/wide\n"));
    CMyrrowenTutorial tutorial(&Scene());
    tutorial.Open(&Scene());
    tutorial.ShowPage(&Scene());
    GUIWindow* row = tutorial.GetPictureRow();
    EXPECT_EQ(row->Children().size(), 2u);
    EXPECT_EQ(row->W(), 200);
    EXPECT_EQ(row->H(), 150);
    // Title, separator, text, pictures and buttons.
    EXPECT_EQ(tutorial.Children().size(), 5u);
}

TEST_F(TutorialTest, WithoutAnIndexOnlyTheButtonsShow)
{
    CMyrrowenTutorial tutorial(&Scene());
    EXPECT_TRUE(tutorial.GetPages().empty());
    tutorial.Open(&Scene());
    tutorial.ShowPage(&Scene());
    // With no page to build, the title, separator, text and picture row are absent too.
    ASSERT_EQ(tutorial.Children().size(), 1u);
    EXPECT_EQ(tutorial.Children()[0], tutorial.GetButtonRow());
    // 70 + 70 + 98 for the three buttons and 48 more make 286.
    EXPECT_EQ(tutorial.GetButtonRow()->W(), 14 * 5 + 14 * 5 + 14 * 7 + 48);
}

TEST_F(TutorialTest, TheCreditsShowHeadingsAndReturnOnEscape)
{
    ASSERT_EQ(CMyrrowenCredits::Lines().size(), 31u);
    auto* credits = new CMyrrowenCredits(&Scene());
    Scene().GetGUIManager()->AddWindow(credits);
    GUIWindow* menu = AddPlainWindow("MainMenu");
    EXPECT_EQ(credits->W(), 640);
    EXPECT_EQ(credits->H(), 480);
    // Each credits line has one child in both columns, empty lines included, so the same index
    // means the same line in either.
    ASSERT_EQ(credits->TextColumn()->Children().size(), 31u);
    ASSERT_EQ(credits->ShadowColumn()->Children().size(), 31u);
    EXPECT_EQ(credits->ShadowColumn()->X() - credits->TextColumn()->X(), 2);
    EXPECT_EQ(credits->ShadowColumn()->Y() - credits->TextColumn()->Y(), 2);

    auto* heading = dynamic_cast<GUILabel*>(credits->TextColumn()->Children()[4]);
    ASSERT_NE(heading, nullptr);
    EXPECT_EQ(heading->GetText(), "Producer");
    // "Producer" has 8 letters: 1.1 x 13 x 8 + 30 = 144.4, cut to 144.
    EXPECT_EQ(heading->W(), static_cast<int32_t>(1.1f * 13.0f * 8.0f + 30.0f));
    EXPECT_EQ(heading->H(), 17);
    auto* gap = credits->TextColumn()->Children()[3];
    // An empty line has no letters, so only the fixed 30 is left of the width, but it keeps a
    // height and so spaces the lines.
    EXPECT_EQ(gap->W(), 30);
    EXPECT_EQ(gap->H(), 16);

    // The libraries' notices: in their own column on the left, every line on the screen,
    // beside the credits and never under them.
    GUIWindow* notices = credits->NoticeColumn();
    ASSERT_EQ(notices->Children().size(), CMyrrowenCredits::Notices().size());
    // Joined with line breaks, so the searches below also check where the notices are broken.
    std::string text;
    for (GUIElement* line : notices->Children()) {
        text += dynamic_cast<GUILabel*>(line)->GetText() + "\n";
        EXPECT_GE(line->X(), 0);
        EXPECT_LE(line->X() + line->W(), credits->TextColumn()->X()) << dynamic_cast<GUILabel*>(line)->GetText();
        EXPECT_LE(line->Y() + line->H(), credits->H());
    }
    EXPECT_NE(text.find("(c) The FreeType\nProject (freetype.org).\nAll rights reserved."), std::string::npos);
    EXPECT_NE(text.find("the Independent JPEG\nGroup."), std::string::npos);

    const std::string back = "Back";
    EXPECT_EQ(credits->BackButton()->W(), 14 * 6);
    // The button is 84 wide and ends 20 short of the right edge, so it starts at 536.
    EXPECT_EQ(credits->BackButton()->X(), 640 - 84 - 20);

    CComboTracker* keys = Scene().GetKeyTracker();
    // 0x1B is the key code of Escape; its combo is registered before the key is released.
    keys->AddCombo(0x1B, '~');
    credits->Open(&Scene());
    keys->OnKeyUp(0x1B, 1, 1, false);
    Frame();
    EXPECT_FALSE(credits->IsVisible());
    EXPECT_TRUE(menu->IsVisible());

    // The menu is visible from the Escape half; unless it is closed, the last check would pass
    // even if the button did nothing.
    menu->Close(&Scene());
    credits->Open(&Scene());
    Click(credits->BackButton());
    EXPECT_FALSE(credits->IsVisible());
    EXPECT_TRUE(menu->IsVisible());
}
