// Materials and the scene's device objects on the OpenGL device. Needs a display
// (scripts/test.sh runs every suite under Xvfb).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <memory>
#include <vector>

#include "platform/gfx/ImageFile.h"
#include "platform/gfx/VertexFormat.h"
#include "render/DynamicVB.h"
#include "render/Material.h"
#include "render/Texture.h"
#include "scene/Scene.h"
#include "support/GlSceneTest.h"
#include "support/PixelCompare.h"

namespace {

namespace gfx = platform::gfx;

class MaterialPixelTest : public GlSceneTest {
protected:
    static constexpr uint32_t kSize = 64;

    // A fatal failure inside OpenScene only leaves OpenScene itself. The wrapper makes SetUp
    // return as well, and gtest then skips the test body.
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(OpenScene(kSize, kSize)); }

    void TearDown() override
    {
        // The textures go first, ahead of the base class's own teardown, so none of them is
        // released after it.
        textures.clear();
        GlSceneTest::TearDown();
    }

    // A texture of one colour, made from pixels and drawn through the texture table's way.
    qimTexture* Solid(const char* name, uint32_t argb)
    {
        // All four texels are alike, so neither filtering nor the texture coordinates can change
        // the colour that is sampled.
        const uint32_t pixels[4] = {argb, argb, argb, argb};
        // The 8 is the length of a row in bytes: 2 texels of 4 bytes. The fixture owns the
        // texture; the pointer returned stays good when the vector grows, because only the
        // unique_ptrs move.
        textures.emplace_back(
            qimTexture::FromPixels(name, 2, 2, 8, pixels, gfx::Format::A8R8G8B8, gfx::Format::A8R8G8B8, 1));
        return textures.back().get();
    }

    // A quad over the whole screen with both texture sets, drawn with the material.
    gfx::Image DrawQuad(CMaterial& material, int32_t kind)
    {
        // Ten floats in the order the vertex format given below demands: position, normal, then
        // two texture pairs. Reordering them would feed the wrong numbers to the device.
        struct Vertex {
            float x, y, z, nx, ny, nz, u0, v0, u1, v1;
        };
        // Strip order: top left, top right, bottom left, bottom right. With all three transforms
        // set to the identity these are clip coordinates, so -1 to 1 fills the screen, and depth
        // 0.5 lies in front of the cleared 1.0.
        const Vertex quad[4] = {
            {-1, 1, 0.5f, 0, 0, -1, 0, 0, 0, 0},
            {1, 1, 0.5f, 0, 0, -1, 1, 0, 1, 0},
            {-1, -1, 0.5f, 0, 0, -1, 0, 1, 0, 1},
            {1, -1, 0.5f, 0, 0, -1, 1, 1, 1, 1},
        };
        // EXPECT rather than ASSERT, since the ASSERT macros need a function that returns void.
        EXPECT_EQ(device->BeginScene(), gfx::kOk);
        device->Clear(0, nullptr, gfx::kClearTarget | gfx::kClearDepth, 0xFF000000u, 1.0f, 0);
        const gfx::Matrix identity = gfx::MatrixIdentity();
        device->SetTransform(gfx::TransformKind::World, identity);
        device->SetTransform(gfx::TransformKind::View, identity);
        device->SetTransform(gfx::TransformKind::Projection, identity);
        device->SetRenderState(gfx::RenderState::CullMode, gfx::CullMode::None);
        // Without lighting and without a colour in the vertices the diffuse input is white, so
        // modulating by it leaves the texture's colour as it is.
        device->SetRenderState(gfx::RenderState::Lighting, false);
        material.Apply(device, kind, false, 0);
        device->SetVertexShader(gfx::kFvfXyz | gfx::kFvfNormal | gfx::kFvfTex2);
        EXPECT_EQ(device->DrawPrimitiveUP(gfx::PrimitiveType::TriangleStrip, 2, quad, sizeof(Vertex)), gfx::kOk);
        EXPECT_EQ(device->EndScene(), gfx::kOk);
        gfx::Image image;
        EXPECT_EQ(gfx::CaptureBackBuffer(*device, image), gfx::kOk);
        return image;
    }

    static bool Near(uint32_t argb, uint32_t expected, int tolerance = 3)
    {
        // The expected values carry no alpha (0x804000, say), so only the three colour channels
        // are compared.
        return ChannelsNear(argb, expected, tolerance, 3);
    }

    std::vector<std::unique_ptr<qimTexture>> textures;
};

} // namespace

