/*
 * Turns the console's lines into rows counted from the bottom, and computes slide, blink and panel
 * size. No state is kept here; Console::Render holds it and calls, in order, StepConsoleSlide,
 * ConsolePanelHeight, ConsoleVisibleRows, StepConsoleBlink and LayoutConsoleText, each height
 * feeding the next step.
 */
#include "script/ConsoleLayout.h"

std::size_t ConsoleTextLayout::GlyphCount() const
{
    std::size_t count = HasCursor() ? 1 : 0;
    for (const std::string& row : rows)
        count += row.size();
    return count;
}

ConsoleTextLayout LayoutConsoleText(const std::deque<std::string>& lines, int32_t textWidth, int32_t rowCount,
                                    int32_t cursor, bool blink)
{
    ConsoleTextLayout out;
    if (rowCount <= 0)
        return out;
    const std::size_t limit = static_cast<std::size_t>(rowCount);
    // The floor of 1 keeps the divisions below from dividing by zero.
    const std::size_t pieceLength = textWidth > 2 ? static_cast<std::size_t>(textWidth - 2) : 1;

    for (std::size_t i = 0; i < lines.size() && out.rows.size() < limit; ++i) {
        const bool editLine = i == 0;
        std::string text = lines[i];
        text += (editLine && cursor == -1 && blink) ? '_' : ' ';
        const char prefix = editLine ? '>' : '#';
        const bool cursorCell = editLine && blink && cursor >= 0;

        if (static_cast<int64_t>(text.size()) < static_cast<int64_t>(textWidth) - 1) {
            if (cursorCell) {
                out.cursorRow = static_cast<int32_t>(out.rows.size());
                // One further right, because column 0 holds the prefix.
                out.cursorColumn = cursor + 1;
            }
            out.rows.push_back(prefix + text);
            continue;
        }

        // Pieces from the last to the first, each one row further up.
        const std::size_t pieces = (text.size() + pieceLength - 1) / pieceLength;
        for (std::size_t p = pieces; p-- > 0 && out.rows.size() < limit;) {
            // With pieces of 40, cursor 45 falls in piece 1 at column 6.
            if (cursorCell && static_cast<std::size_t>(cursor) / pieceLength == p) {
                out.cursorRow = static_cast<int32_t>(out.rows.size());
                out.cursorColumn = static_cast<int32_t>(static_cast<std::size_t>(cursor) % pieceLength) + 1;
            }
            out.rows.push_back((p == 0 ? prefix : ']') + text.substr(p * pieceLength, pieceLength));
        }
    }
    return out;
}

float StepConsoleSlide(float slide, bool open)
{
    if (open && slide < 1.0f)
        slide += 0.05f;
    else if (!open && slide > 0.0f)
        slide -= 0.05f;
    return slide <= 0.0f ? 0.0f : slide;
}

void StepConsoleBlink(int32_t& counter, bool& blink)
{
    if (counter <= 20) {
        ++counter;
    } else {
        counter = 0;
        blink = !blink;
    }
}

float ConsolePanelHeight(int32_t consoleHeight, int32_t textHeight, float slide)
{
    if (textHeight <= 0)
        return 0.0f;
    // A console of 30 rows out of 60, fully open, gives 1, half the screen; ConsoleVisibleRows
    // turns that back into 30.
    return 2.0f * static_cast<float>(consoleHeight) / static_cast<float>(textHeight) * slide;
}

int32_t ConsoleVisibleRows(int32_t textHeight, float panelHeight)
{
    return static_cast<int32_t>(static_cast<float>(textHeight) * panelHeight * 0.5f);
}
