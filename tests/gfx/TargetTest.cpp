// Clearing, presenting and reading back the back buffer.
#include "GlFixture.h"

#include <GL/gl.h>
#include <cstdlib>

namespace gfxtest {
namespace {

using TargetTest = GlFixture;

TEST_F(TargetTest, ClearFillsTheViewportAndRectsClipToIt)
{
    Clear(0xFF336699);
    Image image = Capture();
    ASSERT_EQ(image.width, kSize);
    for (uint32_t y = 0; y < kSize; ++y)
        for (uint32_t x = 0; x < kSize; ++x)
            ASSERT_EQ(image.Argb(x, y), 0xFF336699u) << x << "," << y;

    // A rect clears only itself, and only where it overlaps the viewport.
    Viewport vp{8, 8, 16, 16, 0.0f, 1.0f};
    ASSERT_EQ(device->SetViewport(vp), kOk);
    Rect rect{20, 4, 40, 30};
    ASSERT_EQ(device->Clear(1, &rect, kClearTarget, 0xFFFF0000, 1.0f, 0), kOk);
    image = Capture();
    for (uint32_t y = 0; y < kSize; ++y)
        for (uint32_t x = 0; x < kSize; ++x) {
            bool inside = x >= 20 && x < 24 && y >= 8 && y < 24;
            ASSERT_EQ(image.Argb(x, y), inside ? 0xFFFF0000u : 0xFF336699u) << x << "," << y;
        }
}

TEST_F(TargetTest, ClearOfAMissingDepthBufferIsRefused)
{
    ASSERT_EQ(device->SetRenderTarget(nullptr, nullptr), kOk);
    EXPECT_EQ(device->Clear(0, nullptr, kClearDepth, 0, 1.0f, 0), kErrInvalidCall);
    EXPECT_EQ(device->Clear(0, nullptr, kClearTarget, 0xFF00FF00, 1.0f, 0), kOk);
    EXPECT_EQ(Capture().Argb(5, 5), 0xFF00FF00u);
}

TEST_F(TargetTest, PresentWithACopySwapKeepsTheBackBuffer)
{
    PresentParams pp;
    pp.backBufferWidth = kSize;
    pp.backBufferHeight = kSize;
    pp.swapEffect = SwapEffect::Copy;
    pp.presentationInterval = kPresentIntervalImmediate;
    ASSERT_EQ(device->Reset(pp), kOk);
    device->SetRenderState(RenderState::Lighting, false);
    device->SetRenderState(RenderState::CullMode, CullMode::None);
    device->SetTextureStageState(0, TextureStageState::ColorOp, TextureOp::SelectArg1);
    device->SetTextureStageState(0, TextureStageState::ColorArg1, TextureArg::Diffuse);
    ASSERT_EQ(device->Clear(0, nullptr, kClearTarget, 0xFF102030, 1.0f, 0), kOk);
    ASSERT_EQ(device->Present(nullptr, nullptr), kOk);
    Image first = Capture();
    EXPECT_EQ(first.Argb(0, 0), 0xFF102030u);
    EXPECT_EQ(first.Argb(63, 63), 0xFF102030u);

    // The next frame draws over part of the old one only; the rest stays.
    ASSERT_EQ(device->BeginScene(), kOk);
    DrawScreenRect(0, 0, 8, 8, 0xFFFFFFFF);
    ASSERT_EQ(device->EndScene(), kOk);
    ASSERT_EQ(device->Present(nullptr, nullptr), kOk);
    ASSERT_EQ(device->Present(nullptr, nullptr), kOk);
    Image second = Capture();
    EXPECT_EQ(second.Argb(2, 2), 0xFFFFFFFFu);
    EXPECT_EQ(second.Argb(40, 40), 0xFF102030u);
}

// With the discard swap effect every frame starts on a black back buffer: a
// half-transparent square drawn each frame does not pile up over the earlier ones, and a
// frame that draws nothing shows nothing of them.
TEST_F(TargetTest, ADiscardedBackBufferStartsEachFrameBlack)
{
    device->SetRenderState(RenderState::AlphaBlendEnable, true);
    device->SetRenderState(RenderState::SrcBlend, BlendFactor::SrcAlpha);
    device->SetRenderState(RenderState::DestBlend, BlendFactor::InvSrcAlpha);
    Clear(0xFF000000);
    for (int frame = 0; frame < 3; ++frame) {
        SCOPED_TRACE(frame);
        ASSERT_EQ(device->BeginScene(), kOk);
        DrawScreenRect(8, 8, 24, 24, 0x80FFFFFF);
        ASSERT_EQ(device->EndScene(), kOk);
        Image image = Capture();
        EXPECT_TRUE(Near(Rgb(image.Argb(16, 16)), 0x808080u)) << std::hex << image.Argb(16, 16);
        EXPECT_EQ(Rgb(image.Argb(40, 40)), 0u);
        ASSERT_EQ(device->Present(nullptr, nullptr), kOk);
    }
    ASSERT_EQ(device->BeginScene(), kOk);
    ASSERT_EQ(device->EndScene(), kOk);
    Image image = Capture();
    for (uint32_t y = 0; y < kSize; ++y)
        for (uint32_t x = 0; x < kSize; ++x)
            ASSERT_EQ(image.Argb(x, y), 0xFF000000u) << x << "," << y;
}

// A back buffer past the driver's limits is refused before the driver sees it; the
// device made before stays as it was.
TEST_F(TargetTest, BackBufferPastTheDriversLimitsIsRefused)
{
    Caps caps;
    ASSERT_EQ(device->GetDeviceCaps(caps), kOk);
    const struct {
        uint32_t width, height;
    } sizes[] = {{99999999, 600}, {2147483647u, 2147483647u}, {4294967295u, 64}, {64, caps.maxTextureHeight + 1}};
    NativeWindow window = CreateGlWindow("limits", 64, 64, false);
    ASSERT_NE(window, nullptr);
    for (const auto& size : sizes) {
        SCOPED_TRACE(testing::Message() << size.width << " x " << size.height);
        PresentParams pp;
        pp.backBufferWidth = size.width;
        pp.backBufferHeight = size.height;
        pp.deviceWindow = window;
        pp.presentationInterval = kPresentIntervalImmediate;
        Ref<Device> other;
        EXPECT_NE(system->CreateDevice(0, DeviceType::Hardware, window, kCreateHardwareVertexProcessing, pp, other),
            kOk);
        EXPECT_FALSE(other);
        EXPECT_NE(device->Reset(pp), kOk);
    }
    DestroyGlWindow(window);
    Clear(0xFF336699);
    Image image = Capture();
    EXPECT_EQ(image.width, kSize);
    EXPECT_EQ(image.Argb(63, 63), 0xFF336699u);
}

TEST_F(TargetTest, PresentInsideASceneIsRefused)
{
    ASSERT_EQ(device->BeginScene(), kOk);
    EXPECT_EQ(device->Present(nullptr, nullptr), kErrInvalidCall);
    EXPECT_EQ(device->BeginScene(), kErrInvalidCall);
    ASSERT_EQ(device->EndScene(), kOk);
    EXPECT_EQ(device->EndScene(), kErrInvalidCall);
}

TEST_F(TargetTest, DrawOutsideASceneIsRefused)
{
    ScreenVertex v[3] = {};
    device->SetVertexShader(kScreenFvf);
    EXPECT_EQ(device->DrawPrimitiveUP(PrimitiveType::TriangleList, 1, v, sizeof(ScreenVertex)), kErrInvalidCall);
}

TEST_F(TargetTest, LockableBackBufferReadsTopRowFirst)
{
    PresentParams pp;
    pp.backBufferWidth = 16;
    pp.backBufferHeight = 8;
    pp.flags = kPresentFlagLockableBackBuffer;
    ASSERT_EQ(device->Reset(pp), kOk);
    device->SetRenderState(RenderState::Lighting, false);
    device->SetTextureStageState(0, TextureStageState::ColorArg1, TextureArg::Diffuse);
    device->SetTextureStageState(0, TextureStageState::ColorOp, TextureOp::SelectArg1);
    ASSERT_EQ(device->Clear(0, nullptr, kClearTarget, 0xFF0000FF, 1.0f, 0), kOk);
    ASSERT_EQ(device->BeginScene(), kOk);
    DrawScreenRect(0, 0, 16, 1, 0xFFFF0000); // the top row only
    ASSERT_EQ(device->EndScene(), kOk);

    Ref<Surface> back;
    ASSERT_EQ(device->GetBackBuffer(0, back), kOk);
    LockedRect locked;
    ASSERT_EQ(back->LockRect(locked, nullptr, kLockReadOnly), kOk);
    auto row = [&](int y) { return static_cast<const uint32_t*>(static_cast<const void*>(
                                static_cast<const uint8_t*>(locked.bits) + y * locked.pitch)); };
    EXPECT_EQ(row(0)[5], 0xFFFF0000u);
    EXPECT_EQ(row(1)[5], 0xFF0000FFu);
    EXPECT_EQ(row(7)[15], 0xFF0000FFu);
    ASSERT_EQ(back->UnlockRect(), kOk);
}

TEST_F(TargetTest, ResetGivesANewSizeAndDefaultState)
{
    device->SetRenderState(RenderState::AlphaRef, 77u);
    PresentParams pp;
    pp.backBufferWidth = 40;
    pp.backBufferHeight = 24;
    ASSERT_EQ(device->Reset(pp), kOk);
    uint32_t value = 1;
    device->GetRenderState(RenderState::AlphaRef, value);
    EXPECT_EQ(value, 0u);
    Viewport vp;
    device->GetViewport(vp);
    EXPECT_EQ(vp.width, 40u);
    EXPECT_EQ(vp.height, 24u);
    ASSERT_EQ(device->Clear(0, nullptr, kClearTarget, 0xFF445566, 1.0f, 0), kOk);
    Image image = Capture();
    EXPECT_EQ(image.width, 40u);
    EXPECT_EQ(image.height, 24u);
    EXPECT_EQ(image.Argb(39, 23), 0xFF445566u);
    EXPECT_EQ(device->TestCooperativeLevel(), kOk);
}

TEST_F(TargetTest, CopyRectsMovesPixelsBetweenSurfaces)
{
    Clear(0xFF000000);
    ASSERT_EQ(device->BeginScene(), kOk);
    DrawScreenRect(4, 4, 8, 8, 0xFF00FF00);
    ASSERT_EQ(device->EndScene(), kOk);
    Ref<Surface> back, image;
    ASSERT_EQ(device->GetBackBuffer(0, back), kOk);
    ASSERT_EQ(device->CreateImageSurface(16, 16, Format::R5G6B5, image), kOk);
    Rect source{4, 4, 8, 8};
    Point at{10, 12};
    ASSERT_EQ(device->CopyRects(back.Get(), &source, 1, image.Get(), &at), kOk);
    LockedRect locked;
    ASSERT_EQ(image->LockRect(locked, nullptr, kLockReadOnly), kOk);
    auto pixel = [&](int x, int y) {
        const uint8_t* p = static_cast<const uint8_t*>(locked.bits) + y * locked.pitch + x * 2;
        return static_cast<uint16_t>(p[0] | (p[1] << 8));
    };
    EXPECT_EQ(pixel(10, 12), 0x07E0); // pure green in 5-6-5
    EXPECT_EQ(pixel(13, 15), 0x07E0);
    EXPECT_EQ(pixel(9, 12), 0x0000);
    image->UnlockRect();
    // A rectangle that does not fit the target is refused before anything moves.
    Point outside{14, 14};
    EXPECT_EQ(device->CopyRects(back.Get(), &source, 1, image.Get(), &outside), kErrInvalidCall);
}


// The back buffer is drawn straight into the window when the window can hold it (same
// size, a depth-stencil and alpha of its own, a discarding swap) and through its texture
// otherwise. A frame that uses what turns rows and faces over (viewports, clear rects,
// culling, screen-space and perspective draws, blending with the destination's alpha),
// leaves the back buffer for a texture and comes back, and writes pixels into it, reads
// back the same either way.
TEST_F(TargetTest, TheWindowAndTheTextureHoldTheSameBackBuffer)
{
    auto frame = [](Device& d, GLint& drawnInto) {
        Image image;
        d.SetRenderState(RenderState::Lighting, false);
        d.SetRenderState(RenderState::CullMode, CullMode::CounterClockwise);
        d.SetTextureStageState(0, TextureStageState::ColorOp, TextureOp::SelectArg1);
        d.SetTextureStageState(0, TextureStageState::ColorArg1, TextureArg::Diffuse);
        d.SetTextureStageState(0, TextureStageState::AlphaOp, TextureOp::SelectArg1);
        d.SetTextureStageState(0, TextureStageState::AlphaArg1, TextureArg::Diffuse);
        EXPECT_EQ(d.Clear(0, nullptr, kClearTarget | kClearDepth | kClearStencil, 0x40203040, 1.0f, 0), kOk);
        EXPECT_EQ(d.BeginScene(), kOk);
        const Viewport vp{8, 4, 40, 48, 0.0f, 1.0f};
        EXPECT_EQ(d.SetViewport(vp), kOk);
        const Rect red{0, 0, 20, 20};
        EXPECT_EQ(d.Clear(1, &red, kClearTarget, 0xFFFF0000, 1.0f, 0), kOk);
        // Two triangles in view, wound either way: one of them is culled.
        d.SetTransform(TransformKind::World, MatrixIdentity());
        d.SetTransform(TransformKind::View, MatrixLookAtLH({0, 0, 0}, {0, 0, 1}, {0, 1, 0}));
        d.SetTransform(TransformKind::Projection, MatrixPerspectiveFovLH(1.5707964f, 40.0f / 48.0f, 1.0f, 100.0f));
        const ColorVertex tris[6] = {{-4, -1, 5, 0xFF00FF00}, {-1, 3, 5, 0xFF00FF00}, {-1, -1, 5, 0xFF00FF00},
                                     {1, -1, 5, 0xFF0000FF}, {1, 3, 5, 0xFF0000FF}, {4, -1, 5, 0xFF0000FF}};
        d.SetVertexShader(kColorFvf);
        EXPECT_EQ(d.DrawPrimitiveUP(PrimitiveType::TriangleList, 2, tris, sizeof(ColorVertex)), kOk);
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawnInto);
        // A texture target in between, then the back buffer again.
        Ref<Texture> texture;
        Ref<Surface> level, back, depth;
        EXPECT_EQ(d.CreateTexture(16, 16, 1, kUsageRenderTarget, Format::A8R8G8B8, Pool::Default, texture), kOk);
        EXPECT_EQ(texture->GetSurfaceLevel(0, level), kOk);
        EXPECT_EQ(d.GetRenderTarget(back), kOk);
        EXPECT_EQ(d.GetDepthStencilSurface(depth), kOk);
        EXPECT_EQ(d.SetRenderTarget(level.Get(), nullptr), kOk);
        EXPECT_EQ(d.Clear(0, nullptr, kClearTarget, 0xFFFFFF00, 1.0f, 0), kOk);
        EXPECT_EQ(d.SetRenderTarget(back.Get(), depth.Get()), kOk);
        // Screen space, blended by the destination's alpha over the clear's 0x40.
        d.SetRenderState(RenderState::CullMode, CullMode::None);
        d.SetRenderState(RenderState::DepthEnable, false);
        d.SetRenderState(RenderState::AlphaBlendEnable, true);
        d.SetRenderState(RenderState::SrcBlend, BlendFactor::DestAlpha);
        d.SetRenderState(RenderState::DestBlend, BlendFactor::InvDestAlpha);
        const ScreenVertex quad[4] = {{40, 30, 0.5f, 1, 0xFFFFFFFF, 0, 0}, {60, 30, 0.5f, 1, 0xFFFFFFFF, 1, 0},
                                      {40, 62, 0.5f, 1, 0xFFFFFFFF, 0, 1}, {60, 62, 0.5f, 1, 0xFFFFFFFF, 1, 1}};
        d.SetVertexShader(kScreenFvf);
        EXPECT_EQ(d.DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, quad, sizeof(ScreenVertex)), kOk);
        d.SetRenderState(RenderState::AlphaBlendEnable, false);
        EXPECT_EQ(d.EndScene(), kOk);
        // The texture's yellow copied into the top left corner of the back buffer.
        const Rect from{0, 0, 6, 3};
        const Point at{1, 2};
        EXPECT_EQ(d.CopyRects(level.Get(), &from, 1, back.Get(), &at), kOk);
        EXPECT_EQ(CaptureBackBuffer(d, image), kOk);
        return image;
    };
    GLint viaWindow = -1, viaTexture = -1;
    const Image window = frame(*device, viaWindow);
    EXPECT_EQ(viaWindow, 0) << "the window's own framebuffer takes the frame";

