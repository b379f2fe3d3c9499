// The recorder's files read back: frame count, rate, size and the pixels of each frame
// in the bottom-up, word-padded rows of a bitmap.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "AviTestFiles.h"
#include "audio/AviReader.h"
#include "audio/AviRecorder.h"
#include "core/ScopedWorkDir.h"

namespace {

using avitest::Bytes;

// The description the frame renderer gives a recording.
avi::BitmapInfoHeader Description(int32_t width, int32_t height, uint16_t bits = 24)
{
    avi::BitmapInfoHeader bi;
    bi.width = width;
    bi.height = height;
    bi.bitCount = bits;
    // Rows are rounded up to whole 32-bit words: 5 pixels are 120 bits, (120 + 31) / 32 = 4 words,
    // 16 bytes, and 3 rows make 48. Even 30000 x 30000 comes to 2,700,000,000 and fits the
    // unsigned field.
    bi.sizeImage = static_cast<uint32_t>(height) * ((static_cast<uint32_t>(width) * bits + 31) / 32) * 4;
    bi.xPelsPerMeter = 1024;
    bi.yPelsPerMeter = 1024;
    return bi;
}

// The recorder takes the description as raw bytes. Where Raw(...).data() is passed directly, the
// vector dies at the end of that statement, so the pointer is good only while the constructor
// runs.
std::vector<uint8_t> Raw(const avi::BitmapInfoHeader& bi)
{
    std::vector<uint8_t> raw(avi::kBitmapHeaderSize);
    bi.ToBytes(raw.data());
    return raw;
}

// Packed rows of 3 bytes per pixel, every byte depending on frame, row and column.
Bytes PackedFrame(int32_t width, int32_t height, uint32_t frame)
{
    // The first factor is widened so that the whole product is worked out in size_t rather than in
    // 32-bit ints.
    Bytes pixels(size_t(width) * height * 3);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width * 3; ++x)
            pixels[size_t(y) * width * 3 + x] = static_cast<uint8_t>(frame * 7 + y * 13 + x);
    return pixels;
}

TEST(AviRecorder, FiftyFramesReadBackAtTheirSamplePositions)
{
    ScopedWorkDir dir;
    // A row is 320 x 3 = 960 bytes, already a multiple of 4, so stored frames equal the packed
    // ones and can be compared directly.
    const auto bi = Description(320, 200);
    {
        CAviRecorder recorder("video01.avi", Raw(bi).data(), 25);
        ASSERT_EQ(recorder.Open(), 0);
        EXPECT_EQ(recorder.GetStatus(), "Ok");
        for (uint32_t n = 1; n <= 50; ++n) {
            // The counter holds the frames written so far, so it trails the number of the frame
            // about to be written by one.
            EXPECT_EQ(recorder.GetFrameCounter(), n - 1);
            ASSERT_EQ(recorder.WriteFrame(PackedFrame(320, 200, n).data()), 0);
        }
        // Close finishes the file, and the destructor then runs on a closed recorder at the end of
        // the block, before the reader opens the film.
        recorder.Close();
    }

    CAviReader reader;
    ASSERT_EQ(reader.Open("video01.avi"), AviOpenResult::Ok);
    EXPECT_EQ(reader.Codec(), AviCodec::Dib);
    EXPECT_EQ(reader.FrameCount(), 50u);
    EXPECT_EQ(reader.Width(), 320);
    EXPECT_EQ(reader.Height(), 200);
    EXPECT_EQ(reader.GetBitmapInfo().bitCount, 24);
    EXPECT_EQ(reader.GetBitmapInfo().sizeImage, 320u * 200u * 3u);
    // 25 frames per second in both headers.
    EXPECT_EQ(reader.Rate(), 25u);
    EXPECT_EQ(reader.Scale(), 1u);
    // 1,000,000 / 25 = 40000, the same speed the stream header gives as rate over scale.
    EXPECT_EQ(reader.MicroSecPerFrame(), 40000u);
    EXPECT_EQ(reader.HeaderTotalFrames(), 50u);
    EXPECT_EQ(reader.StreamLength(), 50u);
    EXPECT_EQ(reader.FrameTime(25), 1000000u);

    std::vector<uint8_t> data;
    // Frames are numbered from 1 when made but from 0 in the reader, hence n - 1 below. The picks
    // are the first two, the one at exactly one second and the last.
    for (uint32_t n : {1u, 2u, 26u, 50u}) {
        ASSERT_TRUE(reader.ReadFrameData(n - 1, data));
        EXPECT_EQ(data, PackedFrame(320, 200, n)) << "frame " << n;
    }
    // Index 50 is the first one past the end and has to fail instead of reading on.
    EXPECT_FALSE(reader.ReadFrameData(50, data));
}

