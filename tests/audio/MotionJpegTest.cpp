// Motion-JPEG films: pictures with and without their own Huffman tables, and frames
// that cannot be decoded.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

// The test's own JPEG encoder, private to this file.
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include "AviTestFiles.h"
#include "audio/AviReader.h"
#include "audio/MotionJpeg.h"
#include "core/ScopedWorkDir.h"

namespace {

using namespace avitest;

// A 16 x 8 picture, red on the left half and blue on the right, as JPEG.
Bytes RedBlueJpeg(int width = 16, int height = 8)
{
    std::vector<uint8_t> rgb(size_t(width) * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* p = &rgb[(size_t(y) * width + x) * 3];
            p[0] = x < width / 2 ? 255 : 0;
            p[2] = x < width / 2 ? 0 : 255;
        }
    Bytes jpeg;
    stbi_write_jpg_to_func(
        [](void* context, void* data, int size) {
            auto* out = static_cast<Bytes*>(context);
            out->insert(out->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
        },
        &jpeg, width, height, 3, rgb.data(), 95);
    return jpeg;
}

// The picture without its Huffman table segments, as motion-JPEG frames store it.
Bytes WithoutTables(const Bytes& jpeg)
{
    Bytes out(jpeg.begin(), jpeg.begin() + 2);
    size_t pos = 2;
    while (pos + 4 <= jpeg.size() && jpeg[pos + 1] != 0xDA) {
        const size_t length = size_t(jpeg[pos + 2]) << 8 | jpeg[pos + 3];
        if (jpeg[pos + 1] != 0xC4)
            out.insert(out.end(), jpeg.begin() + pos, jpeg.begin() + pos + 2 + length);
        pos += 2 + length;
    }
    out.insert(out.end(), jpeg.begin() + pos, jpeg.end());
    return out;
}

void ExpectRedBlue(const platform::gfx::Image& image)
{
    ASSERT_EQ(image.width, 16u);
    ASSERT_EQ(image.height, 8u);
    const uint8_t* left = image.Pixel(2, 4);
    const uint8_t* right = image.Pixel(13, 4);
    EXPECT_LT(std::abs(left[2] - 255), 24);
    EXPECT_LT(left[0], 24);
    EXPECT_LT(std::abs(right[0] - 255), 24);
    EXPECT_LT(right[2], 24);
}

TEST(MotionJpeg, PicturesWithoutTablesDecodeWithTheStandardOnes)
{
    const Bytes full = RedBlueJpeg();
    const Bytes bare = WithoutTables(full);
    ASSERT_LT(bare.size(), full.size());
    EXPECT_FALSE(JpegLacksHuffmanTables(full.data(), full.size()));
    EXPECT_TRUE(JpegLacksHuffmanTables(bare.data(), bare.size()));
    EXPECT_EQ(WithStandardHuffmanTables(full.data(), full.size()), full);

    platform::gfx::Image fromFull, fromBare;
    ASSERT_TRUE(DecodeJpeg(full.data(), full.size(), fromFull));
    ASSERT_TRUE(DecodeJpeg(bare.data(), bare.size(), fromBare));
    ExpectRedBlue(fromFull);
    EXPECT_EQ(fromBare.bgra, fromFull.bgra); // the encoder used the standard tables too
}

// The position of the first segment with the marker.
size_t FindMarker(const Bytes& jpeg, uint8_t marker)
{
    for (size_t i = 0; i + 1 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == marker)
            return i;
    return std::string::npos;
}

TEST(MotionJpeg, DataThatIsNoJpegPictureIsRefused)
{
    const Bytes full = RedBlueJpeg();
    // Progressive coding: a decoder path films never need.
    Bytes progressive = full;
    progressive[FindMarker(full, 0xC0) + 1] = 0xC2;
    // A Huffman table with more than 256 codes: the decoder would write past its tables.
    Bytes tooManyCodes = full;
    const size_t dht = FindMarker(full, 0xC4);
    ASSERT_NE(dht, std::string::npos);
    for (int i = 0; i < 16; ++i)
        tooManyCodes[dht + 5 + i] = 0x20;
    const Bytes cases[] = {
        progressive,
        tooManyCodes,
        {},
        {0xFF},
        {0xFF, 0xD8},
        {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x01}, // segment length below 2
        {0xFF, 0xD8, 0xFF, 0xE0, 0x7F, 0xFF}, // segment past the end
        {'B', 'M', 0, 0, 0, 0},               // another picture format
        Bytes(full.begin(), full.begin() + full.size() / 3),
    };
    for (const Bytes& data : cases) {
        EXPECT_FALSE(JpegLacksHuffmanTables(data.data(), data.size()));
        platform::gfx::Image image;
        EXPECT_FALSE(DecodeJpeg(data.data(), data.size(), image)) << data.size() << " bytes";
    }
}

TEST(MotionJpeg, FilmFramesDecodeAndBadOnesAreSkipped)
{
    ScopedWorkDir dir;
    AviLayout layout;
    layout.width = 16;
    layout.height = 8;
    layout.compression = avi::kMjpg;
    layout.compressedIds = true;
    const Bytes bare = WithoutTables(RedBlueJpeg());
    layout.frames = {bare, Bytes(40, 0x17), RedBlueJpeg(8, 8), RedBlueJpeg()};
    WriteFile("mjpeg.avi", BuildAvi(layout));

    CAviReader reader;
    ASSERT_EQ(reader.Open("mjpeg.avi"), AviOpenResult::Ok);
    EXPECT_EQ(reader.Codec(), AviCodec::Mjpeg);
    ASSERT_EQ(reader.FrameCount(), 4u);
    platform::gfx::Image image;
    ASSERT_TRUE(reader.DecodeFrame(0, image));
    ExpectRedBlue(image);
    EXPECT_FALSE(reader.DecodeFrame(1, image)); // not a picture
    EXPECT_FALSE(reader.DecodeFrame(2, image)); // another size than the stream's
    ASSERT_TRUE(reader.DecodeFrame(3, image));
    ExpectRedBlue(image);
    const std::string log = dir.Read("log.txt");
    EXPECT_NE(log.find("AVI file mjpeg.avi: frame 1 cannot be decoded"), std::string::npos) << log;
}

// Random damage to pictures with and without tables: refused or decoded, never read
// out of bounds.
TEST(MotionJpeg, RandomDamageNeverReadsOutOfBounds)
{
    const Bytes originals[] = {RedBlueJpeg(), WithoutTables(RedBlueJpeg())};
    std::mt19937 random(99);
    for (int round = 0; round < 2000; ++round) {
        Bytes data = originals[round % 2];
        if (round % 5 == 0)
            data.resize(random() % data.size());
        const int hits = static_cast<int>(random() % 4);
        for (int h = 0; h < hits && !data.empty(); ++h)
            data[random() % data.size()] = static_cast<uint8_t>(random());
        platform::gfx::Image image;
        if (DecodeJpeg(data.data(), data.size(), image)) {
            EXPECT_EQ(image.bgra.size(), size_t(image.width) * image.height * 4);
        }
    }
}

} // namespace
