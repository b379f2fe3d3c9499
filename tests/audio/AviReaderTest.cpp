// Reading films: the layouts other writers use, and files that do not hold together,
// which are refused with a log line instead of being read out of bounds.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "AviTestFiles.h"
#include "audio/AviReader.h"
#include "core/ScopedWorkDir.h"

namespace {

using namespace avitest;

// The layout's defaults give rows of 12 bytes and frames of 24. The marks are closer together than
// that, so the frames share byte values, yet at any one position they differ: byte 0 is 10, 20 and
// 30.
AviLayout ThreeFrames()
{
    AviLayout layout;
    for (uint8_t mark : {10, 20, 30})
        layout.frames.push_back(DibFrame(layout, mark));
    return layout;
}

// The search resumes one character after each hit rather than after the whole match, so
// overlapping matches count too. The log phrases searched for here cannot overlap themselves.
size_t CountOf(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// Each case is a well-formed film that differs in one or two layout settings, and all must give
// back the same three frames.
TEST(AviReader, ReadsTheLayoutsWritersUse)
{
    ScopedWorkDir dir;
    const struct {
        const char* name;
        std::function<void(AviLayout&)> change;
    } cases[] = {
        {"indexed", [](AviLayout&) {}},
        {"no index: the movi list is walked", [](AviLayout& s) { s.index = false; }},
        {"index from the file start", [](AviLayout& s) { s.absoluteOffsets = true; }},
        {"rec lists", [](AviLayout& s) { s.recLists = true; }},
        {"rec lists without index", [](AviLayout& s) { s.recLists = true; s.index = false; }},
        {"sound is stream 0", [](AviLayout& s) { s.audioStreamFirst = true; }},
        {"sound first, no index", [](AviLayout& s) { s.audioStreamFirst = true; s.index = false; }},
        {"dc chunks", [](AviLayout& s) { s.compressedIds = true; }},
        {"32-bit rows", [](AviLayout& s) { s.bitCount = 32; }},
        {"odd width", [](AviLayout& s) { s.width = 3; }},
    };
    for (const auto& c : cases) {
        AviLayout layout;
        // The change has to come before the frames are made, because DibFrame sizes them from the
        // width and bit count: 24 bytes by default, 32 for the 32-bit case.
        c.change(layout);
        for (uint8_t mark : {10, 20, 30})
            layout.frames.push_back(DibFrame(layout, mark));
        WriteFile("film.avi", BuildAvi(layout));

        CAviReader reader;
        // ASSERT leaves the whole test, not just this case, so a film that does not open hides the
        // cases after it. The case name in the message tells which one it was.
        ASSERT_EQ(reader.Open("film.avi"), AviOpenResult::Ok) << c.name;
        ASSERT_EQ(reader.FrameCount(), 3u) << c.name;
        EXPECT_EQ(reader.Width(), layout.width) << c.name;
        EXPECT_EQ(reader.Height(), 2) << c.name;
        std::vector<uint8_t> data;
        for (uint32_t i = 0; i < 3; ++i) {
            ASSERT_TRUE(reader.ReadFrameData(i, data)) << c.name;
            // The stored bytes must come back whole, row padding included. At width 3 a row holds
            // 9 pixel bytes and 3 of padding, which DibFrame also fills with marks.
            EXPECT_EQ(data, layout.frames[i]) << c.name << ", frame " << i;
        }
        platform::gfx::Image image;
        EXPECT_TRUE(reader.DecodeFrame(2, image)) << c.name;
    }
    // Checked once for the whole table: none of these layouts may leave a line in the log.
    EXPECT_EQ(dir.Read("log.txt"), "");
}

TEST(AviReader, TimingComesFromTheStreamOrTheMainHeader)
{
    ScopedWorkDir dir;
    AviLayout layout = ThreeFrames();
    layout.rate = 30000;
    layout.scale = 1001;
    WriteFile("ntsc.avi", BuildAvi(layout));
    CAviReader reader;
    ASSERT_EQ(reader.Open("ntsc.avi"), AviOpenResult::Ok);
    EXPECT_EQ(reader.FrameTime(0), 0u);
    // Time is index x scale / rate: 3 x 1001 / 30000 s is 100100 microseconds. Index 3 is one past
    // the last frame, so this is also the film's end.
    EXPECT_EQ(reader.FrameTime(3), 100100u);

    layout.rate = 0; // the main header's microseconds per frame serve
    WriteFile("old.avi", BuildAvi(layout));
    // The same reader opens a second film without being closed first. With a rate of 0 the time is
    // 3 x 40000, from the layout's microSecPerFrame.
    ASSERT_EQ(reader.Open("old.avi"), AviOpenResult::Ok);
    EXPECT_EQ(reader.FrameTime(3), 120000u);
}

TEST(AviReader, TopDownAndEmptyFrames)
{
    ScopedWorkDir dir;
    AviLayout layout;
    layout.height = -2; // rows stored top-down
    // The empty entry becomes a chunk of size 0 with an index entry of its own, so it still counts
    // as frame 1 and the picture after it stays frame 2.
    layout.frames = {DibFrame(layout, 1), Bytes(), DibFrame(layout, 3)};
    WriteFile("film.avi", BuildAvi(layout));
    CAviReader reader;
    ASSERT_EQ(reader.Open("film.avi"), AviOpenResult::Ok);
    platform::gfx::Image image;
    ASSERT_TRUE(reader.DecodeFrame(0, image));
    // Had the rows been taken bottom-up, the second stored row would be on top and this byte would
    // be 1 + 12 = 13.
    EXPECT_EQ(image.Pixel(0, 0)[0], 1);  // the first stored byte is the top left
    EXPECT_FALSE(reader.DecodeFrame(1, image)); // a dropped frame: no new picture
    EXPECT_TRUE(reader.DecodeFrame(2, image));
    EXPECT_EQ(dir.Read("log.txt"), "");
}

// Names may come with backslashes and other letter case than the file on disk.
TEST(AviReader, NamesInTheDataSpelling)
{
    ScopedWorkDir dir;
    std::filesystem::create_directory("video");
    WriteFile("video/intro.avi", BuildAvi(ThreeFrames()));
    CAviReader reader;
    EXPECT_EQ(reader.Open("VIDEO\\Intro.avi"), AviOpenResult::Ok);
    EXPECT_EQ(reader.Open("video\\missing.avi"), AviOpenResult::Missing);
    // The reader had a film open from the first call; a failed Open leaves it closed rather than
    // still holding the old film.
    EXPECT_FALSE(reader.IsOpen());
    EXPECT_EQ(dir.Read("log.txt"), ""); // a missing film is not an error
}

TEST(AviReader, DamagedFilesAreRefusedWithALogLine)
{
    ScopedWorkDir dir;
    const Bytes good = BuildAvi(ThreeFrames());
    // These positions are taken once from the undamaged file and stay right in the cases, since
    // each damages a fresh copy. A chunk's size is at its code + 4 and its data at + 8. For hdrl
    // and movi the position is that of the list type, so the list's size lies 4 bytes before it.
    const size_t avih = Find(good, avi::kAvih);
    const size_t strh = Find(good, avi::kStrh);
    const size_t strf = Find(good, avi::kStrf);
    const size_t movi = Find(good, avi::kMovi);
    const size_t idx1 = Find(good, avi::kIdx1);
    const size_t hdrl = Find(good, avi::kHdrl);
    ASSERT_NE(idx1, std::string::npos);

    // Index entries take 16 bytes: code, flags, offset, size. So idx1 + 8 + 16 + 8 is the second
    // entry's offset and idx1 + 8 + 32 + 12 the third entry's size. That size becomes 40 instead
    // of 24, and as the third frame ends the movi list, it runs past the end. In strf, + 12 is the
    // width and + 16 the height; in strh, + 8 + 24 is the rate.
    const struct {
        const char* name;
        std::function<void(Bytes&)> damage;
    } cases[] = {
        {"empty file", [](Bytes& b) { b.clear(); }},
        {"not RIFF", [](Bytes& b) { b[0] = 'X'; }},
        {"not AVI", [](Bytes& b) { b[8] = 'W'; }},
        {"cut in the RIFF header", [](Bytes& b) { b.resize(11); }},
        {"cut in the headers", [&](Bytes& b) { b.resize(strf); }},
        {"cut in the frames", [&](Bytes& b) { b.resize(movi + 30); }},
        {"cut in the index", [](Bytes& b) { b.resize(b.size() - 5); }},
        {"RIFF size past the file", [](Bytes& b) { Set32(b, 4, static_cast<uint32_t>(b.size())); }},
        {"header list past the file", [&](Bytes& b) { Set32(b, hdrl - 4, 0xFFFFFF00u); }},
        {"main header past its list", [&](Bytes& b) { Set32(b, avih + 4, 0x7FFFFFFFu); }},
        {"main header too short", [&](Bytes& b) { Set32(b, avih + 4, 8); }},
        {"stream header past its list", [&](Bytes& b) { Set32(b, strh + 4, 0xFFFFFFFFu); }},
        {"bitmap description too short", [&](Bytes& b) { Set32(b, strf + 4, 20); }},
        {"no video stream", [&](Bytes& b) { Set32(b, strh + 8, avi::FourCC('t', 'x', 't', 's')); }},
        {"width huge", [&](Bytes& b) { Set32(b, strf + 12, 0x7FFFFFFFu); }},
        {"width negative", [&](Bytes& b) { Set32(b, strf + 12, 0xFFFFFFFCu); }},
        {"height most negative", [&](Bytes& b) { Set32(b, strf + 16, 0x80000000u); }},
        {"height zero", [&](Bytes& b) { Set32(b, strf + 16, 0); }},
        {"no frame rate", [&](Bytes& b) { Set32(b, strh + 8 + 24, 0); Set32(b, avih + 8, 0); }},
        {"movi list past the file", [&](Bytes& b) { Set32(b, movi - 4, 0x7FFFFFF0u); }},
        {"index past the file", [&](Bytes& b) { Set32(b, idx1 + 4, 0xFFFFFFF0u); }},
        {"index offset outside the frames", [&](Bytes& b) { Set32(b, idx1 + 8 + 16 + 8, 0x7FFFFFF0u); }},
        {"index offset wrapping round", [&](Bytes& b) { Set32(b, idx1 + 8 + 16 + 8, 0xFFFFFF00u); }},
        {"index size huge", [&](Bytes& b) { Set32(b, idx1 + 8 + 16 + 12, 0x7FFFFFFFu); }},
        {"index size past the movi list", [&](Bytes& b) { Set32(b, idx1 + 8 + 32 + 12, 40); }},
        {"frames shorter than their rows",
            [&](Bytes& b) {
                AviLayout layout = ThreeFrames();
                // The chunk, its padding and the index all agree on 7 bytes, so only the 24 bytes
                // that the picture size calls for can give this frame away.
                layout.frames[1].resize(7);
                b = BuildAvi(layout);
            }},
        {"unindexed frame past the movi list",
            [&](Bytes& b) {
                AviLayout layout = ThreeFrames();
                // Without an index the reader has to go by the chunk's own size. The file is
                // rebuilt, so the positions found above do not apply and the chunk is looked up
                // again.
                layout.index = false;
                b = BuildAvi(layout);
                Set32(b, Find(b, avi::FrameChunkId(0, false)) + 4, 0xFFFFu);
            }},
        {"no frames",
            [&](Bytes& b) {
                AviLayout layout;
                b = BuildAvi(layout);
            }},
    };
    // The log keeps growing from case to case, so the count must rise by exactly one each time: a
    // missing line and a doubled one both fail.
    size_t expectedLines = 0;
    for (const auto& c : cases) {
        Bytes bytes = good;
        c.damage(bytes);
        WriteFile("bad.avi", bytes);
        CAviReader reader;
        EXPECT_EQ(reader.Open("bad.avi"), AviOpenResult::Refused) << c.name;
        // A refusal must leave nothing half loaded, whichever stage of reading it came from.
        EXPECT_FALSE(reader.IsOpen()) << c.name;
        EXPECT_EQ(reader.FrameCount(), 0u) << c.name;
        ++expectedLines;
        EXPECT_EQ(CountOf(dir.Read("log.txt"), "AVI file bad.avi refused:"), expectedLines) << c.name;
    }
}

// All three counts claim about four billion, yet the film opens with the three frames it really
// holds.
TEST(AviReader, HeaderCountsAreNotTrusted)
{
    ScopedWorkDir dir;
    Bytes bytes = BuildAvi(ThreeFrames());
    Set32(bytes, Find(bytes, avi::kAvih) + 8 + 16, 0xFFFFFFFFu); // total frames
    Set32(bytes, Find(bytes, avi::kAvih) + 8 + 24, 0xFFFFFFFFu); // streams
    Set32(bytes, Find(bytes, avi::kStrh) + 8 + 32, 0xFFFFFFFFu); // stream length
    WriteFile("film.avi", bytes);
    CAviReader reader;
    ASSERT_EQ(reader.Open("film.avi"), AviOpenResult::Ok);
    EXPECT_EQ(reader.FrameCount(), 3u);
}

// A sound file in a coding that cannot be played gets its own result, apart from Refused, and the
// log names the coding.
TEST(AviReader, OtherCodecsAreUnsupported)
{
    ScopedWorkDir dir;
    const struct {
        uint32_t compression;
        uint16_t bits;
        const char* logged;
    } cases[] = {
        {avi::FourCC('X', 'V', 'I', 'D'), 24, "frames coded as 'XVID' cannot be played"},
        {0, 8, "frames coded as 8-bit rows cannot be played"},
    };
    for (const auto& c : cases) {
        // Only the description changes; the frames keep their 24-bit size. The result must
        // therefore come from the coding and not from the frame lengths.
        AviLayout layout = ThreeFrames();
        layout.compression = c.compression;
        layout.bitCount = c.bits;
        WriteFile("odd.avi", BuildAvi(layout));
        CAviReader reader;
        EXPECT_EQ(reader.Open("odd.avi"), AviOpenResult::Unsupported) << c.logged;
        EXPECT_NE(dir.Read("log.txt").find(c.logged), std::string::npos) << c.logged;
    }
}

TEST(AviReader, AFrameThatDisagreesWithTheIndexFailsWithOneLogLine)
{
    ScopedWorkDir dir;
    Bytes bytes = BuildAvi(ThreeFrames());
    // The second and third index entries name "00dc" chunks; the file holds "00db".
    const size_t idx1 = Find(bytes, avi::kIdx1);
    // The code is the first field of an entry, so these are the starts of entries 1 and 2. Offsets
    // and sizes stay right, and Open succeeds: the mismatch shows only when a frame is read.
    Set32(bytes, idx1 + 8 + 16, avi::FrameChunkId(0, true));
    Set32(bytes, idx1 + 8 + 32, avi::FrameChunkId(0, true));
    WriteFile("film.avi", bytes);
    CAviReader reader;
    ASSERT_EQ(reader.Open("film.avi"), AviOpenResult::Ok);
    platform::gfx::Image image;
    EXPECT_TRUE(reader.DecodeFrame(0, image));
    EXPECT_FALSE(reader.DecodeFrame(1, image));
    EXPECT_FALSE(reader.DecodeFrame(2, image));
    // Two frames failed, but the log has one line, so playing a damaged film does not fill it.
    EXPECT_EQ(CountOf(dir.Read("log.txt"), "does not match the index"), 1u);
}

// Random damage to good files: every outcome is a refusal or a readable film.
TEST(AviReader, RandomDamageNeverReadsOutOfBounds)
{
    ScopedWorkDir dir;
    AviLayout noIndex = ThreeFrames();
    noIndex.index = false;
    noIndex.recLists = true;
    // One film is read through its index, the other by walking the movi list and its rec lists;
    // the rounds alternate between them.
    const Bytes originals[] = {BuildAvi(ThreeFrames()), BuildAvi(noIndex)};
    // The fixed seed and the plain remainders, in place of library distributions, make a failing
    // round repeatable.
    std::mt19937 random(1234);
    int opened = 0;
    for (int round = 0; round < 1000; ++round) {
        Bytes bytes = originals[round % 2];
        const int kind = static_cast<int>(random() % 3);
        if (kind == 0) {
            // The new length is between 0 and one byte less than the old, so the file is always
            // cut.
            bytes.resize(random() % bytes.size());
        } else {
            const int hits = 1 + static_cast<int>(random() % 4);
            for (int h = 0; h < hits; ++h) {
                // The last start is size - 4, which leaves room for the four bytes that Set32
                // writes. The random shift there spreads the values from tiny to huge, so that
                // sizes slightly wrong are tried as well as absurd ones.
                const size_t at = random() % (bytes.size() - 3);
                if (kind == 1)
                    bytes[at] = static_cast<uint8_t>(random());
                else
                    Set32(bytes, at, static_cast<uint32_t>(random()) >> (random() % 32));
            }
        }
        WriteFile("fuzz.avi", bytes);
        CAviReader reader;
        if (reader.Open("fuzz.avi") != AviOpenResult::Ok)
            continue;
        ++opened;
        platform::gfx::Image image;
        std::vector<uint8_t> data;
        // Results are ignored on purpose: a damaged frame may fail or decode, as long as the read
        // stays within bounds.
        for (uint32_t i = 0; i < reader.FrameCount(); ++i) {
            reader.DecodeFrame(i, image);
            reader.ReadFrameData(i, data);
        }
    }
    // If every round were refused, the frame loop above would never have run and the test would
    // prove little.
    EXPECT_GT(opened, 0);
}

} // namespace
