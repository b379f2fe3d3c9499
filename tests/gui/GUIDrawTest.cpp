/*
 * Checks the GUI's clipping, rectangle, bevel, markup text and round shape code by looking at the
 * vertices it produces. Drawing goes to a recording device, and the tests read the logged draws
 * back by byte offset. The log gathers draws until it is cleared, so a test that draws again
 * clears it first. Bold and italic live in a markup state shared between calls, which the fixture
 * resets before and after each of its tests. The clip and shape tests work on plain memory and
 * need no device.
 */
#include <gtest/gtest.h>

#include <array>

#include "gui/GUIDraw.h"
#include "gui/GUIShape.h"
#include "platform/gfx/RecordingDevice.h"
#include "script/Console.h"

namespace {

class GUIDrawTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        system = gfx::CreateRecordingSystem();
        gfx::PresentParams params;
        params.backBufferWidth = 640;
        params.backBufferHeight = 480;
        ASSERT_TRUE(gfx::Succeeded(
            system->CreateDevice(0, gfx::DeviceType::Hardware, nullptr, gfx::kCreateHardwareVertexProcessing, params, device)));
        MarkupState() = GUIMarkupState{};
        device->BeginScene();
        // Glyph i gets the strip of the texture from i/256 to (i+1)/256, so the u of a drawn
        // vertex tells which character it came from.
        for (int i = 0; i < 256; ++i)
            glyphs[i] = GlyphRect{i / 256.0f, 0.0f, (i + 1) / 256.0f, 1.0f};
        // Comes last so that nothing recorded during the setup, such as the scene's start, is
        // counted by a test.
        system->Log().Clear();
    }
    // A test may end with bold still on; without this it would leak into later tests in the same
    // process.
    void TearDown() override { MarkupState() = GUIMarkupState{}; }

    const std::vector<gfx::DrawRecord>& Draws() { return system->Log().Draws(); }
    // Offsets are in bytes: x at 0, y at 4, colour at 16, u at 20 and v at 24, in a vertex of 28
    // bytes.
    float X(const gfx::DrawRecord& d, uint32_t i) { return d.VertexFloat(i, 0); }
    float Y(const gfx::DrawRecord& d, uint32_t i) { return d.VertexFloat(i, 4); }

    gfx::Ref<gfx::RecordingSystem> system;
    gfx::Ref<gfx::Device> device;
    std::array<GlyphRect, 256> glyphs{};
};

// The fixed colour lets the clip test see that vertices made at a cut carry the colour over.
GUIVertex V(float x, float y, float u = 0.0f, float v = 0.0f)
{
    GUIVertex r;
    r.x = x;
    r.y = y;
    r.u = u;
    r.v = v;
    r.color = 0xff123456u;
    return r;
}

