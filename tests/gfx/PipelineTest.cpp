// Blending, alpha test, buffers with their lock rules, indexed draws and lighting.
#include <cstring>

#include "GlFixture.h"

namespace gfxtest {
namespace {

using PipelineTest = GlFixture;

// Checks how drawn pixels reach the back buffer and how vertex and index data reach a draw. The
// tests share one pattern: set state, clear, draw inside a scene, then capture the image and
// compare single pixels. Vertices come from locked buffers or straight from memory, and calls that
// read outside their buffer or promised index range must be refused without spoiling the scene
// around them. The later tests cover a directional light seen through a turned camera, and states
// the device merely stores.
TEST_F(PipelineTest, AlphaBlendMixesWithTheBackBuffer)
{
    struct Case {
        BlendFactor src, dest;
        uint32_t color, expected;
    };
    // Each result is source * src + target * dest per channel, over blue 0x0000FF. In the first
    // case alpha 0x80 is 0.502: red 255 * 0.502 = 128 and blue 255 * 0.498 = 127. In the last,
    // grey gives 128 * 0.502 = 64 in each channel, and blue adds 127 to reach 191, 0xBF.
    const Case cases[] = {
        // Half-transparent red over blue.
        {BlendFactor::SrcAlpha, BlendFactor::InvSrcAlpha, 0x80FF0000, 0xFF80007F},
        // Additive.
        {BlendFactor::One, BlendFactor::One, 0xFF402000, 0xFF4020FF},
        // Colour as its own weight (the queue's kinds 4 and 5).
        {BlendFactor::SrcColor, BlendFactor::InvSrcColor, 0xFF808080, 0xFF4040BF},
    };
    device->SetRenderState(RenderState::AlphaBlendEnable, true);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.expected);
        device->SetRenderState(RenderState::SrcBlend, c.src);
        device->SetRenderState(RenderState::DestBlend, c.dest);
        Clear(0xFF0000FF);
        ASSERT_EQ(device->BeginScene(), kOk);
        DrawScreenRect(0, 0, 16, 16, c.color);
        ASSERT_EQ(device->EndScene(), kOk);
        // Alpha is left out because it is blended with the same factors: the first case ends near
        // 191, not 255.
        EXPECT_TRUE(Near(Rgb(Capture().Argb(8, 8)), Rgb(c.expected), 2)) << std::hex << Capture().Argb(8, 8);
    }
}

TEST_F(PipelineTest, AlphaTestDropsFragmentsBelowTheReference)
{
    device->SetRenderState(RenderState::AlphaTestEnable, true);
    // References 30 and 31 straddle the limit: with Greater in place of GreaterEqual the second
    // rectangle would vanish too. Blending is not switched on here, so a kept fragment shows full
    // white despite its low alpha.
    device->SetRenderState(RenderState::AlphaFunc, CompareFunc::GreaterEqual);
    device->SetRenderState(RenderState::AlphaRef, 31u);
    Clear(0xFF000000);
    ASSERT_EQ(device->BeginScene(), kOk);
    DrawScreenRect(0, 0, 16, 16, 0x1EFFFFFF); // alpha 30: dropped
    DrawScreenRect(16, 0, 32, 16, 0x1FFFFFFF); // alpha 31: kept
    ASSERT_EQ(device->EndScene(), kOk);
    Image image = Capture();
    EXPECT_EQ(Rgb(image.Argb(8, 8)), 0x000000u);
    EXPECT_EQ(Rgb(image.Argb(24, 8)), 0xFFFFFFu);
}

TEST_F(PipelineTest, ColorWritesCanBeMaskedPerChannel)
{
    // The mask is set before the clear, yet the clear's blue 0x80 is expected to arrive: clearing
    // does not obey the mask. The white draw then changes green alone, giving 0x00FF80.
    device->SetRenderState(RenderState::ColorWriteEnable, kColorWriteGreen | kColorWriteAlpha);
    Clear(0xFF000080);
    ASSERT_EQ(device->BeginScene(), kOk);
    DrawScreenRect(0, 0, 16, 16, 0xFFFFFFFF);
    ASSERT_EQ(device->EndScene(), kOk);
    EXPECT_EQ(Rgb(Capture().Argb(8, 8)), 0x00FF80u);
}

// A vertex already in screen space, so no matrices or camera are needed. Its 20 bytes have to
// match kQuadFvf in order, and its size is passed as the stride.
struct QuadVertex {
    float x, y, z, rhw;
    uint32_t color;
};
constexpr uint32_t kQuadFvf = kFvfXyzRhw | kFvfDiffuse;

