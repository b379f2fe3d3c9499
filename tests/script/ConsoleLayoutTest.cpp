/*
 * Checks the console's layout arithmetic through plain functions, with no device or scene:
 * wrapping lines into rows, placing the cursor, and stepping the slide and the blink. The caller
 * keeps the slide, counter and blink and passes them in, and each step call stands for one frame.
 * Exact row texts and frame numbers are compared, so a change of one character or one frame shows
 * up.
 */
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "script/ConsoleLayout.h"

namespace {

// The letters cycle through a to z, so a row cut one character too early or late differs from the
// expected text.
std::string Chars(std::size_t count, char first = 'a')
{
    std::string text;
    for (std::size_t i = 0; i < count; ++i)
        text += static_cast<char>(first + i % 26);
    return text;
}

} // namespace

TEST(ConsoleLayoutTest, RowsFromLines)
{
    // At width 58 a row holds 57 characters: a mark and 56 of text. With its closing blank a line
    // of 55 just fills one row, 56 needs a second, and 111 fills exactly two.
    const std::string s55 = Chars(55), s56 = Chars(56), s60 = Chars(60), s111 = Chars(111);
    // A cursor of -1 stands for the end of the line, where the underscore becomes part of the row.
    // An expected row and column of -1 mean that no separate cursor is drawn.
    struct Case {
        const char* what;
        std::deque<std::string> lines;
        int32_t rows, cursor;
        bool blink;
        std::vector<std::string> expected; // bottom row first
        int32_t cursorRow, cursorColumn;
    } cases[] = {
        {"empty list", {}, 5, -1, true, {}, -1, -1},
        {"edit line, blink off", {"ab"}, 5, -1, false, {">ab "}, -1, -1},
        {"edit line, blink on: underscore appended", {"ab"}, 5, -1, true, {">ab_"}, -1, -1},
        {"messages get '#', newest lowest", {"", "one", "two"}, 5, -1, false, {"> ", "#one ", "#two "}, -1, -1},
        {"55 characters fit one row", {"", s55}, 5, -1, false, {"> ", "#" + s55 + " "}, -1, -1},
        {"56 characters wrap: the blank goes below", {"", s56}, 5, -1, false, {"> ", "] ", "#" + s56}, -1, -1},
        {"a whole number of pieces leaves no empty row",
         {s111},
         5,
         -1,
         false,
         {"]" + s111.substr(56) + " ", ">" + s111.substr(0, 56)},
         -1,
         -1},
        {"row limit keeps the lowest pieces", {"", s56, "old"}, 2, -1, false, {"> ", "] "}, -1, -1},
        {"no rows", {"x"}, 0, -1, true, {}, -1, -1},
        {"cursor in a short edit line", {"abc"}, 5, 2, true, {">abc "}, 0, 3},
        {"cursor hidden while the blink is off", {"abc"}, 5, 2, false, {">abc "}, -1, -1},
        {"cursor on the lower piece of a wrapped edit line",
         {s60},
         5,
         57,
         true,
         {"]" + s60.substr(56) + " ", ">" + s60.substr(0, 56)},
         0,
         2},
        {"cursor on the upper piece", {s60}, 5, 10, true, {"]" + s60.substr(56) + " ", ">" + s60.substr(0, 56)}, 1, 11},
        {"cursor on a piece above the limit", {s60}, 1, 10, true, {"]" + s60.substr(56) + " "}, -1, -1},
    };
    for (const Case& c : cases) {
        const ConsoleTextLayout layout = LayoutConsoleText(c.lines, 58, c.rows, c.cursor, c.blink);
        EXPECT_EQ(layout.rows, c.expected) << c.what;
        // For cursor 57 in 60 characters, the first 56 are on the upper piece, so 57 - 56 = 1,
        // plus one for the mark, gives column 2 of row 0. Cursor 10 stays on row 1 at column 11.
        EXPECT_EQ(layout.cursorRow, c.cursorRow) << c.what;
        EXPECT_EQ(layout.cursorColumn, c.cursorColumn) << c.what;
        for (const std::string& row : layout.rows)
            EXPECT_LE(row.size(), 57u) << c.what;
    }
}

