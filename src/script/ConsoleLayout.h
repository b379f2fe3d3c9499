#pragma once
// Where the console's text goes on screen, and the per-frame steps of its slide and its
// cursor blink. Pure functions, so the drawing's arithmetic can be checked without a device.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

struct ConsoleTextLayout {
    // Row 0 is the bottom row. Each row begins with its prefix: '>' for the edit line,
    // '#' for any other line, ']' for the continuation pieces of a wrapped line.
    std::vector<std::string> rows;
    // The cell the cursor underscore is drawn over; -1, -1 when there is none.
    int32_t cursorRow = -1;
    int32_t cursorColumn = -1;

    bool HasCursor() const { return cursorRow >= 0; }
    // Glyphs drawn: every character of every row, and the underscore at the cursor.
    std::size_t GlyphCount() const;
};

// Lays out at most `rowCount` rows from `lines` (newest first, the edit line at the front).
// Every line gets one character appended: '_' on the edit line when the cursor is at its
// end (-1) and the blink is on, else a blank. A line shorter than textWidth - 1 takes one
// row; a longer one is cut into pieces of textWidth - 2 characters from its start, the
// last piece in the lowest row. `cursor` is the cursor's position in the edit line.
ConsoleTextLayout LayoutConsoleText(const std::deque<std::string>& lines, int32_t textWidth, int32_t rowCount,
                                    int32_t cursor, bool blink);

// One frame of the slide: 0.05 towards open (up to 1) or closed; 0 once it reaches 0.
float StepConsoleSlide(float slide, bool open);

// One frame of the blink: the counter runs 0..21 and the flag flips as it wraps, so the
// flag holds for 22 drawn frames.
void StepConsoleBlink(int32_t& counter, bool& blink);

// The panel's height in device units (2 is the whole screen) and the rows it shows.
float ConsolePanelHeight(int32_t consoleHeight, int32_t textHeight, float slide);
int32_t ConsoleVisibleRows(int32_t textHeight, float panelHeight);