// Writes two triangles, top-left, top-right, bottom-left and top-right, bottom-right, bottom-left,
// so v needs room for six vertices.
void WriteQuad(QuadVertex* v, float x0, float y0, float x1, float y1, uint32_t color)
{
    v[0] = {x0, y0, 0.5f, 1, color};
    v[1] = {x1, y0, 0.5f, 1, color};
    v[2] = {x0, y1, 0.5f, 1, color};
    v[3] = {x1, y0, 0.5f, 1, color};
    v[4] = {x1, y1, 0.5f, 1, color};
    v[5] = {x0, y1, 0.5f, 1, color};
}

// Follows the usual life of a streaming buffer: discard, fill, draw, append, draw, discard again.
// The draws are spread over three places on screen so that each can be checked after the storage
// has been reused.
TEST_F(PipelineTest, DynamicBufferAppendsWithoutOverwriteAndStartsAfreshOnDiscard)
{
    Ref<VertexBuffer> vb;
    const uint32_t capacity = 12; // two quads
    ASSERT_EQ(device->CreateVertexBuffer(capacity * sizeof(QuadVertex), kUsageDynamic | kUsageWriteOnly, kQuadFvf,
                  Pool::Default, vb),
        kOk);
    device->SetVertexShader(kQuadFvf);
    device->SetStreamSource(0, vb.Get(), sizeof(QuadVertex));
    Clear(0xFF000000);
    ASSERT_EQ(device->BeginScene(), kOk);
    void* data = nullptr;
    ASSERT_EQ(vb->Lock(0, 6 * sizeof(QuadVertex), &data, kLockDiscard), kOk);
    WriteQuad(static_cast<QuadVertex*>(data), 0, 0, 16, 16, 0xFFFF0000);
    ASSERT_EQ(vb->Unlock(), kOk);
    ASSERT_EQ(device->DrawPrimitive(PrimitiveType::TriangleList, 0, 2), kOk);
    // Appending after what the first draw uses leaves it intact.
    ASSERT_EQ(vb->Lock(6 * sizeof(QuadVertex), 6 * sizeof(QuadVertex), &data, kLockNoOverwrite), kOk);
    WriteQuad(static_cast<QuadVertex*>(data), 16, 0, 32, 16, 0xFF00FF00);
    ASSERT_EQ(vb->Unlock(), kOk);
    ASSERT_EQ(device->DrawPrimitive(PrimitiveType::TriangleList, 6, 2), kOk);
    ASSERT_EQ(device->DrawPrimitive(PrimitiveType::TriangleList, 0, 2), kOk); // the first quad again
    // A discard hands out fresh storage from the start.
    ASSERT_EQ(vb->Lock(0, 6 * sizeof(QuadVertex), &data, kLockDiscard), kOk);
    WriteQuad(static_cast<QuadVertex*>(data), 32, 0, 48, 16, 0xFF0000FF);
    ASSERT_EQ(vb->Unlock(), kOk);
    ASSERT_EQ(device->DrawPrimitive(PrimitiveType::TriangleList, 0, 2), kOk);
    // Reading past the end is refused, not drawn.
    EXPECT_EQ(device->DrawPrimitive(PrimitiveType::TriangleList, 8, 2), kErrInvalidCall);
    ASSERT_EQ(device->EndScene(), kOk);
    Image image = Capture();
    EXPECT_EQ(image.Argb(8, 8), 0xFFFF0000u);
    EXPECT_EQ(image.Argb(24, 8), 0xFF00FF00u);
    EXPECT_EQ(image.Argb(40, 8), 0xFF0000FFu);
}

