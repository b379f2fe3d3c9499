// The frame render: capture conversion, AVI recording, the scene's draw order per pass
// and the frame in normal and motion-blur mode on the recording device.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "audio/AviReader.h"
#include "audio/AviRecorder.h"
#include "render/RenderQueue.h"
#include "scene/SceneFrame.h"
#include "FrameTestSupport.h"

namespace {

// The bitmap description in a recorded file's stream format chunk.
bool ReadRecordedHeader(const std::string& file, avi::BitmapInfoHeader& out)
{
    // A RIFF chunk is a four-byte id, a four-byte length and then its data, so the header starts
    // eight bytes past the match. The bounds check keeps a file cut off inside the header from
    // being read past its end.
    const std::size_t strf = file.find("strf");
    if (strf == std::string::npos || strf + 8 + avi::kBitmapHeaderSize > file.size())
        return false;
    out = avi::BitmapInfoHeader::FromBytes(reinterpret_cast<const uint8_t*>(file.data()) + strf + 8);
    return true;
}

// Counts by restarting the search one character after each hit, so overlapping matches count
// separately. The tests use it to count how often a message was logged.
std::size_t CountOf(const std::string& text, const std::string& what)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

} // namespace

// ---------------------------------------------------------------------------------
// Capture conversion.

TEST(FrameCapture, ByteConversionTable)
{
    struct Case {
        float brightness, contrast;
        uint8_t in, out;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The expected values fit in * contrast / 256 + brightness, cut to 0..255. With brightness 0.5
    // the offset is -127, so 200 gives 199 - 127 = 72, while 100 gives 99 - 127 and ends at 0.
    // With contrast 2 the factor is 510, so 100 gives 199 and 200 passes 255 and is clamped. A
    // contrast that is not a number has to give black.
    const Case cases[] = {
        {1.0f, 1.0f, 0, 0},       {1.0f, 1.0f, 128, 127},   {1.0f, 1.0f, 255, 254}, // v = byte x 255
        {1.0f, 0.0f, 200, 0},     {0.0f, 0.0f, 255, 0},                              // no contrast: black
        {0.0f, 1.0f, 255, 0},                                                         // no brightness: black
        {2.0f, 1.0f, 10, 255},                                                        // clamped above
        {0.5f, 1.0f, 100, 0},     {0.5f, 1.0f, 200, 72},                              // b = -127
        {1.0f, 2.0f, 100, 199},   {1.0f, 2.0f, 200, 255},
        {1.0f, 1e12f, 1, 255},    {1.0f, 1e12f, 0, 0},    {-1e12f, 1.0f, 255, 0},   // far out of range
        {1.0f, nan, 200, 0},
    };
    for (const Case& c : cases) {
        // The byte is converted to int because a uint8_t would be streamed as a character and make
        // the trace unreadable.
        SCOPED_TRACE(testing::Message() << c.brightness << " / " << c.contrast << " / " << int(c.in));
        EXPECT_EQ(AdjustCaptureByte(c.in, MakeCaptureLevels(c.brightness, c.contrast)), c.out);
    }
    // Half brightness is (0.5 - 1) * 255 = -127.5, truncated toward zero to -127. A rounding
    // change would show here before it showed in the table.
    const CaptureLevels levels = MakeCaptureLevels(0.5f, 1.0f);
    EXPECT_EQ(levels.brightness, -127);
    EXPECT_EQ(levels.contrast, 255);
}

TEST(FrameCapture, RowsGoBottomUpAsThreeBytePixels)
{
    // Two pixels a row, three rows, rows 12 bytes apart (4 bytes of padding).
    const int32_t pitch = 12;
    // The padding keeps the 0xEE fill, so a conversion that steps by the pixel width instead of
    // the pitch picks up bytes that match no expected value.
    std::vector<uint8_t> image(static_cast<size_t>(pitch) * 3, 0xEE);
    // Each byte encodes its own position as row * 64 + x * 16 + channel, which makes a swapped
    // row, pixel or channel visible. The largest value is 128 + 16 + 3 = 147, so nothing wraps.
    for (int row = 0; row < 3; ++row)
        for (int x = 0; x < 2; ++x)
            for (int c = 0; c < 4; ++c)
                image[static_cast<size_t>(row * pitch + x * 4 + c)] = static_cast<uint8_t>(row * 64 + x * 16 + c);

    // Levels of 1 and 1 do not leave the bytes unchanged: each is scaled by 255 / 256, so 128
    // arrives as 127 and 64 as 63. The expectations below go through the same scaling.
    const std::vector<uint8_t> out = ConvertCapturedFrame(image.data(), pitch, 2, 3, MakeCaptureLevels(1.0f, 1.0f));
    // The output rows are packed at 6 bytes each with no padding, 18 bytes in total. It is an
    // ASSERT because fixed indices up to 17 are read next.
    ASSERT_EQ(out.size(), 2u * 3u * 3u);
    // First row written: the bottom screen row (row 2), blue, green, red kept, alpha gone.
    auto expect = [](uint8_t v) { return static_cast<uint8_t>(v * 255 / 256); };
    EXPECT_EQ(out[0], expect(128 + 0));
    EXPECT_EQ(out[1], expect(128 + 1));
    EXPECT_EQ(out[2], expect(128 + 2));
    EXPECT_EQ(out[3], expect(128 + 16));
    EXPECT_EQ(out[6], expect(64)); // then row 1
    EXPECT_EQ(out[15], expect(16)); // last pixel: row 0, x 1
    // Index 17 is two rows of 6, one pixel of 3 and the red byte at 2. Its source value is 16 + 2
    // = 18, so the alpha byte that followed it was dropped rather than shifted in.
    EXPECT_EQ(out[17], expect(18));

    // A missing image or a zero width yields an empty vector, which callers can tell apart from a
    // converted frame.
    EXPECT_TRUE(ConvertCapturedFrame(nullptr, pitch, 2, 3, {}).empty());
    EXPECT_TRUE(ConvertCapturedFrame(image.data(), pitch, 0, 3, {}).empty());
}

TEST(FrameCapture, SizeIsClampedToTheSurfaceAndTheBackBuffer)
{
    struct Case {
        int32_t w, h;
        uint32_t backW, backH;
        bool ok;
        int32_t outW, outH;
    };
    // Width and height are limited separately: 640x480 on an 800x600 back buffer becomes 512x480,
    // so the aspect ratio is not kept. A back buffer size of 0 sets no limit, and a zero or
    // negative request is refused.
    const Case cases[] = {
        {320, 200, 800, 600, true, 320, 200}, {640, 480, 800, 600, true, 512, 480},
        {1000, 1000, 300, 200, true, 300, 200}, {320, 200, 0, 0, true, 320, 200},
        {0, 200, 800, 600, false, 0, 0},        {-5, 200, 800, 600, false, 0, 0},
        {320, -1, 800, 600, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " on " << c.backW << "x" << c.backH);
        // Starting at -1 shows that a refused size still writes both outputs, as 0 and 0, instead
        // of leaving the caller's old values in place.
        int32_t w = -1, h = -1;
        EXPECT_EQ(ClampCaptureSize(c.w, c.h, c.backW, c.backH, w, h), c.ok);
        EXPECT_EQ(w, c.outW);
        EXPECT_EQ(h, c.outH);
    }

    // The width 321 is chosen because its row of 321 * 3 = 963 bytes is not a multiple of four and
    // has to grow to 964. A width of 320 gives 960 and would not exercise the padding.
    const avi::BitmapInfoHeader info = MakeCaptureBitmapInfo(321, 200);
    EXPECT_EQ(info.size, 40u);
    EXPECT_EQ(info.width, 321);
    EXPECT_EQ(info.height, 200);
    EXPECT_EQ(info.planes, 1);
    EXPECT_EQ(info.bitCount, 24);
    EXPECT_EQ(info.compression, 0u);
    EXPECT_EQ(info.sizeImage, 200u * 964u); // rows padded to whole words
    EXPECT_EQ(info.xPelsPerMeter, 1024);
    EXPECT_EQ(info.yPelsPerMeter, 1024);
}

// ---------------------------------------------------------------------------------
// Recording.

TEST_F(FrameSceneTest, RecordingOpensOneFileAndNumbersEachStart)
{
    ASSERT_TRUE(Scene().ToggleAviRecording(true));
    ASSERT_TRUE(Scene().ToggleAviRecording(true)); // already on: no second file
    EXPECT_TRUE(Scene().IsRecordingAvi());
    EXPECT_TRUE(std::filesystem::exists("video01.avi"));
    EXPECT_FALSE(std::filesystem::exists("video02.avi"));
    // The second stop must do nothing. Four stop calls in this test produce three log messages,
    // one for each recording that was really running.
    Scene().ToggleAviRecording(false);
    Scene().ToggleAviRecording(false);
    Scene().ToggleAviRecording(true);
    Scene().ToggleAviRecording(false);
    Scene().ToggleAviRecording(true);
    EXPECT_TRUE(std::filesystem::exists("video03.avi"));
    Scene().ToggleAviRecording(false);
    const std::string log = NewLog();
    EXPECT_NE(log.find("Recording AVI: video03.avi"), std::string::npos);
    EXPECT_EQ(CountOf(log, "AVI recording stopped"), 3u);

    avi::BitmapInfoHeader header;
    // The file is read back after recording has stopped, so the header checked is the one left on
    // disk and not the recorder's copy in memory.
    ASSERT_TRUE(ReadRecordedHeader(dir.Read("video01.avi"), header));
    EXPECT_EQ(header.width, 320); // the defaults
    EXPECT_EQ(header.height, 200);

    // A size of nothing starts nothing.
    Scene().SetProperty("VideoWidth", "0");
    // The changed width takes effect at the next start. The refusal must come before a file is
    // created, otherwise an empty video04.avi would be left behind.
    Scene().ToggleAviRecording(true);
    EXPECT_FALSE(Scene().IsRecordingAvi());
    EXPECT_FALSE(std::filesystem::exists("video04.avi"));
}

TEST_F(FrameSceneTest, RecordingSizeStaysInsideTheBackBuffer)
{
    // The back buffer is smaller than the requested 320x200 in both directions, so both sides have
    // to be cut.
    ASSERT_TRUE(MakeDevice(gfx::RecordingProfile::Full(), 256, 128));
    Scene().SetProperty("VideoWidth", "320");
    Scene().SetProperty("VideoHeight", "200");
    Scene().ToggleAviRecording(true);
    ASSERT_NE(Scene().GetAviRecorder(), nullptr);
    EXPECT_EQ(Scene().GetAviRecorder()->GetBitmapInfo().width, 256);
    EXPECT_EQ(Scene().GetAviRecorder()->GetBitmapInfo().height, 128);
    Scene().ToggleAviRecording(false);
}

// ---------------------------------------------------------------------------------
// The scene's draw.

TEST_F(FrameSceneTest, NormalPassDrawsObjectsThenTheQueueWithTheBiasedProjection)
{
    ASSERT_TRUE(MakeDevice());
    ASSERT_TRUE(BuildObjects());
    ASSERT_NE(MakeLevel(), nullptr);
    // With the level's own objects hidden, the triangle sums and journals below come from the
    // probes alone and can be compared exactly.
    HideLevelObjects();
    Scene().SetFOVAndClipPlanes(60.0f, 5.0f, 20000.0f);

    // Each queues one transparent triangle and notes which projection it is drawn with.
    auto queueOne = [this](gfx::Device*, qimScene* scene) {
        // Matrix 3 holds the current projection. The byte comparison tells whether it is an exact
        // copy of the normal one at the moment the object draws.
        const bool normal = std::memcmp(scene->GetMatrix(3).m, scene->GetNormalProjection().m, sizeof(Matrix4)) == 0;
        journal.push_back(normal ? "normal" : "biased");
        // The order matters: space is reserved first, then AddRenderItem hands out the three
        // vertices to fill, and the triangle is inserted once they are complete.
        scene->ReserveRenderItems(1);
        VertexPNT2* v = scene->AddRenderItem(CRenderQueue::kNoMaterial, 0, 0xFFFFFFFF);
        for (int i = 0; i < 3; ++i)
            v[i] = VertexPNT2{};
        // Two corners are moved away from the shared default position so that the triangle does
        // not collapse into a point.
        v[1].position.x = 1.0f;
        v[2].position.y = 1.0f;
        scene->InsertQueuedTriangle();
    };
    FrameProbe* first = AddProbe("first");
    first->onRender = queueOne;
    first->triangles = 3;
    FrameProbe* hidden = AddProbe("hidden");
    hidden->SetRenderable(false);
    FrameProbe* last = AddProbe("last");
    last->onRender = queueOne;
    last->triangles = -1; // added as returned
    journal.clear();
    // The counter is shared and keeps adding up, so it is zeroed to make the exact count after the
    // pass meaningful.
    GetFrameStatistics().alphaTriangles = 0;

    // The sum is 3 from the first probe plus -1 from the last. The hidden probe adds nothing and
    // does not appear in the journal.
    EXPECT_EQ(Scene().Render(Scene().GetDevice(), &Scene()), 2);
    EXPECT_EQ(journal, (Journal{"render:first", "normal", "render:last", "normal"}));
    EXPECT_EQ(GetFrameStatistics().alphaTriangles, 2u); // both flushed after the objects
    // Both objects saw the normal projection, yet the biased one is in place after the pass. The
    // switch therefore happens between the objects and the end of the queue's draw.
    EXPECT_EQ(std::memcmp(Scene().GetMatrix(3).m, Scene().GetBiasedProjection().m, sizeof(Matrix4)), 0);

    // The sky-only pass stops after the sky.
    journal.clear();
    Scene().SetSkyOnlyPass(true);
    EXPECT_EQ(Scene().Render(Scene().GetDevice(), &Scene()), 0);
    EXPECT_TRUE(journal.empty());
    Scene().SetSkyOnlyPass(false);

    // A reflection without the city mirrored draws no level objects.
    Scene().SetReflectionPass(true);
    EXPECT_EQ(Scene().Render(Scene().GetDevice(), &Scene()), 0);
    EXPECT_TRUE(journal.empty());
    Scene().SetReflectionPass(false);

    // The water's own pass draws the objects only with WaterRefl, then resets the queue.
    Scene().SetWaterPass(true);
    // The queue is emptied first so that entries from the earlier passes cannot affect the water
    // pass.
    Scene().ResetRenderQueue();
    EXPECT_EQ(Scene().Render(Scene().GetDevice(), &Scene()), 0);
    EXPECT_TRUE(journal.empty());
    Scene().SetProperty("WaterRefl", "1");
    EXPECT_EQ(Scene().Render(Scene().GetDevice(), &Scene()), 2);
    EXPECT_EQ(journal, (Journal{"render:first", "normal", "render:last", "normal"}));
    // Both probes queued a triangle in this pass, so a count of 0 shows that the queue was reset
    // at its end and passes nothing on to the next one.
    EXPECT_EQ(Scene().GetRenderQueue()->GetEntryCount(), 0);
    Scene().SetWaterPass(false);
}

TEST_F(FrameSceneTest, DeferredDrawsFollowTheObjectsInTheNormalPassOnly)
{
    ASSERT_TRUE(MakeDevice());
    ASSERT_TRUE(BuildObjects());
    CLoadedLevel* level = MakeLevel();
    ASSERT_NE(level, nullptr);
    HideLevelObjects();

    // Two objects outside the list are deferred by a listed one while it draws; one of
    // them queues a transparent triangle, flushed after it.
    FrameProbe glow(&journal, "glow");
    // This probe lives on the stack and is never added to the level, so it can draw only through
    // the deferred list.
    glow.triangles = 4;
    glow.onRender = [this](gfx::Device*, qimScene* scene) {
        scene->ReserveRenderItems(1);
        VertexPNT2* v = scene->AddRenderItem(CRenderQueue::kNoMaterial, 0, 0xFFFFFFFF);
        for (int i = 0; i < 3; ++i)
            v[i] = VertexPNT2{};
        v[1].position.x = 1.0f;
        v[2].position.y = 1.0f;
        scene->InsertQueuedTriangle();
        journal.push_back("queued");
    };
    FrameProbe nothing(&journal, "nothing");
    nothing.triangles = -1; // not added
    FrameProbe* first = AddProbe("first");
    first->triangles = 1;
    bool deferOnce = true;
    first->onRender = [&](gfx::Device*, qimScene*) {
        // The exchange returns true once and false from then on. Without it the probe would defer
        // both objects again in each later pass, and the checks that they are drawn once would
        // fail.
        if (!std::exchange(deferOnce, false))
            return;
        // The list grows while the level's objects are being drawn, so it has to be walked after
        // they are finished.
        level->AddDeferredDraw(&glow);
        level->AddDeferredDraw(&nothing);
    };
    AddProbe("second")->triangles = 2;
    journal.clear();
    GetFrameStatistics().alphaTriangles = 0;

    // The -1 returned by the last deferred object is left out of the sum, which gives 7 and not 6.
    // Listed objects differ: their negative result is added, as the normal pass test shows.
    EXPECT_EQ(Scene().Render(Scene().GetDevice(), &Scene()), 1 + 2 + 4);
    EXPECT_EQ(journal, (Journal{"render:first", "render:second", "render:glow", "queued", "render:nothing"}));
    // A triangle queued by a deferred object still reaches the screen in the same pass, so the
    // queue has to be flushed after the deferred draws too.
    EXPECT_EQ(GetFrameStatistics().alphaTriangles, 1u);
    EXPECT_TRUE(level->GetDeferredDraws().empty());
    // Drawn once: the next pass has only the listed objects.
    journal.clear();
    EXPECT_EQ(Scene().Render(Scene().GetDevice(), &Scene()), 1 + 2);
    EXPECT_EQ(journal, (Journal{"render:first", "render:second"}));

    // The reflection and the water's pass neither draw nor empty the list.
    level->AddDeferredDraw(&nothing);
    // Without this property the water pass would skip the level's objects altogether, and the
    // check for that pass would say little about the deferred list.
    Scene().SetProperty("WaterRefl", "1");
    // The two turns set exactly one of the passes each: first the reflection, then the water.
    for (const bool reflection : {true, false}) {
        Scene().SetReflectionPass(reflection);
        Scene().SetWaterPass(!reflection);
        journal.clear();
        Scene().Render(Scene().GetDevice(), &Scene());
        EXPECT_EQ(std::count(journal.begin(), journal.end(), "render:nothing"), 0) << reflection;
        EXPECT_EQ(level->GetDeferredDraws(), std::vector<CSceneObject*>{&nothing}) << reflection;
    }
    Scene().SetReflectionPass(false);
    Scene().SetWaterPass(false);
    // The list still holds the undrawn object here. It is cleared so that the exact comparisons
    // below start from an empty list.
    level->GetDeferredDraws().clear();

    // A deferred object that leaves the level leaves the list, as do those of a level
    // that is emptied.
    FrameProbe* leaving = AddProbe("leaving");
    level->AddDeferredDraw(leaving);
    level->AddDeferredDraw(first);
    level->AddDeferredDraw(&glow);
    Scene().RemoveObject(leaving, level, 0);
    // The list is checked after the pending changes are flushed. By then the removed object must
    // be gone, while the other two keep their order.
    level->FlushPendingObjects(&Scene());
    EXPECT_EQ(level->GetDeferredDraws(), (std::vector<CSceneObject*>{first, &glow}));
    level->ReleaseContents();
    EXPECT_EQ(level->GetDeferredDraws(), std::vector<CSceneObject*>{&glow});
    // Emptying the level takes out its own object but not this one, which never belonged to it.
    // The list holds plain pointers, so the entry is removed by hand before the local probe goes
    // out of scope.
    level->GetDeferredDraws().clear();
}

TEST_F(FrameSceneTest, OverlaysDrawTheGuiOnlyWithoutFreeFly)
{
    ASSERT_TRUE(MakeDevice());
    FrameProbe gui(&journal, "gui");
    FrameProbe console(&journal, "console");
    // Each notes the last state the frame set before it drew.
    auto lastCall = [this](gfx::Device*, qimScene*) { journal.push_back(log().Calls().back().Text()); };
    gui.onRender = lastCall;
    console.onRender = lastCall;

    DrawScreenOverlays(Scene().GetDevice(), &Scene(), gui, console, false);
    // Each drawn object leaves two entries, its own name and then the last device call before it.
    // The ASSERT protects the indexing that follows.
    ASSERT_EQ(journal.size(), 4u);
    EXPECT_EQ(journal[0], "render:gui");
    // Searching backwards from position 0 matches only at the start of the text, so this is a
    // prefix test. The value being set is left open.
    EXPECT_EQ(journal[1].rfind("SetRenderState(DepthEnable", 0), 0u) << journal[1];
    EXPECT_EQ(journal[2], "render:console");
    EXPECT_EQ(journal[3].rfind("SetRenderState(AlphaBlendEnable", 0), 0u) << journal[3];

    journal.clear();
    // The last argument is the free-fly flag. When it is set the gui is skipped and the console is
    // still drawn.
    DrawScreenOverlays(Scene().GetDevice(), &Scene(), gui, console, true);
    ASSERT_EQ(journal.size(), 2u);
    EXPECT_EQ(journal[0], "render:console");
}

// ---------------------------------------------------------------------------------
// The frame on the recording device.

TEST_F(FrameSceneTest, NormalFrameDrawsPresentsOnceAndSkipsWhenLost)
{
    ASSERT_TRUE(MakeDevice());
    ASSERT_TRUE(BuildObjects());
    // Motion blur is not switched on here, so no blur texture exists and the frame takes the
    // normal path.
    EXPECT_EQ(Scene().GetBlurTexture(), nullptr);
    ASSERT_NE(MakeLevel(), nullptr);
    HideLevelObjects();
    FrameProbe* probe = AddProbe("probe");
    probe->triangles = 7;
    log().Clear();

    const uint32_t presents = device()->PresentCount();
    EXPECT_EQ(Scene().RenderFrame(), 7);
    EXPECT_EQ(device()->PresentCount(), presents + 1);
    EXPECT_EQ(Scene().GetRenderMode(), 3);
    EXPECT_EQ(log().CountCalls("BeginScene"), 1u);
    EXPECT_TRUE(log().HasCall("SetRenderState(FillMode, Solid)"));
    ASSERT_EQ(log().CountCalls("Clear"), 1u);

    Scene().SetProperty("wire", "1");
    // The log is cleared so that the fill mode found below must come from the second frame. The
    // property is picked up without rebuilding the scene.
    log().Clear();
    Scene().RenderFrame();
    EXPECT_TRUE(log().HasCall("SetRenderState(FillMode, Wireframe)"));

    // A lost device draws and presents nothing.
    log().SimulateLoss();
    log().Clear();
    journal.clear();
    EXPECT_EQ(Scene().RenderFrame(), 0);
    // The two extra presents belong to the solid and the wireframe frame, and the lost frame added
    // none.
    EXPECT_EQ(device()->PresentCount(), presents + 2);
    EXPECT_EQ(log().CountCalls("BeginScene"), 0u);
    EXPECT_TRUE(journal.empty());

    // Without a level only the overlays are drawn.
    log().SetLoss(gfx::LossState::Operational);
    // The device is working again at this point, so the count of 0 and the empty journal come from
    // the missing level and not from the loss.
    Scene().ActivateLevel(nullptr);
    EXPECT_EQ(Scene().RenderFrame(), 0);
    EXPECT_TRUE(journal.empty());
}

TEST_F(FrameSceneTest, StencilIsClearedOnlyWhenTheDepthBufferHasOne)
{
    for (const bool stencilFormat : {true, false}) {
        SCOPED_TRACE(stencilFormat ? "D24S8" : "D32 only");
        gfx::RecordingProfile profile = gfx::RecordingProfile::Full();
        // Offering a single depth format forces the device's choice, so each turn tests one known
        // case.
        profile.depthFormats = stencilFormat ? std::vector<gfx::Format>{gfx::Format::D24S8}
                                             : std::vector<gfx::Format>{gfx::Format::D32};
        ASSERT_TRUE(MakeDevice(profile));
        Scene().SetProperty("StencilShadows", "on");
        ASSERT_TRUE(BuildObjects());
        // Stencil shadows stay on in both turns, even with D32. The clear therefore has to follow
        // the buffer's format and not the shadow setting.
        ASSERT_TRUE(Scene().IsStencilShadowsOn());
        log().Clear();
        Scene().RenderFrame();
        ASSERT_EQ(log().CountCalls("Clear"), 1u);
        // The search result can be dereferenced at once because exactly one Clear was asserted
        // above.
        const gfx::RecordedCall& clear = *std::find_if(log().Calls().begin(), log().Calls().end(),
                                                        [](const gfx::RecordedCall& c) { return c.name == "Clear"; });
        EXPECT_EQ(clear.result, gfx::kOk) << clear.Text();
        EXPECT_EQ(clear.args.find("Stencil") != std::string::npos, stencilFormat) << clear.Text();
        // The scene is dropped before the next turn makes another device, so nothing built on the
        // old one is carried over.
        scene.reset();
    }
}

TEST_F(FrameSceneTest, BlurFramesBlendOverTheLastAndRecordingCapturesThem)
{
    ASSERT_TRUE(MakeDevice(gfx::RecordingProfile::Full(), 640, 480));
    // The property is set before the objects are built, and the blur texture exists once they are.
    Scene().SetProperty("MotionBlur", "on");
    ASSERT_TRUE(BuildObjects());
    ASSERT_NE(Scene().GetBlurTexture(), nullptr);
    ASSERT_NE(MakeLevel(), nullptr);
    HideLevelObjects();
    FrameProbe* probe = AddProbe("probe");
    probe->triangles = 5;

    uint32_t factor = 0;
    const uint32_t presents = device()->PresentCount();
    // The first composite replaces the old image; later ones blend at MBALPHA.
    EXPECT_EQ(Scene().RenderFrame(), 5 + 2 + 2);
    device()->GetRenderState(gfx::RenderState::TextureFactor, factor);
    EXPECT_EQ(factor, 0xFFFFFFFFu);
    // Outside recording a blur frame presents twice and returns 5 from the probe plus 2 + 2. While
    // recording, further down, it presents once and returns 5.
    EXPECT_EQ(device()->PresentCount(), presents + 2);
    Scene().RenderFrame();
    device()->GetRenderState(gfx::RenderState::TextureFactor, factor);
    EXPECT_EQ(factor, 0x7FFFFFFFu); // 0.5 x 255 truncated
    // 7 * 255 = 1785 does not fit the alpha byte. Clamping gives 0xFF, whereas plain truncation to
    // a byte would give 0xF9.
    Scene().GetScriptHost()->SetLuaNumber("MBALPHA", 7.0f);
    Scene().RenderFrame();
    device()->GetRenderState(gfx::RenderState::TextureFactor, factor);
    EXPECT_EQ(factor, 0xFFFFFFFFu); // kept to one byte

    // Recording: one present a frame, the screen quad of the video size, a frame captured.
    Scene().SetProperty("VideoBrightness", "1");
    // Brightness and contrast of 1 scale each byte by 255 / 256, which is why 200 and 100 are read
    // back as 199 and 99 at the end.
    Scene().SetProperty("VideoContrast", "1");
    Scene().ToggleAviRecording(true);
    ASSERT_TRUE(Scene().IsRecordingAvi());
    // The back buffer's top row red, its row 199 blue: the capture reads it as it is.
    {
        gfx::Ref<gfx::Surface> pattern;
        ASSERT_EQ(device()->CreateImageSurface(640, 480, gfx::Format::A8R8G8B8, pattern), gfx::kOk);
        gfx::LockedRect locked;
        ASSERT_EQ(pattern->LockRect(locked, nullptr, 0), gfx::kOk);
        auto* bits = static_cast<uint8_t*>(locked.bits);
        // A8R8G8B8 is stored as blue, green, red, alpha, so offset 2 is red and offset 0 is blue.
        // The 320 pixels and row 199 cover the first and last rows of the 320x200 capture area.
        for (int x = 0; x < 320; ++x) {
            bits[x * 4 + 2] = 200;
            bits[199 * locked.pitch + x * 4 + 0] = 100;
        }
        // The surface is unlocked before it is used as the source of the copy.
        pattern->UnlockRect();
        gfx::Ref<gfx::Surface> back;
        ASSERT_EQ(device()->GetBackBuffer(0, back), gfx::kOk);
        ASSERT_EQ(device()->CopyRects(pattern.Get(), nullptr, 0, back.Get(), nullptr), gfx::kOk);
    }
    log().Clear();
    const uint32_t before = device()->PresentCount();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Scene().RenderFrame(), 5);
    EXPECT_EQ(device()->PresentCount(), before + 3);
    EXPECT_EQ(Scene().GetAviRecorder()->GetFrameCounter(), 3u);
    gfx::SurfaceDesc blur;
    // The texture coordinates below are fractions of the texture's real size, so that is read from
    // the texture and not assumed to equal the back buffer's 640x480.
    Scene().GetBlurTexture()->GetLevelDesc(0, blur);
    bool quad = false;
    for (const gfx::DrawRecord& draw : log().Draws()) {
        // The quad is recognised by its call and its 28-byte vertex, whose last float, at offset
        // 24, is the second texture coordinate.
        if (draw.call == "DrawIndexedPrimitiveUP" && draw.stride == 28) {
            quad = true;
            EXPECT_EQ(draw.primitiveCount, 2u);
            // Vertex 2 is the far corner, so its position gives the quad's size. Its lower texture
            // edge stops one texel short: for a texture 512 high that would be 479 / 512, about
            // 0.9355.
            EXPECT_FLOAT_EQ(draw.VertexFloat(2, 0), 320.0f);
            EXPECT_FLOAT_EQ(draw.VertexFloat(2, 4), 200.0f);
            EXPECT_FLOAT_EQ(draw.VertexFloat(0, 20), 1.0f / static_cast<float>(blur.width)); // one texel in
            EXPECT_FLOAT_EQ(draw.VertexFloat(2, 24), 480.0f / static_cast<float>(blur.height) -
                                                         1.0f / static_cast<float>(blur.height));
        }
    }
    // Without this flag the test would pass even if no matching draw was recorded, because the
    // checks inside the loop would never run.
    EXPECT_TRUE(quad);
    Scene().ToggleAviRecording(false);

    CAviReader reader;
    ASSERT_EQ(reader.Open("video01.avi"), AviOpenResult::Ok);
    EXPECT_EQ(reader.FrameCount(), 3u);
    EXPECT_EQ(reader.Width(), 320);
    EXPECT_EQ(reader.Height(), 200);
    EXPECT_EQ(reader.MicroSecPerFrame(), 40000u);
    std::vector<uint8_t> frame;
    // Index 2 is the last of the three frames, so the pattern had to survive the two frames before
    // it.
    ASSERT_TRUE(reader.ReadFrameData(2, frame));
    ASSERT_EQ(frame.size(), 320u * 200u * 3u);
    // Stored bottom-up: the blue row first, the red row last.
    EXPECT_EQ(frame[0], 99);
    EXPECT_EQ(frame[2], 0);
    // A stored row is 320 * 3 = 960 bytes, so 199 * 960 is where the last stored row starts, which
    // is the top row on screen.
    EXPECT_EQ(frame[199 * 960 + 0], 0);
    EXPECT_EQ(frame[199 * 960 + 2], 199);
}
