// Render-to-surface passes composited on the back buffer, textures from files drawn on
// the OpenGL device (block-compressed ones with and without the driver's decoder), and
// the sphere mesh.
#include <cstdlib>
#include <cstring>

#include "GlFixture.h"
#include "platform/GfxFixtures.h"
#include "platform/gfx/Mesh.h"
#include "platform/gfx/RenderToSurface.h"
#include "platform/gfx/TextureLoading.h"

namespace gfxtest {
namespace {

using FeatureTest = GlFixture;

struct NdcVertex {
    float x, y, z, u, v;
};

// The whole target through identity transforms, the way the engine's full-screen quads
// (motion blur, console) are drawn: texture top row at the top.
void DrawFullScreen(Device& device, BaseTexture* texture)
{
    device.SetTransform(TransformKind::World, MatrixIdentity());
    device.SetTransform(TransformKind::View, MatrixIdentity());
    device.SetTransform(TransformKind::Projection, MatrixIdentity());
    device.SetTexture(0, texture);
    device.SetTextureStageState(0, TextureStageState::ColorOp, TextureOp::SelectArg1);
    device.SetTextureStageState(0, TextureStageState::ColorArg1, TextureArg::Texture);
    device.SetTextureStageState(0, TextureStageState::MinFilter, TextureFilter::Point);
    device.SetTextureStageState(0, TextureStageState::MagFilter, TextureFilter::Point);
    device.SetTextureStageState(0, TextureStageState::MipFilter, TextureFilter::None);
    const NdcVertex quad[4] = {{-1, -1, 0.5f, 0, 1}, {-1, 1, 0.5f, 0, 0}, {1, -1, 0.5f, 1, 1}, {1, 1, 0.5f, 1, 0}};
    ASSERT_EQ(device.SetVertexShader(kFvfXyz | kFvfTex1), kOk);
    ASSERT_EQ(device.DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, quad, sizeof(NdcVertex)), kOk);
}

TEST_F(FeatureTest, RenderToSurfacePassLandsUprightOnTheBackBuffer)
{
    Ref<RenderToSurface> helper;
    ASSERT_EQ(CreateRenderToSurface(*device, 32, 32, Format::A8R8G8B8, true, Format::D24S8, helper), kOk);
    for (uint32_t usage : {kUsageRenderTarget, 0u}) {
        SCOPED_TRACE(usage ? "render-target texture" : "plain texture");
        Ref<Texture> texture;
        ASSERT_EQ(device->CreateTexture(32, 32, 1, usage, Format::A8R8G8B8, Pool::Default, texture), kOk);
        Ref<Surface> level;
        ASSERT_EQ(texture->GetSurfaceLevel(0, level), kOk);
        // Into the texture: red in the top-left quarter, blue in the bottom-right one, the
        // blue quad behind the red one where they would overlap.
        device->SetTextureStageState(0, TextureStageState::ColorArg1, TextureArg::Diffuse);
        ASSERT_EQ(helper->BeginScene(level.Get(), nullptr), kOk);
        ASSERT_EQ(device->Clear(0, nullptr, kClearTarget | kClearDepth, 0xFF00FF00, 1.0f, 0), kOk);
        device->SetRenderState(RenderState::DepthEnable, true);
        DrawScreenRect(0, 0, 16, 16, 0xFFFF0000, 0.2f);
        DrawScreenRect(8, 8, 32, 32, 0xFF0000FF, 0.8f);
        ASSERT_EQ(helper->EndScene(), kOk);
        device->SetRenderState(RenderState::DepthEnable, false);
        // Back on the back buffer, which the helper restored.
        Viewport vp;
        device->GetViewport(vp);
        EXPECT_EQ(vp.width, kSize);
        Clear(0xFF000000);
        ASSERT_EQ(device->BeginScene(), kOk);
        DrawFullScreen(*device, texture.Get());
        ASSERT_EQ(device->EndScene(), kOk);
        Image image = Capture();
        EXPECT_EQ(Rgb(image.Argb(4, 4)), 0xFF0000u);
        EXPECT_EQ(Rgb(image.Argb(28, 28)), 0xFF0000u) << "depth kept the red quad in front";
        EXPECT_EQ(Rgb(image.Argb(56, 56)), 0x0000FFu);
        EXPECT_EQ(Rgb(image.Argb(56, 4)), 0x00FF00u);
        device->SetTexture(0, nullptr);
    }
}

TEST_F(FeatureTest, BlockCompressedTexturesDrawTheirTexelsWithAndWithoutTheDriver)
{
    // 4x4 DXT1: left half red, right half blue (indices 0 0 1 1 on every row); and DXT5
    // with alpha 255 (index 0) on the top two rows and 0 (index 1) below.
    std::vector<uint8_t> dxt1, dxt5;
    gfxfixture::Dxt1Block(dxt1, 0xF800, 0x001F, 0x50505050u);
    gfxfixture::Dxt5Block(dxt5, 255, 0, (0x249ull << 24) | (0x249ull << 36), // rows 2 and 3: index 1
        0x07E0, 0x07E0, 0);
    std::vector<uint8_t> file1 = gfxfixture::MakeDds(4, 4, 1, gfxfixture::DdsFourCC("DXT1"), false, dxt1);
    std::vector<uint8_t> file5 = gfxfixture::MakeDds(4, 4, 1, gfxfixture::DdsFourCC("DXT5"), false, dxt5);
    for (bool driver : {true, false}) {
        SCOPED_TRACE(driver ? "driver decodes" : "device decodes");
        if (!driver) {
            // A second device made while the driver's decoder is switched off.
            setenv("TORVANE_GL_NO_S3TC", "1", 1);
            device = nullptr;
            SetUp();
            unsetenv("TORVANE_GL_NO_S3TC");
        }
        Ref<Texture> texture;
        ASSERT_EQ(CreateTextureFromFileInMemoryEx(*device, file1.data(), file1.size(), kDefaultValue, kDefaultValue, 1,
                      0, Format::Unknown, Pool::Managed, kDefaultValue, kDefaultValue, 0, nullptr, texture),
            kOk);
        SurfaceDesc desc;
        texture->GetLevelDesc(0, desc);
        EXPECT_EQ(desc.format, Format::DXT1);
        Clear(0xFF000000);
        ASSERT_EQ(device->BeginScene(), kOk);
        DrawFullScreen(*device, texture.Get());
        ASSERT_EQ(device->EndScene(), kOk);
        Image image = Capture();
        EXPECT_EQ(Rgb(image.Argb(8, 32)), 0xFF0000u);
        EXPECT_EQ(Rgb(image.Argb(56, 32)), 0x0000FFu);

        ASSERT_EQ(CreateTextureFromFileInMemoryEx(*device, file5.data(), file5.size(), kDefaultValue, kDefaultValue, 1,
                      0, Format::Unknown, Pool::Managed, kDefaultValue, kDefaultValue, 0, nullptr, texture),
            kOk);
        device->SetTextureStageState(0, TextureStageState::AlphaOp, TextureOp::SelectArg1);
        device->SetTextureStageState(0, TextureStageState::AlphaArg1, TextureArg::Texture);
        device->SetRenderState(RenderState::AlphaTestEnable, true);
        device->SetRenderState(RenderState::AlphaFunc, CompareFunc::GreaterEqual);
        device->SetRenderState(RenderState::AlphaRef, 128u);
        Clear(0xFF000000);
        ASSERT_EQ(device->BeginScene(), kOk);
        DrawFullScreen(*device, texture.Get());
        ASSERT_EQ(device->EndScene(), kOk);
        image = Capture();
        EXPECT_EQ(Rgb(image.Argb(32, 8)), 0x00FF00u);
        EXPECT_EQ(Rgb(image.Argb(32, 56)), 0x000000u) << "transparent rows fail the alpha test";
        device->SetRenderState(RenderState::AlphaTestEnable, false);
        device->SetTexture(0, nullptr);
    }
}

TEST_F(FeatureTest, MipChainsBuiltByFilteringAreSampledByTheDevice)
{
    Ref<Texture> texture;
    ASSERT_EQ(device->CreateTexture(8, 8, 0, 0, Format::X8R8G8B8, Pool::Managed, texture), kOk);
    // A black and white checker of single texels averages to grey one level down.
    ASSERT_EQ(FillTexture(texture.Get(),
                  [](Vector2 uv, Vector2 size) {
                      int x = static_cast<int>(uv.x / size.x), y = static_cast<int>(uv.y / size.y);
                      float v = ((x + y) & 1) ? 1.0f : 0.0f;
                      return ColorValue{v, v, v, 1};
                  }),
        kOk);
    ASSERT_EQ(FilterTexture(texture.Get(), 0, kDefaultValue), kOk);
    device->SetTexture(0, texture.Get());
    device->SetTextureStageState(0, TextureStageState::ColorOp, TextureOp::SelectArg1);
    device->SetTextureStageState(0, TextureStageState::ColorArg1, TextureArg::Texture);
    device->SetTextureStageState(0, TextureStageState::MipFilter, TextureFilter::Point);
    device->SetTextureStageState(0, TextureStageState::MinFilter, TextureFilter::Point);
    device->SetTextureStageState(0, TextureStageState::MagFilter, TextureFilter::Point);
    Clear(0xFF000000);
    ASSERT_EQ(device->BeginScene(), kOk);
    DrawScreenRect(0, 0, 4, 4, 0xFFFFFFFF); // 8 texels on 4 pixels: level 1
    ASSERT_EQ(device->EndScene(), kOk);
    EXPECT_TRUE(Near(Rgb(Capture().Argb(1, 1)), 0x808080u, 2)) << std::hex << Capture().Argb(1, 1);
}

TEST_F(FeatureTest, PicturesFromFilesBecomeTexturesWithTheirOwnSize)
{
    // A 3x2 uncompressed 24-bit TGA, rows bottom-up: blue green red on the bottom row.
    const uint8_t tga[18 + 18] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 2, 0, 24, 0,
        0xFF, 0, 0, 0, 0xFF, 0, 0, 0, 0xFF, // bottom row: blue, green, red (B G R bytes)
        0x80, 0x80, 0x80, 0, 0, 0, 0xFF, 0xFF, 0xFF};
    Ref<Texture> texture;
    ImageInfo info;
    ASSERT_EQ(CreateTextureFromFileInMemoryEx(*device, tga, sizeof tga, kDefaultValue, kDefaultValue, 1, 0,
                  Format::Unknown, Pool::Managed, kDefaultValue, kDefaultValue, 0, &info, texture),
        kOk);
    EXPECT_EQ(info.imageFileFormat, ImageFileFormat::Tga);
    SurfaceDesc desc;
    texture->GetLevelDesc(0, desc);
    EXPECT_EQ(desc.width, 3u);
    EXPECT_EQ(desc.height, 2u);
    Clear(0xFF000000);
    ASSERT_EQ(device->BeginScene(), kOk);
    DrawFullScreen(*device, texture.Get());
    ASSERT_EQ(device->EndScene(), kOk);
    Image image = Capture();
    EXPECT_EQ(Rgb(image.Argb(10, 8)), 0x808080u);
    EXPECT_EQ(Rgb(image.Argb(54, 8)), 0xFFFFFFu);
    EXPECT_EQ(Rgb(image.Argb(10, 56)), 0x0000FFu);
    EXPECT_EQ(Rgb(image.Argb(54, 56)), 0xFF0000u);
    // Bytes that are no picture make no texture.
    const uint8_t junk[40] = {1, 2, 3};
    EXPECT_EQ(CreateTextureFromFileInMemory(*device, junk, sizeof junk, texture), kErrInvalidCall);
    EXPECT_FALSE(texture);
}