TEST_F(PipelineTest, IndexedDrawsUseTheBaseVertexAndBothIndexSizes)
{
    Ref<VertexBuffer> vb;
    ASSERT_EQ(device->CreateVertexBuffer(12 * sizeof(QuadVertex), kUsageWriteOnly, kQuadFvf, Pool::Managed, vb), kOk);
    void* data = nullptr;
    // Offset 0 and size 0 lock the whole buffer.
    ASSERT_EQ(vb->Lock(0, 0, &data, 0), kOk);
    auto* v = static_cast<QuadVertex*>(data);
    // Two quads of four corners each: top-left, top-right, bottom-left, bottom-right.
    auto corners = [](QuadVertex* out, float x0, float y0, float x1, float y1, uint32_t color) {
        out[0] = {x0, y0, 0.5f, 1, color};
        out[1] = {x1, y0, 0.5f, 1, color};
        out[2] = {x0, y1, 0.5f, 1, color};
        out[3] = {x1, y1, 0.5f, 1, color};
    };
    corners(v, 0, 0, 16, 16, 0xFFFF0000);
    corners(v + 4, 0, 32, 16, 48, 0xFF00FF00);
    ASSERT_EQ(vb->Unlock(), kOk);
    device->SetVertexShader(kQuadFvf);
    device->SetStreamSource(0, vb.Get(), sizeof(QuadVertex));

    for (Format format : {Format::Index16, Format::Index32}) {
        SCOPED_TRACE(static_cast<int>(format));
        Ref<IndexBuffer> ib;
        uint32_t size = format == Format::Index16 ? 2 : 4;
        ASSERT_EQ(device->CreateIndexBuffer(8 * size, kUsageWriteOnly, format, Pool::Managed, ib), kOk);
        // The 9s lie outside the promised range 0 to 3, so a draw that wrongly starts at index 0
        // is noticed.
        const uint32_t indices[8] = {9, 9, 0, 1, 2, 1, 3, 2}; // two unused, then two triangles
        ASSERT_EQ(ib->Lock(0, 0, &data, 0), kOk);
        for (int i = 0; i < 8; ++i) {
            if (format == Format::Index16)
                static_cast<uint16_t*>(data)[i] = static_cast<uint16_t>(indices[i]);
            else
                static_cast<uint32_t*>(data)[i] = indices[i];
        }
        ASSERT_EQ(ib->Unlock(), kOk);
        Clear(0xFF000000);
        ASSERT_EQ(device->BeginScene(), kOk);
        // The base vertex 4 picks the second quad with the same indices.
        ASSERT_EQ(device->SetIndices(ib.Get(), 4), kOk);
        // Arguments are the lowest index 0, four vertices, first index 2 and two triangles.
        // Indices 0, 1, 2, 1, 3, 2 plus base 4 read vertices 4, 5, 6, 5, 7, 6, the green quad.
        ASSERT_EQ(device->DrawIndexedPrimitive(PrimitiveType::TriangleList, 0, 4, 2, 2), kOk);
        // An index outside the promised range is refused.
        EXPECT_EQ(device->DrawIndexedPrimitive(PrimitiveType::TriangleList, 0, 4, 0, 2), kErrInvalidCall);
        ASSERT_EQ(device->EndScene(), kOk);
        Image image = Capture();
        EXPECT_EQ(image.Argb(8, 40), 0xFF00FF00u);
        // The red quad lies here; black proves the base vertex was added.
        EXPECT_EQ(image.Argb(8, 8), 0xFF000000u);
    }
}

TEST_F(PipelineTest, IndexedDrawFromMemoryReadsTheGivenRange)
{
    // The first two vertices are fillers outside the range used. The indices still count from the
    // start of the array, not from the lowest index given.
    QuadVertex v[6];
    v[0] = {0, 0, 0, 1, 0};
    v[1] = {0, 0, 0, 1, 0};
    v[2] = {20, 20, 0.5f, 1, 0xFF00FFFF};
    v[3] = {40, 20, 0.5f, 1, 0xFF00FFFF};
    v[4] = {20, 40, 0.5f, 1, 0xFF00FFFF};
    v[5] = {40, 40, 0.5f, 1, 0xFF00FFFF};
    const uint16_t indices[6] = {2, 3, 4, 3, 5, 4};
    device->SetVertexShader(kQuadFvf);
    Clear(0xFF000000);
    ASSERT_EQ(device->BeginScene(), kOk);
    ASSERT_EQ(device->DrawIndexedPrimitiveUP(PrimitiveType::TriangleList, 2, 4, 2, indices, Format::Index16, v,
                  sizeof(QuadVertex)),
        kOk);
    // Three vertices from index 2 promise 2 to 4, but the second triangle uses 5.
    EXPECT_EQ(device->DrawIndexedPrimitiveUP(PrimitiveType::TriangleList, 2, 3, 2, indices, Format::Index16, v,
                  sizeof(QuadVertex)),
        kErrInvalidCall);
    ASSERT_EQ(device->EndScene(), kOk);
    Image image = Capture();
    EXPECT_EQ(image.Argb(30, 30), 0xFF00FFFFu);
    EXPECT_EQ(image.Argb(10, 10), 0xFF000000u);
}

// Position and normal without a colour; the layout matches the vertex format set in the test
// below.
struct LitVertex {
    float x, y, z, nx, ny, nz;
};

