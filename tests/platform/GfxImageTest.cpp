// Block decoding, the DDS reader and image files in memory, with hostile bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/ScopedWorkDir.h"
#include "platform/DebugOutput.h"
#include "platform/GfxFixtures.h"
#include "platform/gfx/DxtCodec.h"
#include "platform/gfx/ImageFile.h"
#include "platform/gfx/PixelFormat.h"
#include "platform/gfx/TextureImage.h"

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#endif
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace {

using namespace platform::gfx;
using namespace gfxfixture;

// Pixels lie in memory as blue, green, red, alpha, so the indices run backwards to give Argb its
// alpha, red, green, blue order.
uint32_t PixelArgb(const uint8_t* bgra) { return Argb(bgra[3], bgra[2], bgra[1], bgra[0]); }

// Low byte first, as DDS, BMP, TGA and deflate lengths need. It overwrites in place, so the vector
// must already hold at + 2 bytes, and bits above the low sixteen are dropped, which the
// complemented length in TwoPixelPng relies on.
void Put16(std::vector<uint8_t>& bytes, size_t at, uint32_t v)
{
    bytes[at] = static_cast<uint8_t>(v);
    bytes[at + 1] = static_cast<uint8_t>(v >> 8);
}

// High byte first, for PNG and JPEG fields. Like Put16 it overwrites bytes that must already
// exist.
void PutBig16(std::vector<uint8_t>& bytes, size_t at, uint32_t v)
{
    bytes[at] = static_cast<uint8_t>(v >> 8);
    bytes[at + 1] = static_cast<uint8_t>(v);
}

// The upper half is shifted down first. The lower half needs no mask, since PutBig16 ignores
// everything above sixteen bits.
void PutBig32(std::vector<uint8_t>& bytes, size_t at, uint32_t v)
{
    PutBig16(bytes, at, v >> 16);
    PutBig16(bytes, at + 2, v);
}

// Each case fills the first row with a chosen set of palette indices, so a wrong interpolation
// weight or a wrong index order shows up as a wrong pixel.
TEST(GfxDxtTest, BlocksDecodeToTheirPaletteEntries)
{
    struct Case {
        const char* name;
        Format format;
        std::vector<uint8_t> block;
        // The index word 0xE4 is 11 10 01 00 in binary, and pixel 0 takes the lowest two bits, so
        // the first row reads indices 0, 1, 2, 3.
        uint32_t expected[4]; // pixels 0..3 of the first row
    };
    std::vector<uint8_t> four, three, dxt3, dxt5, dxt5six;
    // Red and blue, indices 0 1 2 3 along the first row.
    Dxt1Block(four, 0xF800, 0x001F, 0xE4);
    // c0 <= c1: three colours and transparent black.
    Dxt1Block(three, 0x001F, 0xF800, 0xE4);
    // DXT3: explicit alpha nibbles 0, 5, 10, 15 on the first row, colour index 0 (white).
    dxt3 = {0x50, 0xF0 | 0x0A, 0, 0, 0, 0, 0, 0};
    // Within a byte the low nibble belongs to the earlier pixel. A nibble widens to eight bits by
    // multiplying by 17, so 5, 10 and 15 give alphas 85, 170 and 255.
    dxt3[0] = 0x50; // pixel 0 nibble 0, pixel 1 nibble 5
    dxt3[1] = 0xFA; // pixel 2 nibble 10, pixel 3 nibble 15
    // The colour half goes behind the eight alpha bytes already in the vector, which makes the
    // sixteen bytes of a DXT3 block.
    Dxt1Block(dxt3, 0xFFFF, 0x0000, 0);
    // DXT5: a0 > a1, alpha indices 0, 1, 2, 7 on the first row.
    Dxt5Block(dxt5, 210, 0, 0 | (1u << 3) | (2u << 6) | (7u << 9), 0xFFFF, 0, 0);
    // DXT5: a0 <= a1, indices 6 and 7 give 0 and 255.
    Dxt5Block(dxt5six, 10, 60, 6 | (7u << 3) | (1u << 6) | (2u << 9), 0xFFFF, 0, 0);
    // With c0 > c1, index 2 is two thirds of c0 and one third of c1: red 255 * 2 / 3 = 170 and
    // blue 85. With c0 <= c1 it is the plain average, 127. For alphas 210 and 0, index 2 gives 210
    // * 6 / 7 = 180 and index 7 gives 210 / 7 = 30. For 10 and 60 the steps are fifths, so index 2
    // gives (4 * 10 + 60) / 5 = 20.
    const Case cases[] = {
        {"four colours", Format::DXT1, four,
            {Argb(255, 255, 0, 0), Argb(255, 0, 0, 255), Argb(255, 170, 0, 85), Argb(255, 85, 0, 170)}},
        {"three colours", Format::DXT1, three,
            {Argb(255, 0, 0, 255), Argb(255, 255, 0, 0), Argb(255, 127, 0, 127), Argb(0, 0, 0, 0)}},
        {"explicit alpha", Format::DXT3, dxt3,
            {Argb(0, 255, 255, 255), Argb(85, 255, 255, 255), Argb(170, 255, 255, 255), Argb(255, 255, 255, 255)}},
        {"eight alphas", Format::DXT5, dxt5,
            {Argb(210, 255, 255, 255), Argb(0, 255, 255, 255), Argb(180, 255, 255, 255), Argb(30, 255, 255, 255)}},
        {"six alphas", Format::DXT5, dxt5six,
            {Argb(0, 255, 255, 255), Argb(255, 255, 255, 255), Argb(60, 255, 255, 255), Argb(20, 255, 255, 255)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A block is 4x4 pixels of four bytes, so the decoder needs 64 bytes even though the loop
        // below compares just the first row.
        uint8_t pixels[64];
        ASSERT_TRUE(DecodeDxtBlock(c.format, c.block.data(), pixels));
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(PixelArgb(pixels + i * 4), c.expected[i]) << std::hex << "pixel " << i;
    }
}

TEST(GfxDdsTest, UncompressedCompressedAndCubeFilesReadTheirTexels)
{
    // 2x2 A8R8G8B8 with its 1x1 level.
    std::vector<uint8_t> argb = {0x01, 0x02, 0x03, 0xFF, 0x10, 0x20, 0x30, 0x80, 0x40, 0x50, 0x60, 0x00, 0xAA, 0xBB,
        0xCC, 0xDD, 0x11, 0x22, 0x33, 0x44};
    TextureImage image;
    // The file is built twice, once for its pointer and once for its size. The temporaries live
    // until the whole expression ends, so the pointer stays valid during the call.
    ASSERT_TRUE(DecodeTextureImage(MakeDds(2, 2, 2, DdsArgb(), false, argb).data(),
        MakeDds(2, 2, 2, DdsArgb(), false, argb).size(), image));
    EXPECT_EQ(image.format, Format::A8R8G8B8);
    EXPECT_EQ(image.levels, 2u);
    // Byte 4 is the second pixel, stored as 10 20 30 80, which is blue, green, red, alpha.
    EXPECT_EQ(PixelArgb(image.Level(0, 0).data() + 4), Argb(0x80, 0x30, 0x20, 0x10));
    // The small level follows the sixteen bytes of the 2x2 level, so its pixel is the last four
    // bytes of the input.
    EXPECT_EQ(PixelArgb(image.Level(0, 1).data()), Argb(0x44, 0x33, 0x22, 0x11));

    // Red and blue swapped in the masks (A8B8G8R8) come out as A8R8G8B8.
    DdsFormat abgr{0x41, 0, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000};
    // Read as a little-endian word these bytes are 0x44332211. The red mask 0xFF picks 0x11 and
    // the blue mask 0xFF0000 picks 0x33, so the first and third bytes change places on output.
    std::vector<uint8_t> one = {0x11, 0x22, 0x33, 0x44};
    auto file = MakeDds(1, 1, 1, abgr, false, one);
    ASSERT_TRUE(DecodeTextureImage(file.data(), file.size(), image));
    EXPECT_EQ(PixelArgb(image.Level(0, 0).data()), Argb(0x44, 0x11, 0x22, 0x33));

    // Luminance and 5:6:5.
    file = MakeDds(1, 1, 1, {0x20000, 0, 8, 0xFF, 0, 0, 0}, false, {0x7F});
    ASSERT_TRUE(DecodeTextureImage(file.data(), file.size(), image));
    EXPECT_EQ(image.format, Format::L8);
    file = MakeDds(1, 1, 1, {0x40, 0, 16, 0xF800, 0x7E0, 0x1F, 0}, false, {0x00, 0xF8});
    ASSERT_TRUE(DecodeTextureImage(file.data(), file.size(), image));
    EXPECT_EQ(image.format, Format::R5G6B5);

    // DXT1, one block.
    std::vector<uint8_t> block;
    Dxt1Block(block, 0xF800, 0x001F, 0xE4);
    file = MakeDds(4, 4, 1, DdsFourCC("DXT1"), false, block);
    ASSERT_TRUE(DecodeTextureImage(file.data(), file.size(), image));
    EXPECT_EQ(image.format, Format::DXT1);
    // Compressed levels are kept as they came, not decoded, so the level must equal the block byte
    // for byte.
    EXPECT_EQ(image.Level(0, 0), block);

    // A cube of six 1x1 faces, one colour each.
    std::vector<uint8_t> faces;
    // Blue, green and red grow by 1, 2 and 3 per face, so a face in the wrong place or a swapped
    // channel gives a different colour.
    for (uint8_t f = 0; f < 6; ++f)
        faces.insert(faces.end(), {f, static_cast<uint8_t>(f * 2), static_cast<uint8_t>(f * 3), 0xFF});
    file = MakeDds(1, 1, 1, DdsArgb(), true, faces);
    ASSERT_TRUE(DecodeTextureImage(file.data(), file.size(), image));
    ASSERT_TRUE(image.IsCube());
    EXPECT_EQ(image.info.resourceType, ResourceType::CubeTexture);
    for (uint8_t f = 0; f < 6; ++f)
        EXPECT_EQ(PixelArgb(image.Level(f, 0).data()), Argb(0xFF, f * 3u, f * 2u, f));
}

// Most cases change one thing in a file that is otherwise sound, so that a refusal comes from the
// check being tested.
TEST(GfxDdsTest, HostileFilesAreRefused)
{
    // A 4x4 picture at four bytes per pixel: exactly 64 bytes, with no slack for the cases that
    // cut or enlarge it.
    std::vector<uint8_t> pixels(4 * 4 * 4, 0x55);
    auto good = MakeDds(4, 4, 1, DdsArgb(), false, pixels);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    // Returns a changed copy, leaving the good file as it was for the next case. Offsets count
    // from the start of the file with its four magic bytes: 8 is the flags, 12 the height, 16 the
    // width, 28 the mip count and 112 the second caps word.
    auto with = [&](size_t at, uint32_t value) {
        auto b = good;
        Put32(b, at, value);
        return b;
    };
    std::vector<Case> cases = {
        {"empty", {}},
        {"magic only", {'D', 'D', 'S', ' '}},
        {"header cut short", std::vector<uint8_t>(good.begin(), good.begin() + 100)},
        {"data cut short", std::vector<uint8_t>(good.begin(), good.end() - 1)},
        {"wrong header size", with(4, 123)},
        {"zero width", with(16, 0)},
        {"huge width", with(16, 0x40000000)},
        {"huge height", with(12, 0xFFFFFFFF)},
        {"mip count past the chain", [&] {
             // A 4x4 picture has three levels at most (4, 2, 1), so 40 cannot be right.
             auto b = with(28, 40);
             // The mip count matters when its flag is set, so 0x20000 is added to the usual caps,
             // height, width and pixel format flags (0x1007).
             Put32(b, 8, 0x21007);
             return b;
         }()},
        {"mips promised but absent", [&] {
             // Three levels are a legal count here, but they need 64 + 16 + 4 = 84 bytes and the
             // file carries 64.
             auto b = with(28, 3);
             Put32(b, 8, 0x21007);
             return b;
         }()},
        {"unknown four-cc", MakeDds(4, 4, 1, DdsFourCC("ATI2"), false, pixels)},
        {"odd masks", MakeDds(4, 4, 1, {0x40, 0, 32, 0xF0F0F0F0, 0, 0, 0}, false, pixels)},
        {"cube with five faces", [&] {
             // Data for six faces is present, so the missing face flag is the sole reason to
             // refuse.
             auto b = MakeDds(4, 4, 1, DdsArgb(), true, std::vector<uint8_t>(6 * 64));
             // 0x7E00 is the cube flag 0x200 with five face flags, 0x400 to 0x4000. The sixth,
             // 0x8000, is left out.
             Put32(b, 112, 0x7E00);
             return b;
         }()},
        {"cube short of its faces", MakeDds(4, 4, 1, DdsArgb(), true, std::vector<uint8_t>(5 * 64))},
        {"volume", with(112, 0x200000)},
        {"dxt data short", MakeDds(8, 8, 1, DdsFourCC("DXT5"), false, std::vector<uint8_t>(63))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextureImage image;
        std::string error;
        EXPECT_FALSE(DecodeTextureImage(c.bytes.data(), c.bytes.size(), image, &error));
        // A refusal must also say why; returning false with an empty message fails the test.
        EXPECT_FALSE(error.empty());
    }
}

// ---------------------------------------------------------------------------------
void Collect(void* context, void* data, int size)
{
    // The encoder may deliver a file in several calls, so each piece is appended to the vector
    // that came in as context.
    auto* out = static_cast<std::vector<uint8_t>*>(context);
    out->insert(out->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
}

// A 4x2 picture: red, green, blue, white over grey ramps, RGBA.
std::vector<uint8_t> Rgba()
{
    // The second and third pixels have alphas 200 and 100, so a test can tell a kept alpha from
    // one filled with 255.
    return {255, 0, 0, 255, 0, 255, 0, 200, 0, 0, 255, 100, 255, 255, 255, 255, 10, 10, 10, 255, 60, 60, 60, 255, 120,
        120, 120, 255, 250, 250, 250, 255};
}

// Encodes the Rgba picture in memory and returns the file. Any kind other than png, bmp and tga
// falls through to JPEG at quality 100.
std::vector<uint8_t> Write(const char* kind, int components)
{
    std::vector<uint8_t> rgba = Rgba(), pixels;
    // Copies the first components bytes of each four-byte pixel, so 3 leaves out the alpha.
    for (size_t i = 0; i < rgba.size(); i += 4)
        pixels.insert(pixels.end(), rgba.begin() + i, rgba.begin() + i + components);
    std::vector<uint8_t> out;
    std::string k = kind;
    if (k == "png")
        stbi_write_png_to_func(Collect, &out, 4, 2, components, pixels.data(), 4 * components);
    else if (k == "bmp")
        stbi_write_bmp_to_func(Collect, &out, 4, 2, components, pixels.data());
    else if (k == "tga")
        stbi_write_tga_to_func(Collect, &out, 4, 2, components, pixels.data());
    else
        stbi_write_jpg_to_func(Collect, &out, 4, 2, components, pixels.data(), 100);
    return out;
}

// PNG chunks, taken apart and put together with their checksums.
struct PngChunk {
    // Must be exactly four characters, because PngFile copies four bytes from it.
    std::string type;
    std::vector<uint8_t> data;
};

// The reflected CRC-32 that PNG uses, worked out bit by bit without a table. The register starts
// as all ones and is inverted at the end.
uint32_t Crc32(const uint8_t* bytes, size_t size)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i) {
        crc ^= bytes[i];
        // When the low bit is set, 0 - 1 gives a mask of all ones and the polynomial is applied;
        // when it is clear the mask is zero and the step is a plain shift.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

// Each of the upper bytes is widened to unsigned before its shift, so a top byte of 0x80 or more
// does not run into the sign bit of an int.
uint32_t ReadBig32(const uint8_t* p)
{
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

// Splits a PNG into type and data, dropping the stored checksums because PngFile computes new
// ones. It expects a well-formed file, since a chunk's length is not compared with the bytes left.
std::vector<PngChunk> PngChunks(const std::vector<uint8_t>& png)
{
    std::vector<PngChunk> chunks;
    // Chunks begin after the eight-byte signature. Each takes twelve bytes besides its data: four
    // of length, four of type and four of checksum.
    for (size_t pos = 8; pos + 12 <= png.size();) {
        const size_t length = ReadBig32(&png[pos]);
        const auto data = png.begin() + static_cast<std::ptrdiff_t>(pos + 8);
        // The type is the four bytes between the length and the data.
        chunks.push_back({std::string(png.begin() + static_cast<std::ptrdiff_t>(pos) + 4, data),
            std::vector<uint8_t>(data, data + static_cast<std::ptrdiff_t>(length))});
        pos += 12 + length;
    }
    return chunks;
}

// Rebuilds a file with correct lengths and checksums, so a test that edits a chunk gets past the
// CRC check and reaches the check it is after.
std::vector<uint8_t> PngFile(const std::vector<PngChunk>& chunks)
{
    std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    for (const PngChunk& chunk : chunks) {
        const size_t at = out.size();
        out.resize(at + 8);
        PutBig32(out, at, static_cast<uint32_t>(chunk.data.size()));
        std::memcpy(&out[at + 4], chunk.type.data(), 4);
        out.insert(out.end(), chunk.data.begin(), chunk.data.end());
        // The checksum covers type and data but not the length. It must be taken before the next
        // line makes room for it, because that resize may move the buffer.
        const uint32_t crc = Crc32(&out[at + 4], 4 + chunk.data.size());
        out.resize(out.size() + 4);
        PutBig32(out, out.size() - 4, crc);
    }
    return out;
}

// The offset of the first segment with the marker.
size_t FindJpegMarker(const std::vector<uint8_t>& jpeg, uint8_t marker)
{
    // This compares byte pairs without walking the segments, so it finds the first 0xFF followed
    // by the marker wherever that stands.
    for (size_t i = 0; i + 1 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == marker)
            return i;
    // An ASSERT cannot be used in a function that returns a value. The failure is recorded and the
    // caller goes on with offset 0.
    ADD_FAILURE() << "no marker " << int{marker};
    return 0;
}

TEST(GfxPictureTest, FilesOfEveryKindDecodeToTheirPixels)
{
    struct Case {
        const char* kind;
        int components;
        ImageFileFormat format;
        bool alpha;
        // The largest difference allowed per channel. JPEG is lossy and gets 40; the other kinds
        // must match exactly.
        int tolerance;
    };
    const Case cases[] = {{"png", 4, ImageFileFormat::Png, true, 0}, {"png", 3, ImageFileFormat::Png, false, 0},
        {"bmp", 3, ImageFileFormat::Bmp, false, 0}, {"tga", 4, ImageFileFormat::Tga, true, 0},
        {"tga", 3, ImageFileFormat::Tga, false, 0}, {"jpg", 3, ImageFileFormat::Jpg, false, 40}};
    std::vector<uint8_t> rgba = Rgba();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " " + std::to_string(c.components));
        std::vector<uint8_t> file = Write(c.kind, c.components);
        TextureImage image;
        ASSERT_TRUE(DecodeTextureImage(file.data(), file.size(), image));
        EXPECT_EQ(image.info.imageFileFormat, c.format);
        EXPECT_EQ(image.format, c.alpha ? Format::A8R8G8B8 : Format::X8R8G8B8);
        ASSERT_EQ(image.info.width, 4u);
        ASSERT_EQ(image.info.height, 2u);
        // The decoded level is blue first and the source red first, so channel ch of the source is
        // found at 2 - ch.
        const std::vector<uint8_t>& bgra = image.Level(0, 0);
        for (size_t p = 0; p < 8; ++p)
            for (int ch = 0; ch < 3; ++ch)
                EXPECT_NEAR(bgra[p * 4 + 2 - ch], rgba[p * 4 + ch], c.tolerance) << "pixel " << p << " channel " << ch;
        // Checks the alpha of the second pixel: 200 where the file keeps alpha, 255 where the
        // decoder has to fill it in.
        EXPECT_EQ(bgra[4 + 3], c.alpha ? 200 : 255);
    }
    // A DIB is a BMP without its file header.
    std::vector<uint8_t> bmp = Write("bmp", 3);
    // The BMP file header is fourteen bytes, so the picture header becomes the start of the data.
    std::vector<uint8_t> dib(bmp.begin() + 14, bmp.end());
    TextureImage image;
    ASSERT_TRUE(DecodeTextureImage(dib.data(), dib.size(), image));
    EXPECT_EQ(image.info.imageFileFormat, ImageFileFormat::Dib);
    // Byte 8 is the third pixel of the top row, blue. BMP stores the bottom row first, so a missed
    // flip would give a grey here.
    EXPECT_EQ(PixelArgb(image.Level(0, 0).data() + 8), Argb(255, 0, 0, 255));
}

// Captured frames written as PNG and TGA read back as the same colours, alpha dropped.
TEST(GfxPictureTest, CapturedImagesWriteAsPngAndTga)
{
    Image image;
    image.width = 3;
    image.height = 2;
    // The alpha varies too, from 0 to 100, so a writer that let it through would fail the
    // comparison with opaque pixels below.
    for (uint8_t i = 0; i < 6; ++i) {
        const uint8_t pixel[4] = {static_cast<uint8_t>(i * 40), static_cast<uint8_t>(250 - i * 30),
            static_cast<uint8_t>(i * 7 + 1), static_cast<uint8_t>(i * 20)};
        image.bgra.insert(image.bgra.end(), pixel, pixel + 4);
    }
    ScopedWorkDir dir;
    const std::filesystem::path folder = dir.Path();
    const std::string stem = "shot";
    struct Case {
        const char* extension;
        // Both writers share this signature, so one loop body can test either.
        bool (*write)(const std::string&, const Image&);
    };
    for (const Case& c : {Case{".png", WritePng24}, Case{".tga", WriteTga24}}) {
        SCOPED_TRACE(c.extension);
        const std::filesystem::path path = folder / (stem + c.extension);
        ASSERT_TRUE(c.write(path.string(), image));
        std::ifstream in(path, std::ios::binary);
        const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        in.close();
        TextureImage read;
        ASSERT_TRUE(DecodeTextureImage(file.data(), file.size(), read));
        ASSERT_EQ(read.info.width, 3u);
        ASSERT_EQ(read.info.height, 2u);
        const std::vector<uint8_t>& bgra = read.Level(0, 0);
        // Pixel p is at column p % 3 and row p / 3, so pixel 4 is (1, 1). The OR makes the
        // expected alpha 255.
        for (uint32_t p = 0; p < 6; ++p)
            EXPECT_EQ(PixelArgb(&bgra[p * 4]), image.Argb(p % 3, p / 3) | 0xFF000000u) << "pixel " << p;
        // An empty image or a folder that is not there writes nothing.
        EXPECT_FALSE(c.write((folder / (stem + "-empty" + c.extension)).string(), Image{}));
        EXPECT_FALSE(c.write((folder / stem / "missing" / ("x" + std::string(c.extension))).string(), image));
    }
}

// A two-pixel PNG of one row, its data in a stored deflate block.
std::vector<uint8_t> TwoPixelPng(uint8_t colourType, uint8_t depth, const std::vector<uint8_t>& row,
    const std::vector<uint8_t>& palette, const std::vector<uint8_t>& transparency)
{
    // The thirteen bytes are width, height, depth, colour type, compression, filter and interlace.
    // The last three stay zero, which means deflate, standard filters and no interlacing.
    std::vector<uint8_t> header(13, 0);
    PutBig32(header, 0, 2);
    PutBig32(header, 4, 1);
    header[8] = depth;
    header[9] = colourType;
    std::vector<uint8_t> raw = {0}; // no filter
    raw.insert(raw.end(), row.begin(), row.end());
    const uint32_t length = static_cast<uint32_t>(raw.size());
    // Two bytes of zlib header, one byte marking a final stored block, then room for the length
    // and its complement. Stored data lets the test choose the row bytes without a compressor.
    std::vector<uint8_t> zlib = {0x78, 0x01, 0x01, 0, 0, 0, 0}; // final stored block
    Put16(zlib, 3, length);
    // A stored block repeats its length with the bits inverted. For two raw bytes the four length
    // bytes are 02 00 FD FF.
    Put16(zlib, 5, ~length);
    zlib.insert(zlib.end(), raw.begin(), raw.end());
    // Adler-32 of the raw bytes, which closes a zlib stream. For the bytes 0 and 0x80, a goes 1,
    // 129 and b goes 1, 130, giving 0x00820081.
    uint32_t a = 1, b = 0;
    for (uint8_t byte : raw) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    zlib.resize(zlib.size() + 4);
    PutBig32(zlib, zlib.size() - 4, b << 16 | a);
    std::vector<PngChunk> chunks = {{"IHDR", header}};
    // PNG requires the palette first, then the transparency, and both ahead of the image data, so
    // the order of these steps matters.
    if (!palette.empty())
        chunks.push_back({"PLTE", palette});
    if (!transparency.empty())
        chunks.push_back({"tRNS", transparency});
    chunks.push_back({"IDAT", zlib});
    chunks.push_back({"IEND", {}});
    return PngFile(chunks);
}

TEST(GfxPictureTest, PngColourTypesAndTransparencyDecodeToEightBitColour)
{
    struct Case {
        const char* name;
        uint8_t colourType, depth;
        std::vector<uint8_t> row, palette, transparency;
        bool alpha;
        uint32_t pixels[2];
    };
    const std::vector<uint8_t> palette = {10, 20, 30, 40, 50, 60};
    // Small grey samples are scaled to the full range: 0x60 holds the two-bit values 1 and 2,
    // giving 85 and 170. Sixteen-bit samples keep their high byte. A colour key is stored as
    // sixteen-bit samples, so {0, 5} makes grey 5 transparent. The four-bit palette row 0x10 picks
    // entry 1, then entry 0. A one-byte palette transparency covers entry 0 and leaves entry 1
    // opaque.
    const Case cases[] = {
        {"grey, one bit", 0, 1, {0x80}, {}, {}, false, {Argb(255, 255, 255, 255), Argb(255, 0, 0, 0)}},
        {"grey, two bits", 0, 2, {0x60}, {}, {}, false, {Argb(255, 85, 85, 85), Argb(255, 170, 170, 170)}},
        {"grey, 16 bits", 0, 16, {0x12, 0x34, 0xAB, 0xCD}, {}, {}, false,
            {Argb(255, 0x12, 0x12, 0x12), Argb(255, 0xAB, 0xAB, 0xAB)}},
        {"grey with a colour key", 0, 8, {5, 6}, {}, {0, 5}, true, {Argb(0, 5, 5, 5), Argb(255, 6, 6, 6)}},
        {"grey and alpha", 4, 8, {7, 100, 8, 200}, {}, {}, true, {Argb(100, 7, 7, 7), Argb(200, 8, 8, 8)}},
        {"colour with a colour key", 2, 8, {1, 2, 3, 1, 2, 4}, {}, {0, 1, 0, 2, 0, 3}, true,
            {Argb(0, 1, 2, 3), Argb(255, 1, 2, 4)}},
        {"colour and alpha, 16 bits", 6, 16, {1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0, 8, 0}, {}, {}, true,
            {Argb(4, 1, 2, 3), Argb(8, 5, 6, 7)}},
        {"palette", 3, 4, {0x10}, palette, {}, false, {Argb(255, 40, 50, 60), Argb(255, 10, 20, 30)}},
        {"palette with alpha", 3, 8, {0, 1}, palette, {0x80}, true, {Argb(0x80, 10, 20, 30), Argb(255, 40, 50, 60)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> file = TwoPixelPng(c.colourType, c.depth, c.row, c.palette, c.transparency);
        TextureImage image;
        std::string error;
        ASSERT_TRUE(DecodeTextureImage(file.data(), file.size(), image, &error)) << error;
        EXPECT_EQ(image.format, c.alpha ? Format::A8R8G8B8 : Format::X8R8G8B8);
        ASSERT_EQ(image.Level(0, 0).size(), 8u);
        EXPECT_EQ(PixelArgb(image.Level(0, 0).data()), c.pixels[0]) << std::hex;
        EXPECT_EQ(PixelArgb(image.Level(0, 0).data() + 4), c.pixels[1]) << std::hex;
    }
}

// ---------------------------------------------------------------------------------
// Hostile pictures: each is refused with a line on the debug output.
std::string g_debugText;
// The handler receives nothing but the text, so it has to collect into a global. It appends, so
// output that arrives in several calls is kept whole.
void CaptureDebugText(const char* text) { g_debugText += text; }

struct HostilePicture {
    std::string name;
    std::vector<uint8_t> bytes;
};

// Runs both the decoder and the header reader on every case. The checks are EXPECT rather than
// ASSERT, so a failing case does not leave the function before the old handler is put back.
void ExpectAllRefused(const std::vector<HostilePicture>& cases)
{
    platform::DebugOutputHandler previous = platform::SetDebugOutputHandler(CaptureDebugText);
    for (const HostilePicture& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, a message left by an earlier case could satisfy the search below.
        g_debugText.clear();
        TextureImage image;
        std::string error;
        EXPECT_FALSE(DecodeTextureImage(c.bytes.data(), c.bytes.size(), image, &error));
        EXPECT_FALSE(error.empty());
        EXPECT_NE(g_debugText.find("Image refused: " + error), std::string::npos) << g_debugText;
        ImageInfo info;
        // Reading just the information must refuse the same bytes, so a caller cannot get a size
        // for a picture that will not decode.
        EXPECT_FALSE(ReadTextureImageInfo(c.bytes.data(), c.bytes.size(), info));
    }
    platform::SetDebugOutputHandler(previous);
}

// An uncompressed (type 2) or run-length coded (type 10) TGA header.
std::vector<uint8_t> TgaHeader(uint8_t type, uint32_t width, uint32_t height, uint8_t bits)
{
    // The other bytes stay zero, meaning no identification text and no colour map, so pixels start
    // right at byte 18.
    std::vector<uint8_t> header(18, 0);
    header[2] = type;
    Put16(header, 12, width);
    Put16(header, 14, height);
    header[16] = bits;
    header[17] = 0x20; // rows top-down
    return header;
}

TEST(GfxPictureTest, DeclaredSizesBeyondTheBytesOrTheCapAreRefused)
{
    // 102 bytes declaring 6168 x 6168 pixels, stored and run-length coded.
    std::vector<uint8_t> tgaHuge = TgaHeader(2, 6168, 6168, 32);
    tgaHuge.resize(102, 0x40);
    std::vector<uint8_t> tgaHugeRuns = TgaHeader(10, 6168, 6168, 24);
    // The header and 21 runs of four bytes make exactly 102 bytes. They yield 21 * 128 = 2688
    // pixels, far fewer than the 38 million declared.
    while (tgaHugeRuns.size() < 102)
        tgaHugeRuns.insert(tgaHugeRuns.end(), {0xFF, 1, 2, 3}); // 128 pixels per run
    std::vector<uint8_t> tgaShort = TgaHeader(2, 4, 2, 24);
    // A 4x2 picture at three bytes per pixel needs 24 bytes after the header; 23 are given.
    tgaShort.resize(18 + 4 * 2 * 3 - 1, 0x40);
    std::vector<uint8_t> tgaWide = TgaHeader(2, 9000, 1, 24);
    // All the pixels of the 9000 wide row are present, so a shortage of bytes cannot be the reason
    // for refusing it.
    tgaWide.resize(18 + 9000 * 3, 0x40);

    const std::vector<uint8_t> bmp = Write("bmp", 3); // 4 x 2, 24 bits: rows of 12 bytes
    // Offsets 18 and 22 are width and height in a BMP with its file header. The pixel bytes are
    // left as they were.
    auto bmpSized = [&](uint32_t width, uint32_t height) {
        std::vector<uint8_t> b = bmp;
        Put32(b, 18, width);
        Put32(b, 22, height);
        return b;
    };
    std::vector<uint8_t> bmpShort(bmp.begin(), bmp.end() - 1);
    std::vector<uint8_t> bmpWide = bmpSized(9000, 1);
    // The headers take 54 bytes. A row of 27000 bytes is already a multiple of four and needs no
    // padding, so the file is complete.
    bmpWide.resize(54 + 9000 * 3, 0x40);
    std::vector<uint8_t> bmpTall = bmpSized(4, 2000);
    // The same claim without the file header, so the DIB path has to make the size check as well.
    std::vector<uint8_t> dibTall(bmpTall.begin() + 14, bmpTall.end());

    const std::vector<uint8_t> png = Write("png", 4);
    // Edits the header chunk and rebuilds the file, so its checksum is right and the declared
    // values are what gets judged.
    auto pngSized = [&](uint32_t width, uint32_t height, uint8_t depth, uint8_t colourType) {
        std::vector<PngChunk> chunks = PngChunks(png);
        PutBig32(chunks[0].data, 0, width);
        PutBig32(chunks[0].data, 4, height);
        chunks[0].data[8] = depth;
        chunks[0].data[9] = colourType;
        return PngFile(chunks);
    };

    const std::vector<uint8_t> jpg = Write("jpg", 3);
    const size_t sof = FindJpegMarker(jpg, 0xC0);
    // In a frame segment the marker, the length and the precision take five bytes, and height
    // comes before width.
    auto jpgSized = [&](uint32_t width, uint32_t height) {
        std::vector<uint8_t> b = jpg;
        PutBig16(b, sof + 5, height);
        PutBig16(b, sof + 7, width);
        return b;
    };

    // The negative height marks a top-down BMP, so the reader must take its magnitude before
    // comparing 2000 rows with the bytes present.
    ExpectAllRefused({
        {"TGA of 6168 x 6168 in 102 bytes", tgaHuge},
        {"run-length TGA of 6168 x 6168 in 102 bytes", tgaHugeRuns},
        {"TGA one byte short", tgaShort},
        {"TGA wider than the cap", tgaWide},
        {"BMP one byte short", bmpShort},
        {"BMP of 4 x 2000 in 78 bytes", bmpTall},
        {"top-down BMP of 2000 x 2000", bmpSized(2000, static_cast<uint32_t>(-2000))},
        {"BMP wider than the cap", bmpWide},
        {"DIB of 4 x 2000", dibTall},
        {"PNG of 6168 x 6168", pngSized(6168, 6168, 8, 6)},
        {"PNG wider than the cap", pngSized(9000, 1, 1, 0)},
        {"JPEG of 6168 x 6168", jpgSized(6168, 6168)},
        {"JPEG taller than the cap", jpgSized(8, 9000)},
    });
}

TEST(GfxPictureTest, DamagedPngAndJpegFilesAreRefused)
{
    const std::vector<uint8_t> png = Write("png", 4);
    const std::vector<PngChunk> chunks = PngChunks(png);
    // The indices below depend on this layout, in particular on a single data chunk at position 1.
    ASSERT_EQ(chunks.size(), 3u); // header, data, end
    ASSERT_EQ(chunks[1].type, "IDAT");
    std::vector<PngChunk> emptyData = chunks, scrambled = chunks;
    emptyData[1].data.clear();
    // The first two bytes are the zlib header and stay intact, so the damage lies in the
    // compressed data behind a header that still reads correctly.
    for (size_t i = 2; i < scrambled[1].data.size(); ++i)
        scrambled[1].data[i] ^= 0x5A;
    std::vector<uint8_t> badChecksum = png;
    // 8 bytes of signature, 25 of header chunk and 8 of length and type lead to the data; the byte
    // after the data is the first of its checksum.
    badChecksum[8 + 25 + 8 + chunks[1].data.size()] ^= 1; // the data chunk's CRC
    const size_t dataStart = 8 + 25 + 8;

    const std::vector<uint8_t> jpg = Write("jpg", 3);
    const size_t dht = FindJpegMarker(jpg, 0xC4), sos = FindJpegMarker(jpg, 0xDA);
    std::vector<uint8_t> tooManyCodes = jpg, badClass = jpg;
    // A table segment has its class and number at offset 4 and then sixteen counts, one per code
    // length. 16 * 32 = 512 codes are more than the 256 values a byte can name.
    for (int i = 0; i < 16; ++i)
        tooManyCodes[dht + 5 + i] = 0x20; // more than 256 codes
    // The high nibble is the table class, where 0 is DC and 1 is AC, so 2 is not valid.
    badClass[dht + 4] = 0x20;

    ExpectAllRefused({
        {"PNG whose only data chunk is empty", PngFile(emptyData)},
        {"PNG cut inside its data", std::vector<uint8_t>(png.begin(), png.begin() + dataStart + 6)},
        {"PNG cut before its end chunk", std::vector<uint8_t>(png.begin(), png.end() - 12)},
        {"PNG with a wrong data checksum", badChecksum},
        {"PNG with scrambled compressed data", PngFile(scrambled)},
        {"JPEG cut inside its scan", std::vector<uint8_t>(jpg.begin(), jpg.begin() + (sos + jpg.size()) / 2)},
        {"JPEG cut before its scan", std::vector<uint8_t>(jpg.begin(), jpg.begin() + sos)},
        {"JPEG with more than 256 Huffman codes", tooManyCodes},
        {"JPEG with a Huffman table of a wrong class", badClass},
    });

    // An empty data chunk is allowed before the data, and JPEG tables may be left to the
    // standard ones, as the encoder here used.
    std::vector<PngChunk> emptyFirst = chunks;
    emptyFirst.insert(emptyFirst.begin() + 1, PngChunk{"IDAT", {}});
    std::vector<uint8_t> noTables = jpg;
    // The stored length counts its own two bytes but not the marker, so the erase below removes 2
    // more than this value.
    const size_t dhtLength = (jpg[dht + 2] << 8) | jpg[dht + 3];
    noTables.erase(noTables.begin() + static_cast<std::ptrdiff_t>(dht),
        noTables.begin() + static_cast<std::ptrdiff_t>(dht + 2 + dhtLength));
    // Each pair holds a variant and the file it came from; both must decode to identical data.
    const std::pair<std::vector<uint8_t>, std::vector<uint8_t>> same[] = {
        {PngFile(emptyFirst), png}, {noTables, jpg}};
    for (const auto& [variant, original] : same) {
        TextureImage a, b;
        ASSERT_TRUE(DecodeTextureImage(variant.data(), variant.size(), a));
        ASSERT_TRUE(DecodeTextureImage(original.data(), original.size(), b));
        EXPECT_EQ(a.data, b.data);
    }
}

TEST(GfxPictureTest, CutAndScrambledFilesAreRefusedWithoutHarm)
{
    // Every prefix of every kind, and the files with bytes overwritten at spread places.
    for (const char* kind : {"png", "bmp", "tga", "jpg"}) {
        std::vector<uint8_t> file = Write(kind, 4);
        // The step grows with the length: 0 to 8 one by one, then 10, 12, 14, 16, 19 and so on.
        // Short cuts, which end inside headers, are tried most densely.
        for (size_t length = 0; length + 1 < file.size(); length += 1 + length / 8) {
            TextureImage image;
            std::vector<uint8_t> cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(length));
            // A cut file may still decode, for instance when just trailing bytes are gone. What
            // must hold is that a success delivers a full level of four bytes per pixel.
            bool ok = DecodeTextureImage(cut.data(), cut.size(), image);
            if (ok) {
                EXPECT_EQ(image.Level(0, 0).size(), size_t{image.info.width} * image.info.height * 4) << kind;
            }
        }
        // A fixed seed makes each run damage the same bytes, so a failure can be repeated.
        uint32_t state = 12345;
        for (int round = 0; round < 300; ++round) {
            std::vector<uint8_t> scrambled = file;
            for (int n = 0; n < 4; ++n) {
                state = state * 1103515245u + 12345u;
                // The place comes from bits 8 and up because the lowest bits of such a generator
                // repeat quickly; the new value is the top byte. Places may coincide, so a round
                // changes at most four bytes.
                scrambled[(state >> 8) % scrambled.size()] = static_cast<uint8_t>(state >> 24);
            }
            TextureImage image;
            if (DecodeTextureImage(scrambled.data(), scrambled.size(), image)) {
                EXPECT_EQ(image.Level(0, 0).size(), size_t{image.info.width} * image.info.height * 4) << kind;
            }
        }
    }
    // A BMP header claiming a picture far beyond the bytes present.
    std::vector<uint8_t> bmp = Write("bmp", 3);
    // 60000 * 60000 * 3 is 10.8 billion bytes, more than 32 bits can hold, so a wrapped product
    // must not make the claim look small.
    Put32(bmp, 18, 60000);
    Put32(bmp, 22, 60000);
    TextureImage image;
    EXPECT_FALSE(DecodeTextureImage(bmp.data(), bmp.size(), image));
    const uint8_t noise[] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06};
    EXPECT_FALSE(DecodeTextureImage(noise, sizeof noise, image));
    // The size claims ten bytes, so this is a null pointer with a length and not simply an empty
    // input.
    EXPECT_FALSE(DecodeTextureImage(nullptr, 10, image));
}

// Each signed byte is shifted up by 128 to fit an unsigned channel: 0 becomes 0x80, 127 becomes
// 0xFF, -128 becomes 0 and -1 becomes 0x7F. The first byte goes to red and the second to green;
// blue is 0 and alpha 255.
TEST(GfxPixelFormatTest, SignedDuDvTravelsBiasedInRedAndGreen)
{
    const uint8_t duDv[4] = {0x00, 0x7F, 0x80, 0xFF}; // (0, 127), (-128, -1)
    uint8_t bgra[8], back[4];
    ASSERT_TRUE(ConvertRowToBgra(Format::V8U8, duDv, bgra, 2));
    EXPECT_EQ(PixelArgb(bgra), Argb(255, 0x80, 0xFF, 0));
    EXPECT_EQ(PixelArgb(bgra + 4), Argb(255, 0x00, 0x7F, 0));
    ASSERT_TRUE(ConvertRowFromBgra(Format::V8U8, bgra, back, 2));
    // The bias loses nothing, so the way back must restore the exact bytes, including both ends of
    // the signed range.
    EXPECT_EQ(std::vector<uint8_t>(back, back + 4), std::vector<uint8_t>(duDv, duDv + 4));
}

} // namespace