TEST(GUIClipTest, PolygonAgainstRectangle)
{
    const GUIRect clip{0, 0, 100, 100};
    struct Case {
        const char* what;
        std::array<GUIVertex, 4> quad;
        int32_t count;
    };
    // In the diamond, the edge from (50, -30) to (130, 50) enters the clip at (80, 0) and leaves
    // it at (100, 20). Each of the four edges adds two such points and the four original corners
    // fall away, which gives 8.
    const Case cases[] = {
        {"outside", {V(200, 0), V(300, 0), V(300, 50), V(200, 50)}, 0},
        {"inside", {V(10, 10), V(20, 10), V(20, 20), V(10, 20)}, 4},
        {"half inside", {V(50, 10, 0, 0), V(150, 10, 1, 0), V(150, 20, 1, 1), V(50, 20, 0, 1)}, 4},
        // The most a quad can become: each edge cuts off a corner (a rect's draw keeps
        // room for eight).
        {"diamond over the corners", {V(50, -30), V(130, 50), V(50, 130), V(-30, 50)}, 8},
    };
    for (const Case& c : cases) {
        // Clipping writes its result back into the same array and can return more points than it
        // was given, so the array needs the full kGUIMaxVertices and not just four.
        std::vector<GUIVertex> v(kGUIMaxVertices);
        std::copy(c.quad.begin(), c.quad.end(), v.begin());
        EXPECT_EQ(ClipPolygonToRect(v.data(), 4, &clip), c.count) << c.what;
    }
    // The half-inside quad keeps its left half with u interpolated to 0.5 at the edge.
    std::vector<GUIVertex> v(kGUIMaxVertices);
    // The top edge runs from x = 50 to 150 and is cut at 100, halfway, so u is halfway between 0
    // and 1.
    const GUIVertex q[4] = {V(50, 10, 0, 0), V(150, 10, 1, 0), V(150, 20, 1, 1), V(50, 20, 0, 1)};
    std::copy(q, q + 4, v.begin());
    ASSERT_EQ(ClipPolygonToRect(v.data(), 4, &clip), 4);
    float maxX = 0, maxU = 0;
    for (int i = 0; i < 4; ++i) {
        maxX = std::max(maxX, v[i].x);
        maxU = std::max(maxU, v[i].u);
        EXPECT_EQ(v[i].color, 0xff123456u);
    }
    EXPECT_FLOAT_EQ(maxX, 100.0f);
    EXPECT_FLOAT_EQ(maxU, 0.5f);
    // A null rectangle keeps the count.
    EXPECT_EQ(ClipPolygonToRect(v.data(), 4, nullptr), 4);
}

TEST(GUIClipTest, VertexOnTheEdgeKeepsTheShape)
{
    const GUIRect clip{0, 0, 100, 100};
    std::vector<GUIVertex> v(kGUIMaxVertices);
    const GUIVertex q[4] = {V(0, 10), V(50, 10), V(50, 50), V(0, 50)};
    std::copy(q, q + 4, v.begin());
    const int32_t n = ClipPolygonToRect(v.data(), 4, &clip);
    // The exact count is left open, as a point lying on the border may come out more than once.
    // What matters is that no point appears away from the original corners' coordinates.
    ASSERT_GE(n, 4);
    for (int32_t i = 0; i < n; ++i) {
        EXPECT_TRUE(v[i].x == 0.0f || v[i].x == 50.0f) << v[i].x;
        EXPECT_TRUE(v[i].y == 10.0f || v[i].y == 50.0f) << v[i].y;
    }
}

TEST_F(GUIDrawTest, RectangleIsOneFanWithWholeTexture)
{
    DrawRect(device.Get(), 10, 20, 30, 40, 0xff00ff00u, nullptr, nullptr, 0.0f);
    ASSERT_EQ(Draws().size(), 1u);
    const auto& d = Draws()[0];
    EXPECT_EQ(d.type, gfx::PrimitiveType::TriangleFan);
    EXPECT_EQ(d.primitiveCount, 2u);
    EXPECT_EQ(d.stride, 28u);
    EXPECT_EQ(d.vertexShader, kGUIVertexFormat);
    // Corners run from the top left through the top right, with the size added to the position: 10
    // + 30 = 40 and 20 + 40 = 60. A null clip leaves the rectangle whole.
    const float expect[4][4] = {{10, 20, 0, 0}, {40, 20, 1, 0}, {40, 60, 1, 1}, {10, 60, 0, 1}};
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(X(d, i), expect[i][0]);
        EXPECT_FLOAT_EQ(Y(d, i), expect[i][1]);
        EXPECT_FLOAT_EQ(d.VertexFloat(i, 20), expect[i][2]);
        EXPECT_FLOAT_EQ(d.VertexFloat(i, 24), expect[i][3]);
        EXPECT_EQ(d.VertexUint(i, 16), 0xff00ff00u);
    }
    system->Log().Clear();
    // A zero width and a clip rectangle that misses the rectangle both leave the log empty, with
    // no degenerate draw.
    DrawRect(device.Get(), 10, 20, 0, 40, 0xff00ff00u, nullptr, nullptr, 0.0f);
    const GUIRect far{500, 500, 10, 10};
    DrawRect(device.Get(), 10, 20, 30, 40, 0xff00ff00u, &far, nullptr, 0.0f);
    EXPECT_TRUE(Draws().empty());
}