TEST_F(FeatureTest, SphereMeshDrawsLitAndRound)
{
    Ref<Mesh> sphere;
    ASSERT_EQ(CreateSphere(*device, 1.0f, 8, 8, sphere), kOk);
    SetCamera();
    device->SetTransform(TransformKind::World, MatrixTranslation(0, 0, 3));
    device->SetRenderState(RenderState::Lighting, true);
    device->SetRenderState(RenderState::CullMode, CullMode::CounterClockwise);
    device->SetRenderState(RenderState::DepthEnable, true);
    device->SetRenderState(RenderState::Ambient, 0u);
    Material m;
    m.diffuse = {1, 1, 1, 1};
    device->SetMaterial(m);
    Light light;
    light.type = LightType::Directional;
    light.direction[2] = 1.0f; // from behind the camera
    device->SetLight(0, light);
    device->LightEnable(0, true);
    Clear(0xFF000000);
    ASSERT_EQ(device->BeginScene(), kOk);
    ASSERT_EQ(sphere->DrawSubset(0), kOk);
    ASSERT_EQ(device->EndScene(), kOk);
    Image image = Capture();
    // Radius 1 at distance 3 with a 90 degree view: about 11 pixels across the middle.
    EXPECT_GT(Rgb(image.Argb(32, 32)) & 0xFF, 0xE0u);
    EXPECT_GT(Rgb(image.Argb(24, 32)) & 0xFF, 0x20u);
    EXPECT_EQ(Rgb(image.Argb(32, 16)), 0u);
    EXPECT_EQ(Rgb(image.Argb(2, 2)), 0u);
}

} // namespace
} // namespace gfxtest
