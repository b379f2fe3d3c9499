/*
 * Implements the vector, matrix and plane arithmetic as functions that keep no state. Points go
 * through Vec4Transform as row vectors, so in a product the left matrix acts first and translation
 * lies in row 3. Projection joins world, view and projection matrices through Combined, and
 * unprojection inverts that same product. Inverse and determinant share one cofactor routine that
 * works in double. Degenerate lengths and determinants are tested against exact zero, so tiny
 * values still go through the division.
 */
#include "platform/gfx/GfxMaths.h"

#include <cmath>

namespace platform::gfx {

float Vec3Dot(Vector3 a, Vector3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// The operand order sets the sign: X cross Y gives +Z, and swapping them gives -Z.
Vector3 Vec3Cross(Vector3 a, Vector3 b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

float Vec3Length(Vector3 v) { return std::sqrt(Vec3Dot(v, v)); }

Vector3 Vec3Normalize(Vector3 v)
{
    float length = Vec3Length(v);
    if (length == 0.0f)
        return {0.0f, 0.0f, 0.0f};
    return v * (1.0f / length);
}

// Each result component is the dot product of v with one column of m, so v.w decides how much of
// the translation in row 3 is added.
Vector4 Vec4Transform(Vector4 v, const Matrix& m)
{
    Vector4 r;
    r.x = v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0] + v.w * m.m[3][0];
    r.y = v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1] + v.w * m.m[3][1];
    r.z = v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2] + v.w * m.m[3][2];
    r.w = v.x * m.m[0][3] + v.y * m.m[1][3] + v.z * m.m[2][3] + v.w * m.m[3][3];
    return r;
}

Vector4 Vec3Transform(Vector3 v, const Matrix& m) { return Vec4Transform({v.x, v.y, v.z, 1.0f}, m); }

Vector3 Vec3TransformCoord(Vector3 v, const Matrix& m)
{
    Vector4 r = Vec3Transform(v, m);
    if (r.w == 0.0f)
        return {r.x, r.y, r.z};
    float inv = 1.0f / r.w;
    return {r.x * inv, r.y * inv, r.z * inv};
}

Vector3 Vec3TransformNormal(Vector3 v, const Matrix& m)
{
    // With w at 0 the translation row drops out, so a direction is turned and scaled but never
    // moved.
    Vector4 r = Vec4Transform({v.x, v.y, v.z, 0.0f}, m);
    return {r.x, r.y, r.z};
}

namespace {

// Builds world * view * projection, the order in which a row vector meets them. A null matrix is
// skipped, which has the effect of identity.
Matrix Combined(const Matrix* projection, const Matrix* view, const Matrix* world)
{
    Matrix m = MatrixIdentity();
    if (world)
        m = *world;
    if (view)
        m = m * *view;
    if (projection)
        m = m * *projection;
    return m;
}

} // namespace

Vector3 Vec3Project(Vector3 v, const Viewport& viewport, const Matrix* projection, const Matrix* view,
    const Matrix* world)
{
    Vector3 c = Vec3TransformCoord(v, Combined(projection, view, world));
    Vector3 out;
    // Clip x of -1..1 spans the viewport: at width 640 and x = 0, a clip x of 0 lands on 320.
    out.x = viewport.x + (1.0f + c.x) * viewport.width / 2.0f;
    // The sign of y flips because clip y points up while screen y grows downward.
    out.y = viewport.y + (1.0f - c.y) * viewport.height / 2.0f;
    out.z = viewport.minZ + c.z * (viewport.maxZ - viewport.minZ);
    return out;
}

Vector3 Vec3Unproject(Vector3 v, const Viewport& viewport, const Matrix* projection, const Matrix* view,
    const Matrix* world)
{
    // MatrixInverse leaves its output alone when it fails, so with a singular product the identity
    // stays and the clip-space point itself is returned.
    Matrix inverse = MatrixIdentity();
    MatrixInverse(inverse, nullptr, Combined(projection, view, world));
    Vector3 c;
    // Undoes the viewport mapping of Vec3Project term by term. The viewport needs a nonzero width
    // and height, and maxZ different from minZ, since all three are divisors.
    c.x = 2.0f * (v.x - viewport.x) / viewport.width - 1.0f;
    c.y = 1.0f - 2.0f * (v.y - viewport.y) / viewport.height;
    c.z = (v.z - viewport.minZ) / (viewport.maxZ - viewport.minZ);
    return Vec3TransformCoord(c, inverse);
}

