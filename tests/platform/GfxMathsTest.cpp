// The device layer's matrix, vector and plane kit: left-handed, row vectors, depth 0..1.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "platform/gfx/GfxMaths.h"

using namespace platform::gfx;

namespace {

constexpr float kPi = 3.14159265f;

void ExpectNear(Vector3 a, Vector3 b, float tolerance = 1e-4f)
{
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

Matrix RandomMatrix(std::mt19937& rng)
{
    std::uniform_real_distribution<float> d(-3.0f, 3.0f);
    Matrix m;
    for (float& f : m.m[0])
        f = d(rng);
    for (float& f : m.m[1])
        f = d(rng);
    for (float& f : m.m[2])
        f = d(rng);
    for (float& f : m.m[3])
        f = d(rng);
    return m;
}

TEST(GfxMaths, PerspectiveMapsNearToZeroAndFarToOne)
{
    Matrix p = MatrixPerspectiveFovLH(kPi / 2, 2.0f, 1.0f, 101.0f);
    // The documented left-handed layout: x scale = cot(fov/2) / aspect, w = view z.
    EXPECT_FLOAT_EQ(p.m[0][0], 0.5f);
    EXPECT_FLOAT_EQ(p.m[1][1], 1.0f);
    EXPECT_FLOAT_EQ(p.m[2][2], 101.0f / 100.0f);
    EXPECT_FLOAT_EQ(p.m[2][3], 1.0f);
    EXPECT_FLOAT_EQ(p.m[3][2], -101.0f / 100.0f);
    EXPECT_FLOAT_EQ(p.m[3][3], 0.0f);
    EXPECT_NEAR(Vec3TransformCoord({0, 0, 1}, p).z, 0.0f, 1e-6f);
    EXPECT_NEAR(Vec3TransformCoord({0, 0, 101}, p).z, 1.0f, 1e-6f);
    // The upper edge of the field of view lands on clip y = 1.
    EXPECT_NEAR(Vec3TransformCoord({0, 10, 10}, p).y, 1.0f, 1e-6f);
    EXPECT_NEAR(Vec3TransformCoord({20, 0, 10}, p).x, 1.0f, 1e-6f);
}

TEST(GfxMaths, OrthographicMapsTheBoxToClipSpace)
{
    Matrix o = MatrixOrthoLH(8.0f, 4.0f, 2.0f, 12.0f);
    ExpectNear(Vec3TransformCoord({4, 2, 2}, o), {1, 1, 0});
    ExpectNear(Vec3TransformCoord({-4, -2, 12}, o), {-1, -1, 1});
    Matrix c = MatrixOrthoOffCenterLH(0, 640, 480, 0, 0, 1); // y down, screen-like
    ExpectNear(Vec3TransformCoord({0, 0, 0}, c), {-1, 1, 0});
    ExpectNear(Vec3TransformCoord({640, 480, 1}, c), {1, -1, 1});
}

TEST(GfxMaths, LookAtPutsTheEyeAtTheOriginAndTheTargetAhead)
{
    Vector3 eye{3, 4, -5}, at{1, 0, 2};
    Matrix v = MatrixLookAtLH(eye, at, {0, 1, 0});
    ExpectNear(Vec3TransformCoord(eye, v), {0, 0, 0});
    Vector3 ahead = Vec3TransformCoord(at, v);
    EXPECT_NEAR(ahead.x, 0.0f, 1e-4f);
    EXPECT_NEAR(ahead.y, 0.0f, 1e-4f);
    EXPECT_NEAR(ahead.z, Vec3Length(at - eye), 1e-4f);
    // Left-handed: looking along +z with y up, +x is to the right.
    Matrix straight = MatrixLookAtLH({0, 0, 0}, {0, 0, 1}, {0, 1, 0});
    EXPECT_TRUE(MatrixIsIdentity(straight));
    Matrix side = MatrixLookAtLH({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    ExpectNear(Vec3TransformCoord({0, 0, -1}, side), {1, 0, 0});
}

TEST(GfxMaths, RotationsTurnClockwiseLookingDownTheAxis)
{
    ExpectNear(Vec3TransformCoord({1, 0, 0}, MatrixRotationY(kPi / 2)), {0, 0, -1});
    ExpectNear(Vec3TransformCoord({0, 1, 0}, MatrixRotationX(kPi / 2)), {0, 0, 1});
    ExpectNear(Vec3TransformCoord({1, 0, 0}, MatrixRotationZ(kPi / 2)), {0, 1, 0});
    Matrix axis = MatrixRotationAxis({0, 2, 0}, 0.7f), y = MatrixRotationY(0.7f);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(axis.m[r][c], y.m[r][c], 1e-6f);
    // Row vectors: translation is applied after a rotation written before it.
    Matrix m = MatrixRotationZ(kPi / 2) * MatrixTranslation(10, 0, 0);
    ExpectNear(Vec3TransformCoord({1, 0, 0}, m), {10, 1, 0});
    ExpectNear(Vec3TransformNormal({1, 0, 0}, m), {0, 1, 0});
}

TEST(GfxMaths, InverseUndoesRandomMatricesAndRefusesSingularOnes)
{
    std::mt19937 rng(7);
    for (int i = 0; i < 200; ++i) {
        Matrix m = RandomMatrix(rng);
        Matrix inv;
        float det = 0;
        if (!MatrixInverse(inv, &det, m))
            continue;
        EXPECT_NEAR(det, MatrixDeterminant(m), std::fabs(det) * 1e-4f + 1e-4f);
        if (std::fabs(det) < 1e-2f)
            continue; // badly conditioned: skip the product check
        Matrix product = m * inv;
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                ASSERT_NEAR(product.m[r][c], r == c ? 1.0f : 0.0f, 1e-3f) << i;
    }
    Matrix singular = MatrixScaling(1, 0, 1);
    Matrix untouched = MatrixTranslation(1, 2, 3), out = untouched;
    float det = 5;
    EXPECT_FALSE(MatrixInverse(out, &det, singular));
    EXPECT_EQ(det, 0.0f);
    EXPECT_EQ(std::memcmp(&out, &untouched, sizeof out), 0);
}

TEST(GfxMaths, UnprojectInvertsProjectThroughAViewport)
{
    Viewport vp{10, 20, 300, 200, 0.0f, 1.0f};
    Matrix world = MatrixRotationY(0.3f) * MatrixTranslation(1, 2, 3);
    Matrix view = MatrixLookAtLH({0, 5, -10}, {0, 0, 0}, {0, 1, 0});
    Matrix projection = MatrixPerspectiveFovLH(1.0f, 1.5f, 0.5f, 100.0f);
    const Vector3 points[] = {{0, 0, 0}, {1, -1, 2}, {-3, 0.5f, 4}};
    for (Vector3 p : points) {
        Vector3 screen = Vec3Project(p, vp, &projection, &view, &world);
        ExpectNear(Vec3Unproject(screen, vp, &projection, &view, &world), p, 2e-3f);
    }
    // The viewport's centre at depth 0 lies on the near plane straight ahead of the eye.
    Matrix straight = MatrixLookAtLH({0, 0, 0}, {0, 0, 1}, {0, 1, 0});
    Vector3 centre = Vec3Unproject({160, 120, 0}, vp, &projection, &straight, nullptr);
    ExpectNear(centre, {0, 0, 0.5f}, 1e-4f);
    // Screen y runs down: the top edge is above the eye.
    EXPECT_GT(Vec3Unproject({160, 20, 0}, vp, &projection, &straight, nullptr).y, 0.0f);
}

TEST(GfxMaths, PlanesFromPointsNormaliseAndCutLines)
{
    Plane p = PlaneFromPoints({0, 0, 0}, {1, 0, 0}, {0, 0, 1});
    // (p2 - p1) x (p3 - p1) = x cross z = -y, made unit.
    EXPECT_FLOAT_EQ(p.a, 0.0f);
    EXPECT_FLOAT_EQ(p.b, -1.0f);
    EXPECT_FLOAT_EQ(p.c, 0.0f);
    Plane q = PlaneFromPoints({0, 2, 0}, {0, 2, 5}, {5, 2, 0});
    EXPECT_FLOAT_EQ(q.b, 1.0f);
    EXPECT_FLOAT_EQ(q.d, -2.0f);
    EXPECT_FLOAT_EQ(PlaneDotCoord(q, {7, 5, 1}), 3.0f);

    Plane n = PlaneNormalize({0, 3, 4, 10});
    EXPECT_FLOAT_EQ(n.b, 0.6f);
    EXPECT_FLOAT_EQ(n.c, 0.8f);
    EXPECT_FLOAT_EQ(n.d, 2.0f);
    Plane zero = PlaneNormalize({0, 0, 0, 5});
    EXPECT_EQ(zero.d, 0.0f);

    Vector3 hit{9, 9, 9};
    ASSERT_TRUE(PlaneIntersectLine(hit, q, {1, 0, 1}, {1, 10, 1}));
    ExpectNear(hit, {1, 2, 1});
    // The segment's end points need not straddle the plane: it is a line.
    ASSERT_TRUE(PlaneIntersectLine(hit, q, {0, 5, 0}, {0, 6, 0}));
    ExpectNear(hit, {0, 2, 0});
    Vector3 kept{9, 9, 9};
    EXPECT_FALSE(PlaneIntersectLine(kept, q, {0, 5, 0}, {1, 5, 0}));
    ExpectNear(kept, {9, 9, 9});
}

TEST(GfxMaths, VectorBasics)
{
    ExpectNear(Vec3Cross({1, 0, 0}, {0, 1, 0}), {0, 0, 1});
    EXPECT_FLOAT_EQ(Vec3Dot({1, 2, 3}, {4, 5, 6}), 32.0f);
    ExpectNear(Vec3Normalize({0, 0, 0}), {0, 0, 0});
    ExpectNear(Vec3Normalize({3, 0, 4}), {0.6f, 0, 0.8f});
    Vector4 w = Vec3Transform({1, 0, 0}, MatrixPerspectiveFovLH(1, 1, 1, 2));
    EXPECT_FLOAT_EQ(w.w, 0.0f); // the view z becomes w
    // A point whose w comes out 0 is returned undivided.
    ExpectNear(Vec3TransformCoord({1, 0, 0}, MatrixPerspectiveFovLH(kPi / 2, 1, 1, 2)), {1, 0, -2});
}

} // namespace
