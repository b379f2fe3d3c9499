// Where geometry lands: pixel coverage, culling, depth order and viewports.
#include "GlFixture.h"

namespace gfxtest {
namespace {

using RasterTest = GlFixture;

// Pixels of the image that differ from the background.
std::vector<std::pair<uint32_t, uint32_t>> Covered(const Image& image, uint32_t background)
{
    // The comparison takes in alpha as well as colour, so the background passed here has to be the
    // exact value given to Clear. The scan visits a pixel once, which lets callers treat the size
    // of the list as an area.
    std::vector<std::pair<uint32_t, uint32_t>> pixels;
    for (uint32_t y = 0; y < image.height; ++y)
        for (uint32_t x = 0; x < image.width; ++x)
            if (image.Argb(x, y) != background)
                pixels.emplace_back(x, y);
    return pixels;
}

// Exact coverage is shown by two checks together: the number of covered pixels equals the area of
// the expected rectangle, and no covered pixel lies outside it. Either check alone would let a
// shifted or a partly filled quad through.
TEST_F(RasterTest, ScreenSpaceQuadCoversExactlyThePixelsItNames)
{
    struct Case {
        float x0, y0, x1, y1;
        uint32_t px0, py0, px1, py1; // covered pixels [px0, px1) x [py0, py1)
    };
    // Pixel centres sit on integer coordinates: an edge through a centre keeps the
    // pixel on its left and top sides and drops it on its right and bottom sides.
    const Case cases[] = {
        {2, 3, 6, 5, 2, 3, 6, 5},
        {0, 0, 64, 64, 0, 0, 64, 64},
        {10.4f, 20.6f, 12.6f, 22.4f, 11, 21, 13, 23},
        {-0.5f, -0.5f, 3.5f, 1.5f, 0, 0, 4, 2},
        {30, 30, 31, 31, 30, 30, 31, 31},
    };
    // The fractional case shows the rule at work: from x 10.4 to 12.6 the centres 11 and 12 are
    // inside, and from y 20.6 to 22.4 the centres 21 and 22, so 2 x 2 pixels are expected. The
    // quad from -0.5 to 3.5 takes in the centres 0 to 3.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x0 << "," << c.y0 << " - " << c.x1 << "," << c.y1);
        // Clearing per case keeps the pixels of the previous quad out of this one's count.
        Clear(0xFF000000);
        ASSERT_EQ(device->BeginScene(), kOk);
        DrawScreenRect(c.x0, c.y0, c.x1, c.y1, 0xFFFFFFFF);
        ASSERT_EQ(device->EndScene(), kOk);
        Image image = Capture();
        auto covered = Covered(image, 0xFF000000);
        EXPECT_EQ(covered.size(), static_cast<size_t>((c.px1 - c.px0) * (c.py1 - c.py0)));
        for (auto [x, y] : covered)
            EXPECT_TRUE(x >= c.px0 && x < c.px1 && y >= c.py0 && y < c.py1) << x << "," << y;
    }
}

TEST_F(RasterTest, ClockwiseTrianglesAreFrontFacesWithALeftHandedCamera)
{
    // The triangles are given in world space, so the outcome depends on the camera's handedness as
    // well as on the cull mode.
    SetCamera();
    // Seen from the camera (x right, y up, z ahead) this runs bottom-left, top, bottom-right:
    // clockwise on the screen.
    const ColorVertex clockwise[3] = {{-1, -1, 5, 0xFFFF0000}, {0, 1, 5, 0xFFFF0000}, {1, -1, 5, 0xFFFF0000}};
    // Swapping the last two corners reverses the winding and leaves the outline and colour alone,
    // so a difference in the result can come from culling only.
    const ColorVertex counter[3] = {clockwise[0], clockwise[2], clockwise[1]};
    struct Case {
        CullMode cull;
        bool clockwiseShown, counterShown;
    };
    // The cull mode names the winding that is thrown away, not the one that is kept. None has to
    // show both, which also proves that the reversed triangle can be drawn at all.
    const Case cases[] = {
        {CullMode::CounterClockwise, true, false},
        {CullMode::Clockwise, false, true},
        {CullMode::None, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.cull));
        device->SetRenderState(RenderState::CullMode, c.cull);
        device->SetVertexShader(kColorFvf);
        for (int which = 0; which < 2; ++which) {
            Clear(0xFF000000);
            ASSERT_EQ(device->BeginScene(), kOk);
            ASSERT_EQ(device->DrawPrimitiveUP(PrimitiveType::TriangleList, 1, which ? counter : clockwise,
                          sizeof(ColorVertex)),
                kOk);
            ASSERT_EQ(device->EndScene(), kOk);
            // One pixel is enough here, because a triangle is either culled whole or covers the
            // middle of the target.
            bool shown = Capture().Argb(32, 32) == 0xFFFF0000u;
            EXPECT_EQ(shown, which ? c.counterShown : c.clockwiseShown) << (which ? "counter-clockwise" : "clockwise");
        }
    }
}

