// The sky box on the recording device: six strips in face order, drawn with the view's
// rotation only, without depth and with clamped addressing, all restored afterwards.
#include <gtest/gtest.h>

#include "core/ScopedWorkDir.h"
#include "level/LevelDescription.h"
#include "level/LevelFileWriter.h"
#include "level/LevelGeometry.h"
#include "level/SkyBox.h"
#include "LevelFixtures.h"
#include "platform/gfx/RecordingDevice.h"
#include "platform/gfx/RenderStates.h"
#include "scene/LoadedLevel.h"
#include "scene/Scene.h"

namespace gfx = platform::gfx;
using namespace level_fixtures;

namespace {

// Each test drives a qimSkyBox through InitialUpdate, CreateDeviceObjects and Render against a
// level loaded from a file written in SetUp, then reads back what the recording system logged. The
// sky box finds its record through the level, so the geometry must be loaded and attached to the
// level before a test creates device objects.
class SkyBoxTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        system = gfx::CreateRecordingSystem();
        gfx::PresentParams pp;
        pp.backBufferWidth = 640;
        pp.backBufferHeight = 480;
        pp.backBufferFormat = gfx::Format::X8R8G8B8;
        gfx::Ref<gfx::Device> created;
        ASSERT_EQ(system->CreateDevice(0, gfx::DeviceType::Hardware, nullptr, gfx::kCreateHardwareVertexProcessing, pp,
                                       created),
                  gfx::kOk);
        // The cast is unchecked; it holds because the device comes from a recording system.
        device = gfx::Ref<gfx::RecordingDevice>(static_cast<gfx::RecordingDevice*>(created.Get()));
        scene = std::make_unique<qimScene>();
        level = std::make_unique<CLoadedLevel>(scene.get(), "", "sky");
        CLevelDescription d;
        MakeFullLevel(d, 0);
        // Entries 1 and 4 hold 0xFFFF in place of material index 0. The drawing test still expects
        // six strips, so such a face is drawn too.
        d.skyBoxes[0] = KRV_SKYBOX_T{0, 0xFFFF, 0, 0, 0xFFFF, 0};
        ASSERT_TRUE(WriteLevelFile(d, "sky.lvl"));
        ASSERT_NE(geometry.Load("sky.lvl"), nullptr);
        level->SetGeometry(&geometry);
    }
    void TearDown() override
    {
        // The level holds a plain pointer to the geometry member, which is declared last and so
        // destroyed first. Detaching it here and then dropping the level before the scene it was
        // built on leaves neither with a dangling pointer.
        level->SetGeometry(nullptr);
        level.reset();
        scene.reset();
    }

    ScopedWorkDir dir;
    gfx::Ref<gfx::RecordingSystem> system;
    gfx::Ref<gfx::RecordingDevice> device;
    std::unique_ptr<qimScene> scene;
    std::unique_ptr<CLoadedLevel> level;
    CLevelData geometry;
};

} // namespace