TEST(ConsoleLayoutTest, GlyphCountAddsTheCursor)
{
    EXPECT_EQ(LayoutConsoleText({"abc", "de"}, 58, 5, -1, true).GlyphCount(), 5u + 4u);
    // Inside the text the underscore is a glyph of its own beside the five and four of the rows.
    // At the end of the line it takes the blank's place and adds none.
    EXPECT_EQ(LayoutConsoleText({"abc", "de"}, 58, 5, 1, true).GlyphCount(), 5u + 4u + 1u);
}

TEST(ConsoleLayoutTest, SlideTakesTwentyFramesEachWay)
{
    float slide = 0.0f;
    for (int frame = 1; frame <= 19; ++frame) {
        slide = StepConsoleSlide(slide, true);
        ASSERT_LT(slide, 1.0f) << frame;
    }
    slide = StepConsoleSlide(slide, true);
    // At least 1 rather than equal to it, because twenty float steps need not add up to exactly 1.
    EXPECT_GE(slide, 1.0f);
    EXPECT_EQ(StepConsoleSlide(slide, true), slide); // fully out stays

    // Closing from fully open: 19 frames still show something, the 20th none.
    float closing = slide;
    for (int frame = 1; frame <= 19; ++frame) {
        closing = StepConsoleSlide(closing, false);
        ASSERT_GT(closing, 0.0f) << frame;
    }
    // Compared exactly: the last step has to stop at 0, not at a small remainder or below it.
    EXPECT_EQ(StepConsoleSlide(closing, false), 0.0f);
    EXPECT_EQ(StepConsoleSlide(0.0f, false), 0.0f);

    // Reopening halfway continues from where the slide is.
    float half = slide;
    for (int frame = 0; frame < 10; ++frame)
        half = StepConsoleSlide(half, false);
    // Ten of twenty steps down leave about 0.5; nine steps up reach about 0.95, and the tenth
    // finishes the opening.
    EXPECT_NEAR(half, 0.5f, 1e-5f);
    for (int frame = 0; frame < 9; ++frame)
        half = StepConsoleSlide(half, true);
    EXPECT_LT(half, 1.0f);
    EXPECT_GE(StepConsoleSlide(half, true), 1.0f);
}

TEST(ConsoleLayoutTest, BlinkPeriodIs44Frames)
{
    int32_t counter = 0;
    bool blink = false;
    std::vector<bool> seen;
    for (int frame = 0; frame < 88; ++frame) {
        StepConsoleBlink(counter, blink);
        seen.push_back(blink);
    }
    // 21 frames as it was, then 22 on, 22 off, 22 on.
    for (int frame = 0; frame < 88; ++frame) {
        // Frame 21 gives 0 / 22 = 0, on; frame 43 gives 1, off; frame 65 gives 2, on; frame 87
        // gives 3, off again.
        const bool expected = frame >= 21 && ((frame - 21) / 22) % 2 == 0;
        EXPECT_EQ(seen[static_cast<std::size_t>(frame)], expected) << frame;
    }
}

TEST(ConsoleLayoutTest, PanelHeightAndVisibleRows)
{
    // Console height 20 of 30: the open panel covers the top two thirds.
    const float open = ConsolePanelHeight(20, 30, 1.0f);
    // The height is measured on a screen 2 units tall: 2 * 20 / 30 = 4/3, so the lower edge is at
    // 1 - 4/3.
    EXPECT_NEAR(1.0f - open, -1.0f / 3.0f, 1e-5f);
    // Part rows are dropped: 30 of 30 at 0.25 is 7.5 rows and gives 7, and 20 of 30 at 0.04 is 0.8
    // and gives 0. Whole results such as 20 must not lose a row to float rounding.
    struct Case {
        int32_t consoleHeight, textHeight;
        float slide;
        int32_t rows;
    } cases[] = {
        {20, 30, 1.0f, 20}, {20, 30, 0.5f, 10}, {30, 30, 1.0f, 30}, {30, 30, 0.25f, 7},
        {20, 30, 0.04f, 0}, {0, 30, 1.0f, 0},   {10, 10, 0.35f, 3},
    };
    for (const Case& c : cases) {
        const float h = ConsolePanelHeight(c.consoleHeight, c.textHeight, c.slide);
        EXPECT_EQ(ConsoleVisibleRows(c.textHeight, h), c.rows)
            << c.consoleHeight << "/" << c.textHeight << " at " << c.slide;
    }
    // A text height of 0 has to give a closed panel instead of a division by zero.
    EXPECT_EQ(ConsolePanelHeight(20, 0, 1.0f), 0.0f);
}