// These vertices are already in screen space and skip the transforms, so winding has to be judged
// with y running down. A mix-up of the y direction between the two kinds of vertex would pass the
// camera test and fail here.
TEST_F(RasterTest, ScreenSpaceTrianglesCullByTheirOnScreenWinding)
{
    // (0,0) -> (40,0) -> (0,40) turns clockwise on a screen whose y runs down.
    ScreenVertex clockwise[3] = {{0, 0, 0.5f, 1, 0xFF00FF00, 0, 0}, {40, 0, 0.5f, 1, 0xFF00FF00, 0, 0},
        {0, 40, 0.5f, 1, 0xFF00FF00, 0, 0}};
    ScreenVertex counter[3] = {clockwise[0], clockwise[2], clockwise[1]};
    device->SetRenderState(RenderState::CullMode, CullMode::CounterClockwise);
    device->SetVertexShader(kScreenFvf);
    Clear(0xFF000000);
    ASSERT_EQ(device->BeginScene(), kOk);
    device->DrawPrimitiveUP(PrimitiveType::TriangleList, 1, clockwise, sizeof(ScreenVertex));
    ASSERT_EQ(device->EndScene(), kOk);
    // The point (5, 5) is well inside the triangle, whose long edge runs where x + y = 40.
    EXPECT_EQ(Capture().Argb(5, 5), 0xFF00FF00u);
    // Without this clear the green of the first triangle would still be at (5, 5) and hide that
    // the second one was culled.
    Clear(0xFF000000);
    ASSERT_EQ(device->BeginScene(), kOk);
    device->DrawPrimitiveUP(PrimitiveType::TriangleList, 1, counter, sizeof(ScreenVertex));
    ASSERT_EQ(device->EndScene(), kOk);
    EXPECT_EQ(Capture().Argb(5, 5), 0xFF000000u);
}

TEST_F(RasterTest, NearerGeometryWinsWhateverTheDrawOrder)
{
    SetCamera();
    // The corners go bottom-left, top-left, bottom-right, top-right, so the first triangle of the
    // strip turns clockwise as the camera sees it and counts as a front face.
    auto quad = [](float z, uint32_t color, ColorVertex out[4]) {
        out[0] = {-2, -2, z, color};
        out[1] = {-2, 2, z, color};
        out[2] = {2, -2, z, color};
        out[3] = {2, 2, z, color};
    };
    ColorVertex nearQuad[4], farQuad[4];
    quad(3.0f, 0xFF00FF00, nearQuad);
    quad(6.0f, 0xFFFF0000, farQuad);
    device->SetVertexShader(kColorFvf);
    device->SetRenderState(RenderState::DepthEnable, true);
    // Order 0 draws the far quad first and would come out green even without a depth test. Order 1
    // draws the near quad first, so there the far one has to be rejected.
    for (int order = 0; order < 2; ++order) {
        Clear(0xFF000000);
        ASSERT_EQ(device->BeginScene(), kOk);
        device->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, order ? nearQuad : farQuad, sizeof(ColorVertex));
        device->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, order ? farQuad : nearQuad, sizeof(ColorVertex));
        ASSERT_EQ(device->EndScene(), kOk);
        EXPECT_EQ(Capture().Argb(32, 32), 0xFF00FF00u) << "order " << order;
    }
    // Without the depth test the later draw wins.
    device->SetRenderState(RenderState::DepthEnable, false);
    // This repeats order 1 with the test off. The red result shows that the green one above came
    // from the depth test and not from the way the quads are placed.
    Clear(0xFF000000);
    ASSERT_EQ(device->BeginScene(), kOk);
    device->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, nearQuad, sizeof(ColorVertex));
    device->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, farQuad, sizeof(ColorVertex));
    ASSERT_EQ(device->EndScene(), kOk);
    EXPECT_EQ(Capture().Argb(32, 32), 0xFFFF0000u);
}