TEST_F(GUIDrawTest, BevelEdgesInOrderAndColours)
{
    DrawBevelBox(device.Get(), 0, 0, 10, 8, 0x11111111u, 0x22222222u, 0x33333333u, nullptr, nullptr);
    // One list: rect k is triangles 2k and 2k + 1, vertex 6k its top-left corner and
    // 6k + 2 its bottom-right.
    ASSERT_EQ(Draws().size(), 1u);
    const auto& d = Draws()[0];
    EXPECT_EQ(d.type, gfx::PrimitiveType::TriangleList);
    ASSERT_EQ(d.primitiveCount, 10u);
    struct Edge {
        float x0, y0, x1, y1;
        uint32_t color;
    };
    // The fill comes first, then one-pixel strips at the top, bottom, left and right, so the
    // strips cover the fill. The second colour is used for top and right, the third for bottom and
    // left. The order decides the shared corners: the left strip is drawn over the top one at (0,
    // 0).
    const Edge edges[5] = {{0, 0, 10, 8, 0x11111111u},
                           {0, 0, 10, 1, 0x22222222u},
                           {0, 7, 10, 8, 0x33333333u},
                           {0, 0, 1, 8, 0x33333333u},
                           {9, 0, 10, 8, 0x22222222u}};
    for (uint32_t i = 0; i < 5; ++i) {
        EXPECT_FLOAT_EQ(X(d, 6 * i), edges[i].x0) << i;
        EXPECT_FLOAT_EQ(Y(d, 6 * i), edges[i].y0) << i;
        EXPECT_FLOAT_EQ(X(d, 6 * i + 2), edges[i].x1) << i;
        EXPECT_FLOAT_EQ(Y(d, 6 * i + 2), edges[i].y1) << i;
        EXPECT_EQ(d.VertexUint(6 * i, 16), edges[i].color) << i;
    }
    system->Log().Clear();
    // A colour of 0 drops the rectangles that use it. Only the two strips of the second colour
    // remain, two triangles each.
    DrawBevelBox(device.Get(), 0, 0, 10, 8, 0, 0x22222222u, 0, nullptr, nullptr);
    ASSERT_EQ(Draws().size(), 1u);
    EXPECT_EQ(Draws()[0].primitiveCount, 4u) << "the two first edges only";
}

