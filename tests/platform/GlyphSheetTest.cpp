#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/font/GlyphSheet.h"

namespace font = platform::font;
namespace gfx = platform::gfx;

namespace {

struct Coverage {
    uint32_t lit = 0;                          // pixels with any coverage
    int32_t minX = 1 << 30, minY = 1 << 30;    // bounds of the lit pixels
    int32_t maxX = -1, maxY = -1;
};

Coverage Measure(const gfx::Image& image, int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    Coverage c;
    for (int32_t y = top; y < bottom; ++y)
        for (int32_t x = left; x < right; ++x)
            if (image.Pixel(static_cast<uint32_t>(x), static_cast<uint32_t>(y))[3] != 0) {
                ++c.lit;
                c.minX = std::min(c.minX, x);
                c.maxX = std::max(c.maxX, x);
                c.minY = std::min(c.minY, y);
                c.maxY = std::max(c.maxY, y);
            }
    return c;
}

class GlyphSheetTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_font = new std::vector<uint8_t>;
        font::ReadFontFile(font::kFallbackFontPath, *s_font);
        s_sheet = new gfx::Image;
        std::string error;
        s_rendered = !s_font->empty() &&
                     font::RenderGlyphSheet(s_font->data(), s_font->size(), {}, 512, 512, *s_sheet, error);
    }
    static void TearDownTestSuite()
    {
        delete s_font;
        delete s_sheet;
    }
    void SetUp() override { ASSERT_TRUE(s_rendered) << "needs " << font::kFallbackFontPath; }

    static std::vector<uint8_t>* s_font;
    static gfx::Image* s_sheet;
    static bool s_rendered;
};

std::vector<uint8_t>* GlyphSheetTest::s_font = nullptr;
gfx::Image* GlyphSheetTest::s_sheet = nullptr;
bool GlyphSheetTest::s_rendered = false;

} // namespace

TEST(GlyphCellTest, GridAt512And256)
{
    struct Case {
        uint32_t code, w, h;
        int32_t left, top, right, bottom;
    } cases[] = {
        {0, 512, 512, 0, 0, 31, 31},
        {'A', 512, 512, 32, 128, 63, 159},   // row 4, column 1
        {255, 512, 512, 480, 480, 511, 511},
        {'A', 256, 512, 16, 128, 31, 159},   // (256 * 127) >> 10 = 31
        {17, 1000, 1000, 62, 62, 124, 124},  // column 1, row 1: 64000 >> 10, 127000 >> 10
    };
    for (const Case& c : cases) {
        const font::CellRect r = font::GlyphCell(c.code, c.w, c.h);
        EXPECT_EQ(r.left, c.left) << c.code << " at " << c.w;
        EXPECT_EQ(r.top, c.top) << c.code << " at " << c.w;
        EXPECT_EQ(r.right, c.right) << c.code << " at " << c.w;
        EXPECT_EQ(r.bottom, c.bottom) << c.code << " at " << c.w;
    }
}

TEST(GlyphCellTest, CodePage1252)
{
    EXPECT_EQ(font::Cp1252ToUnicode('A'), 0x41u);
    EXPECT_EQ(font::Cp1252ToUnicode(0x80), 0x20ACu); // euro sign
    EXPECT_EQ(font::Cp1252ToUnicode(0x9F), 0x0178u);
    EXPECT_EQ(font::Cp1252ToUnicode(0x81), 0u);      // undefined
    EXPECT_EQ(font::Cp1252ToUnicode(0x9D), 0u);
    EXPECT_EQ(font::Cp1252ToUnicode(0xE9), 0xE9u);   // e acute
}