TEST_F(RasterTest, DepthBufferHoldsZeroToOneAndWritesCanBeSwitchedOff)
{
    // Screen-space z goes to the depth buffer as given: after a quad at 0.25 is drawn,
    // one at 0.5 loses and one at 0.2 wins under "less or equal".
    device->SetRenderState(RenderState::DepthEnable, true);
    // The background must be cleared in depth too, since the first quad at 0.25 has to pass
    // against it.
    Clear(0xFF000000);
    ASSERT_EQ(device->BeginScene(), kOk);
    DrawScreenRect(0, 0, 64, 64, 0xFF0000FF, 0.25f);
    DrawScreenRect(0, 0, 32, 64, 0xFFFF0000, 0.5f);
    DrawScreenRect(32, 0, 64, 64, 0xFF00FF00, 0.2f);
    ASSERT_EQ(device->EndScene(), kOk);
    Image image = Capture();
    EXPECT_EQ(image.Argb(10, 10), 0xFF0000FFu);
    EXPECT_EQ(image.Argb(50, 10), 0xFF00FF00u);

    // With depth writes off a quad is drawn but leaves the depth as it was.
    device->SetRenderState(RenderState::DepthWriteEnable, false);
    // There is no clear between the scenes, because this one builds on the depth left by the
    // first: 0.25 in the left half and 0.2 in the right.
    ASSERT_EQ(device->BeginScene(), kOk);
    DrawScreenRect(0, 0, 64, 32, 0xFFFFFFFF, 0.1f);
    // Writes come back on between the two draws, so the change has to apply to the second quad
    // alone. If the white quad had stored its 0.1, the magenta one at 0.15 would lose and (10, 10)
    // would stay white.
    device->SetRenderState(RenderState::DepthWriteEnable, true);
    DrawScreenRect(0, 0, 32, 64, 0xFFFF00FF, 0.15f);
    ASSERT_EQ(device->EndScene(), kOk);
    image = Capture();
    EXPECT_EQ(image.Argb(10, 10), 0xFFFF00FFu);
    // The magenta quad ends at x 32, so here the white one is still visible: it was drawn even
    // though it stored no depth.
    EXPECT_EQ(image.Argb(50, 10), 0xFFFFFFFFu);
}

TEST_F(RasterTest, ProjectedGeometryFillsTheViewport)
{
    // A quad spanning clip space exactly fills the viewport and nothing else.
    device->SetTransform(TransformKind::World, MatrixIdentity());
    device->SetTransform(TransformKind::View, MatrixIdentity());
    device->SetTransform(TransformKind::Projection, MatrixIdentity());
    // With the three transforms at identity these positions are clip-space values as they stand,
    // and z 0.5 lies between the near and far limits.
    ColorVertex quad[4] = {{-1, -1, 0.5f, 0xFFFFFF00}, {-1, 1, 0.5f, 0xFFFFFF00}, {1, -1, 0.5f, 0xFFFFFF00},
        {1, 1, 0.5f, 0xFFFFFF00}};
    // The clear comes before the viewport shrinks, so the whole target holds the background colour
    // that Covered compares against, outside the viewport as well.
    Clear(0xFF000000);
    Viewport vp{16, 8, 32, 24, 0.0f, 1.0f};
    ASSERT_EQ(device->SetViewport(vp), kOk);
    device->SetVertexShader(kColorFvf);
    ASSERT_EQ(device->BeginScene(), kOk);
    ASSERT_EQ(device->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, quad, sizeof(ColorVertex)), kOk);
    ASSERT_EQ(device->EndScene(), kOk);
    Image image = Capture();
    auto covered = Covered(image, 0xFF000000);
    EXPECT_EQ(covered.size(), 32u * 24u);
    for (auto [x, y] : covered)
        EXPECT_TRUE(x >= 16 && x < 48 && y >= 8 && y < 32) << x << "," << y;

    // Clip-space +y is the top of the viewport.
    ColorVertex top[4] = {{-1, 0, 0.5f, 0xFFFF0000}, {-1, 1, 0.5f, 0xFFFF0000}, {1, 0, 0.5f, 0xFFFF0000},
        {1, 1, 0.5f, 0xFFFF0000}};
    // The target is not cleared, so the yellow quad stays under the red one. Clip y 0 maps to row
    // 8 + 24 / 2 = 20: the red half fills rows 8 to 19, and row 30 keeps its yellow.
    ASSERT_EQ(device->BeginScene(), kOk);
    ASSERT_EQ(device->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, top, sizeof(ColorVertex)), kOk);
    ASSERT_EQ(device->EndScene(), kOk);
    image = Capture();
    EXPECT_EQ(image.Argb(20, 10), 0xFFFF0000u);
    EXPECT_EQ(image.Argb(20, 30), 0xFFFFFF00u);
}