TEST_F(PipelineTest, DirectionalLightIsGivenInWorldSpace)
{
    // The camera looks along +x from the origin; a quad at x = 5 faces it (normal -x).
    device->SetTransform(TransformKind::World, MatrixIdentity());
    device->SetTransform(TransformKind::View, MatrixLookAtLH({0, 0, 0}, {1, 0, 0}, {0, 1, 0}));
    // The view is 90 degrees wide, so at distance 5 it reaches 5 units each way; the quad reaches
    // 3 and covers the sampled centre.
    device->SetTransform(TransformKind::Projection, MatrixPerspectiveFovLH(1.5707964f, 1.0f, 1.0f, 100.0f));
    const LitVertex quad[4] = {{5, -3, 3, -1, 0, 0}, {5, 3, 3, -1, 0, 0}, {5, -3, -3, -1, 0, 0}, {5, 3, -3, -1, 0, 0}};
    Material material;
    material.diffuse = {1.0f, 0.5f, 0.25f, 1.0f};
    material.ambient = {1.0f, 1.0f, 1.0f, 1.0f};
    device->SetMaterial(material);
    device->SetRenderState(RenderState::Lighting, true);
    device->SetRenderState(RenderState::Ambient, 0xFF202020u);
    device->SetVertexShader(kFvfXyz | kFvfNormal);
    struct Case {
        Vector3 direction; // where the light travels
        uint32_t expected;
    };
    // Ambient adds 32 per channel: red 255 + 32 is capped at 255, green 127.5 + 32 is about 159
    // (0x9F) and blue 63.75 + 32 about 95 (0x5F). The view axis is world +x, so a direction
    // wrongly read in camera space would light the third case instead of the first.
    const Case cases[] = {
        {{1, 0, 0}, 0xFFFF9F5F},  // straight onto the face: diffuse plus ambient
        {{-1, 0, 0}, 0xFF202020}, // from behind: ambient only
        {{0, 0, 1}, 0xFF202020},  // grazing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.direction.x << "," << c.direction.y << "," << c.direction.z);
        Light light;
        light.type = LightType::Directional;
        light.diffuse = {1, 1, 1, 1};
        light.direction[0] = c.direction.x;
        light.direction[1] = c.direction.y;
        light.direction[2] = c.direction.z;
        ASSERT_EQ(device->SetLight(0, light), kOk);
        ASSERT_EQ(device->LightEnable(0, true), kOk);
        Clear(0xFF000000);
        ASSERT_EQ(device->BeginScene(), kOk);
        ASSERT_EQ(device->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, quad, sizeof(LitVertex)), kOk);
        ASSERT_EQ(device->EndScene(), kOk);
        EXPECT_TRUE(Near(Capture().Argb(32, 32), c.expected, 2)) << std::hex << Capture().Argb(32, 32);
    }
    // Without lighting the vertices (which have no colour) are white.
    device->SetRenderState(RenderState::Lighting, false);
    // No clear comes before this, so the pixel has to change from the last case's dark grey to
    // white through this draw.
    ASSERT_EQ(device->BeginScene(), kOk);
    ASSERT_EQ(device->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, quad, sizeof(LitVertex)), kOk);
    ASSERT_EQ(device->EndScene(), kOk);
    EXPECT_EQ(Capture().Argb(32, 32), 0xFFFFFFFFu);
}

TEST_F(PipelineTest, UnknownStatesAreKeptAndDoNotDisturbDrawing)
{
    // A number that names no state must still be accepted and read back unchanged.
    auto odd = static_cast<RenderState>(4000);
    EXPECT_EQ(device->SetRenderState(odd, 1234u), kOk);
    uint32_t value = 0;
    EXPECT_EQ(device->GetRenderState(odd, value), kOk);
    EXPECT_EQ(value, 1234u);
    auto oddStage = static_cast<TextureStageState>(900);
    EXPECT_EQ(device->SetTextureStageState(2, oddStage, 55u), kOk);
    EXPECT_EQ(device->GetTextureStageState(2, oddStage, value), kOk);
    EXPECT_EQ(value, 55u);
    // Texture stages run from 0 to 7, so stage 8 is refused even though the state itself is a
    // known one.
    EXPECT_EQ(device->SetTextureStageState(8, TextureStageState::ColorOp, TextureOp::Add), kErrInvalidCall);
    // States the device has no use for are kept the same way.
    EXPECT_EQ(device->SetRenderState(RenderState::PatchEdgeStyle, PatchEdgeStyle::Continuous), kOk);
    EXPECT_EQ(device->SetRenderState(RenderState::DebugMonitorToken, 1u), kOk);
    EXPECT_EQ(device->SetRenderState(RenderState::FillMode, 77u), kOk); // not a fill mode
    Clear(0xFF000000);
    ASSERT_EQ(device->BeginScene(), kOk);
    DrawScreenRect(0, 0, 8, 8, 0xFFFFFFFF);
    ASSERT_EQ(device->EndScene(), kOk);
    // A solid white pixel shows that the odd values set above, the fill mode 77 among them, did
    // not change how the rectangle is filled.
    EXPECT_EQ(Capture().Argb(4, 4), 0xFFFFFFFFu);
}

} // namespace
} // namespace gfxtest