// A text is one triangle list, two triangles a glyph quad: vertex 6k + 5 is glyph k's
// bottom-left corner, 6k its top-left.
TEST_F(GUIDrawTest, MarkupBoldItalicAndBackslash)
{
    struct Case {
        const char* text;
        uint32_t quads;
    };
    // Quads, not characters, are counted. The first text gives a, b, b's bold copy and c; the tags
    // give none. In the third, a lone backslash at the end has no letter to form a tag with and is
    // drawn as a glyph.
    const Case cases[] = {{"a\\Bb\\bc", 4}, {"\\I\\Ix\\i\\i", 1}, {"ab\\", 3}, {"", 0}};
    for (const Case& c : cases) {
        system->Log().Clear();
        DrawMarkupText(device.Get(), nullptr, glyphs.data(), 0, 0, 10, 20, 8, c.text, 0xffffffffu, nullptr);
        // An empty text must issue no draw call at all, not one with zero triangles.
        ASSERT_EQ(Draws().size(), c.quads ? 1u : 0u) << c.text;
        if (c.quads) {
            EXPECT_EQ(Draws()[0].primitiveCount, 2 * c.quads) << c.text;
        }
        EXPECT_FALSE(MarkupState().bold) << c.text;
        EXPECT_EQ(MarkupState().italic, 0) << c.text;
    }
    // The bold glyph is drawn again one pixel to the right.
    system->Log().Clear();
    DrawMarkupText(device.Get(), nullptr, glyphs.data(), 0, 0, 10, 20, 8, "a\\Bb\\bc", 0xffffffffu, nullptr);
    ASSERT_EQ(Draws().size(), 1u);
    // Quads 1, 2 and 3 are b, its copy and c. Each character moves on by 8 although glyphs are 10
    // wide, and c at 16 shows that the bold copy adds nothing to the advance.
    EXPECT_FLOAT_EQ(X(Draws()[0], 6 + 5), 8.0f);
    EXPECT_FLOAT_EQ(X(Draws()[0], 12 + 5), 9.0f);
    EXPECT_FLOAT_EQ(X(Draws()[0], 18 + 5), 16.0f);
    EXPECT_FLOAT_EQ(Draws()[0].VertexFloat(6, 20), 'b' / 256.0f);
    // Two italic levels lean the top by 0.6 glyph widths.
    system->Log().Clear();
    DrawMarkupText(device.Get(), nullptr, glyphs.data(), 0, 0, 10, 20, 8, "\\I\\Ix\\i\\i", 0xffffffffu, nullptr);
    ASSERT_EQ(Draws().size(), 1u);
    // The glyph is 10 wide, so the top moves by 0.6 * 10 = 6 while the bottom stays at 0.
    EXPECT_FLOAT_EQ(X(Draws()[0], 0), 6.0f);
    EXPECT_FLOAT_EQ(X(Draws()[0], 5), 0.0f);
    // A high byte reads its own glyph.
    system->Log().Clear();
    // The byte is 233 and must index the glyph table as unsigned; taken as a signed char it would
    // be -23, in front of the table.
    DrawMarkupText(device.Get(), nullptr, glyphs.data(), 0, 0, 10, 20, 8, "\xe9", 0xffffffffu, nullptr);
    ASSERT_EQ(Draws().size(), 1u);
    EXPECT_FLOAT_EQ(Draws()[0].VertexFloat(0, 20), 0xe9 / 256.0f);
}

TEST_F(GUIDrawTest, BoldCarriesIntoTheNextText)
{
    // The \B is never closed, so bold stays in the shared state when the call returns. The next
    // text has no tag of its own and is still drawn bold; a caller that wants plain text must
    // close its tags or reset the state.
    DrawMarkupText(device.Get(), nullptr, glyphs.data(), 0, 0, 10, 20, 8, "\\Ba", 0xffffffffu, nullptr);
    system->Log().Clear();
    DrawMarkupText(device.Get(), nullptr, glyphs.data(), 0, 0, 10, 20, 8, "b", 0xffffffffu, nullptr);
    ASSERT_EQ(Draws().size(), 1u);
    EXPECT_EQ(Draws()[0].primitiveCount, 4u) << "the glyph and its bold copy";
    EXPECT_TRUE(MarkupState().bold);
}

TEST(GUIShapeTest, RoundRectangleHas33PointsInItsBox)
{
    GUIShape shape;
    shape.SetRoundRect(100, 40, 16, 32);
    ASSERT_EQ(shape.Points().size(), 33u);
    // The start values lie far outside the box, so the first point replaces them. Comparing the
    // extremes with the box shows both that the outline reaches each side and that no point sticks
    // out by more than the tolerance.
    float minX = 1e9f, minY = 1e9f, maxX = -1e9f, maxY = -1e9f;
    for (const GUIPoint& p : shape.Points()) {
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    EXPECT_NEAR(minX, 0.0f, 1e-3f);
    EXPECT_NEAR(maxX, 100.0f, 1e-3f);
    EXPECT_NEAR(minY, 0.0f, 1e-3f);
    EXPECT_NEAR(maxY, 40.0f, 1e-3f);
    // Vertices are built from the points in a separate step, one for each point here, so the count
    // is read only after it.
    shape.BuildVertices();
    EXPECT_EQ(shape.VertexCount(), 33);
}

} // namespace