TEST_F(RasterTest, LinesPointsAndFansDrawWhereTheyAreSent)
{
    const uint32_t white = 0xFFFFFFFF;
    ScreenVertex line[2] = {{5, 10, 0.5f, 1, white, 0, 0}, {20, 10, 0.5f, 1, white, 0, 0}};
    ScreenVertex point[1] = {{30, 30, 0.5f, 1, white, 0, 0}};
    ScreenVertex fan[4] = {{40, 40, 0.5f, 1, white, 0, 0}, {50, 40, 0.5f, 1, white, 0, 0},
        {50, 50, 0.5f, 1, white, 0, 0}, {40, 50, 0.5f, 1, white, 0, 0}};
    device->SetVertexShader(kScreenFvf);
    Clear(0xFF000000);
    ASSERT_EQ(device->BeginScene(), kOk);
    ASSERT_EQ(device->DrawPrimitiveUP(PrimitiveType::LineList, 1, line, sizeof(ScreenVertex)), kOk);
    ASSERT_EQ(device->DrawPrimitiveUP(PrimitiveType::PointList, 1, point, sizeof(ScreenVertex)), kOk);
    ASSERT_EQ(device->DrawPrimitiveUP(PrimitiveType::TriangleFan, 2, fan, sizeof(ScreenVertex)), kOk);
    ASSERT_EQ(device->EndScene(), kOk);
    Image image = Capture();
    // The loop leaves out both ends of the line, at x 5 and 19. They are covered by the pixel
    // total at the end of the test.
    for (uint32_t x = 6; x < 19; ++x) {
        EXPECT_EQ(image.Argb(x, 10), white) << x;
        EXPECT_EQ(image.Argb(x, 9), 0xFF000000u) << x;
        EXPECT_EQ(image.Argb(x, 11), 0xFF000000u) << x;
    }
    EXPECT_EQ(image.Argb(30, 30), white);
    EXPECT_EQ(image.Argb(31, 30), 0xFF000000u);
    EXPECT_EQ(image.Argb(29, 29), 0xFF000000u);
    // The total is split into 1 pixel for the point, 15 for the line and the rest for the fan. The
    // line from x 5 to 20 gives 15 and not 16 because its last pixel is not drawn.
    EXPECT_EQ(Covered(image, 0xFF000000).size() - 1 - 15, 100u) << "the fan covers 10 x 10 pixels";
}

TEST_F(RasterTest, ViewportOutsideTheTargetIsRefused)
{
    // The right edge would be at 32 + 40 = 72, past the 64 pixels of the target. The next two are
    // refused for a width of zero and for a near depth above the far one.
    EXPECT_EQ(device->SetViewport(Viewport{32, 0, 40, 10, 0.0f, 1.0f}), kErrInvalidCall);
    EXPECT_EQ(device->SetViewport(Viewport{0, 0, 0, 10, 0.0f, 1.0f}), kErrInvalidCall);
    EXPECT_EQ(device->SetViewport(Viewport{0, 0, 64, 64, 0.5f, 0.25f}), kErrInvalidCall);
    // A viewport that ends exactly on the target's edge is still valid, so the bounds check must
    // allow equality.
    EXPECT_EQ(device->SetViewport(Viewport{0, 0, 64, 64, 0.0f, 1.0f}), kOk);
}

} // namespace
} // namespace gfxtest