TEST_F(MaterialPixelTest, TheScenesDeviceObjectsAreMadeOnTheGlDevice)
{
    // Set before the objects are made, since the blur texture checked below is made along with
    // them.
    scene->SetProperty("MotionBlur", "on");
    ASSERT_TRUE(scene->CreateSceneDeviceObjects());
    EXPECT_NE(scene->GetDepthFormat(), gfx::Format::Unknown);
    EXPECT_TRUE(scene->IsMotionBlurOn());
    EXPECT_NE(scene->GetBlurTexture(), nullptr);
    EXPECT_NE(scene->GetRenderToSurfaceDepth(), nullptr);
    // An absent vertex buffer object counts as a null buffer here, so it fails the check instead
    // of crashing the test.
    for (int i = 0; i < 9; ++i)
        EXPECT_NE(scene->GetDynamicVB(i) ? scene->GetDynamicVB(i)->GetBuffer() : nullptr, nullptr) << i;
    // The round a lost device takes: release everything, find no named object left, then make it
    // all again.
    ASSERT_TRUE(scene->ReleaseOnDeviceLost());
    EXPECT_TRUE(scene->GetNamedObjects().empty());
    ASSERT_TRUE(scene->CreateSceneDeviceObjects());
}

TEST_F(MaterialPixelTest, LevelPassModulatesTheBaseByTheLightmap)
{
    ASSERT_TRUE(scene->CreateSceneDeviceObjects());
    CMaterial material;
    material.SetMaterialDesc(scene->GetOrCreateMaterial("default"));
    material.SetStage(CMaterial::kStageBase, "red", Solid("red", 0xFFFF8000u));
    material.SetStage(CMaterial::kStageLightmap, "grey", Solid("grey", 0xFF808080u));
    const gfx::Image lit = DrawQuad(material, CMaterial::kPassLevel);
    // Red is 0xFF x 0x80 / 0xFF = 0x80, green 0x80 x 0x80 / 0xFF = 64.25, so 0x40, and blue stays
    // 0.
    EXPECT_TRUE(Near(lit.Argb(32, 32), 0x804000, 4)) << std::hex << lit.Argb(32, 32);

    // Without the lightmap the base shows as it is.
    material.SetStage(CMaterial::kStageLightmap, "", nullptr);
    const gfx::Image plain = DrawQuad(material, CMaterial::kPassLevel);
    EXPECT_TRUE(Near(plain.Argb(10, 50), 0xFF8000)) << std::hex << plain.Argb(10, 50);
}

TEST_F(MaterialPixelTest, ATextureLoadedByNameDrawsThroughItsMaterial)
{
    // A 2 x 1 TGA, left texel blue, right texel yellow; the probes sit on the texel centres.
    std::string tga(18, '\0');
    // The 18-byte TGA header: type 2 is uncompressed true colour, bytes 12 and 14 are the low
    // bytes of width and height, 16 is the bits per pixel. 0x28 means 8 alpha bits and rows that
    // start at the top.
    tga[2] = 2;
    tga[12] = 2;
    tga[14] = 1;
    tga[16] = 32;
    tga[17] = 0x28;
    // TGA stores a pixel as blue, green, red, alpha, which is the ARGB value with its low byte
    // first.
    for (uint32_t argb : {0xFF0000FFu, 0xFFFFFF00u})
        for (int i = 0; i < 4; ++i)
            tga.push_back(static_cast<char>((argb >> (8 * i)) & 0xFF));
    std::filesystem::create_directories(dir.Path() / "Textures");
    std::ofstream(dir.Path() / "Textures" / "Tiles.tga", std::ios::binary) << tga;

    ASSERT_TRUE(scene->CreateSceneDeviceObjects());
    ASSERT_TRUE(scene->LoadTexture(".\\Textures\\", "Tiles", 1));
    CMaterial material;
    // A name with no texture: CreateDeviceObjects below has to find it in the scene, so the
    // texture must be loaded by then.
    material.SetStage(CMaterial::kStageBase, "Tiles", nullptr);
    material.SetMaterialDesc(scene->GetOrCreateMaterial("default"));
    ASSERT_TRUE(material.CreateDeviceObjects(device, scene.get()));
    ASSERT_EQ(material.GetStageTexture(CMaterial::kStageBase), scene->FindTexture("Tiles"));
    // The mesh pass takes the texture factor as its second alpha argument; opaque white leaves the
    // texture's alpha alone.
    device->SetRenderState(gfx::RenderState::TextureFactor, 0xFFFFFFFFu);
    const gfx::Image image = DrawQuad(material, CMaterial::kPassMesh);
    // Pixel 16 has its centre at 16.5, just past the texel centre at 16. Linear filtering would
    // mix in 1/64 of the other texel, about 4 of 255, more than the usual tolerance of 3.
    EXPECT_TRUE(Near(image.Argb(16, 32), 0x0000FF, 8)) << std::hex << image.Argb(16, 32);
    EXPECT_TRUE(Near(image.Argb(48, 32), 0xFFFF00, 8)) << std::hex << image.Argb(48, 32);
}
