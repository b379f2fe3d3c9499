#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/window/CursorFile.h"

namespace {

void Put16(std::vector<uint8_t>& b, uint32_t v)
{
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}

void Put32(std::vector<uint8_t>& b, uint32_t v)
{
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}

// A file of one DIB picture: the directory, the entry, the header, then the data.
std::vector<uint8_t> CursorFile(uint16_t type, int32_t w, int32_t h, uint16_t bits, uint16_t hotX, uint16_t hotY,
                                const std::vector<uint8_t>& data)
{
    std::vector<uint8_t> b;
    Put16(b, 0);
    Put16(b, type);
    Put16(b, 1);
    b.push_back(static_cast<uint8_t>(w));
    b.push_back(static_cast<uint8_t>(h));
    b.push_back(0);
    b.push_back(0);
    Put16(b, hotX);
    Put16(b, hotY);
    Put32(b, static_cast<uint32_t>(40 + data.size()));
    Put32(b, 22);
    Put32(b, 40);
    Put32(b, static_cast<uint32_t>(w));
    Put32(b, static_cast<uint32_t>(2 * h));
    Put16(b, 1);
    Put16(b, bits);
    for (int i = 0; i < 6; ++i)
        Put32(b, 0);
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

} // namespace

TEST(CursorFileTest, A32BitCursorKeepsItsAlphaAndHotSpot)
{
    // 2 x 2, rows bottom-up: bottom row red and transparent, top row green and blue.
    std::vector<uint8_t> data = {
        0, 0, 255, 255, 0, 0, 0, 0,     // bottom: red, transparent
        0, 255, 0, 128, 255, 0, 0, 255, // top: half green, blue
    };
    data.insert(data.end(), 8, 0); // AND mask, two rows of four bytes
    const std::vector<uint8_t> file = CursorFile(2, 2, 2, 32, 1, 0, data);
    platform::CursorImage image;
    std::string error;
    ASSERT_TRUE(platform::DecodeCursorFile(file.data(), file.size(), 2, 2, image, error)) << error;
    EXPECT_EQ(image.width, 2);
    EXPECT_EQ(image.hotX, 1);
    EXPECT_EQ(image.hotY, 0);
    EXPECT_EQ(image.pixels, (std::vector<uint32_t>{0x8000FF00u, 0xFF0000FFu, 0xFFFF0000u, 0x00000000u}));

    // Asked for 4 x 4, the picture and the hot spot double.
    ASSERT_TRUE(platform::DecodeCursorFile(file.data(), file.size(), 4, 4, image, error)) << error;
    EXPECT_EQ(image.width, 4);
    EXPECT_EQ(image.pixels.size(), 16u);
    EXPECT_EQ(image.pixels[0], 0x8000FF00u);
    EXPECT_EQ(image.pixels[15], 0u);
    EXPECT_EQ(image.hotX, 2);
}

TEST(CursorFileTest, AOneBitIconTakesItsPaletteAndMask)
{
    std::vector<uint8_t> data = {0, 0, 0, 0, 255, 255, 255, 0}; // black, white
    // Colour rows bottom-up (1 bit a pixel, rows of 4 bytes): bottom 10, top 01.
    const uint8_t colour[] = {0x80, 0, 0, 0, 0x40, 0, 0, 0};
    data.insert(data.end(), colour, colour + 8);
    // Mask bottom-up: bottom 01 (second pixel transparent), top 00.
    const uint8_t mask[] = {0x40, 0, 0, 0, 0x00, 0, 0, 0};
    data.insert(data.end(), mask, mask + 8);
    const std::vector<uint8_t> file = CursorFile(1, 2, 2, 1, 0, 0, data);
    platform::CursorImage image;
    std::string error;
    ASSERT_TRUE(platform::DecodeCursorFile(file.data(), file.size(), 2, 2, image, error)) << error;
    EXPECT_EQ(image.pixels, (std::vector<uint32_t>{0xFF000000u, 0xFFFFFFFFu, 0xFFFFFFFFu, 0x00000000u}));
    EXPECT_EQ(image.hotX, 1); // an icon's hot spot is its centre
}

TEST(CursorFileTest, DamagedFilesAreRefused)
{
    const std::vector<uint8_t> data(16 + 8, 0);
    const std::vector<uint8_t> good = CursorFile(2, 2, 2, 32, 0, 0, data);
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases;
    cases.push_back({"cut", std::vector<uint8_t>(good.begin(), good.begin() + 50)});
    std::vector<uint8_t> tooMany = good;
    tooMany[4] = 200; // picture count beyond the file
    cases.push_back({"count", tooMany});
    std::vector<uint8_t> offset = good;
    offset[18] = 0xFF; // picture offset beyond the file
    cases.push_back({"offset", offset});
    std::vector<uint8_t> huge = good;
    huge[22 + 4] = 0x00;
    huge[22 + 5] = 0x10; // 4096 pixels wide
    cases.push_back({"size", huge});
    std::vector<uint8_t> bitmap = good;
    bitmap[2] = 0; // neither icon nor cursor
    cases.push_back({"type", bitmap});
    for (const Case& c : cases) {
        platform::CursorImage image;
        std::string error;
        EXPECT_FALSE(platform::DecodeCursorFile(c.bytes.data(), c.bytes.size(), 32, 32, image, error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
    }
}
