// Decals and shadow coverage drawn by the OpenGL device, seen from straight above the
// ground. Needs a display.
#include <filesystem>
#include <memory>
#include <vector>

#include "core/ScopedWorkDir.h"
#include "gfx/GlFixture.h"
#include "level/LevelRecords.h"
#include "platform/gfx/GlSystem.h"
#include "platform/gfx/ImageFile.h"
#include "render/Decal.h"
#include "render/DeviceMatrix.h"
#include "render/DynamicVB.h"
#include "render/ShadowCoverage.h"
#include "scene/LoadedLevel.h"
#include "scene/ModelObject.h"
#include "scene/Scene.h"
#include "support/ModelFixtures.h"
#include "support/PixelCompare.h"

namespace {

namespace gfx = platform::gfx;

class DecalCoveragePixelTest : public gfxtest::GlFixture {
protected:
    void SetUp() override
    {
        GlFixture::SetUp();
        if (HasFatalFailure())
            return;
        scene = std::make_unique<qimScene>();
        scene->SetDevice(device);
        // Eye 10 above the origin looking down, x to the right, z up the screen.
        scene->SetMatrix(1, FromDeviceMatrix(gfx::MatrixLookAtLH({0, 10, 0}, {0, 0, 0}, {0, 0, 1})));
        scene->SetFOVAndClipPlanes(90.0f, 1.0f, 100.0f);
    }

    void TearDown() override
    {
        buffer.Release();
        scene.reset();
        GlFixture::TearDown();
    }

    // Clears to the colour, lets draw run inside the scene and captures the frame.
    template <class Draw>
    gfx::Image Frame(uint32_t clearColor, Draw draw)
    {
        EXPECT_EQ(device->BeginScene(), gfx::kOk);
        device->SetRenderState(gfx::RenderState::Lighting, false);
        device->SetRenderState(gfx::RenderState::CullMode, gfx::CullMode::None);
        device->Clear(0, nullptr, gfx::kClearTarget | gfx::kClearDepth, clearColor, 1.0f, 0);
        scene->SetTransforms(device.Get());
        draw();
        EXPECT_EQ(device->EndScene(), gfx::kOk);
        gfx::Image image;
        EXPECT_EQ(gfx::CaptureBackBuffer(*device, image), gfx::kOk);
        return image;
    }

    ScopedWorkDir dir;
    std::unique_ptr<qimScene> scene;
    CDynamicVB buffer;
};

// A 6 x 6 decal cut out of a 20 x 20 ground: 3.2 pixels per unit at depth 10, so it
// covers pixels 22 to 41 each way.
TEST_F(DecalCoveragePixelTest, DecalShowsOnTheGroundUnderIt)
{
    ASSERT_TRUE(buffer.Create40(device.Get(), kFvfVertexPNT2, gfx::kUsageDynamic, 3072));
    KRV_DECAL_T desc;
    CDecal::InitDecalRecord(desc);
    desc.width = 6;
    desc.height = 6;
    CDecal decal(&desc, "");
    decal.SetTransform(Vec3(0, 0, 0), Vec3(1, 1, 1), Quaternion(0, 0, 0, 1));
    const std::vector<Vec3> ground = {Vec3(-10, 0, 10), Vec3(10, 0, 10),  Vec3(10, 0, -10),
                                      Vec3(-10, 0, 10), Vec3(10, 0, -10), Vec3(-10, 0, -10)};
    ASSERT_TRUE(decal.BuildFromTriangles(Vec3(0, -5, 0), ground));
    scene->ResetRenderQueue();
    decal.Render(device.Get(), scene.get());
    const gfx::Image image = Frame(0xFF000000u, [&] {
        EXPECT_GT(scene->GetRenderQueue()->Flush(device.Get(), scene.get(), &buffer), 0);
    });
    const struct {
        uint32_t x, y, rgb;
    } probes[] = {
        {32, 32, 0xFFFFFF}, {25, 25, 0xFFFFFF}, {39, 39, 0xFFFFFF}, {25, 39, 0xFFFFFF},
        {16, 32, 0x000000}, {48, 32, 0x000000}, {32, 16, 0x000000}, {32, 48, 0x000000}, {4, 4, 0x000000},
    };
    for (const auto& p : probes)
        EXPECT_TRUE(ChannelsNear(image.Argb(p.x, p.y), p.rgb, 3, 3))
            << p.x << "," << p.y << ": " << std::hex << image.Argb(p.x, p.y);
}

// The top of a cube stretched to 6 x 6 receives shadows; coloured half grey it halves the
// frame under it and leaves the rest.
TEST_F(DecalCoveragePixelTest, CoverageDarkensItsTriangles)
{
    fixtures::CubeOptions options;
    options.materials = 6; // one per face; face 3 is the top
    fixtures::WriteFile((dir.Path() / "cube.pm").string(), fixtures::Bytes(fixtures::Cube(options)));
    scene->GetOrCreateMaterial("mat3")->receiveshadow = 1;
    ASSERT_TRUE(scene->LoadEmptyLevel("yard"));
    ASSERT_TRUE(scene->ActivateLevel("yard"));
    CLoadedLevel* level = scene->GetCurrentLevel();
    auto* cube = new CModelObject();
    cube->SetTemplate(scene->LoadTemplate("cube", level, 0, true, false));
    cube->SetPositionRotation(Vec3(0, 0, 0), Vec3(3, 1, 3), Quaternion(0, 0, 0, 1));
    scene->InsertObject(cube, level, true);
    level->FlushPendingObjects(scene.get());
    CShadowCoverage* coverage = CShadowCoverage::Insert(scene.get());
    ASSERT_NE(coverage, nullptr);
    ASSERT_EQ(coverage->GetIndices().size(), 6u);
    coverage->OnCommand(scene.get(), kMsgTextCommand, const_cast<char*>("bc 0 -128")); // 255 -> 127

    const gfx::Image image = Frame(0xFFC0C0C0u, [&] { coverage->Render(device.Get(), scene.get()); });
    // 0xC0 x 127 / 255 = 0x5F
    for (const auto& p : {std::pair<uint32_t, uint32_t>{32, 32}, {26, 26}, {38, 38}})
        EXPECT_TRUE(ChannelsNear(image.Argb(p.first, p.second), 0x5F5F5F, 3, 3))
            << p.first << "," << p.second << ": " << std::hex << image.Argb(p.first, p.second);
    for (const auto& p : {std::pair<uint32_t, uint32_t>{4, 4}, {60, 32}, {32, 60}})
        EXPECT_TRUE(ChannelsNear(image.Argb(p.first, p.second), 0xC0C0C0, 3, 3))
            << p.first << "," << p.second << ": " << std::hex << image.Argb(p.first, p.second);
}

} // namespace
