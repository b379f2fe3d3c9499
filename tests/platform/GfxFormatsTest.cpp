// Vertex-format codes and pixel-format conversions of the device layer.
#include <gtest/gtest.h>

#include <vector>

#include "platform/gfx/PixelFormat.h"
#include "platform/gfx/VertexFormat.h"

using namespace platform::gfx;

namespace {

TEST(VertexFormat, LayoutsOfTheFormatsTheEngineUses)
{
    // Sizes and offsets are in bytes, and -1 marks a part the format does not have.
    struct Case {
        uint32_t fvf;
        uint32_t size;
        int32_t normal, diffuse, specular;
        uint32_t texSets;
        int32_t tex0, tex1;
    };
    // Parts follow in a fixed order: position, normal, diffuse, specular, texture sets. With
    // normal, diffuse and one set, the normal is at 12, the diffuse colour at 24 and the set at
    // 28, and its two floats end the vertex at 36.
    const Case cases[] = {
        {kFvfXyz, 12, -1, -1, -1, 0, -1, -1},
        {kFvfXyz | kFvfNormal, 24, 12, -1, -1, 0, -1, -1},
        {kFvfXyz | kFvfNormal | kFvfTex1, 32, 12, -1, -1, 1, 24, -1},  // VertexPNT
        {kFvfXyz | kFvfNormal | kFvfTex2, 40, 12, -1, -1, 2, 24, 32},  // VertexPNT2, the queue
        {kFvfXyz | kFvfDiffuse | kFvfTex1, 24, -1, 12, -1, 1, 16, -1}, // the console's
        {kFvfXyz | kFvfSpecular | kFvfTex1, 24, -1, -1, 12, 1, 16, -1},
        {kFvfXyz | kFvfNormal | kFvfDiffuse | kFvfTex1, 36, 12, 24, -1, 1, 28, -1},
        {kFvfXyz | kFvfTex1, 20, -1, -1, -1, 1, 12, -1},               // the blur quad
        {kFvfXyzRhw | kFvfDiffuse | kFvfTex1, 28, -1, 16, -1, 1, 20, -1},
        {0x540452, 72, 12, 24, -1, 4, 28, 36},                         // bump vertices
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.fvf);
        VertexLayout l = DecodeVertexFormat(c.fvf);
        ASSERT_TRUE(l.valid);
        EXPECT_EQ(l.size, c.size);
        EXPECT_EQ(l.normalOffset, c.normal);
        EXPECT_EQ(l.diffuseOffset, c.diffuse);
        EXPECT_EQ(l.specularOffset, c.specular);
        EXPECT_EQ(l.texSets, c.texSets);
        EXPECT_EQ(l.texOffset[0], c.tex0);
        EXPECT_EQ(l.texOffset[1], c.tex1);
    }
    // The upper half, 0x54, holds two bits for each texture set, lowest first: 00, 01, 01, 01, for
    // two, three, three and three floats. So the sets take 8 + 3 * 12 = 44 bytes after offset 28,
    // which makes 72.
    VertexLayout bump = DecodeVertexFormat(0x540452);
    EXPECT_EQ(bump.texFloats[0], 2u);
    EXPECT_EQ(bump.texFloats[1], 3u);
    EXPECT_EQ(bump.texFloats[3], 3u);
    EXPECT_TRUE(DecodeVertexFormat(kFvfXyzRhw).pretransformed);
    // The two blend weights are floats between position and normal: 12 + 8 = 20.
    EXPECT_EQ(DecodeVertexFormat(kFvfXyzB2 | kFvfNormal).normalOffset, 20);
}