Matrix MatrixIdentity()
{
    // Matrix elements start at zero, so only the diagonal has to be set.
    Matrix m;
    m.m[0][0] = m.m[1][1] = m.m[2][2] = m.m[3][3] = 1.0f;
    return m;
}

bool MatrixIsIdentity(const Matrix& m)
{
    // The comparison is exact: a matrix that is off by rounding, or that holds a NaN, is not
    // identity.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (m.m[r][c] != (r == c ? 1.0f : 0.0f))
                return false;
    return true;
}

Matrix MatrixMultiply(const Matrix& a, const Matrix& b)
{
    // The product is built in a local, so a caller may assign it back to one of the operands, as
    // Combined does.
    Matrix r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] + a.m[i][3] * b.m[3][j];
    return r;
}

Matrix MatrixTranspose(const Matrix& m)
{
    Matrix r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = m.m[j][i];
    return r;
}

namespace {

// Cofactor expansion in double: the inverse stays accurate for the badly scaled
// projection matrices unprojection feeds it.
double Cofactors(const Matrix& src, double inv[16])
{
    double m[16];
    for (int i = 0; i < 16; ++i)
        m[i] = src.Data()[i];
    // inv receives the transposed cofactors, not yet divided by the determinant. For a scaling by
    // 2, 3 and 4, inv[0] is 3 * 4 = 12 and the determinant is 24, which MatrixInverse turns into
    // 0.5.
    inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] +
             m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
    inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] -
             m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
    inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] +
             m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
    inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] -
              m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
    inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] -
             m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
    inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] +
             m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
    inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] -
             m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
    inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] +
              m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
    inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] +
             m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
    inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] -
             m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
    inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] +
              m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
    inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] -
              m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
    inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] -
             m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
    inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] +
             m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
    inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] -
              m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
    inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] +
              m[8] * m[1] * m[6] - m[8] * m[2] * m[5];
    // Expands along the first row of the source; its cofactors sit in the first column of inv
    // because of the transposition.
    return m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
}

} // namespace

float MatrixDeterminant(const Matrix& m)
{
    double inv[16];
    return static_cast<float>(Cofactors(m, inv));
}

bool MatrixInverse(Matrix& out, float* determinant, const Matrix& m)
{
    double inv[16];
    double det = Cofactors(m, inv);
    // The determinant is reported before the test below, so the caller receives it even when the
    // inversion fails.
    if (determinant)
        *determinant = static_cast<float>(det);
    // An infinite or NaN determinant is refused as well, before anything is written to out.
    if (det == 0.0 || !std::isfinite(det))
        return false;
    double scale = 1.0 / det;
    // All of m has been read by now, so out may be the same matrix as m.
    for (int i = 0; i < 16; ++i)
        out.Data()[i] = static_cast<float>(inv[i] * scale);
    return true;
}

Matrix MatrixTranslation(float x, float y, float z)
{
    Matrix m = MatrixIdentity();
    // Row 3 is multiplied by the w of the vector, so points (w = 1) move and directions (w = 0) do
    // not.
    m.m[3][0] = x;
    m.m[3][1] = y;
    m.m[3][2] = z;
    return m;
}

Matrix MatrixScaling(float x, float y, float z)
{
    Matrix m = MatrixIdentity();
    m.m[0][0] = x;
    m.m[1][1] = y;
    m.m[2][2] = z;
    return m;
}

Matrix MatrixRotationX(float angle)
{
    float c = std::cos(angle), s = std::sin(angle);
    Matrix m = MatrixIdentity();
    m.m[1][1] = c;
    // The signs follow from row vectors: a positive angle turns +Y toward +Z.
    m.m[1][2] = s;
    m.m[2][1] = -s;
    m.m[2][2] = c;
    return m;
}

Matrix MatrixRotationY(float angle)
{
    float c = std::cos(angle), s = std::sin(angle);
    Matrix m = MatrixIdentity();
    m.m[0][0] = c;
    // A positive angle turns +Z toward +X, hence the minus sign here and not in row 2.
    m.m[0][2] = -s;
    m.m[2][0] = s;
    m.m[2][2] = c;
    return m;
}

