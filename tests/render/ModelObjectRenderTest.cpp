// Model objects drawing through the template renderer: fade, parents, mirroring, the
// frame countdown, shadow casters and the geometry-only mesh draw.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "TemplateRenderSupport.h"
#include "render/DeviceMatrix.h"
#include "render/Frustum.h"

using fixtures::Cube;
using gfx::RenderState;

namespace {

class ModelObjectRenderTest : public TemplateRenderTest {
protected:
    void SetUp() override
    {
        TemplateRenderTest::SetUp();
        // Held as a bare pointer that the fixture never frees.
        cube = LoadDynamic("cube", Cube());
        ASSERT_TRUE(cube);
    }

    CPMTemplate* cube = nullptr;
};

} // namespace

TEST_F(ModelObjectRenderTest, FadingOutDrawsNothingAfterASecond)
{
    auto object = Place(cube, Vec3(0, 0, 10));
    object->SetFadeDirection(-1); // the frame time is 0.05 s
    // Render returns the number of triangles drawn: 6 faces of 2 triangles. The first fading frame
    // still draws.
    EXPECT_EQ(object->Render(device.Get(), scene.get()), 12);
    EXPECT_EQ(scene->GetShadowCasterCount(), 1);
    int frames = 1;
    // The limit of 40 ends the loop if the fade never finishes. The frame that draws nothing is
    // not counted.
    while (object->Render(device.Get(), scene.get()) > 0 && frames < 40)
        ++frames;
    // A full fade takes 1 s / 0.05 s = 20 frames; one more is allowed for rounding in the repeated
    // subtraction.
    EXPECT_LE(frames, 21);
    EXPECT_EQ(object->GetFadeLevel(), 0.0f);
    EXPECT_EQ(object->Render(device.Get(), scene.get()), 0);
    // One shadow caster for each frame that drew, so a faded-out object stops casting as well.
    EXPECT_EQ(scene->GetShadowCasterCount(), frames);
}

TEST_F(ModelObjectRenderTest, AChildOfAnInvisibleParentDrawsNothing)
{
    auto parent = Place(cube, Vec3(0, 0, 10));
    auto child = Place(cube, Vec3(0, 2, 0));
    ASSERT_TRUE(child->SetParent(parent.get()));
    // Called after the parent is set and before the child is drawn, so that the child's placement
    // takes in its parent.
    child->UpdateBoneLink();
    parent->SetVisible(false);
    // Only the child is rendered here, so it has to ask its parent whether it is visible.
    EXPECT_EQ(child->Render(device.Get(), scene.get()), 0);
    parent->SetVisible(true);
    EXPECT_EQ(child->Render(device.Get(), scene.get()), 12);
    // The child's (0, 2, 0) is relative to the parent at (0, 0, 10), which gives (0, 2, 10) in the
    // world.
    EXPECT_FLOAT_EQ(child->GetWorldCentre().y, 2.0f);
    EXPECT_FLOAT_EQ(child->GetWorldCentre().z, 10.0f);
}

TEST_F(ModelObjectRenderTest, MirroredObjectsDrawWithTheCullModeSwappedAndPutItBack)
{
    using gfx::CullMode;
    struct Row {
        bool mirrored;
        CullMode before;
        CullMode during;
    };
    // Mirroring turns the winding of every triangle round, so the cull mode has to swap with it.
    // None has no opposite and stays.
    const Row rows[] = {
        {true, CullMode::CounterClockwise, CullMode::Clockwise},
        {true, CullMode::Clockwise, CullMode::CounterClockwise},
        {true, CullMode::None, CullMode::None},
        {false, CullMode::Clockwise, CullMode::Clockwise},
    };
    for (const Row& row : rows) {
        // The mode times ten plus the flag gives each row a number of its own in a failure
        // message.
        SCOPED_TRACE(static_cast<int>(row.before) * 10 + row.mirrored);
        auto object = Place(cube, Vec3(0, 0, 10));
        object->SetMirrored(row.mirrored);
        device->SetRenderState(RenderState::CullMode, row.before);
        // Cleared after the row's own set-up, so that the one draw found below is this object's.
        log().Clear();
        EXPECT_EQ(object->Render(device.Get(), scene.get()), 12);
        const std::vector<gfx::DrawRecord> draws = Draws();
        ASSERT_EQ(draws.size(), 1u);
        // The record holds the state at the moment of the draw; the next check reads the device
        // after it, when the old mode must be back.
        EXPECT_EQ(draws[0].Render(RenderState::CullMode), gfx::StateValue(row.during));
        EXPECT_EQ(RenderState(RenderState::CullMode), gfx::StateValue(row.before));
    }
}

TEST_F(ModelObjectRenderTest, TheFrameCountdownRunsDownToZeroAndStartsAgainAtEight)
{
    auto object = Place(cube, Vec3(0, 0, 10));
    // The start value differs from object to object within 0 to 7, so the test sets its own before
    // counting.
    EXPECT_GE(object->GetFrameCountdown(), 0);
    EXPECT_LE(object->GetFrameCountdown(), 7);
    object->SetFrameCountdown(1);
    object->Render(device.Get(), scene.get());
    EXPECT_EQ(object->GetFrameCountdown(), 0);
    object->Render(device.Get(), scene.get());
    // Zero is held for one frame before the count restarts at 8, so a full round is nine frames.
    EXPECT_EQ(object->GetFrameCountdown(), 8);
    // A culled frame counts as well.
    object->SetPositionRotation(Vec3(0, 0, -50), Vec3(1, 1, 1), Quaternion());
    EXPECT_EQ(object->Render(device.Get(), scene.get()), 0);
    EXPECT_EQ(object->GetFrameCountdown(), 7);
    // Two of the three frames drew; the culled one moved the countdown but added no shadow caster.
    EXPECT_EQ(scene->GetShadowCasterCount(), 2);
}

TEST_F(ModelObjectRenderTest, RenderMeshDrawsTheGeometryAtTheMatrixUnlessTheSphereIsOutside)
{
    auto object = Place(cube, Vec3(0, 0, 10));
    ASSERT_EQ(object->Render(device.Get(), scene.get()), 12); // refreshes the world sphere
    // Three units above the object's own place, to show that the matrix passed in decides where
    // the mesh is drawn.
    const Matrix4 at = Matrix4::Translation(0, 3, 10);
    log().Clear();
    EXPECT_EQ(object->RenderMesh(device.Get(), scene.get(), at, *scene->GetFrustum()), 12);
    const std::vector<gfx::DrawRecord> draws = Draws();
    ASSERT_EQ(draws.size(), 1u);
    // The translation sits in the fourth row of the matrix, so m[3][1] is its y.
    EXPECT_EQ(FromDeviceMatrix(draws[0].transforms[static_cast<uint32_t>(gfx::TransformKind::World)]).m[3][1], 3.0f);
    EXPECT_EQ(log().CountCalls("SetTexture"), 0u); // no material set-up

    // The matrix still points ahead of the eye. Culling goes by the object's stored world sphere,
    // so that sphere must be up to date before RenderMesh is called.
    object->SetWorldSphere(Vec3(0, 0, -20), 1.0f); // behind the eye
    log().Clear();
    EXPECT_EQ(object->RenderMesh(device.Get(), scene.get(), at, *scene->GetFrustum()), 0);
    EXPECT_TRUE(Draws().empty());
}
