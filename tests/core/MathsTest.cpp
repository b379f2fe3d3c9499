/*
 * Checks the vector, matrix and quaternion routines in three ways: tables of hand-worked cases,
 * random round trips, and comparison of special inverses with the general one. The Values
 * overloads flatten each type into a list of floats, and Near compares two such lists within an
 * absolute tolerance. Points are row vectors multiplied from the left, so translation sits in row
 * 3, except in the InvertScaledRigidMatrix test, which transposes its input. The random tests use
 * fixed seeds, so a failing case can be repeated.
 */
#include "core/Maths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr float kPi = 3.14159265358979f;

std::vector<float> Values(const Vec3& v)
{
    return {v.x, v.y, v.z};
}

std::vector<float> Values(const Quaternion& q)
{
    return {q.x, q.y, q.z, q.w};
}

std::vector<float> Values(const Matrix4& m)
{
    return std::vector<float>(m.Data(), m.Data() + 16);
}

std::vector<float> Values(const Matrix3& m)
{
    // Reads nine floats on from the first element, which relies on the 3x3 array being one
    // contiguous block.
    return std::vector<float>(&m.m[0][0], &m.m[0][0] + 9);
}

::testing::AssertionResult Near(const std::vector<float>& actual, const std::vector<float>& expected, float tol)
{
    // Compared first because the loop indexes both lists by the length of actual.
    if (actual.size() != expected.size())
        return ::testing::AssertionFailure() << "size " << actual.size() << " vs " << expected.size();
    for (size_t i = 0; i < actual.size(); ++i) {
        // Written as a negated "within tolerance" so that NaN fails: any comparison with NaN is
        // false, and a plain "greater than" test would let it pass. A tolerance of 0 asks for
        // equal values.
        if (!(std::fabs(actual[i] - expected[i]) <= tol))
            return ::testing::AssertionFailure()
                   << "element " << i << ": " << actual[i] << " vs " << expected[i];
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult MatrixNear(const Matrix4& a, const Matrix4& b, float tol)
{
    return Near(Values(a), Values(b), tol);
}

// One table row. The actual value is a callable that runs only in the checking loop, while the
// expected list is worked out when the table is built, sometimes by calling another maths routine
// that must agree.
struct EdgeCase {
    const char* name;
    std::function<std::vector<float>()> actual;
    std::vector<float> expected;
};

} // namespace

TEST(Maths, EdgeCaseTable)
{
    // Height of the mirror plane: a point at y = 7 reflects to 2 * 2.5 - 7 = -2.
    const float h = 2.5f;
    // About 0.7071, the size of each part of a unit vector with two equal parts and a zero.
    const float r = std::sqrt(0.5f);
    const EdgeCase cases[] = {
        {"Normalize zero gives up", [] { Vec3 v; v.Normalize(); return Values(v); }, {0, 1, 0}},
        {"Normalize 1e-11 gives up", [] { Vec3 v(1e-11f, 0, 0); v.Normalize(); return Values(v); }, {0, 1, 0}},
        {"Normalized leaves the source", [] { Vec3 v(3, 0, 4); Vec3 n = v.Normalized(); return std::vector<float>{v.x, v.z, n.x, n.z}; }, {3, 4, 0.6f, 0.8f}},
        {"NormalizeGetLength of zero", [] { Vec3 v; float len = Vec3NormalizeGetLength(v); return std::vector<float>{len, v.x, v.y, v.z}; }, {0, 0, 0, 0}},
        {"NormalizeGetLength 3-4-0", [] { Vec3 v(3, 4, 0); float len = Vec3NormalizeGetLength(v); return std::vector<float>{len, v.x, v.y, v.z}; }, {5, 0.6f, 0.8f, 0}},
        {"NormalizeGetLength: a length that underflows counts as zero", [] { Vec3 v(1e-30f, 0, 0); float len = Vec3NormalizeGetLength(v); return std::vector<float>{len, v.x * 1e30f, v.y}; }, {0, 1, 0}},
        {"DivScalar", [] { return Values(Vec3DivScalar(Vec3(2, 4, 8), 4)); }, {0.5f, 1, 2}},
        {"MulComponents", [] { return Values(Vec3MulComponents(Vec3(1, 2, 3), Vec3(4, 5, 6))); }, {4, 10, 18}},
        {"Cross x by y is z", [] { return Values(Cross(Vec3(1, 0, 0), Vec3(0, 1, 0))); }, {0, 0, 1}},
        {"ScalarTimesVec3 and unary minus", [] { return Values(-ScalarTimesVec3(2, Vec3(1, -2, 3))); }, {-2, 4, -6}},
        {"point transform, w = 1, no divide", [] { return Values(Vec3(1, 2, 3) * Matrix4::Translation(10, 20, 30)); }, {11, 22, 33}},
        {"point transform, column 3 = (0,0,1,0) divides by z",
         [] {
             // Makes w equal to the point's z. For (2, 4, 8) the divisor is 8, which gives (0.25,
             // 0.5, 1).
             Matrix4 m = Matrix4::Identity();
             m.m[2][3] = 1.0f;
             m.m[3][3] = 0.0f;
             return Values(Vec3(2, 4, 8) * m);
         },
         {0.25f, 0.5f, 1}},
        {"Matrix4 * Vec3 is the same point transform", [] { return Values(Matrix4::RotationZ(0.3f) * Vec3(1, 2, 3)); }, Values(Vec3(1, 2, 3) * Matrix4::RotationZ(0.3f))},
        {"direction by Matrix3 ignores translation", [] { return Values(Vec3(1, 0, 0) * Matrix3(Matrix4::RotationY(kPi / 2) * Matrix4::Translation(5, 5, 5))); }, {0, 0, -1}},
        {"Invert Scaling(0.05) stays unchanged",
         [] {
             // The determinant is 0.05 cubed, 0.000125, which Invert treats as singular: it
             // returns false and leaves the matrix as it was. The next row has determinant 0.001
             // and is inverted, so the cutoff lies between the two. The result flag travels as a
             // 17th element.
             Matrix4 m = Matrix4::Scaling(0.05f, 0.05f, 0.05f);
             bool ok = m.Invert();
             std::vector<float> v = Values(m);
             v.push_back(ok ? 1.0f : 0.0f);
             return v;
         },
         [] { std::vector<float> v = Values(Matrix4::Scaling(0.05f, 0.05f, 0.05f)); v.push_back(0); return v; }()},
        {"Invert Scaling(0.1) gives Scaling(10)", [] { Matrix4 m = Matrix4::Scaling(0.1f, 0.1f, 0.1f); m.Invert(); return Values(m); }, Values(Matrix4::Scaling(10, 10, 10))},
        {"Determinant of Scaling(0.05)", [] { return std::vector<float>{float(Matrix4::Scaling(0.05f, 0.05f, 0.05f).Determinant())}; }, {0.000125f}},
        {"quaternion of half-turn about x",
         [] {
             // The diagonal becomes 1, -1, -1, 1, which sums to 0. The quaternion's w is then 0,
             // so a method that divides by w cannot be used and x has to come from the diagonal.
             Matrix4 m = Matrix4::Identity();
             m.m[1][1] = m.m[2][2] = -1;
             return Values(Quaternion(m));
         },
         {1, 0, 0, 0}},
        {"quaternion of half-turn about (1,1,0)",
         [] {
             // A default matrix is all zeros, so every nonzero element is set here, including the
             // corner. The result swaps x and y and negates z, which is a half-turn about the
             // diagonal between the x and y axes.
             Matrix4 m;
             m.m[0][1] = m.m[1][0] = 1;
             m.m[2][2] = -1;
             m.m[3][3] = 1;
             return Values(Quaternion(m));
         },
         {r, r, 0, 0}},
        {"quaternion of half-turn about z (third branch)", [] { return Values(Quaternion(Matrix4::RotationZ(kPi))); }, {0, 0, 1, 0}},
        {"quaternion of half-turn about y (second branch)", [] { return Values(Quaternion(Matrix3::RotationY(kPi))); }, {0, 1, 0, 0}},
        {"quaternion of identity", [] { return Values(Quaternion(Matrix4::Identity())); }, {0, 0, 0, 1}},
        {"matrix of quaternion (0,0,0,2) is identity", [] { return Values(Matrix4(Quaternion(0, 0, 0, 2))); }, Values(Matrix4::Identity())},
        {"matrix of zero quaternion is identity", [] { return Values(Matrix4(Quaternion(0, 0, 0, 0))); }, Values(Matrix4::Identity())},
        {"Reflection in y = h", [h] { return Values(Vec3(1, 7, -3) * Matrix4::Reflection(Vec3(0, h, 0), Vec3(0, 1, 0))); }, {1, 2 * h - 7, -3}},
        {"Reflection in an oblique plane",
         [r] {
             // Plane through (1, 1, 0) with normal (1, 1, 0)/sqrt2: the origin mirrors to (2, 2, 0).
             return Values(Vec3(0, 0, 0) * Matrix4::Reflection(Vec3(1, 1, 0), Vec3(r, r, 0)));
         },
         {2, 2, 0}},
        {"RotateZ on identity is RotationZ(-a)", [] { Matrix4 m = Matrix4::Identity(); m.RotateZ(0.7f); return Values(m); }, Values(Matrix4::RotationZ(-0.7f))},
        {"RotateY on identity is RotationY(-a)", [] { Matrix4 m = Matrix4::Identity(); m.RotateY(0.7f); return Values(m); }, Values(Matrix4::RotationY(-0.7f))},
        {"RotateX on identity is RotationX(-a)", [] { Matrix4 m = Matrix4::Identity(); m.RotateX(0.7f); return Values(m); }, Values(Matrix4::RotationX(-0.7f))},
        {"RotateZ works on all four columns",
         [] {
             // With sine 1 and cosine 0 this is a quarter turn, so the 1 placed in row 0 of column
             // 3 must move to row 1. Rotating just three columns would leave it where it was.
             Matrix4 m = Matrix4::Identity();
             m.m[0][3] = 1; // column 3 rotates too
             m.RotateZ(1, 0);
             return std::vector<float>{m.m[0][3], m.m[1][3]};
         },
         {0, 1}},
        {"Matrix3 RotateZ(sin,cos) is the Matrix4 one", [] { Matrix3 m(1); m.RotateZ(0.6f, 0.8f); return Values(m); }, [] { Matrix4 m = Matrix4::Identity(); m.RotateZ(0.6f, 0.8f); return Values(Matrix3(m)); }()},
        {"SetScale of a zero column", [] { Matrix4 m = Matrix4::Identity(); m.SetColumn0(Vec3()); m.SetScale(Vec3(2, 2, 2)); return Values(m.GetColumn0()); }, {0, 2, 0}},
        {"SetScale and GetScale", [r] { Matrix4 m = Matrix4::RotationAxis(Vec3(0, r, r), 0.4f); m.SetScale(Vec3(2, 3, 4)); return Values(m.GetScale()); }, {2, 3, 4}},
        {"RotationY turns x towards -z (left-handed)", [] { return Values(Vec3(1, 0, 0) * Matrix4::RotationY(kPi / 2)); }, {0, 0, -1}},
        {"RotationAxis(x) is RotationX", [] { return Values(Matrix4::RotationAxis(Vec3(1, 0, 0), 0.9f)); }, Values(Matrix4::RotationX(0.9f))},
        {"RotationAxis(y) is RotationY", [] { return Values(Matrix4::RotationAxis(Vec3(0, 1, 0), 0.9f)); }, Values(Matrix4::RotationY(0.9f))},
        {"RotationAxis(z) is RotationZ", [] { return Values(Matrix4::RotationAxis(Vec3(0, 0, 1), 0.9f)); }, Values(Matrix4::RotationZ(0.9f))},
        {"Matrix3 RotationY is the upper 3x3", [] { return Values(Matrix3::RotationY(0.9f)); }, Values(Matrix3(Matrix4::RotationY(0.9f)))},
        {"A x B applies A first", [] { return Values(Vec3(1, 0, 0) * (Matrix4::Translation(1, 0, 0) * Matrix4::Scaling(2, 2, 2))); }, {4, 0, 0}},
        {"m *= m squares", [] { Matrix4 m = Matrix4::RotationZ(0.25f); m *= m; return Values(m); }, Values(Matrix4::RotationZ(0.5f))},
        {"SetIdentity(s)", [] { Matrix4 m = Matrix4::Translation(1, 2, 3); m.SetIdentity(3); return Values(m); }, Values(Matrix4::Scaling(3, 3, 3))},
        {"ScaleRow1 scales four elements", [] { Matrix4 m(std::vector<float>(16, 1.0f).data()); m.ScaleRow1(2); return std::vector<float>(&m.m[1][0], &m.m[1][0] + 4); }, {2, 2, 2, 2}},
        {"Determinant of a reflection is -1", [] { return std::vector<float>{float(Matrix4::Reflection(Vec3(1, 2, 3), Vec3(0, 0, 1)).Determinant())}; }, {-1}},
        {"Perpendicular follows the smallest-axis rule", [] { return Values(Vec3(1, 2, 3).Perpendicular()); }, Values(Vec3(0, 3, -2).Normalized())},
        {"Perpendicular of straight down", [] { return Values(Vec3(0, -1, 0).Perpendicular()); }, {-1, 0, 0}},
        {"Perpendicular of zero", [] { return Values(Vec3().Perpendicular()); }, {0, 1, 0}},
    };
    // EXPECT rather than ASSERT lets the remaining rows run after a failure, and the row's name
    // tells which one broke.
    for (const EdgeCase& c : cases)
        EXPECT_TRUE(Near(c.actual(), c.expected, 1e-5f)) << c.name;
}

// Arrays are used for two of the types so that an element after the first is checked too. A
// default quaternion is the identity rotation, with w = 1, while vectors and matrices start as
// zeros.
TEST(Maths, DefaultsAreCleared)
{
    Vec3 arr[2];
    Vec4 v4;
    Matrix4 m;
    Quaternion q[2];
    EXPECT_EQ(Values(arr[1]), (std::vector<float>{0, 0, 0}));
    EXPECT_EQ((std::vector<float>{v4.x, v4.y, v4.z, v4.w}), (std::vector<float>{0, 0, 0, 0}));
    EXPECT_EQ(Values(m), std::vector<float>(16, 0.0f));
    EXPECT_EQ(Values(q[1]), (std::vector<float>{0, 0, 0, 1}));
}

TEST(Maths, RandomRotationsRoundTripAndInvert)
{
    std::mt19937 rng(12345);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    for (int i = 0; i < 2000; ++i) {
        Vec3 axis(unit(rng), unit(rng), unit(rng));
        // An axis too short to normalise becomes (0, 1, 0), so even an unlucky draw gives a usable
        // unit axis.
        axis.Normalize();
        // Every fourth angle is near a half-turn, where the trace is not positive.
        const float angle = (i % 4 == 0) ? kPi - 0.01f * std::fabs(unit(rng)) : kPi * unit(rng);
        const Matrix4 rot = Matrix4::RotationAxis(axis, angle);

        // Matrix -> quaternion -> matrix.
        const Quaternion q(rot);
        // The matrices are compared rather than the quaternions, since a quaternion and its
        // negative describe the same rotation.
        ASSERT_TRUE(MatrixNear(Matrix4(q), rot, 2e-4f)) << "case " << i;
        // The extra parentheses matter: without them the line would declare a function instead of
        // a variable.
        const Quaternion q3((Matrix3(rot)));
        ASSERT_TRUE(Near(Values(q3), Values(q), 1e-6f)) << "case " << i;
        ASSERT_TRUE(Near(Values(Matrix3(q)), Values(Matrix3(rot)), 2e-4f)) << "case " << i;
        // Tolerance 0: the 3x3 builder must give the same numbers as the upper part of the 4x4
        // one.
        ASSERT_TRUE(Near(Values(Matrix3::RotationAxis(axis, angle)), Values(Matrix3(rot)), 0)) << "case " << i;

        // Quaternion -> matrix -> quaternion, up to sign.
        Quaternion qr(unit(rng), unit(rng), unit(rng), unit(rng));
        // Scales the random values to length 1, because only a unit quaternion can come back from
        // a matrix with the same components.
        const float n = std::sqrt(qr.x * qr.x + qr.y * qr.y + qr.z * qr.z + qr.w * qr.w);
        qr = Quaternion(qr.x / n, qr.y / n, qr.z / n, qr.w / n);
        Quaternion back((Matrix4(qr)));
        // A negative dot product means the result came back with the opposite sign. It is flipped
        // to the same side before the components are compared.
        if (back.x * qr.x + back.y * qr.y + back.z * qr.z + back.w * qr.w < 0)
            back = Quaternion(-back.x, -back.y, -back.z, -back.w);
        ASSERT_TRUE(Near(Values(back), Values(qr), 2e-4f)) << "case " << i;

        // M x M^-1 = I for a scaled, rotated, translated matrix.
        const float s = 0.5f + std::fabs(unit(rng)) * 3.0f;
        // The determinant is 0.75 * s cubed. With s at least 0.5 that is at least about 0.094, far
        // above the size Invert refuses, so the inversion below has to succeed.
        const Matrix4 m = Matrix4::Scaling(s, s * 1.5f, s * 0.5f) * rot *
                          Matrix4::Translation(10 * unit(rng), 10 * unit(rng), 10 * unit(rng));
        Matrix4 inv = m;
        ASSERT_TRUE(inv.Invert());
        // Both orders are checked, so that an error showing on only one side is caught.
        ASSERT_TRUE(MatrixNear(m * inv, Matrix4::Identity(), 1e-4f)) << "case " << i;
        ASSERT_TRUE(MatrixNear(inv * m, Matrix4::Identity(), 1e-4f)) << "case " << i;

        // The rigid inverse agrees with the general one on rotation plus translation.
        const Matrix4 rigid = rot * Matrix4::Translation(5 * unit(rng), 5 * unit(rng), 5 * unit(rng));
        Matrix4 general = rigid;
        ASSERT_TRUE(general.Invert());
        ASSERT_TRUE(MatrixNear(rigid.GetRigidInverse(), general, 1e-4f)) << "case " << i;
        // Rotation keeps volume and translation does not affect the determinant, so the result is
        // 1 apart from rounding.
        ASSERT_NEAR(rigid.Determinant(), 1.0, 1e-4);

        // The perpendicular is a unit vector at right angles.
        const Vec3 p = axis.Perpendicular();
        // Length and right angle are tested without fixing the direction, since many vectors are
        // perpendicular to an axis.
        ASSERT_NEAR(p.Length(), 1.0f, 1e-5f);
        ASSERT_NEAR(Dot(p, axis), 0.0f, 1e-5f);
    }
}

TEST(Maths, GeneralInverseOfAPerspectiveMatrix)
{
    // Not affine: the fourth column takes part, so a cofactor mix-up shows.
    const float values[16] = {1.5f, 0, 0, 0, 0, 2.0f, 0, 0, 0, 0, 1.01f, 1, 0, 0, -0.1f, 0};
    // The determinant is 1.5 * 2 * 0.1 = 0.3, so the matrix is well within what Invert accepts
    // although its last diagonal element is 0.
    const Matrix4 m(values);
    Matrix4 inv = m;
    ASSERT_TRUE(inv.Invert());
    EXPECT_TRUE(MatrixNear(m * inv, Matrix4::Identity(), 1e-5f));
    const Vec3 p(0.3f, -0.2f, 5.0f);
    // Both transforms divide by w, so the point returns only if the inverse also undoes the
    // perspective division.
    EXPECT_TRUE(Near(Values(p * m * inv), Values(p), 1e-4f));
}

TEST(Maths, InvertRigidKeepsColumnThree)
{
    Matrix4 m = Matrix4::RotationY(0.5f) * Matrix4::Translation(1, 2, 3);
    m.m[0][3] = 7; // not part of a rigid matrix, and left alone
    m.InvertRigid();
    // Compared exactly because the routine must not write to column 3 at all.
    EXPECT_EQ(m.m[0][3], 7.0f);
    EXPECT_EQ(m.m[3][3], 1.0f);
    // Undoing "rotate, then move by t" means moving by -t first and then turning back. The new
    // translation is therefore -t times the reverse rotation, and negating it gives the left side
    // here.
    EXPECT_TRUE(Near(Values(Vec3(1, 2, 3) * Matrix4::RotationY(-0.5f)), Values(-m.GetTranslation()), 1e-5f));
}

TEST(Maths, InvertScaledRigidMatrixUsesColumnConvention)
{
    std::mt19937 rng(777);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    for (int i = 0; i < 200; ++i) {
        Vec3 axis(unit(rng), unit(rng), unit(rng));
        axis.Normalize();
        // s is at least 0.2, so the determinant is at least 0.008 and the general Invert can serve
        // as the reference.
        const float s = 0.2f + 3.0f * std::fabs(unit(rng));
        // Built in the row convention, then transposed so the translation sits in column 3.
        const Matrix4 rows =
            Matrix4::Scaling(s, s, s) * Matrix4::RotationAxis(axis, kPi * unit(rng)) *
            Matrix4::Translation(20 * unit(rng), 20 * unit(rng), 20 * unit(rng));
        const Matrix4 columns = rows.Transposed();
        // Confirms that the x translation really moved to column 3; otherwise the test would not
        // exercise the column convention.
        ASSERT_NE(columns.m[0][3], 0.0f);

        Matrix4 inverted = columns;
        InvertScaledRigidMatrix(inverted);
        Matrix4 expected = columns;
        ASSERT_TRUE(expected.Invert());
        ASSERT_TRUE(MatrixNear(inverted, expected, 1e-4f)) << "case " << i;
        // The bottom row must be exactly 0, 0, 0, 1, with no rounding left over from the scale.
        EXPECT_TRUE(Near({inverted.m[3][0], inverted.m[3][1], inverted.m[3][2], inverted.m[3][3]}, {0, 0, 0, 1}, 0));
    }

    // Clearing this element empties row 0 and column 0 alike, so the scale measured there is 0.
    // The routine must leave such a matrix unchanged instead of dividing by zero.
    Matrix4 zeroRow = Matrix4::Identity();
    zeroRow.m[0][0] = 0;
    const Matrix4 before = zeroRow;
    InvertScaledRigidMatrix(zeroRow);
    EXPECT_EQ(Values(zeroRow), Values(before));
}

TEST(Maths, IntersectRayTriangleTable)
{
    // A right triangle in the plane z = 0 with a at the origin and unit edges along x and y. The u
    // result weights b and v weights c, so at a hit they equal the point's x and y, which makes
    // the expected values easy to read off.
    const Vec3 a(0, 0, 0), b(1, 0, 0), c(0, 1, 0);
    struct Case {
        const char* name;
        Vec3 origin, direction;
        bool hit;
        float t, u, v;
    };
    // t counts lengths of the direction vector, not distance: a plane 1 away along a direction of
    // length 4 gives t = 0.25. A negative t still counts as a hit, so a caller that wants only
    // what lies ahead must test t itself. With these unit edges a z direction of 1e-7 gives a
    // determinant of the same size, which is treated as parallel.
    const Case cases[] = {
        {"front hit", Vec3(0.25f, 0.25f, -1), Vec3(0, 0, 1), true, 1, 0.25f, 0.25f},
        {"hit from the other side", Vec3(0.5f, 0.25f, 2), Vec3(0, 0, -1), true, 2, 0.5f, 0.25f},
        {"unnormalised direction scales t", Vec3(0.25f, 0.25f, -1), Vec3(0, 0, 4), true, 0.25f, 0.25f, 0.25f},
        {"triangle behind the origin gives negative t", Vec3(0.25f, 0.25f, 1), Vec3(0, 0, 1), true, -1, 0.25f, 0.25f},
        {"corner v0", Vec3(0, 0, -1), Vec3(0, 0, 1), true, 1, 0, 0},
        {"parallel ray", Vec3(0.25f, 0.25f, -1), Vec3(1, 0, 0), false, 0, 0, 0},
        {"u below 0", Vec3(-0.1f, 0.25f, -1), Vec3(0, 0, 1), false, 0, 0, 0},
        {"u above 1", Vec3(1.1f, -0.05f, -1), Vec3(0, 0, 1), false, 0, 0, 0},
        {"v below 0", Vec3(0.25f, -0.1f, -1), Vec3(0, 0, 1), false, 0, 0, 0},
        {"u + v above 1", Vec3(0.6f, 0.6f, -1), Vec3(0, 0, 1), false, 0, 0, 0},
        {"tiny determinant", Vec3(0.25f, 0.25f, -1), Vec3(0, 0, 1e-7f), false, 0, 0, 0},
    };
    for (const Case& k : cases) {
        // 99 marks an output as unwritten. A miss must leave all three alone, even when u was
        // already worked out before the ray was rejected.
        float t = 99, u = 99, v = 99;
        const bool hit = IntersectRayTriangle(k.origin, k.direction, a, b, c, t, u, v);
        EXPECT_EQ(hit, k.hit) << k.name;
        const std::vector<float> want = k.hit ? std::vector<float>{k.t, k.u, k.v} : std::vector<float>{99, 99, 99};
        EXPECT_TRUE(Near({t, u, v}, want, 1e-6f)) << k.name;
    }
}

TEST(Maths, QuaternionNearAHalfTurnStaysAccurate)
{
    // Close to a half-turn the trace is nearly 0; dividing by its root would give a
    // quaternion whose rotation is far from the matrix.
    std::mt19937 rng(99);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    float worst = 0.0f;
    for (int i = 0; i < 20000; ++i) {
        Vec3 axis(unit(rng), unit(rng), unit(rng));
        axis.Normalize();
        // Spreads the distance from a half-turn evenly over powers of ten, from 0.1 down to 1e-7.
        // A linear spread would hardly ever reach the smallest values. The very smallest vanish
        // when subtracted from pi in float, so the exact half-turn is covered as well.
        const float eps = std::pow(10.0f, -1.0f - 6.0f * std::fabs(unit(rng)));
        const Matrix4 rot = Matrix4::RotationAxis(axis, kPi - eps);
        const Quaternion q(rot);
        const Matrix4 back(q);
        for (int k = 0; k < 16; ++k)
            worst = std::fmax(worst, std::fabs(back.Data()[k] - rot.Data()[k]));
        // Also catches a NaN in the quaternion, which the fmax above would pass over because it
        // returns the other operand.
        ASSERT_NEAR(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w, 1.0f, 1e-5f) << "eps " << eps;
        // Includes the corner element 1, so for a rotation by angle a the sum is 2 + 2 * cos(a),
        // which equals 4 * w * w. At 0.1 from a half-turn it is about 0.01, and it shrinks towards
        // 0 from there.
        const float trace = rot.m[0][0] + rot.m[1][1] + rot.m[2][2] + rot.m[3][3];
        if (trace > 0.0f) {
            ASSERT_GE(q.w, 0.0f) << "eps " << eps << ": w keeps its sign while the trace is positive";
        }
    }
    // One limit for the worst element over all the rotations, much tighter than the 2e-4 allowed
    // in the general round trip.
    EXPECT_LT(worst, 1e-5f);
}
