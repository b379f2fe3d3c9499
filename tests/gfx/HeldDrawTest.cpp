// Screen-space draws from memory under one state go to GL as one draw; held back until
// then, they keep the state, the textures and the place in the frame they were drawn at.
#include <functional>
#include <string>

#include "GlFixture.h"
#include "platform/gfx/GlDevice.h"

namespace gfxtest {
namespace {

constexpr uint32_t kBlack = 0xFF000000, kRed = 0xFFFF0000, kGreen = 0xFF00FF00, kBlue = 0xFF0000FF;

class HeldDrawTest : public GlFixture {
protected:
    uint64_t GlDraws() { return dynamic_cast<GlDevice&>(*device).GlDrawCount(); }

    // A quad [x0, x1) x [y0, y1) of one colour as a list, a fan or a strip.
    void Quad(PrimitiveType type, float x0, float y0, float x1, float y1, uint32_t color)
    {
        const ScreenVertex tl{x0, y0, 0.5f, 1.0f, color, 0, 0}, tr{x1, y0, 0.5f, 1.0f, color, 1, 0},
            bl{x0, y1, 0.5f, 1.0f, color, 0, 1}, br{x1, y1, 0.5f, 1.0f, color, 1, 1};
        ASSERT_EQ(device->SetVertexShader(kScreenFvf), kOk);
        if (type == PrimitiveType::TriangleList) {
            const ScreenVertex v[6] = {tl, tr, br, tl, br, bl};
            ASSERT_EQ(device->DrawPrimitiveUP(type, 2, v, sizeof(ScreenVertex)), kOk);
        } else if (type == PrimitiveType::TriangleFan) {
            const ScreenVertex v[4] = {tl, tr, br, bl};
            ASSERT_EQ(device->DrawPrimitiveUP(type, 2, v, sizeof(ScreenVertex)), kOk);
        } else {
            const ScreenVertex v[4] = {tl, tr, bl, br};
            ASSERT_EQ(device->DrawPrimitiveUP(type, 2, v, sizeof(ScreenVertex)), kOk);
        }
    }

