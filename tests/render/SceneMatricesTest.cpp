/*
 * Checks the matrices a scene keeps by kind number: 0 world, 1 view, 2 the inverse of the view, 3
 * projection. Setting the view also derives the inverse, the camera position and the frustum, and
 * the frustum lock holds back the last two. The results are read from the scene, from its frustum
 * and, after SetTransforms, from the recording device.
 */
#include "core/Errors.h"
#include "render/DeviceMatrix.h"
#include "render/RenderTestSupport.h"

namespace {

using SceneMatricesTest = SceneDeviceTest;

TEST_F(SceneMatricesTest, ViewSetsInverseEyeAndFrustumUnlessLocked)
{
    // The projection goes in first, so it is in place when the view is set: 90 degrees, near 1,
    // far 100.
    scene->SetMatrix(3, FromDeviceMatrix(gfx::MatrixPerspectiveFovLH(1.5707964f, 1.0f, 1.0f, 100.0f)));
    scene->SetMatrix(1, FromDeviceMatrix(gfx::MatrixLookAtLH({0, 0, -10}, {0, 0, 0}, {0, 1, 0})));
    EXPECT_NEAR(scene->GetCameraPosition().z, -10.0f, 1e-5f);
    EXPECT_NEAR(scene->GetMatrix(2).m[3][2], -10.0f, 1e-5f);
    // The eye at z = -10 looks towards +z, so the origin lies 10 ahead, between near and far, and
    // z = -20 lies 10 behind.
    EXPECT_EQ(scene->GetFrustum()->TestSphere(Vec3(0, 0, 0), 0.1f), kFrustumInside);
    EXPECT_EQ(scene->GetFrustum()->TestSphere(Vec3(0, 0, -20), 0.1f), kFrustumOutside);

    // Locked: the view and its inverse move, the frustum and the eye stay.
    scene->SetFrustumLocked(true);
    // This view looks away from the origin, so the sphere there stays inside only if the old
    // frustum is kept.
    scene->SetMatrix(1, FromDeviceMatrix(gfx::MatrixLookAtLH({0, 0, -30}, {0, 0, -40}, {0, 1, 0})));
    EXPECT_NEAR(scene->GetMatrix(2).m[3][2], -30.0f, 1e-5f);
    EXPECT_NEAR(scene->GetCameraPosition().z, -10.0f, 1e-5f);
    EXPECT_EQ(scene->GetFrustum()->TestSphere(Vec3(0, 0, 0), 0.1f), kFrustumInside);

    // Kind 2 never touches the frustum, even unlocked.
    scene->SetFrustumLocked(false);
    scene->SetMatrix(1, FromDeviceMatrix(gfx::MatrixLookAtLH({0, 0, -10}, {0, 0, 0}, {0, 1, 0})));
    // If the eye were taken from kind 2, it would now be at z = 500.
    scene->SetMatrix(2, Matrix4::Translation(0, 0, 500));
    EXPECT_NEAR(scene->GetCameraPosition().z, -10.0f, 1e-5f);
    EXPECT_EQ(scene->GetFrustum()->TestSphere(Vec3(0, 0, 0), 0.1f), kFrustumInside);
}

TEST_F(SceneMatricesTest, UnknownKindThrows)
{
    EXPECT_THROW(scene->GetMatrix(4), qimLib::ErrorInvalidParam);
    EXPECT_THROW(scene->SetMatrix(-1, Matrix4::Identity()), qimLib::ErrorInvalidParam);
}

TEST_F(SceneMatricesTest, TransformsGoToTheDevice)
{
    scene->SetMatrix(0, Matrix4::Translation(1, 2, 3));
    scene->SetMatrix(1, Matrix4::Translation(0, 0, 5));
    scene->SetMatrix(3, Matrix4::Scaling(2, 2, 1));
    scene->SetTransforms(device.Get());
    gfx::Matrix world, view, projection;
    device->GetTransform(gfx::TransformKind::World, world);
    device->GetTransform(gfx::TransformKind::View, view);
    device->GetTransform(gfx::TransformKind::Projection, projection);
    // Translations sit in row 3, so m[3][1] is the y offset.
    EXPECT_EQ(world.m[3][1], 2.0f);
    EXPECT_EQ(view.m[3][2], 5.0f);
    EXPECT_EQ(projection.m[0][0], 2.0f);
    EXPECT_THROW(scene->SetTransforms(nullptr), qimLib::ErrorDXFail);
}

} // namespace