TEST_F(SkyBoxTest, DrawsSixStripsAroundTheCameraWithoutDepth)
{
    qimSkyBox sky(0);
    EXPECT_EQ(sky.Render(device.Get(), scene.get()), 0); // nothing built yet
    sky.InitialUpdate(scene.get(), level.get());
    ASSERT_TRUE(sky.CreateDeviceObjects(device.Get(), scene.get()));
    ASSERT_TRUE(sky.HasVertexBuffer());
    EXPECT_EQ(sky.GetMaterials()[1], 0xFFFF);
    EXPECT_EQ(sky.GetMaterials()[2], 0);

    // An identity rotation with a non-zero translation: any trace of the camera position in the
    // recorded view shows up in its fourth row.
    Matrix4 view = Matrix4::Identity();
    view.SetTranslation(Vec3(30.0f, -40.0f, 50.0f));
    scene->SetMatrix(1, view);
    // These three values differ from the ones the sky box draws with (1 against 0, 3 against 0,
    // Wrap against Clamp), so the checks after drawing can tell a restored state from one left
    // changed.
    device->SetRenderState(gfx::RenderState::DepthEnable, 1);
    device->SetRenderState(gfx::RenderState::ClipPlaneEnable, 3);
    device->SetTextureStageState(0, gfx::TextureStageState::AddressU, static_cast<uint32_t>(gfx::TextureAddress::Wrap));
    device->BeginScene();
    // The result counts triangles: six strips of two each.
    EXPECT_EQ(sky.Render(device.Get(), scene.get()), 12);
    device->EndScene();

    const auto& draws = system->Log().Draws();
    ASSERT_EQ(draws.size(), 6u);
    for (uint32_t face = 0; face < 6; ++face) {
        SCOPED_TRACE(face);
        const gfx::DrawRecord& draw = draws[face];
        EXPECT_EQ(draw.type, gfx::PrimitiveType::TriangleStrip);
        EXPECT_EQ(draw.primitiveCount, 2u);
        // The faces share one vertex buffer, four corners each, so face 5 starts at vertex 20.
        EXPECT_EQ(draw.firstVertex, face * 4);
        EXPECT_EQ(draw.stride, qimSkyBox::kVertexStride);
        EXPECT_EQ(draw.Render(gfx::RenderState::DepthEnable), 0u);
        EXPECT_EQ(draw.Render(gfx::RenderState::ClipPlaneEnable), 0u);
        EXPECT_EQ(draw.Stage(0, gfx::TextureStageState::AddressU), static_cast<uint32_t>(gfx::TextureAddress::Clamp));
        EXPECT_EQ(draw.Stage(0, gfx::TextureStageState::AddressV), static_cast<uint32_t>(gfx::TextureAddress::Clamp));
        // Row 3 holds the translation. It must be zero although the scene's view has (30, -40,
        // 50), which keeps the camera at the centre of the box.
        const auto& v = draw.transforms[static_cast<uint32_t>(gfx::TransformKind::View)];
        EXPECT_EQ(v.m[3][0], 0.0f);
        EXPECT_EQ(v.m[3][1], 0.0f);
        EXPECT_EQ(v.m[3][2], 0.0f);
        // Corners at 100 units, white.
        EXPECT_EQ(std::abs(draw.VertexFloat(0, 0)), 100.0f);
        // The colour follows the three position floats, hence offset 12.
        EXPECT_EQ(draw.VertexUint(0, 12), 0xFFFFFFFFu);
    }
    EXPECT_EQ(draws[0].VertexFloat(0, 0), -100.0f); // left face first
    EXPECT_EQ(draws[1].VertexFloat(0, 0), 100.0f);  // then right
    EXPECT_EQ(scene->GetMatrix(1).m[3][0], 30.0f);  // the scene keeps its view
    uint32_t state = 0;
    device->GetRenderState(gfx::RenderState::DepthEnable, state);
    EXPECT_EQ(state, 1u);
    device->GetRenderState(gfx::RenderState::ClipPlaneEnable, state);
    EXPECT_EQ(state, 3u);
    device->GetTextureStageState(0, gfx::TextureStageState::AddressU, state);
    EXPECT_EQ(state, static_cast<uint32_t>(gfx::TextureAddress::Wrap));

    EXPECT_TRUE(sky.ReleaseDeviceObjects());
    EXPECT_FALSE(sky.HasVertexBuffer());
}

TEST_F(SkyBoxTest, AnIndexBeyondTheRecordsBuildsNothingAndSucceeds)
{
    qimSkyBox sky(1);
    sky.InitialUpdate(scene.get(), level.get());
    EXPECT_TRUE(sky.CreateDeviceObjects(device.Get(), scene.get()));
    EXPECT_FALSE(sky.HasVertexBuffer());
    EXPECT_EQ(sky.Render(device.Get(), scene.get()), 0);
    EXPECT_TRUE(system->Log().Draws().empty());

    // Without InitialUpdate the sky box has no level to read from. That counts as a failure,
    // unlike an index past the records, which succeeds with nothing to draw.
    qimSkyBox orphan(0); // no level and no current level: no description
    EXPECT_FALSE(orphan.CreateDeviceObjects(device.Get(), scene.get()));
    EXPECT_FALSE(orphan.CreateDeviceObjects(nullptr, scene.get()));

    qimSkyBox failing(0);
    failing.InitialUpdate(scene.get(), level.get());
    // Set only after SetUp and InitialUpdate are done, so the failure falls on the sky box's own
    // creation call, which must return false and keep no buffer.
    system->Log().FailCreation(1);
    EXPECT_FALSE(failing.CreateDeviceObjects(device.Get(), scene.get()));
    EXPECT_FALSE(failing.HasVertexBuffer());
}