Matrix MatrixRotationZ(float angle)
{
    float c = std::cos(angle), s = std::sin(angle);
    Matrix m = MatrixIdentity();
    m.m[0][0] = c;
    // A positive angle turns +X toward +Y.
    m.m[0][1] = s;
    m.m[1][0] = -s;
    m.m[1][1] = c;
    return m;
}

Matrix MatrixRotationAxis(Vector3 axis, float angle)
{
    // The formula below needs a unit axis. For the axis (0, 0, 1) it gives the same matrix as
    // MatrixRotationZ; a zero axis stays zero and leaves cos(angle) on the first three diagonal
    // elements.
    Vector3 n = Vec3Normalize(axis);
    float c = std::cos(angle), s = std::sin(angle), t = 1.0f - c;
    Matrix m = MatrixIdentity();
    m.m[0][0] = t * n.x * n.x + c;
    m.m[0][1] = t * n.x * n.y + s * n.z;
    m.m[0][2] = t * n.x * n.z - s * n.y;
    m.m[1][0] = t * n.x * n.y - s * n.z;
    m.m[1][1] = t * n.y * n.y + c;
    m.m[1][2] = t * n.y * n.z + s * n.x;
    m.m[2][0] = t * n.x * n.z + s * n.y;
    m.m[2][1] = t * n.y * n.z - s * n.x;
    m.m[2][2] = t * n.z * n.z + c;
    return m;
}

Matrix MatrixLookAtLH(Vector3 eye, Vector3 at, Vector3 up)
{
    // Builds a left-handed basis: forward first, then right as up cross forward, then the true up.
    // The last cross product needs no normalizing because its inputs are perpendicular unit
    // vectors. If up is parallel to the view direction, or eye equals at, the right and up axes
    // become zero.
    Vector3 zAxis = Vec3Normalize(at - eye);
    Vector3 xAxis = Vec3Normalize(Vec3Cross(up, zAxis));
    Vector3 yAxis = Vec3Cross(zAxis, xAxis);
    Matrix m = MatrixIdentity();
    // The axes fill columns, so transforming a row vector measures it along each axis.
    m.m[0][0] = xAxis.x;
    m.m[1][0] = xAxis.y;
    m.m[2][0] = xAxis.z;
    m.m[0][1] = yAxis.x;
    m.m[1][1] = yAxis.y;
    m.m[2][1] = yAxis.z;
    m.m[0][2] = zAxis.x;
    m.m[1][2] = zAxis.y;
    m.m[2][2] = zAxis.z;
    // These dot products move the eye to the origin of view space.
    m.m[3][0] = -Vec3Dot(xAxis, eye);
    m.m[3][1] = -Vec3Dot(yAxis, eye);
    m.m[3][2] = -Vec3Dot(zAxis, eye);
    return m;
}

Matrix MatrixPerspectiveFovLH(float fovY, float aspect, float zNear, float zFar)
{
    float yScale = 1.0f / std::tan(fovY / 2.0f);
    float xScale = yScale / aspect;
    Matrix m;
    m.m[0][0] = xScale;
    m.m[1][1] = yScale;
    // Together with w = z, this maps near to 0 and far to 1. With zNear 1 and zFar 11 the terms
    // are 1.1 and -1.1: z = 11 gives (12.1 - 1.1) / 11 = 1. The two distances must differ.
    m.m[2][2] = zFar / (zFar - zNear);
    m.m[2][3] = 1.0f;
    m.m[3][2] = -zNear * zFar / (zFar - zNear);
    return m;
}

Matrix MatrixPerspectiveLH(float width, float height, float zNear, float zFar)
{
    Matrix m;
    // Width and height measure the view volume at the near plane: a point at x = width / 2 and z =
    // zNear gets x = zNear and w = zNear, hence 1 after the division.
    m.m[0][0] = 2.0f * zNear / width;
    m.m[1][1] = 2.0f * zNear / height;
    m.m[2][2] = zFar / (zFar - zNear);
    m.m[2][3] = 1.0f;
    m.m[3][2] = zNear * zFar / (zNear - zFar);
    return m;
}

