/*
 * Draws the characters of code page 1252 into a BGRA image of 16 by 16 cells with FreeType.
 * RenderGlyphSheet checks its input, opens the font from memory, takes the scale and baseline from
 * MeasureFace, and then for each code looks up the Unicode character, renders its glyph and copies
 * the coverage into the rectangle from GlyphCell. Reported errors all come before the image is
 * allocated, so a false answer leaves it empty, while a glyph that cannot be drawn just leaves its
 * cell blank. ReadFontFile loads a font's bytes from disk.
 */
#include "platform/font/GlyphSheet.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H

#include <cmath>
#include <fstream>
#include <limits>

namespace platform::font {
namespace {

constexpr uint32_t kMaxSheetSide = 8192;
// 64 MiB.
constexpr std::size_t kMaxFontFile = 64u << 20;

// Bytes 0x80-0x9F of code page 1252; 0 = undefined.
constexpr uint16_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

// Owns one FreeType instance and releases it only if it started; copying is barred because two
// owners would release it twice.
class Library {
public:
    Library() { m_ok = FT_Init_FreeType(&m_library) == 0; }
    ~Library()
    {
        if (m_ok)
            FT_Done_FreeType(m_library);
    }
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;
    bool Ok() const { return m_ok; }
    FT_Library Get() const { return m_library; }

private:
    FT_Library m_library = nullptr;
    bool m_ok = false;
};

class Face {
public:
    ~Face()
    {
        if (face)
            FT_Done_Face(face);
    }
    FT_Face face = nullptr;
};

// The face's line: ascent and descent (both positive) and the average character width,
// in font units, the way the system's text drawing measures a font.
struct LineMetrics {
    double ascent = 0.0, descent = 0.0, averageWidth = 0.0;
};

LineMetrics MeasureFace(FT_Face face)
{
    LineMetrics m;
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    // The OS/2 table is optional, and version 0xFFFF marks it as absent. Its Windows ascent and
    // descent are preferred to the face's general ones.
    if (os2 && os2->version != 0xFFFF && os2->usWinAscent + os2->usWinDescent > 0) {
        m.ascent = os2->usWinAscent;
        m.descent = os2->usWinDescent;
    } else {
        m.ascent = face->ascender;
        // FreeType gives the descender as a negative number below the baseline; the sign is turned
        // here.
        m.descent = -static_cast<double>(face->descender);
    }
    // Guarantees a line height above zero, since the caller divides by it. The caller has already
    // refused faces with a zero units_per_EM.
    if (m.ascent + m.descent <= 0.0) {
        m.ascent = face->units_per_EM;
        m.descent = 0.0;
    }
    m.averageWidth = (os2 && os2->version != 0xFFFF && os2->xAvgCharWidth > 0) ? os2->xAvgCharWidth
                                                                               : face->max_advance_width;
    return m;
}

// Row 0 is the top row. A negative pitch is taken as rows stored bottom up, so in a bitmap of 10
// rows the top one starts 9 row lengths into the buffer.
const uint8_t* BitmapRow(const FT_Bitmap& bitmap, unsigned row)
{
    if (bitmap.pitch >= 0)
        return bitmap.buffer + static_cast<std::size_t>(row) * static_cast<unsigned>(bitmap.pitch);
    return bitmap.buffer + static_cast<std::size_t>(bitmap.rows - 1 - row) * static_cast<unsigned>(-bitmap.pitch);
}

} // namespace

// Each cell spans 63/64 of its share, and right and bottom are exclusive, which leaves a gap to
// the next cell. Code 65 on a 256 by 256 sheet is column 1, row 4: left 16, right 31 (31.75 cut),
// top 64, bottom 79. The products are 64-bit so that a large side does not overflow.
CellRect GlyphCell(uint32_t code, uint32_t width, uint32_t height)
{
    const uint64_t column = code % 16, row = (code / 16) % 16;
    CellRect r;
    r.left = static_cast<int32_t>((uint64_t{width} * 64 * column) >> 10);
    r.right = static_cast<int32_t>((uint64_t{width} * (64 * column + 63)) >> 10);
    r.top = static_cast<int32_t>((uint64_t{height} * 64 * row) >> 10);
    r.bottom = static_cast<int32_t>((uint64_t{height} * (64 * row + 63)) >> 10);
    return r;
}

uint32_t Cp1252ToUnicode(uint8_t code)
{
    // Outside 0x80-0x9F the code page agrees with Unicode's first 256 characters, so the code is
    // its own answer.
    if (code >= 0x80 && code < 0xA0)
        return kCp1252High[code - 0x80];
    return code;
}

bool RenderGlyphSheet(const uint8_t* fontData, std::size_t fontSize, const FontRequest& request, uint32_t width,
                      uint32_t height, gfx::Image& out, std::string& error)
{
    out = {};
    if (request.height <= 0) {
        error = "no font height";
        return false;
    }
    // The lower bound follows from the 16 columns and rows; the upper one limits the image to 8192
    // * 8192 * 4 bytes, or 256 MiB.
    if (width < 16 || height < 16 || width > kMaxSheetSide || height > kMaxSheetSide) {
        error = "sheet size out of range";
        return false;
    }
    if (!fontData || fontSize == 0 || fontSize > static_cast<std::size_t>(std::numeric_limits<FT_Long>::max())) {
        error = "no font data";
        return false;
    }

    Library library;
    if (!library.Ok()) {
        error = "the font library did not start";
        return false;
    }
    // Declared after library so that it is destroyed first: a face must be released before the
    // FreeType instance it came from. The face reads from fontData directly, so that memory has to
    // stay valid until then.
    Face holder;
    if (FT_New_Memory_Face(library.Get(), fontData, static_cast<FT_Long>(fontSize), 0, &holder.face) != 0) {
        error = "not a font file";
        return false;
    }
    FT_Face face = holder.face;
    if (!FT_IS_SCALABLE(face) || face->units_per_EM == 0) {
        error = "the font is not scalable";
        return false;
    }
    if (FT_Select_Charmap(face, FT_ENCODING_UNICODE) != 0) {
        error = "the font has no Unicode character map";
        return false;
    }

    const LineMetrics metrics = MeasureFace(face);
    const double lineUnits = metrics.ascent + metrics.descent;
    // The requested height covers ascent plus descent, not the em. With 2048 units per em, ascent
    // 1854, descent 434 and height 32, this is 32 * 2048 / 2288, about 28.6 pixels per em.
    const double yPixelsPerEm = request.height * face->units_per_EM / lineUnits;
    // Without a requested width, or a usable average, the glyphs keep their natural proportions.
    const double xPixelsPerEm = (request.width > 0 && metrics.averageWidth > 0.0)
                                    ? request.width * face->units_per_EM / metrics.averageWidth
                                    : yPixelsPerEm;
    // Sizes are passed in 1/64 points; at 72 dpi a point is a pixel, so these are pixels times 64.
    if (FT_Set_Char_Size(face, static_cast<FT_F26Dot6>(std::lround(xPixelsPerEm * 64.0)),
                         static_cast<FT_F26Dot6>(std::lround(yPixelsPerEm * 64.0)), 72, 72) != 0) {
        error = "the font cannot be set to that size";
        return false;
    }
    const int32_t ascent = static_cast<int32_t>(std::lround(metrics.ascent * request.height / lineUnits));
    // Taken as the remainder, so that both parts add up to the requested height exactly. In the
    // example above ascent rounds to 26 and descent is 6.
    const int32_t descent = request.height - ascent;
    // A face that is already bold is not thickened again.
    const bool embolden = request.bold && !(face->style_flags & FT_STYLE_FLAG_BOLD);

    out.width = width;
    out.height = height;
    out.bgra.assign(static_cast<std::size_t>(width) * height * 4, 0);

    for (uint32_t code = 0; code < 256; ++code) {
        // Control codes are skipped; 0 also marks the codes that the code page leaves undefined.
        const uint32_t character = (code < 0x20 || code == 0x7F) ? 0 : Cp1252ToUnicode(static_cast<uint8_t>(code));
        if (character == 0)
            continue;
        const FT_UInt index = FT_Get_Char_Index(face, character);
        // Index 0 is the font's "missing glyph" shape, which is left out. Embedded bitmaps are
        // ignored, so glyphs are rendered from outlines at the size set above.
        if (index == 0 || FT_Load_Glyph(face, index, FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP) != 0)
            continue;
        FT_GlyphSlot slot = face->glyph;
        if (embolden)
            FT_GlyphSlot_Embolden(slot);
        if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0 || slot->bitmap.pixel_mode != FT_PIXEL_MODE_GRAY)
            continue;

        // Centred on the advance, the line's bottom on the cell's bottom.
        const CellRect cell = GlyphCell(code, width, height);
        // Advances are in 1/64 pixel; adding 32 rounds to the nearest, so 700 becomes 11.
        const int32_t advance = static_cast<int32_t>((slot->advance.x + 32) >> 6);
        const int32_t penX = cell.left + (cell.right - cell.left - advance) / 2;
        const int32_t baseline = cell.bottom - descent;
        const int32_t x0 = penX + slot->bitmap_left;
        const int32_t y0 = baseline - slot->bitmap_top;
        const FT_Bitmap& bitmap = slot->bitmap;
        for (unsigned r = 0; r < bitmap.rows; ++r) {
            const int32_t y = y0 + static_cast<int32_t>(r);
            // Parts of a glyph that reach beyond its cell are cut off. This keeps neighbours clean
            // and, as cells lie within the sheet, keeps the pixel index in range.
            if (y < cell.top || y >= cell.bottom)
                continue;
            const uint8_t* src = BitmapRow(bitmap, r);
            for (unsigned c = 0; c < bitmap.width; ++c) {
                const int32_t x = x0 + static_cast<int32_t>(c);
                if (x < cell.left || x >= cell.right || src[c] == 0)
                    continue;
                uint8_t* dst = &out.bgra[(static_cast<std::size_t>(y) * width + static_cast<uint32_t>(x)) * 4];
                // Coverage goes into colour and alpha alike, which is white with premultiplied
                // alpha.
                dst[0] = dst[1] = dst[2] = dst[3] = src[c];
            }
        }
    }
    return true;
}

bool ReadFontFile(const std::string& path, std::vector<uint8_t>& out)
{
    out.clear();
    // Opened at the end, so that tellg gives the file's size.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in)
        return false;
    const std::streamoff size = in.tellg();
    // Also catches the -1 that tellg returns on failure.
    if (size <= 0 || static_cast<uint64_t>(size) > kMaxFontFile)
        return false;
    out.resize(static_cast<std::size_t>(size));
    in.seekg(0);
    if (!in.read(reinterpret_cast<char*>(out.data()), size)) {
        out.clear();
        return false;
    }
    return true;
}

} // namespace platform::font
