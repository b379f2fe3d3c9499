/*
 * Checks path splitting, TGA writing, channel swapping, bounded block copying and the creation of
 * animation records. Tests that write files get a scratch folder from TempDir and bring the result
 * back through ReadAll as raw bytes, so headers and pixels can be compared exactly. Failure shows
 * as a zero result or an empty pointer, and several tests also check that buffers were left as
 * they were. The path and block-copy checks are tables whose rows carry their own expected values.
 */
#include "core/AlfAnimation.h"
#include "core/FileRoutines.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Scratch folder tied to the object's scope: files written under it are deleted with it, even when
// an ASSERT leaves the test early.
class TempDir {
public:
    TempDir()
    {
        // The process id keeps test programs running at the same time apart, and the test name
        // keeps tests within one program apart. current_test_info() is null when no test is
        // running, so create this object only inside a test body.
        m_path = fs::temp_directory_path() /
                 ("torvane-files-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(m_path);
    }
    ~TempDir()
    {
        // The error_code overload reports a failed removal instead of throwing; an exception
        // leaving a destructor would end the whole test program.
        std::error_code ec;
        fs::remove_all(m_path, ec);
    }
    // Only joins the names and creates nothing, so a name with missing parent folders can be used
    // to provoke a failed open.
    std::string File(const char* name) const { return (m_path / name).string(); }

private:
    fs::path m_path;
};

// A file that cannot be opened gives an empty vector, so a missing file shows up as a mismatch in
// the caller's comparison.
std::vector<uint8_t> ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // Stream buffer iterators take every byte as it is; formatted reading would skip bytes that
    // look like white space.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

TEST(FileNames, StripExtensionAndFileTitleTable)
{
    struct Case {
        const char* path;
        const char* stripped;
        const char* title;
    };
    // The cut is at the last dot of the whole path, even inside a folder name: "data.old\\readme"
    // becomes "data". The title is what follows the last separator of that shortened path, so it
    // is "data" too. Both slash kinds separate.
    const Case cases[] = {
        {"models\\king.pm", "models\\king", "king"},
        {"a.b.c", "a.b", "a.b"},
        {"abc", "abc", "abc"},
        {"x", "x", "x"},
        {"", "", ""},
        {"data.old\\readme", "data", "data"},
        {"animations\\king\\walk.alf", "animations\\king\\walk", "walk"},
        {"walk", "walk", "walk"},
        {"dir/sub/file.tar.gz", "dir/sub/file.tar", "file.tar"},
        {"mixed\\dir/name.ext", "mixed\\dir/name", "name"},
        {"trailing.", "trailing", "trailing"},
        {".hidden", "", ""},
        {"dir/", "dir/", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StripExtension(c.path), c.stripped) << c.path;
        EXPECT_EQ(FileTitle(c.path), c.title) << c.path;
    }

    // Longer than the old fixed buffers.
    const std::string longDir(300, 'd');
    EXPECT_EQ(FileTitle(longDir + "\\" + std::string(200, 'n') + ".pm"), std::string(200, 'n'));
}

TEST(Tga, WritesExactBytesAndLeavesTheBufferAlone)
{
    TempDir dir;
    const std::string path = dir.File("two.tga");
    uint8_t pixels[] = {255, 0, 0, 0, 0, 255};
    ASSERT_EQ(WriteTga24(path.c_str(), 2, 1, pixels), 1);
    // The 18 header bytes hold width 2 at byte 12 and height 1 at byte 14. The pixels follow with
    // red and blue exchanged: 255,0,0 is stored as 0,0,255.
    const std::vector<uint8_t> expected = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 1, 0, 24, 0,
                                           0, 0, 255, 255, 0, 0};
    EXPECT_EQ(ReadAll(path), expected);
    // The exchange must not remain visible in the caller's pixels after the call.
    EXPECT_EQ(std::vector<uint8_t>(pixels, pixels + 6), (std::vector<uint8_t>{255, 0, 0, 0, 0, 255}));

    // Rows keep the buffer's order; sizes go in little-endian.
    std::vector<uint8_t> big(300 * 2 * 3);
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<uint8_t>(i * 7);
    const std::vector<uint8_t> before = big;
    ASSERT_EQ(WriteTga24(path.c_str(), 300, 2, big.data()), 1);
    const std::vector<uint8_t> file = ReadAll(path);
    ASSERT_EQ(file.size(), 18 + big.size());
    // 300 is 1 * 256 + 44, so byte 12 holds 44 and byte 13 holds 1. A width below 256 would not
    // reveal a lost high byte.
    EXPECT_EQ(file[12], 300 & 0xFF);
    EXPECT_EQ(file[13], 300 >> 8);
    EXPECT_EQ(file[14], 2);
    for (size_t p = 0; p < big.size(); p += 3) {
        ASSERT_EQ(file[18 + p], big[p + 2]);
        ASSERT_EQ(file[18 + p + 1], big[p + 1]);
        ASSERT_EQ(file[18 + p + 2], big[p]);
    }
    EXPECT_EQ(big, before);
}