Matrix MatrixOrthoLH(float width, float height, float zNear, float zFar)
{
    Matrix m = MatrixIdentity();
    m.m[0][0] = 2.0f / width;
    m.m[1][1] = 2.0f / height;
    // w stays 1, so depth is linear: with zNear 1 and zFar 5, z = 3 gives 0.75 - 0.25 = 0.5.
    m.m[2][2] = 1.0f / (zFar - zNear);
    m.m[3][2] = zNear / (zNear - zFar);
    return m;
}

Matrix MatrixOrthoOffCenterLH(float left, float right, float bottom, float top, float zNear, float zFar)
{
    Matrix m = MatrixIdentity();
    m.m[0][0] = 2.0f / (right - left);
    m.m[1][1] = 2.0f / (top - bottom);
    m.m[2][2] = 1.0f / (zFar - zNear);
    // Shifts the box so that left maps to -1 and right to 1: for 0..800 the scale is 0.0025 and
    // the shift -1. Passing a bottom greater than top makes y grow downward.
    m.m[3][0] = (left + right) / (left - right);
    m.m[3][1] = (top + bottom) / (bottom - top);
    m.m[3][2] = zNear / (zNear - zFar);
    return m;
}

Plane PlaneFromPointNormal(Vector3 point, Vector3 normal)
{
    // d is chosen so that the point satisfies the plane equation. The normal is used at the length
    // given.
    return {normal.x, normal.y, normal.z, -Vec3Dot(point, normal)};
}

Plane PlaneFromPoints(Vector3 p1, Vector3 p2, Vector3 p3)
{
    // The order of the points decides which side is the front. Points on one line have a zero
    // cross product and give an all-zero plane.
    Vector3 normal = Vec3Normalize(Vec3Cross(p2 - p1, p3 - p1));
    return PlaneFromPointNormal(p1, normal);
}

Plane PlaneNormalize(Plane p)
{
    float length = std::sqrt(p.a * p.a + p.b * p.b + p.c * p.c);
    if (length == 0.0f)
        return {0.0f, 0.0f, 0.0f, 0.0f};
    float inv = 1.0f / length;
    // d is scaled with the normal so the plane stays where it was: (0, 2, 0, -6) becomes (0, 1, 0,
    // -3).
    return {p.a * inv, p.b * inv, p.c * inv, p.d * inv};
}

// This is the signed distance from the plane only when the normal has unit length.
float PlaneDotCoord(Plane p, Vector3 v) { return p.a * v.x + p.b * v.y + p.c * v.z + p.d; }

// Leaves d out because a direction has no position.
float PlaneDotNormal(Plane p, Vector3 v) { return p.a * v.x + p.b * v.y + p.c * v.z; }

bool PlaneIntersectLine(Vector3& out, Plane p, Vector3 p1, Vector3 p2)
{
    Vector3 direction = p2 - p1;
    float denominator = PlaneDotNormal(p, direction);
    if (denominator == 0.0f)
        return false;
    // t has the opposite sign of the usual line parameter, hence the subtraction below. For the
    // plane y = 0 and a line from y = 2 to y = 1, t is 2 / -1 = -2 and the result has y = 2 - 2 =
    // 0. t is not limited, so the hit may lie outside the two points.
    float t = PlaneDotCoord(p, p1) / denominator;
    out = p1 - direction * t;
    return true;
}

Plane PlaneTransform(Plane p, const Matrix& m)
{
    // The four coefficients are transformed like a row vector; the result is not normalized again.
    Vector4 r = Vec4Transform({p.a, p.b, p.c, p.d}, m);
    return {r.x, r.y, r.z, r.w};
}

Vector3 Vec3Hermite(Vector3 p1, Vector3 t1, Vector3 p2, Vector3 t2, float s)
{
    float s2 = s * s, s3 = s2 * s;
    // At s = 0 only h1 is 1 and at s = 1 only h3 is 1, so the curve meets both end points. At s =
    // 0.5 the weights are 0.5, 0.125, 0.5 and -0.125.
    float h1 = 2.0f * s3 - 3.0f * s2 + 1.0f, h2 = s3 - 2.0f * s2 + s, h3 = -2.0f * s3 + 3.0f * s2, h4 = s3 - s2;
    return p1 * h1 + t1 * h2 + p2 * h3 + t2 * h4;
}

} // namespace platform::gfx
