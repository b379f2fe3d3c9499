// The queue drawn by the OpenGL device: billboards and decal quads land where the camera
// puts them. Needs a display (scripts/test.sh runs every suite under Xvfb).
#include <cmath>
#include <memory>

#include "core/ScopedWorkDir.h"
#include "level/LevelRecords.h"
#include "platform/gfx/GlSystem.h"
#include "platform/gfx/ImageFile.h"
#include "render/DeviceMatrix.h"
#include "render/DynamicVB.h"
#include "render/Texture.h"
#include "scene/Scene.h"
#include "support/PixelCompare.h"

namespace {

namespace gfx = platform::gfx;

class QueuePixelTest : public ::testing::Test {
protected:
    static constexpr uint32_t kSize = 64;

    void SetUp() override
    {
        system = gfx::CreateGlSystem();
        ASSERT_TRUE(system) << "the pixel tests need a display (run them under Xvfb)";
        gfx::PresentParams pp;
        pp.backBufferWidth = kSize;
        pp.backBufferHeight = kSize;
        pp.backBufferFormat = gfx::Format::A8R8G8B8;
        pp.enableAutoDepthStencil = true;
        pp.autoDepthStencilFormat = gfx::Format::D24S8;
        pp.presentationInterval = gfx::kPresentIntervalImmediate;
        ASSERT_EQ(system->CreateDevice(0, gfx::DeviceType::Hardware, nullptr, gfx::kCreateHardwareVertexProcessing, pp,
                                       device),
                  gfx::kOk);
        scene = std::make_unique<qimScene>();
        scene->SetDevice(device);
        ASSERT_TRUE(buffer.Create40(device.Get(), kFvfVertexPNT2, gfx::kUsageDynamic, 3072));

        // Eye at (0, 0, -10) looking at the origin, 90 degrees, square.
        scene->SetMatrix(1, FromDeviceMatrix(gfx::MatrixLookAtLH({0, 0, -10}, {0, 0, 0}, {0, 1, 0})));
        scene->SetMatrix(3, FromDeviceMatrix(gfx::MatrixPerspectiveFovLH(1.5707964f, 1.0f, 1.0f, 100.0f)));

        gfx::Ref<gfx::Texture> white;
        ASSERT_EQ(device->CreateTexture(1, 1, 1, 0, gfx::Format::A8R8G8B8, gfx::Pool::Managed, white), gfx::kOk);
        gfx::LockedRect locked;
        ASSERT_EQ(white->LockRect(0, locked, nullptr, 0), gfx::kOk);
        *static_cast<uint32_t*>(locked.bits) = 0xFFFFFFFFu;
        white->UnlockRect(0);
        texture.reset(qimTexture::WrapD3DTexture(white.Get()));
    }

    void TearDown() override
    {
        buffer.Release();
        texture.reset();
        scene.reset();
        device = nullptr;
        system = nullptr;
    }

    gfx::Image Draw()
    {
        EXPECT_EQ(device->BeginScene(), gfx::kOk);
        device->SetRenderState(gfx::RenderState::Lighting, false);
        device->Clear(0, nullptr, gfx::kClearTarget | gfx::kClearDepth, 0xFF000000u, 1.0f, 0);
        EXPECT_GT(scene->GetRenderQueue()->Flush(device.Get(), scene.get(), &buffer), 0);
        EXPECT_EQ(device->EndScene(), gfx::kOk);
        gfx::Image image;
        EXPECT_EQ(gfx::CaptureBackBuffer(*device, image), gfx::kOk);
        return image;
    }

    static bool Near(uint32_t argb, uint32_t expected, int tolerance = 3)
    {
        return ChannelsNear(argb, expected, tolerance, 3);
    }

    ScopedWorkDir dir;
    gfx::Ref<gfx::System> system;
    gfx::Ref<gfx::Device> device;
    std::unique_ptr<qimScene> scene;
    std::unique_ptr<qimTexture> texture;
    CDynamicVB buffer;
};

// A 6 x 6 billboard centred 5 units left of the target: at depth 10 with 90 degrees of
// view, x runs from -0.8 to -0.2 of the half screen, pixels 6.4 to 25.6; a 6 x 6 decal
// turned to face the camera 5 units right covers pixels 38.4 to 57.6.
TEST_F(QueuePixelTest, BillboardAndDecalLandWhereComputed)
{
    scene->AddBillboard(Vec3(-5, 0, 0), 6, 6, texture.get(), 3, 0xFFFF0000u);
    KRV_DECAL_T desc{};
    desc.width = 6;
    desc.height = 6;
    desc.tile_s = 1.0f;
    desc.tile_t = 1.0f;
    // Local x stays x, local z becomes y: the quad stands upright in the z = 0 plane.
    Matrix4 box = Matrix4::Identity();
    box.m[1][1] = 0.0f;
    box.m[1][2] = -1.0f;
    box.m[2][1] = 1.0f;
    box.m[2][2] = 0.0f;
    box.SetTranslation(Vec3(5, 0, 0));
    scene->AddDecalQuad(desc, box, CRenderQueue::kNoMaterial);

    const gfx::Image image = Draw();
    struct Probe {
        uint32_t x, y;
        uint32_t rgb;
    } probes[] = {
        {16, 32, 0xFF0000}, {8, 26, 0xFF0000}, {24, 38, 0xFF0000}, // billboard, red factor
        {48, 32, 0xFFFFFF}, {40, 26, 0xFFFFFF}, {56, 38, 0xFFFFFF}, // decal, untextured white
        {32, 32, 0x000000}, {4, 32, 0x000000},  {16, 4, 0x000000},  {60, 32, 0x000000}, {48, 60, 0x000000},
    };
    for (const Probe& p : probes)
        EXPECT_TRUE(Near(image.Argb(p.x, p.y), p.rgb)) << p.x << "," << p.y << ": " << std::hex << image.Argb(p.x, p.y);
}

// Farther triangles are drawn first, so a nearer blended quad shows over a farther one.
TEST_F(QueuePixelTest, NearerQuadBlendsOverFartherOne)
{
    scene->AddBillboard(Vec3(0, 0, 0), 4, 4, texture.get(), 2, 0xFF0000FFu);   // opaque blue, nearer
    scene->AddBillboard(Vec3(0, 0, 20), 24, 24, texture.get(), 2, 0x80FF0000u); // half red, farther
    const gfx::Image image = Draw();
    // Centre: blue over red; the rim beyond the blue quad: half red over black.
    EXPECT_TRUE(Near(image.Argb(32, 32), 0x0000FF)) << std::hex << image.Argb(32, 32);
    EXPECT_TRUE(Near(image.Argb(32, 22), 0x800000, 4)) << std::hex << image.Argb(32, 22);
}

} // namespace