TEST(Tga, FailuresAnswerZero)
{
    TempDir dir;
    uint8_t pixels[6] = {};
    EXPECT_EQ(WriteTga24(dir.File("no/such/folder/x.tga").c_str(), 2, 1, pixels), 0);
    // 65536 is one more than the two-byte width field can hold. The refusal has to come before any
    // pixel is read, since the buffer has only 6 bytes, and before the file is created, as checked
    // below.
    EXPECT_EQ(WriteTga24(dir.File("wide.tga").c_str(), 65536, 1, pixels), 0);
    EXPECT_EQ(WriteTga24(dir.File("neg.tga").c_str(), -1, 1, pixels), 0);
    EXPECT_EQ(WriteTga24(dir.File("null.tga").c_str(), 2, 1, nullptr), 0);
    EXPECT_FALSE(fs::exists(dir.File("wide.tga")));
    // A full device takes the open but not the bytes.
    if (fs::exists("/dev/full")) {
        // So few bytes may sit in a stream buffer until it is flushed or closed, so the result has
        // to cover that step as well.
        EXPECT_EQ(WriteTga24("/dev/full", 2, 1, pixels), 0);
    }
    // An empty image is just the header.
    EXPECT_EQ(WriteTga24(dir.File("empty.tga").c_str(), 0, 5, nullptr), 1);
    EXPECT_EQ(ReadAll(dir.File("empty.tga")).size(), 18u);
}

TEST(Tga, SwapRedBlue)
{
    // Two pixels use six bytes; the seventh is a guard that must stay 7.
    uint8_t px[] = {1, 2, 3, 4, 5, 6, 7};
    SwapRedBlue(px, 2, 1);
    EXPECT_EQ(std::vector<uint8_t>(px, px + 7), (std::vector<uint8_t>{3, 2, 1, 6, 5, 4, 7}));
    // A zero size, a negative size and a null buffer must each leave memory alone.
    SwapRedBlue(px, 0, 5);
    SwapRedBlue(px, -2, 1);
    SwapRedBlue(nullptr, 2, 1);
    EXPECT_EQ(std::vector<uint8_t>(px, px + 7), (std::vector<uint8_t>{3, 2, 1, 6, 5, 4, 7}));
}

TEST(ReadBlock, CopiesOnlyWholeElementsInsideTheSource)
{
    std::vector<uint8_t> source(150);
    for (size_t i = 0; i < source.size(); ++i)
        source[i] = static_cast<uint8_t>(i);
    struct Case {
        size_t elementSize, count, offset, expected;
    };
    const Case cases[] = {
        {16, 4, 100, 48},  // 50 bytes left: three whole elements
        {16, 4, 0, 64},    // all requested
        {1, 50, 100, 50},  // exactly to the end
        {16, 4, 150, 0},   // offset at the end
        {16, 4, 151, 0},   // offset past the end does not wrap
        {16, 4, 140, 0},   // less than one element left
        {16, 0, 0, 0},     // nothing asked
        {0, 4, 0, 0},      // no element size
        {2, SIZE_MAX, 148, 2}, // a huge count is cut, not multiplied
    };
    for (const Case& c : cases) {
        // The output is larger than the biggest copy, 64 bytes, so a write past the end lands in
        // the filler. 0xEE is 238, a value the source never holds because its bytes run from 0 to
        // 149.
        std::vector<uint8_t> out(80, 0xEE);
        const size_t copied = ReadBlock(out.data(), c.elementSize, c.count, source.data(), source.size(), c.offset);
        EXPECT_EQ(copied, c.expected) << c.elementSize << "x" << c.count << "@" << c.offset;
        for (size_t i = 0; i < out.size(); ++i) {
            // Source byte i has the value i, so a copy from offset 100 must begin 100, 101, 102.
            const uint8_t want = i < copied ? static_cast<uint8_t>(c.offset + i) : 0xEE;
            ASSERT_EQ(out[i], want) << "byte " << i << " of " << c.elementSize << "x" << c.count << "@" << c.offset;
        }
    }
    uint8_t out[4];
    EXPECT_EQ(ReadBlock(out, 1, 4, nullptr, 150, 0), 0u);
    EXPECT_EQ(ReadBlock(nullptr, 1, 4, source.data(), 150, 0), 0u);
}

TEST(AlfAnimation, NewRecordIsZeroedAndCountsFitTheHeader)
{
    auto anim = NewAlfAnimation(3, 10);
    ASSERT_TRUE(anim);
    EXPECT_EQ(anim->nodeCount, 3);
    EXPECT_EQ(anim->vertexCount, 10);
    ASSERT_EQ(anim->nodes.size(), 3u);
    ASSERT_EQ(anim->vertices.size(), 10u);
    EXPECT_EQ(anim->name[0], 0);
    EXPECT_EQ(anim->format, 0);
    for (const AlfNode& n : anim->nodes) {
        EXPECT_EQ(n.name[0], 0);
        EXPECT_EQ(n.frameCount, 0);
        EXPECT_TRUE(n.frames.empty());
    }
    for (const AlfVertex& v : anim->vertices)
        EXPECT_TRUE(v.x == 0 && v.y == 0 && v.z == 0 && v.node == 0);

    // These are the largest values that one-byte and two-byte counts can hold. One more, 256 or
    // 65536, would wrap to 0, so those requests get an empty pointer, as do negative counts. Zero
    // of both is still a valid record.
    auto full = NewAlfAnimation(255, 65535);
    ASSERT_TRUE(full);
    EXPECT_EQ(full->nodeCount, 255);
    EXPECT_EQ(full->vertexCount, 65535);
    EXPECT_TRUE(NewAlfAnimation(0, 0));

    EXPECT_FALSE(NewAlfAnimation(256, 1));
    EXPECT_FALSE(NewAlfAnimation(1, 65536));
    EXPECT_FALSE(NewAlfAnimation(-1, 1));
    EXPECT_FALSE(NewAlfAnimation(1, -1));
}