TEST(VertexFormat, InvalidCodesAreRefused)
{
    EXPECT_FALSE(DecodeVertexFormat(0).valid);                               // no position
    EXPECT_FALSE(DecodeVertexFormat(kFvfNormal | kFvfTex1).valid);           // no position
    EXPECT_FALSE(DecodeVertexFormat(kFvfXyz | kFvfReserved0).valid);         // a shader handle
    // The set count sits in bits 8 to 11, which can hold 9 although eight sets are the most
    // allowed.
    EXPECT_FALSE(DecodeVertexFormat(kFvfXyz | 0x900).valid);                 // nine texture sets
    EXPECT_FALSE(DecodeVertexFormat(kFvfXyz | kFvfTex1 | FvfTexCoordSize3(2)).valid); // size of a set it lacks
    // Position 12, one float for set 0 and four floats for set 1, 32 bytes together.
    EXPECT_EQ(VertexFormatSize(kFvfXyz | kFvfTex2 | FvfTexCoordSize4(1) | FvfTexCoordSize1(0)), 12u + 4u + 16u);
}

TEST(PixelFormat, RowsConvertToBgraAndBack)
{
    struct Case {
        Format format;
        std::vector<uint8_t> stored;
        uint32_t argb;     // as read
        bool exactReturn;  // writing the BGRA back gives the stored bytes again
    };
    // Stored bytes are little-endian, so {1, 2, 3, 4} is blue, green, red, alpha. Narrow channels
    // widen by repeating their high bits: {0x41, 0x08} is 0x0841, with red 1, green 2 and blue 1,
    // and all three become 8. Formats without alpha read as opaque.
    const Case cases[] = {
        {Format::A8R8G8B8, {1, 2, 3, 4}, 0x04030201, true},
        {Format::X8R8G8B8, {1, 2, 3, 0xFF}, 0xFF030201, true},
        {Format::R8G8B8, {0x10, 0x20, 0x30}, 0xFF302010, true},
        {Format::R5G6B5, {0x1F, 0xF8}, 0xFFFF00FF, true},
        {Format::R5G6B5, {0x41, 0x08}, 0xFF080808, true},
        {Format::A1R5G5B5, {0x00, 0xFC}, 0xFFFF0000, true},
        {Format::X1R5G5B5, {0x00, 0xFC}, 0xFFFF0000, true},
        {Format::A4R4G4B4, {0x21, 0x43}, 0x44332211, true},
        {Format::A8, {0x7F}, 0x7F000000, true},
        {Format::L8, {0x33}, 0xFF333333, true},
        {Format::A8L8, {0x33, 0x80}, 0x80333333, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(FormatName(c.format));
        ASSERT_EQ(FormatBytesPerPixel(c.format), c.stored.size());
        uint8_t bgra[4];
        ASSERT_TRUE(ConvertRowToBgra(c.format, c.stored.data(), bgra, 1));
        // Put together byte by byte, so the comparison does not depend on the host's byte order.
        uint32_t argb = static_cast<uint32_t>(bgra[3]) << 24 | bgra[2] << 16 | bgra[1] << 8 | bgra[0];
        EXPECT_EQ(argb, c.argb);
        std::vector<uint8_t> back(c.stored.size());
        ASSERT_TRUE(ConvertRowFromBgra(c.format, bgra, back.data(), 1));
        if (c.exactReturn) {
            EXPECT_EQ(back, c.stored);
        }
    }
    uint8_t dummy[4] = {};
    // Block formats have no separate pixels to convert, and depth formats have no colour.
    EXPECT_FALSE(ConvertRowToBgra(Format::DXT1, dummy, dummy, 1));
    EXPECT_FALSE(ConvertRowFromBgra(Format::D24S8, dummy, dummy, 1));
}

TEST(PixelFormat, BlockFormatsCountRowsOfBlocks)
{
    // Four blocks of 8 bytes.
    EXPECT_EQ(FormatRowBytes(Format::DXT1, 16), 32u);
    // Five pixels round up to two blocks of 16 bytes.
    EXPECT_EQ(FormatRowBytes(Format::DXT5, 5), 32u);
    // Six pixel rows need two rows of blocks.
    EXPECT_EQ(FormatRowCount(Format::DXT3, 6), 2u);
    // Three bytes a pixel, with no padding added to the row.
    EXPECT_EQ(FormatRowBytes(Format::R8G8B8, 5), 15u);
    EXPECT_TRUE(FormatHasStencil(Format::D24S8));
    EXPECT_FALSE(FormatHasStencil(Format::D24X8));
}

} // namespace