    setenv("TORVANE_GL_NO_DIRECT", "1", 1);
    Ref<Device> other;
    PresentParams pp = SmallParams();
    const Result made = system->CreateDevice(0, DeviceType::Hardware, nullptr, kCreateHardwareVertexProcessing, pp, other);
    unsetenv("TORVANE_GL_NO_DIRECT");
    ASSERT_EQ(made, kOk);
    const Image texture = frame(*other, viaTexture);
    EXPECT_NE(viaTexture, 0);

    ASSERT_EQ(window.width, texture.width);
    ASSERT_EQ(window.height, texture.height);
    int differ = 0;
    for (uint32_t y = 0; y < kSize; ++y)
        for (uint32_t x = 0; x < kSize; ++x)
            if (window.Argb(x, y) != texture.Argb(x, y) && differ++ < 5)
                ADD_FAILURE() << x << "," << y << std::hex << ": window " << window.Argb(x, y) << ", texture "
                              << texture.Argb(x, y);
    EXPECT_EQ(differ, 0);
    // What the frame drew is there: the clear rect clipped to the viewport, the blended
    // quad within it and the copied corner.
    EXPECT_EQ(window.Argb(10, 6), 0xFFFF0000u);
    EXPECT_EQ(window.Argb(2, 3), 0xFFFFFF00u);
    EXPECT_EQ(window.Argb(60, 10), 0x40203040u) << "outside the viewport";
    EXPECT_NE(window.Argb(44, 40), 0x40203040u);
}

} // namespace
} // namespace gfxtest
