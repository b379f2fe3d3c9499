/*
 * Draws GUI elements on a real OpenGL device and compares pixels read back from its 128 x 128 back
 * buffer with expected colours. SetUp opens a frame on a black target; a test draws into it, then
 * Capture ends the frame, copies the back buffer and begins the next so that drawing can go on.
 * Tests that need a scene call MakeScene before they draw, which replaces the fixture's device
 * with the scene's own. Colours are compared within a tolerance, because blending and filtering
 * round.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "gui/GUIButton.h"
#include "gui/GUICache.h"
#include "gui/GUIDraw.h"
#include "gui/GUIPicture.h"
#include "gui/GUIWindow.h"
#include "gui/MessageEngine.h"
#include "platform/gfx/Device.h"
#include "platform/gfx/GlSystem.h"
#include "platform/gfx/ImageFile.h"
#include "platform/input/Quit.h"
#include "render/Texture.h"
#include "scene/Scene.h"
#include "script/Console.h"
#include "support/PixelCompare.h"

namespace {

namespace gfx = platform::gfx;

// A 128 x 128 OpenGL device, cleared to black, with the console's glyph sheet.
class GUIPixelTest : public ::testing::Test {
protected:
    static constexpr uint32_t kSize = 128;
    void SetUp() override
    {
        system = gfx::CreateGlSystem();
        ASSERT_TRUE(system) << "the OpenGL tests need a display (run them under Xvfb)";
        gfx::PresentParams pp;
        pp.backBufferWidth = kSize;
        pp.backBufferHeight = kSize;
        pp.backBufferFormat = gfx::Format::A8R8G8B8;
        pp.presentationInterval = gfx::kPresentIntervalImmediate;
        ASSERT_EQ(system->CreateDevice(0, gfx::DeviceType::Hardware, nullptr, gfx::kCreateHardwareVertexProcessing,
                                       pp, device),
                  gfx::kOk);
        ASSERT_TRUE(console.BuildFontTexture(device.Get(), nullptr, 256, 256));
        // Text drawing keeps its markup state outside the fixture, so what an earlier test left
        // switched on would show up in this one.
        MarkupState() = GUIMarkupState{};
        device->Clear(0, nullptr, gfx::kClearTarget, 0xff000000u, 1.0f, 0);
        device->BeginScene();
        SetGuiRenderStates(device.Get());
    }
    void TearDown() override
    {
        MarkupState() = GUIMarkupState{};
        // Released from the user to the owner: the fixture's device reference, then the scene
        // built on that device, then the system.
        device = nullptr;
        scene.reset();
        platform::ClearQuitRequest();
        system = nullptr;
    }
    // A scene on the OpenGL system, for what needs the scene's textures or screen size.
    bool MakeScene()
    {
        // The scene creates its own device on the same system, so the open frame is ended and the
        // first device let go beforehand.
        device->EndScene();
        device = nullptr;
        scene = std::make_unique<qimScene>();
        gfx::PresentParams pp;
        pp.backBufferWidth = kSize;
        pp.backBufferHeight = kSize;
        pp.backBufferFormat = gfx::Format::A8R8G8B8;
        scene->GetScriptHost()->SetLuaNumber("_VL", 1.0f);
        if (!scene->CreateDevice(system.Get(), pp, 0, gfx::kCreateHardwareVertexProcessing))
            return false;
        device = gfx::Ref<gfx::Device>(scene->GetDevice());
        device->Clear(0, nullptr, gfx::kClearTarget, 0xff000000u, 1.0f, 0);
        device->BeginScene();
        SetGuiRenderStates(device.Get());
        // The fixture's console built its glyph sheet on the device just released; the scene's
        // console needs one of its own.
        return scene->GetConsole()->BuildFontTexture(device.Get(), nullptr, 256, 256);
    }
    gfx::Image Capture()
    {
        device->EndScene();
        gfx::Image image;
        // An EXPECT, since gtest's fatal checks cannot be used in a function that returns a value.
        EXPECT_EQ(gfx::CaptureBackBuffer(*device, image), gfx::kOk);
        device->BeginScene();
        return image;
    }
    void Text(int32_t x, int32_t y, const char* text, uint32_t colour)
    {
        DrawMarkupText(device.Get(), console.GetFontTexture(), console.GetGlyphRects().data(), x, y, 16, 24, 14, text,
                       colour, nullptr);
    }
    // Pixels in the rectangle whose channel (0 blue, 1 green, 2 red) exceeds 96, and the
    // mean x of those.
    static int Lit(const gfx::Image& image, int x0, int y0, int x1, int y1, int channel, double* meanX = nullptr)
    {
        int n = 0;
        double sum = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                if (image.Pixel(x, y)[channel] > 96) {
                    ++n;
                    sum += x;
                }
        if (meanX)
            *meanX = n ? sum / n : 0.0;
        return n;
    }

    gfx::Ref<gfx::System> system;
    gfx::Ref<gfx::Device> device;
    Console console;
    std::unique_ptr<qimScene> scene; // goes before the system
};

TEST_F(GUIPixelTest, WindowWithCaptionBorderBackgroundScrollBarAndChild)
{
    GUIWindow window(8, 8, 100, 100, "W");
    window.SetBackgroundColor(0xff000080u);
    window.SetScrollVertical(true);
    window.SetScrollBarVisible(true);
    GUIButton button(10, 60, 40, 20, "");
    window.AddChild(&button);
    window.Show();
    button.Show();
    window.Draw(device.Get(), nullptr, nullptr);
    const gfx::Image image = Capture();
    struct Probe {
        int x, y;
        uint32_t expected;
        const char* what;
    };
    // Caption bar and button blend with what lies under them: over the background 0x000080, blue
    // stays at 0x80 while red and green rise to 0x40.
    const Probe probes[] = {
        {40, 40, 0xff000080u, "background"},
        {40, 16, 0xff404080u, "caption bar over the background"},
        {30, 78, 0xff404080u, "button over the background"},
        {8, 60, 0xff000000u, "dark left border"},
        {101, 80, 0xff000080u, "scroll track"},
        {101, 47, 0xff646440u, "scroll thumb"},
        {4, 4, 0xff000000u, "outside"},
    };
    for (const Probe& p : probes)
        EXPECT_TRUE(ChannelsNear(image.Argb(p.x, p.y), p.expected, 4, 3))
            << p.what << ": " << std::hex << image.Argb(p.x, p.y);
    // The arrows of the track are light grey.
    EXPECT_GT(image.Pixel(101, 30)[1], 150) << std::hex << image.Argb(101, 30);
}

TEST_F(GUIPixelTest, MarkupTextBoldItalicAndColours)
{
    Text(4, 4, "I", 0xffff0000u);
    Text(4, 36, "\\BI\\b", 0xff00ff00u);
    Text(4, 68, "\\I\\II\\i\\i", 0xff0000ffu);
    Text(40, 4, "I", 0xff0000ffu);
    const gfx::Image image = Capture();
    double plainX = 0, italicTopX = 0, italicBottomX = 0;
    const int plain = Lit(image, 0, 0, 36, 32, 2, &plainX);
    const int bold = Lit(image, 0, 32, 36, 64, 1);
    ASSERT_GT(plain, 10);
    EXPECT_GT(bold, plain + 10) << "bold is drawn twice, one pixel apart";
    // Drawn at y 68 and 24 high, the glyph ends at 92; its top ten rows and bottom ten rows are
    // averaged apart to measure the lean.
    Lit(image, 0, 68, 40, 78, 0, &italicTopX);
    Lit(image, 0, 82, 40, 92, 0, &italicBottomX);
    EXPECT_GT(italicTopX, italicBottomX + 3) << "italic leans right at the top";
    EXPECT_EQ(Lit(image, 0, 0, 36, 32, 0), 0) << "the red glyph has no blue";
    EXPECT_GT(Lit(image, 36, 0, 80, 32, 0), 10) << "the second colour";
}

TEST_F(GUIPixelTest, PictureCutIntoTiles)
{
    // Four quadrants of a 600 x 300 picture, rows bottom-up.
    const int w = 600, h = 300;
    std::vector<uint32_t> pixels(static_cast<size_t>(w) * h);
    for (int row = 0; row < h; ++row) {
        // Row 0 is the lowest line of the picture: it gives top = 299 and so takes the lower
        // colours, blue and white.
        const int top = h - 1 - row;
        for (int x = 0; x < w; ++x) {
            uint32_t c = top < h / 2 ? (x < w / 2 ? 0xffff0000u : 0xff00ff00u) : (x < w / 2 ? 0xff0000ffu : 0xffffffffu);
            pixels[static_cast<size_t>(row) * w + x] = c;
        }
    }
    ASSERT_TRUE(MakeScene());
    GUIPicture picture(scene.get(), "", gfx::Format::R5G6B5);
    picture.SetPixels(std::move(pixels), w, h);
    // Squeezes 600 x 300 into the 128 x 128 target, so the quadrants meet at 64 and (32, 32) is
    // the middle of the first.
    picture.SetSize(kSize, kSize);
    picture.Show();
    picture.Draw(device.Get(), scene.get(), nullptr);
    // Tiles are created inside Draw here, as the test never calls Initialize. With a single tile
    // no seam would be tested.
    EXPECT_GT(picture.Tiles().size(), 1u);
    const gfx::Image image = Capture();
    struct Probe {
        int x, y;
        uint32_t expected;
    };
    const Probe probes[] = {{32, 32, 0xffff0000u}, {96, 32, 0xff00ff00u}, {32, 96, 0xff0000ffu}, {96, 96, 0xffffffffu},
                            {2, 2, 0xffff0000u},   {125, 125, 0xffffffffu}};
    for (const Probe& p : probes)
        EXPECT_TRUE(ChannelsNear(image.Argb(p.x, p.y), p.expected, 12, 3))
            << p.x << "," << p.y << ": " << std::hex << image.Argb(p.x, p.y);
}

TEST_F(GUIPixelTest, MessageTextAtThreeMoments)
{
    ASSERT_TRUE(MakeScene());
    for (int i = 0; i < 400; ++i)
        scene->SetFrameTime(0.1f);
    ShowMessage(scene.get(), false, "HI", 5, 3, 5.0f, 1, 0xffffffffu, 24, 40, 20);
    // ShowMessage leaves its engine with the manager as a window, so the test fetches it by name.
    auto* engine = dynamic_cast<MessageEngine*>(scene->GetGUIManager()->FindWindowByName("MessageEngine"));
    ASSERT_NE(engine, nullptr);

    struct Moment {
        int frames;
        int minLit, maxLit;
        int minPeak, maxPeak; // brightest green in the line
        const char* what;
    };
    // Letters stand in the middle line (x 44..84, y 44..84) while they fade in and out.
    const Moment moments[] = {{3, 0, 40, 50, 95, "fading in"},
                              {22, 60, 100000, 200, 255, "standing"},
                              {20, 0, 10, 0, 255, "flown off"}};
    for (const Moment& m : moments) {
        for (int i = 0; i < m.frames; ++i)
            engine->Update(scene.get());
        device->Clear(0, nullptr, gfx::kClearTarget, 0xff000000u, 1.0f, 0);
        device->BeginScene();
        SetGuiRenderStates(device.Get());
        engine->Draw(device.Get(), scene.get(), nullptr);
        const gfx::Image image = Capture();
        const int lit = Lit(image, 40, 40, 88, 88, 1);
        EXPECT_GE(lit, m.minLit) << m.what;
        EXPECT_LE(lit, m.maxLit) << m.what;
        // Lit counts values above 96, while the first moment allows a peak of 95 at most; faint
        // letters are therefore proved by the peak and not the count.
        int peak = 0;
        for (int y = 40; y < 88; ++y)
            for (int x = 40; x < 88; ++x)
                peak = std::max(peak, static_cast<int>(image.Pixel(x, y)[1]));
        EXPECT_GE(peak, m.minPeak) << m.what;
        EXPECT_LE(peak, m.maxPeak) << m.what;
    }
}

TEST_F(GUIPixelTest, KeptGuiPixelsLookLikeTheGuiDrawnStraight)
{
    // Stripes of colour under the GUI, drawn anew each frame as the scene would be.
    auto paint = [this] {
        device->Clear(0, nullptr, gfx::kClearTarget, 0xff000000u, 1.0f, 0);
        SetGuiRenderStates(device.Get());
        const uint32_t colours[] = {0xffc02040u, 0xff20c040u, 0xff4060e0u, 0xffe0e0e0u};
        for (int i = 0; i < 4; ++i)
            DrawRect(device.Get(), 0, i * 32, static_cast<int32_t>(kSize), 32, colours[i], nullptr, nullptr, 0.0f);
    };
    GUIWindow window(8, 8, 100, 90, "W");
    window.SetBackgroundColor(0x80204060u);
    GUIButton button(10, 50, 40, 20, "");
    window.AddChild(&button);
    window.Show();
    button.Show();
    GUICache cache;
    auto frame = [&] {
        paint();
        cache.Begin();
        // The stripes are painted before the recorder is set, so they do not enter the kept
        // pixels; left set, it would take the next frame's stripes as GUI too.
        SetGuiRecorder(&cache);
        SetGuiRenderStates(device.Get());
        window.Draw(device.Get(), nullptr, nullptr);
        Text(20, 100, "ab", 0xa0ffff00u);
        SetGuiRecorder(nullptr);
        // End settles how the frame is shown: the first list is new and goes out directly, the
        // second equals it and is redrawn into the texture, the third comes from there.
        cache.End(device.Get());
        return Capture();
    };
    const gfx::Image straight = frame();
    EXPECT_EQ(cache.LastOutcome(), GUICache::Outcome::Direct);
    const gfx::Image redrawn = frame();
    EXPECT_EQ(cache.LastOutcome(), GUICache::Outcome::Redrawn);
    const gfx::Image kept = frame();
    EXPECT_EQ(cache.LastOutcome(), GUICache::Outcome::Kept);
    paint();
    const gfx::Image under = Capture();

    int differ = 0, covered = 0;
    for (uint32_t y = 0; y < kSize; ++y) {
        for (uint32_t x = 0; x < kSize; ++x) {
            // Each layer rounds once drawn straight, the kept pixels once in all.
            if (!ChannelsNear(redrawn.Argb(x, y), straight.Argb(x, y), 2, 3) ||
                !ChannelsNear(kept.Argb(x, y), straight.Argb(x, y), 2, 3))
                ++differ;
            if (!ChannelsNear(straight.Argb(x, y), under.Argb(x, y), 8, 3))
                ++covered;
        }
    }
    EXPECT_EQ(differ, 0);
    // No difference would also result if nothing were drawn, so the GUI must show: more than 8000
    // pixels have to differ from the stripes, against the window's 100 x 90 = 9000.
    EXPECT_GT(covered, 100 * 80);
}

} // namespace