TEST(AviRecorder, RowsArePaddedToWordsAndStoredAsGiven)
{
    // 5 pixels of 3 bytes: 15 bytes per row handed in, 16 stored.
    ScopedWorkDir dir;
    const auto bi = Description(5, 3);
    const Bytes packed = PackedFrame(5, 3, 4);
    {
        // The name has no extension and the recorder adds it, so the film is read back as pad.avi.
        CAviRecorder recorder("pad", Raw(bi).data(), 25);
        ASSERT_EQ(recorder.Open(), 0);
        ASSERT_EQ(recorder.WriteFrame(packed.data()), 0);
    } // the destructor completes the file

    CAviReader reader;
    ASSERT_EQ(reader.Open("pad.avi"), AviOpenResult::Ok);
    EXPECT_EQ(reader.GetBitmapInfo().sizeImage, 48u);
    std::vector<uint8_t> data;
    ASSERT_TRUE(reader.ReadFrameData(0, data));
    ASSERT_EQ(data.size(), 48u);
    for (int row = 0; row < 3; ++row) {
        // Packed rows start at 0, 15 and 30 and stored ones at 0, 16 and 32, leaving the padding
        // at bytes 15, 31 and 47.
        EXPECT_TRUE(std::equal(packed.begin() + row * 15, packed.begin() + row * 15 + 15, data.begin() + row * 16))
            << "row " << row;
        EXPECT_EQ(data[row * 16 + 15], 0) << "padding of row " << row;
    }

    // Decoded, the first stored row is the bottom of the picture.
    platform::gfx::Image image;
    ASSERT_TRUE(reader.DecodeFrame(0, image));
    ASSERT_EQ(image.width, 5u);
    ASSERT_EQ(image.height, 3u);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) {
            // Picture row 0 comes from packed row 2, which starts at byte 30. The three colour
            // bytes keep their stored order, and the fourth, not in the file, is filled with 255.
            const uint8_t* stored = &packed[size_t(2 - y) * 15 + x * 3];
            const uint8_t* pixel = image.Pixel(x, y);
            EXPECT_EQ(pixel[0], stored[0]);
            EXPECT_EQ(pixel[1], stored[1]);
            EXPECT_EQ(pixel[2], stored[2]);
            EXPECT_EQ(pixel[3], 255);
        }
}

