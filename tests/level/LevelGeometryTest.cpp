// The flat level build on the recording device: one vertex buffer, batches split at the
// device's maximum vertex index, every brush face drawn.
#include <gtest/gtest.h>

#include "core/ScopedWorkDir.h"
#include "level/LevelDescription.h"
#include "level/LevelFileWriter.h"
#include "level/LevelGeometry.h"
#include "LevelFixtures.h"
#include "platform/gfx/RecordingDevice.h"
#include "scene/LoadedLevel.h"
#include "scene/Scene.h"

namespace gfx = platform::gfx;
using namespace level_fixtures;

// Each face has its own four vertices, so the limit decides how many faces share a batch. A limit
// of 8 fits two faces and gives 3 batches, 4 fits one and gives 6, and 0xFFFF takes all 24
// vertices at once.
TEST(LevelGeometry, FlatBuildDrawsEveryBrushFaceInBatchesBelowTheMaximumVertexIndex)
{
    struct Case {
        uint32_t maxVertexIndex;
        std::size_t batches;
    } cases[] = {{0xFFFF, 1}, {8, 3}, {4, 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.maxVertexIndex);
        // The level is written and read back by a relative name, so the directory has to be in
        // place before the file is.
        ScopedWorkDir dir;
        gfx::RecordingProfile profile = gfx::RecordingProfile::Full();
        profile.caps.maxVertexIndex = c.maxVertexIndex;
        gfx::Ref<gfx::RecordingSystem> system = gfx::CreateRecordingSystem(profile);
        gfx::PresentParams pp;
        pp.backBufferWidth = 320;
        pp.backBufferHeight = 240;
        pp.backBufferFormat = gfx::Format::X8R8G8B8;
        gfx::Ref<gfx::Device> device;
        ASSERT_EQ(system->CreateDevice(0, gfx::DeviceType::Hardware, nullptr, gfx::kCreateHardwareVertexProcessing, pp,
                                       device),
                  gfx::kOk);
        auto scene = std::make_unique<qimScene>();
        CLoadedLevel level(scene.get(), "", "box");
        CLevelDescription d;
        // No lightmap and no octree: without nodes, the level is built as flat batches.
        MakeBox(d, {0, 0, 0}, {10, 10, 10}, 0, false);
        ASSERT_TRUE(WriteLevelFile(d, "box.lvl"));
        CLevelData geometry;
        ASSERT_NE(geometry.Load("box.lvl"), nullptr);
        geometry.InitialUpdate(scene.get(), &level);
        ASSERT_TRUE(geometry.CreateDeviceObjects(device.Get(), scene.get()));
        ASSERT_EQ(geometry.GetFlatBatches().size(), c.batches);
        device->BeginScene();
        // Render returns the triangles drawn: six quads of two triangles each.
        EXPECT_EQ(geometry.Render(device.Get(), scene.get()), 12);
        device->EndScene();
        const auto& draws = system->Log().Draws();
        ASSERT_EQ(draws.size(), c.batches);
        uint32_t triangles = 0;
        for (const gfx::DrawRecord& draw : draws) {
            EXPECT_EQ(draw.stride, qimLevel::kVertexStride);
            // Means vertexCount <= maxVertexIndex. An empty draw would fail too, as 0 - 1 wraps to
            // the largest unsigned value.
            EXPECT_LT(draw.vertexCount - 1, c.maxVertexIndex); // its largest index
            triangles += draw.primitiveCount;
        }
        EXPECT_EQ(triangles, 12u);
        // The first triangle of the first face, reversed: P2, P1, P0.
        EXPECT_EQ(draws[0].indices[0] + draws[0].baseVertexIndex, 2u);
        // Indices count from the batch's base vertex, so the base is added to get the position in
        // the whole vertex buffer.
        EXPECT_EQ(draws[0].indices[2] + draws[0].baseVertexIndex, 0u);
        EXPECT_TRUE(geometry.ReleaseDeviceObjects());
        EXPECT_TRUE(geometry.GetFlatBatches().empty());
    }
}

// Creation has to be all or nothing: after a failure there are no buffers or batches, and Render
// draws 0 triangles.
TEST(LevelGeometry, AFailedBufferCreationLeavesNothingBuilt)
{
    ScopedWorkDir dir;
    gfx::Ref<gfx::RecordingSystem> system = gfx::CreateRecordingSystem();
    gfx::PresentParams pp;
    pp.backBufferWidth = 320;
    pp.backBufferHeight = 240;
    pp.backBufferFormat = gfx::Format::X8R8G8B8;
    gfx::Ref<gfx::Device> device;
    ASSERT_EQ(system->CreateDevice(0, gfx::DeviceType::Hardware, nullptr, gfx::kCreateHardwareVertexProcessing, pp,
                                   device),
              gfx::kOk);
    auto scene = std::make_unique<qimScene>();
    CLevelDescription d;
    MakeBox(d, {0, 0, 0}, {10, 10, 10}, 0, false);
    ASSERT_TRUE(WriteLevelFile(d, "box.lvl"));
    CLevelData geometry;
    ASSERT_NE(geometry.Load("box.lvl"), nullptr);
    // Failing the first creation tests the start of the build. Failing the second tests that what
    // the first one made is dropped again. Both rounds use the same geometry object, so the second
    // also starts from the state a failed build left behind.
    for (uint32_t nth : {1u, 2u}) {
        SCOPED_TRACE(nth);
        system->Log().FailCreation(nth);
        EXPECT_FALSE(geometry.CreateDeviceObjects(device.Get(), scene.get()));
        EXPECT_TRUE(geometry.GetVertexBuffers().empty());
        EXPECT_TRUE(geometry.GetFlatBatches().empty());
        EXPECT_EQ(geometry.Render(device.Get(), scene.get()), 0);
    }
}
