#pragma once
// Cursor and icon files (.cur, .ico) as colour cursors.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/window/SystemCursor.h"

namespace platform {

// One picture of a cursor file: pixels 0xAARRGGBB in rows top-down.
struct CursorImage {
    int32_t width = 0, height = 0;
    int32_t hotX = 0, hotY = 0;
    std::vector<uint32_t> pixels;
};

// Decodes the picture of a .cur or .ico file that best fits width x height (an exact
// size first, else the largest) and scales it to that size. Pictures may be DIBs of 1,
// 4, 8, 24 or 32 bits with their AND mask, or PNG. False, with the reason in `error`,
// for a file that is cut, damaged or of another kind; sizes and offsets are checked
// against the bytes present.
bool DecodeCursorFile(const uint8_t* bytes, size_t size, int32_t width, int32_t height, CursorImage& out,
                      std::string& error);

// Reads the file at path (a disk path, resolved by the caller) and makes a colour cursor
// of width x height from it. Null when the file cannot be read or decoded, or while the
// window system is not running. Free the cursor with FreeCursor.
CursorHandle LoadCursorFile(const std::string& path, int32_t width, int32_t height, std::string* error = nullptr);
// Frees a cursor made by LoadCursorFile; the window system frees its cursors itself when
// it shuts down, so nothing happens then.
void FreeCursor(CursorHandle cursor);

} // namespace platform