TEST_F(GlyphSheetTest, GlyphsLandInTheirCellsAndBlanksStayEmpty)
{
    const gfx::Image& sheet = *s_sheet;
    ASSERT_EQ(sheet.width, 512u);
    ASSERT_EQ(sheet.height, 512u);

    // Nothing outside the 31 x 31 part of a cell: the last row and column stay empty.
    for (uint32_t i = 0; i < 512; ++i) {
        ASSERT_EQ(sheet.Pixel(31 + 32 * (i % 16), i)[3], 0) << i;
        ASSERT_EQ(sheet.Pixel(i, 31 + 32 * (i % 16))[3], 0) << i;
    }

    // Space, controls, DEL and undefined code-page bytes are blank.
    for (uint32_t code : {0u, 9u, 31u, 32u, 0x7Fu, 0x81u, 0x8Du, 0xA0u}) {
        const font::CellRect r = font::GlyphCell(code, 512, 512);
        EXPECT_EQ(Measure(sheet, r.left, r.top, r.right, r.bottom).lit, 0u) << code;
    }

    // Printable characters have ink, white with the coverage in every channel.
    for (uint32_t code : {'A'+0u, 'g'+0u, '_'+0u, '0'+0u, 0x80u, 0xE9u}) {
        const font::CellRect r = font::GlyphCell(code, 512, 512);
        EXPECT_GT(Measure(sheet, r.left, r.top, r.right, r.bottom).lit, 10u) << code;
    }
    const font::CellRect a = font::GlyphCell('A', 512, 512);
    for (int32_t y = a.top; y < a.bottom; ++y)
        for (int32_t x = a.left; x < a.right; ++x) {
            const uint8_t* p = sheet.Pixel(static_cast<uint32_t>(x), static_cast<uint32_t>(y));
            ASSERT_TRUE(p[0] == p[3] && p[1] == p[3] && p[2] == p[3]) << x << "," << y;
        }
}

TEST_F(GlyphSheetTest, CentredAndBottomAligned)
{
    const gfx::Image& sheet = *s_sheet;
    // 'H' sits on the baseline, centred: equal margins within a pixel or two.
    const font::CellRect h = font::GlyphCell('H', 512, 512);
    const Coverage ch = Measure(sheet, h.left, h.top, h.right, h.bottom);
    const int32_t leftMargin = ch.minX - h.left, rightMargin = h.right - 1 - ch.maxX;
    EXPECT_LE(std::abs(leftMargin - rightMargin), 2) << leftMargin << " " << rightMargin;
    // The line's descent lies below the baseline, so a capital ends a few pixels above the
    // cell's bottom while a descender reaches further down.
    const font::CellRect g = font::GlyphCell('g', 512, 512);
    const Coverage cg = Measure(sheet, g.left, g.top, g.right, g.bottom);
    const int32_t capGap = h.bottom - 1 - ch.maxY, descenderGap = g.bottom - 1 - cg.maxY;
    EXPECT_GE(capGap, 4);
    EXPECT_LE(capGap, 10);
    EXPECT_LT(descenderGap, capGap - 3);
    EXPECT_GE(descenderGap, 0);
    // A capital is about two thirds of the 32-pixel line high.
    EXPECT_GE(ch.maxY - ch.minY + 1, 18);
    EXPECT_LE(ch.maxY - ch.minY + 1, 26);
}

TEST_F(GlyphSheetTest, FixedPitchWidth)
{
    // Width 19 widens the face: an 'M' covers most of its advance, and is wider than at
    // the face's own proportions.
    gfx::Image narrow;
    std::string error;
    ASSERT_TRUE(font::RenderGlyphSheet(s_font->data(), s_font->size(), {32, 0, true}, 512, 512, narrow, error));
    const font::CellRect m = font::GlyphCell('M', 512, 512);
    const Coverage wide = Measure(*s_sheet, m.left, m.top, m.right, m.bottom);
    const Coverage own = Measure(narrow, m.left, m.top, m.right, m.bottom);
    EXPECT_GE(wide.maxX - wide.minX + 1, 16);
    EXPECT_GT(wide.maxX - wide.minX, own.maxX - own.minX);
}

TEST_F(GlyphSheetTest, RefusesWhatIsNoFont)
{
    gfx::Image out;
    std::string error;
    const uint8_t junk[64] = {1, 2, 3};
    EXPECT_FALSE(font::RenderGlyphSheet(junk, sizeof junk, {}, 512, 512, out, error));
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(out.bgra.empty());
    EXPECT_FALSE(font::RenderGlyphSheet(nullptr, 0, {}, 512, 512, out, error));
    // A truncated font file.
    EXPECT_FALSE(font::RenderGlyphSheet(s_font->data(), 200, {}, 512, 512, out, error));
    // No height, or a sheet without room for a grid.
    EXPECT_FALSE(font::RenderGlyphSheet(s_font->data(), s_font->size(), {0, 19, true}, 512, 512, out, error));
    EXPECT_FALSE(font::RenderGlyphSheet(s_font->data(), s_font->size(), {}, 8, 8, out, error));

    std::vector<uint8_t> bytes;
    EXPECT_FALSE(font::ReadFontFile("no/such/font.ttf", bytes));
    EXPECT_TRUE(bytes.empty());
}