// The name is settled in the constructor, so no recorder is opened here and no working folder is
// needed.
TEST(AviRecorder, NameGetsTheExtensionUnlessItHoldsAvi)
{
    const auto raw = Raw(Description(8, 8));
    const struct {
        const char* given;
        const char* stored;
    } cases[] = {
        {"video01", "video01.avi"},
        {"video01.avi", "video01.avi"},
        {"gravitas/film", "gravitas/film"}, // "avi" anywhere counts
        {"clip.AVI", "clip.AVI.avi"},       // the test minds the letter case
        {"", ".avi"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CAviRecorder(c.given, raw.data(), 25).GetFileName(), c.stored) << c.given;
}

TEST(AviRecorder, FailuresAreReportedAndWriteNothing)
{
    ScopedWorkDir dir;
    const Bytes frame = PackedFrame(8, 8, 1);

    // Writing before Open must fail and must not create the file as a side effect.
    CAviRecorder unopened("never.avi", Raw(Description(8, 8)).data(), 25);
    EXPECT_NE(unopened.WriteFrame(frame.data()), 0);
    EXPECT_FALSE(std::filesystem::exists("never.avi"));

    // In order: no width, a negative height, a bit count other than 24, no frame rate, and a frame
    // too large. All five share one error code and one status text.
    struct {
        avi::BitmapInfoHeader bi;
        int32_t fps;
    } bad[] = {
        {Description(0, 8), 25},
        {Description(8, -8), 25},
        {Description(8, 8, 16), 25},
        {Description(8, 8), 0},
        {Description(30000, 30000), 25}, // one frame beyond the file size limit
    };
    for (const auto& b : bad) {
        CAviRecorder recorder("bad.avi", Raw(b.bi).data(), b.fps);
        EXPECT_EQ(recorder.Open(), kAviErrBadFormat);
        EXPECT_EQ(recorder.GetStatus(), "AVI Stream creation failed. Check Bitmap info.");
        // A recorder that failed to open must not touch the pixels: this buffer has 192 bytes, far
        // less than the largest description claims.
        EXPECT_NE(recorder.WriteFrame(frame.data()), 0);
    }
    // One check after the loop covers all the bad cases, since they use the same name.
    EXPECT_FALSE(std::filesystem::exists("bad.avi"));

    CAviRecorder noFolder("missing/dir/take.avi", Raw(Description(8, 8)).data(), 25);
    EXPECT_EQ(noFolder.Open(), kAviErrFileOpen);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test
    // that lets further detail follow.
    EXPECT_EQ(noFolder.GetStatus().rfind("AVI Engine failed to initialize. Check filename missing/dir/take.avi.", 0), 0u)
        << noFolder.GetStatus();
}

TEST(AviRecorder, StopsAtTheSizeLimitWithAReadableFile)
{
    ScopedWorkDir dir;
    const auto bi = Description(16, 16); // 768 bytes a frame
    {
        CAviRecorder recorder("full.avi", Raw(bi).data(), 25);
        // The lower limit is set before Open so that it holds from the first frame on.
        recorder.SetMaxFileBytes(4096);
        ASSERT_EQ(recorder.Open(), 0);
        int written = 0;
        // The loop goes on after the first refusal, so the later writes are shown to fail too and
        // not to slip in.
        for (uint32_t n = 1; n <= 10; ++n)
            if (recorder.WriteFrame(PackedFrame(16, 16, n).data()) == 0)
                ++written;
        // Each frame takes 768 bytes and an 8-byte chunk header. Four frames make 3400 bytes with
        // the index, while five would make 4192.
        EXPECT_EQ(written, 4); // 224 header + 4 x 776 + 8 + 4 x 16 < 4096 < 5 frames
        EXPECT_EQ(recorder.GetFrameCounter(), 4u);
    }
    EXPECT_LE(std::filesystem::file_size("full.avi"), 4096u);
    EXPECT_NE(dir.Read("log.txt").find("full.avi is full"), std::string::npos);
    // Running full is not damage: the file still gets its index and opens with the frames that did
    // fit.
    CAviReader reader;
    ASSERT_EQ(reader.Open("full.avi"), AviOpenResult::Ok);
    EXPECT_EQ(reader.FrameCount(), 4u);
    std::vector<uint8_t> data;
    ASSERT_TRUE(reader.ReadFrameData(3, data));
    EXPECT_EQ(data, PackedFrame(16, 16, 4));
}

TEST(AviRecorder, ReopeningStartsAFreshFile)
{
    ScopedWorkDir dir;
    CAviRecorder recorder("again.avi", Raw(Description(4, 4)).data(), 25);
    ASSERT_EQ(recorder.Open(), 0);
    for (uint32_t n = 1; n <= 3; ++n)
        recorder.WriteFrame(PackedFrame(4, 4, n).data());
    // Opening again without Close drops the three frames already written and starts the count
    // afresh.
    ASSERT_EQ(recorder.Open(), 0);
    recorder.WriteFrame(PackedFrame(4, 4, 9).data());
    recorder.Close();
    // A second Close must do no harm to the finished file.
    recorder.Close();

    CAviReader reader;
    ASSERT_EQ(reader.Open("again.avi"), AviOpenResult::Ok);
    // One frame and not four, and the pixels below show that it is the one from the second take.
    EXPECT_EQ(reader.FrameCount(), 1u);
    std::vector<uint8_t> data;
    ASSERT_TRUE(reader.ReadFrameData(0, data));
    EXPECT_EQ(data, PackedFrame(4, 4, 9));
}

} // namespace