    void UseTexture(BaseTexture* texture)
    {
        device->SetTexture(0, texture);
        device->SetTextureStageState(0, TextureStageState::ColorArg1,
            texture ? TextureArg::Texture : TextureArg::Diffuse);
    }
};

TEST_F(HeldDrawTest, ScreenSpaceDrawsUnderOneStateAreOneGlDrawInTheirOrder)
{
    Clear(kBlack);
    ASSERT_EQ(device->BeginScene(), kOk);
    const uint64_t before = GlDraws();
    Quad(PrimitiveType::TriangleStrip, 0, 0, 16, 16, kRed);
    Quad(PrimitiveType::TriangleFan, 16, 0, 32, 16, kGreen);
    Quad(PrimitiveType::TriangleList, 8, 8, 24, 24, kBlue); // over both
    // Set again to what it is: still one state.
    device->SetRenderState(RenderState::CullMode, CullMode::Clockwise);
    device->SetRenderState(RenderState::CullMode, CullMode::None);
    Quad(PrimitiveType::TriangleStrip, 40, 40, 48, 48, kGreen);
    ASSERT_EQ(device->EndScene(), kOk);
    EXPECT_EQ(GlDraws() - before, 1u);

    const Image image = Capture();
    EXPECT_EQ(image.Argb(4, 4), kRed);
    EXPECT_EQ(image.Argb(28, 4), kGreen);
    EXPECT_EQ(image.Argb(12, 12), kBlue);
    EXPECT_EQ(image.Argb(20, 12), kBlue);
    EXPECT_EQ(image.Argb(20, 4), kGreen);
    EXPECT_EQ(image.Argb(44, 44), kGreen);
    EXPECT_EQ(image.Argb(36, 4), kBlack);
    EXPECT_EQ(image.Argb(4, 20), kBlack);
}

// Between a first quad at the left and a second at the right, something happens; each
// quad shows what it was drawn with, in the order it was drawn.
TEST_F(HeldDrawTest, HeldTrianglesKeepTheirStateTexturesAndPlaceWhateverComesBetween)
{
    Ref<Texture> texture;
    ASSERT_EQ(device->CreateTexture(1, 1, 1, 0, Format::A8R8G8B8, Pool::Managed, texture), kOk);
    Ref<Texture> target;
    Ref<Surface> level, back, depth;
    ASSERT_EQ(device->CreateTexture(16, 16, 1, kUsageRenderTarget, Format::A8R8G8B8, Pool::Default, target), kOk);
    ASSERT_EQ(target->GetSurfaceLevel(0, level), kOk);
    ASSERT_EQ(device->GetRenderTarget(back), kOk);
    ASSERT_EQ(device->GetDepthStencilSurface(depth), kOk);

    struct Case {
        std::string name;
        std::function<void()> before;  // the state the first quad is drawn with
        std::function<void()> between; // what happens between the two quads
        uint32_t left, right;
        uint32_t glDraws; // for both quads
    };
    const Case cases[] = {
        {"the texture changes its pixels", [&] { Fill(*texture, {{kRed}}); UseTexture(texture.Get()); },
            [&] { Fill(*texture, {{kGreen}}); }, kRed, kGreen, 2},
        {"another texture, then the same again", [&] { Fill(*texture, {{kRed}}); UseTexture(texture.Get()); },
            [&] { UseTexture(nullptr); UseTexture(texture.Get()); }, kRed, kRed, 1},
        {"the stage takes the factor", [&] { UseTexture(nullptr); },
            [&] {
                device->SetRenderState(RenderState::TextureFactor, kBlue);
                device->SetTextureStageState(0, TextureStageState::ColorArg1, TextureArg::Factor);
            },
            kRed, kBlue, 2},
        {"a clear", [&] { UseTexture(nullptr); },
            [&] { ASSERT_EQ(device->Clear(0, nullptr, kClearTarget, kGreen, 1.0f, 0), kOk); }, kGreen, kRed, 2},
        {"another render target", [&] { UseTexture(nullptr); },
            [&] {
                ASSERT_EQ(device->SetRenderTarget(level.Get(), nullptr), kOk);
                Quad(PrimitiveType::TriangleFan, 0, 0, 16, 16, kBlue);
                ASSERT_EQ(device->SetRenderTarget(back.Get(), depth.Get()), kOk);
            },
            kRed, kRed, 3},
        {"a draw of the 3D scene over the first quad", [&] { UseTexture(nullptr); },
            [&] {
                SetCamera();
                const ColorVertex tri[3] = {{-20, -20, 5, kBlue}, {-20, 20, 5, kBlue}, {20, -20, 5, kBlue}};
                ASSERT_EQ(device->SetVertexShader(kColorFvf), kOk);
                ASSERT_EQ(device->DrawPrimitiveUP(PrimitiveType::TriangleList, 1, tri, sizeof(ColorVertex)), kOk);
            },
            kBlue, kRed, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        device->SetTextureStageState(0, TextureStageState::ColorOp, TextureOp::SelectArg1);
        device->SetTextureStageState(0, TextureStageState::ColorArg1, TextureArg::Diffuse);
        device->SetRenderState(RenderState::DepthEnable, false);
        Clear(kBlack);
        ASSERT_EQ(device->BeginScene(), kOk);
        c.before();
        const uint64_t before = GlDraws();
        Quad(PrimitiveType::TriangleFan, 4, 24, 20, 40, kRed);
        c.between();
        Quad(PrimitiveType::TriangleFan, 44, 24, 60, 40, kRed);
        ASSERT_EQ(device->EndScene(), kOk);
        EXPECT_EQ(GlDraws() - before, c.glDraws);
        const Image image = Capture();
        EXPECT_EQ(image.Argb(12, 32), c.left);
        EXPECT_EQ(image.Argb(52, 32), c.right);
    }
    // The quad drawn into the texture went there, not into the back buffer.
    Image drawnInto;
    ASSERT_EQ(ReadSurface(*device, level.Get(), drawnInto), kOk);
    EXPECT_EQ(drawnInto.Argb(8, 8), kBlue);
}

} // namespace
} // namespace gfxtest
