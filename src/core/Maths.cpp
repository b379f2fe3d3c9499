/*
 * Implements the vector, matrix and quaternion arithmetic and a ray-triangle test. Points are row
 * vectors multiplied from the left, so translation sits in row 3 and a * b applies a first, then
 * b; InvertScaledRigidMatrix instead expects translation in column 3. Quaternion and axis
 * rotations of both matrix sizes go through the same helpers, which keeps their signs in
 * agreement. Angles are in radians.
 */
#include "core/Maths.h"

#include <cmath>

// ---- Vec3 ----

float Vec3::Length() const
{
    return std::sqrt(x * x + y * y + z * z);
}

void Vec3::Normalize()
{
    const float len = Length();
    // Too short to have a usable direction: (0, 1, 0) is stored, so the result has unit length
    // even for the zero vector.
    if (len < 1e-10f) {
        x = 0.0f;
        y = 1.0f;
        z = 0.0f;
        return;
    }
    const float r = 1.0f / len;
    x *= r;
    y *= r;
    z *= r;
}

Vec3 Vec3::Normalized() const
{
    Vec3 v = *this;
    v.Normalize();
    return v;
}

Vec3 Vec3::Perpendicular() const
{
    // Cross with the axis of the (signed) smallest component.
    static const Vec3 kAxes[3] = {Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1)};
    // For (0, -1, 0) axis 1 is chosen and the cross product is zero; axis 2 then gives (-1, 0, 0).
    // A zero vector fails with all three and ends as (0, 1, 0) through Normalize.
    int axis = 2;
    if (x < y && z > x)
        axis = 0;
    else if (x >= y && y < z)
        axis = 1;
    Vec3 r = Cross(*this, kAxes[axis]);
    // Along the chosen axis itself (e.g. straight down) the cross product vanishes;
    // fall back to the other axes so the result stays perpendicular.
    for (int k = 1; k < 3 && r.Length() < 1e-10f; ++k)
        r = Cross(*this, kAxes[(axis + k) % 3]);
    r.Normalize();
    return r;
}

Vec3& Vec3::operator*=(const Matrix4& mat)
{
    const float (*m)[4] = mat.m;
    const float nx = x * m[0][0] + y * m[1][0] + z * m[2][0] + m[3][0];
    const float ny = x * m[0][1] + y * m[1][1] + z * m[2][1] + m[3][1];
    const float nz = x * m[0][2] + y * m[1][2] + z * m[2][2] + m[3][2];
    const float w = x * m[0][3] + y * m[1][3] + z * m[2][3] + m[3][3];
    // A projective matrix can leave w other than 1, and dividing by it brings the point back to
    // ordinary coordinates; affine matrices skip the division.
    if (w != 1.0f) {
        const float r = 1.0f / w;
        x = nx * r;
        y = ny * r;
        z = nz * r;
    } else {
        x = nx;
        y = ny;
        z = nz;
    }
    return *this;
}

Vec3& Vec3::operator*=(const Matrix3& mat)
{
    const float (*m)[3] = mat.m;
    const float nx = x * m[0][0] + y * m[1][0] + z * m[2][0];
    const float ny = x * m[0][1] + y * m[1][1] + z * m[2][1];
    const float nz = x * m[0][2] + y * m[1][2] + z * m[2][2];
    x = nx;
    y = ny;
    z = nz;
    return *this;
}

float Vec3NormalizeGetLength(Vec3& v)
{
    const float len = v.Length();
    // Unlike Normalize, a zero vector stays zero, and the caller can tell from the returned 0.
    if (len > 0.0f)
        v *= 1.0f / len;
    return len;
}

Vec3 operator*(const Vec3& v, const Matrix4& m)
{
    Vec3 r = v;
    r *= m;
    return r;
}

Vec3 operator*(const Matrix4& m, const Vec3& v)
{
    // Same result as v * m: the operand order does not switch to column vectors.
    return v * m;
}

Vec3 operator*(const Vec3& v, const Matrix3& m)
{
    Vec3 r = v;
    r *= m;
    return r;
}

// ---- Matrix4 ----

namespace {

// Rotation matrix of a quaternion, scaled by 2/|q|^2 so that any non-zero quaternion
// gives a pure rotation. A zero quaternion has no rotation; it gives the identity.
void QuaternionToRows(const Quaternion& q, float out[3][3])
{
    const float n = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
    // (0, 1, 0, 1) has n = 2 and s = 1, which gives out[0][2] = -1 and out[2][0] = 1, a quarter
    // turn about y just as RotationY builds it.
    const float s = n > 0.0f ? 2.0f / n : 0.0f;
    out[0][0] = 1.0f - s * (q.y * q.y + q.z * q.z);
    out[0][1] = s * (q.x * q.y + q.w * q.z);
    out[0][2] = s * (q.x * q.z - q.w * q.y);
    out[1][0] = s * (q.x * q.y - q.w * q.z);
    out[1][1] = 1.0f - s * (q.x * q.x + q.z * q.z);
    out[1][2] = s * (q.y * q.z + q.w * q.x);
    out[2][0] = s * (q.x * q.z + q.w * q.y);
    out[2][1] = s * (q.y * q.z - q.w * q.x);
    out[2][2] = 1.0f - s * (q.x * q.x + q.y * q.y);
}

// Quaternion of a rotation matrix given its 3x3 part and its m33.
Quaternion RowsToQuaternion(const float (*m)[3], float m33)
{
    Quaternion q;
    // For a rotation with m33 = 1 the trace is 4w^2: identity gives 4, s = 4 and w = 1. A
    // half-turn about y has diagonal -1, 1, -1, so the trace is 0 and the y form gives s = 4, y =
    // 1.
    const float trace = m[0][0] + m[1][1] + m[2][2] + m33;
    // The trace form divides by 2*sqrt(trace), which loses every digit as the trace
    // nears 0 (rotations close to a half-turn). Below 0.01 the diagonal forms are used,
    // with the sign turned so that w stays positive whenever the trace is.
    if (trace > 0.01f) {
        const float s = 2.0f * std::sqrt(trace);
        q.w = s / 4.0f;
        q.x = (m[1][2] - m[2][1]) / s;
        q.y = (m[2][0] - m[0][2]) / s;
        q.z = (m[0][1] - m[1][0]) / s;
    } else if (m[0][0] >= m[1][1] && m[0][0] >= m[2][2]) {
        // Starting from the largest diagonal element keeps s well away from zero for a rotation,
        // so the divisions stay accurate.
        const float s = 2.0f * std::sqrt(m33 + m[0][0] - m[1][1] - m[2][2]);
        q.x = s / 4.0f;
        q.y = (m[0][1] + m[1][0]) / s;
        q.z = (m[0][2] + m[2][0]) / s;
        q.w = (m[1][2] - m[2][1]) / s;
    } else if (m[1][1] >= m[2][2]) {
        const float s = 2.0f * std::sqrt(m33 + m[1][1] - m[0][0] - m[2][2]);
        q.x = (m[0][1] + m[1][0]) / s;
        q.y = s / 4.0f;
        q.z = (m[1][2] + m[2][1]) / s;
        q.w = (m[2][0] - m[0][2]) / s;
    } else {
        const float s = 2.0f * std::sqrt(m33 + m[2][2] - m[0][0] - m[1][1]);
        q.x = (m[0][2] + m[2][0]) / s;
        q.y = (m[1][2] + m[2][1]) / s;
        q.z = s / 4.0f;
        q.w = (m[0][1] - m[1][0]) / s;
    }
    // q and -q are the same rotation; turning the sign here avoids a jump against the trace form,
    // whose w is positive.
    if (trace > 0.0f && trace <= 0.01f && q.w < 0.0f)
        q = Quaternion(-q.x, -q.y, -q.z, -q.w);
    return q;
}

void AxisRotationRows(const Vec3& a, float angle, float out[3][3])
{
    // The axis must have unit length; otherwise the rows are no longer a rotation. Axis (0, 1, 0)
    // gives the same rows as RotationY.
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    const float t = 1.0f - c;
    out[0][0] = a.x * a.x + c * (1.0f - a.x * a.x);
    out[0][1] = t * a.x * a.y + s * a.z;
    out[0][2] = t * a.x * a.z - s * a.y;
    out[1][0] = t * a.x * a.y - s * a.z;
    out[1][1] = a.y * a.y + c * (1.0f - a.y * a.y);
    out[1][2] = t * a.y * a.z + s * a.x;
    out[2][0] = t * a.x * a.z + s * a.y;
    out[2][1] = t * a.y * a.z - s * a.x;
    out[2][2] = a.z * a.z + c * (1.0f - a.z * a.z);
}

// Row combinations shared by the in-place rotations of both matrix kinds:
// ra <- c*ra - s*rb, rb <- s*ra + c*rb, with the old rows on the right.
template <int N>
void CombineRows(float* ra, float* rb, float s, float c)
{
    for (int i = 0; i < N; ++i) {
        const float a = ra[i];
        const float b = rb[i];
        ra[i] = c * a - s * b;
        rb[i] = s * a + c * b;
    }
}

double Det3(double a00, double a01, double a02, double a10, double a11, double a12, double a20, double a21,
            double a22)
{
    return a00 * (a11 * a22 - a12 * a21) - a01 * (a10 * a22 - a12 * a20) + a02 * (a10 * a21 - a11 * a20);
}

} // namespace

Matrix4::Matrix4(const float* values)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            m[r][c] = values[r * 4 + c];
}

Matrix4::Matrix4(const Quaternion& q)
{
    float rows[3][3];
    QuaternionToRows(q, rows);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            m[r][c] = rows[r][c];
    // The rest of row and column 3 keeps what default construction put there.
    m[3][3] = 1.0f;
}

Matrix4 Matrix4::Identity()
{
    Matrix4 r;
    r.SetIdentity(1.0f);
    return r;
}

void Matrix4::SetIdentity(float s)
{
    for (auto& row : m)
        for (float& e : row)
            e = 0.0f;
    m[0][0] = m[1][1] = m[2][2] = s;
    m[3][3] = 1.0f;
}

Matrix4 Matrix4::Scaling(float sx, float sy, float sz)
{
    Matrix4 r;
    r.m[0][0] = sx;
    r.m[1][1] = sy;
    r.m[2][2] = sz;
    r.m[3][3] = 1.0f;
    return r;
}

Matrix4 Matrix4::Scaling(const Vec3& s)
{
    return Scaling(s.x, s.y, s.z);
}

Matrix4 Matrix4::Translation(float x, float y, float z)
{
    Matrix4 r = Identity();
    r.m[3][0] = x;
    r.m[3][1] = y;
    r.m[3][2] = z;
    return r;
}

Matrix4 Matrix4::Translation(const Vec3& t)
{
    return Translation(t.x, t.y, t.z);
}

Matrix4 Matrix4::RotationX(float angle)
{
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    Matrix4 r = Identity();
    // Turns +y towards +z: (0, 1, 0) becomes (0, c, s).
    r.m[1][1] = c;
    r.m[1][2] = s;
    r.m[2][1] = -s;
    r.m[2][2] = c;
    return r;
}

Matrix4 Matrix4::RotationY(float angle)
{
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    Matrix4 r = Identity();
    // Turns +z towards +x, which puts the minus sign in row 0, unlike the X and Z rotations.
    r.m[0][0] = c;
    r.m[0][2] = -s;
    r.m[2][0] = s;
    r.m[2][2] = c;
    return r;
}

Matrix4 Matrix4::RotationZ(float angle)
{
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    Matrix4 r = Identity();
    r.m[0][0] = c;
    r.m[0][1] = s;
    r.m[1][0] = -s;
    r.m[1][1] = c;
    return r;
}

Matrix4 Matrix4::RotationAxis(const Vec3& unitAxis, float angle)
{
    float rows[3][3];
    AxisRotationRows(unitAxis, angle, rows);
    Matrix4 r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r.m[i][j] = rows[i][j];
    r.m[3][3] = 1.0f;
    return r;
}

Matrix4 Matrix4::Reflection(const Vec3& p, const Vec3& n)
{
    const float nv[3] = {n.x, n.y, n.z};
    // n must be unit length. For p = (0, 5, 0) and n = (0, 1, 0), d2 is 10 and y maps to 10 - y,
    // so 7 becomes 3.
    const float d2 = 2.0f * Dot(n, p);
    Matrix4 r;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
            r.m[i][j] = (i == j ? 1.0f : 0.0f) - 2.0f * nv[i] * nv[j];
        r.m[3][i] = d2 * nv[i];
    }
    r.m[3][3] = 1.0f;
    return r;
}

Matrix4& Matrix4::operator*=(const Matrix4& b)
{
    const Matrix4 a = *this; // b may be *this
    const Matrix4 bb = b;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            m[r][c] = a.m[r][0] * bb.m[0][c] + a.m[r][1] * bb.m[1][c] + a.m[r][2] * bb.m[2][c] +
                      a.m[r][3] * bb.m[3][c];
    return *this;
}

Matrix4 operator*(const Matrix4& a, const Matrix4& b)
{
    Matrix4 r = a;
    r *= b;
    return r;
}

// Gives the product of RotationX(-angle) and this matrix: rows are combined, so the turn applies
// before the existing transform, and row 3 with the translation is untouched. RotateY and RotateZ
// follow the same sign rule.
void Matrix4::RotateX(float angle)
{
    RotateX(std::sin(angle), std::cos(angle));
}

void Matrix4::RotateX(float sinA, float cosA)
{
    CombineRows<4>(m[1], m[2], sinA, cosA);
}

void Matrix4::RotateY(float angle)
{
    RotateY(std::sin(angle), std::cos(angle));
}

void Matrix4::RotateY(float sinA, float cosA)
{
    // row0 <- c*row0 + s*row2, row2 <- c*row2 - s*row0
    CombineRows<4>(m[0], m[2], -sinA, cosA);
}

void Matrix4::RotateZ(float angle)
{
    RotateZ(std::sin(angle), std::cos(angle));
}

void Matrix4::RotateZ(float sinA, float cosA)
{
    CombineRows<4>(m[0], m[1], sinA, cosA);
}

Vec3 Matrix4::GetScale() const
{
    return Vec3(GetColumn0().Length(), GetColumn1().Length(), GetColumn2().Length());
}

void Matrix4::SetScale(const Vec3& s)
{
    // Scale is held per column, that is, along the axes after rotation. A zero column is first
    // normalised to (0, 1, 0), so its new scale lands in row 1.
    for (int c = 0; c < 3; ++c) {
        Vec3 col(m[0][c], m[1][c], m[2][c]);
        col.Normalize();
        SetColumn(c, col * s[c]);
    }
}

double Matrix4::Determinant() const
{
    // Laplace expansion along row 0; the 2x2 minors of rows 2 and 3 round their
    // element products to float, everything after that is summed in double.
    auto pair = [this](int i, int j) {
        return static_cast<double>(m[2][i] * m[3][j]) - static_cast<double>(m[2][j] * m[3][i]);
    };
    const double s01 = pair(0, 1), s02 = pair(0, 2), s03 = pair(0, 3);
    const double s12 = pair(1, 2), s13 = pair(1, 3), s23 = pair(2, 3);
    const double c0 = m[1][1] * s23 - m[1][2] * s13 + m[1][3] * s12;
    const double c1 = m[1][0] * s23 - m[1][2] * s03 + m[1][3] * s02;
    const double c2 = m[1][0] * s13 - m[1][1] * s03 + m[1][3] * s01;
    const double c3 = m[1][0] * s12 - m[1][1] * s02 + m[1][2] * s01;
    return m[0][0] * c0 - m[0][1] * c1 + m[0][2] * c2 - m[0][3] * c3;
}

bool Matrix4::Invert()
{
    const double det = Determinant();
    // A small determinant counts as singular and leaves the matrix as it was. Uniform scale 0.05
    // already falls here, with 0.05^3 = 0.000125.
    if (std::fabs(det) < 0.0005)
        return false;
    const Matrix4 a = *this;
    const double inv = 1.0 / det;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            double minor[9];
            int k = 0;
            for (int r = 0; r < 4; ++r) {
                if (r == i)
                    continue;
                for (int c = 0; c < 4; ++c)
                    if (c != j)
                        minor[k++] = a.m[r][c];
            }
            double cof = Det3(minor[0], minor[1], minor[2], minor[3], minor[4], minor[5], minor[6], minor[7],
                              minor[8]);
            if ((i + j) & 1)
                cof = -cof;
            // Indices are swapped because the inverse is the transposed cofactor matrix over the
            // determinant; the minors read the copy, since m is being overwritten.
            m[j][i] = static_cast<float>(cof * inv);
        }
    }
    return true;
}

// Only right for rotation plus translation: the inverse rotation is the transpose, and the new
// translation is the old one negated and turned by it. Column 3 is not touched.
void Matrix4::InvertRigid()
{
    const Matrix4 a = *this;
    const Vec3 t = a.GetTranslation();
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            m[i][j] = a.m[j][i];
    for (int j = 0; j < 3; ++j)
        m[3][j] = -(t.x * a.m[j][0] + t.y * a.m[j][1] + t.z * a.m[j][2]);
}

Matrix4 Matrix4::GetRigidInverse() const
{
    Matrix4 r = *this;
    r.InvertRigid();
    return r;
}

Matrix4 Matrix4::Transposed() const
{
    Matrix4 r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = m[j][i];
    return r;
}

void InvertScaledRigidMatrix(Matrix4& mat)
{
    float(*m)[4] = mat.m;
    // Only the first row is measured, so the scale must be uniform. With scale 2, len2 is 4 and d
    // is 0.25, turning an element 2 into 0.5; translation 6 in m[0][3] becomes -3.
    const float len2 = m[0][0] * m[0][0] + m[0][1] * m[0][1] + m[0][2] * m[0][2];
    const float d = 1.0f / len2;
    // A zero or tiny first row would give an infinite factor; the matrix is then left as it is,
    // with no sign to the caller.
    if (len2 == 0.0f || !std::isfinite(d))
        return;
    const Matrix4 a = mat;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            m[i][j] = d * a.m[j][i];
    for (int r = 0; r < 3; ++r)
        m[r][3] = -(m[r][0] * a.m[0][3] + m[r][1] * a.m[1][3] + m[r][2] * a.m[2][3]);
    m[3][0] = m[3][1] = m[3][2] = 0.0f;
    m[3][3] = 1.0f;
}

// ---- Matrix3 ----

Matrix3::Matrix3(float s)
{
    m[0][0] = m[1][1] = m[2][2] = s;
}

Matrix3::Matrix3(const Matrix4& m4)
{
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            m[r][c] = m4.m[r][c];
}

Matrix3::Matrix3(const Quaternion& q)
{
    QuaternionToRows(q, m);
}

Matrix3 Matrix3::RotationAxis(const Vec3& unitAxis, float angle)
{
    Matrix3 r;
    AxisRotationRows(unitAxis, angle, r.m);
    return r;
}

Matrix3 Matrix3::RotationY(float angle)
{
    return RotationY(std::sin(angle), std::cos(angle));
}

Matrix3 Matrix3::RotationY(float sinA, float cosA)
{
    Matrix3 r;
    r.m[0][0] = cosA;
    r.m[0][2] = -sinA;
    r.m[1][1] = 1.0f;
    r.m[2][0] = sinA;
    r.m[2][2] = cosA;
    return r;
}

void Matrix3::RotateX(float angle)
{
    RotateX(std::sin(angle), std::cos(angle));
}

void Matrix3::RotateX(float sinA, float cosA)
{
    CombineRows<3>(m[1], m[2], sinA, cosA);
}

void Matrix3::RotateY(float angle)
{
    RotateY(std::sin(angle), std::cos(angle));
}

void Matrix3::RotateY(float sinA, float cosA)
{
    // Negated sine: from row 0 to row 2 the turn runs against the x, y, z cycle that the other two
    // pairs follow.
    CombineRows<3>(m[0], m[2], -sinA, cosA);
}

void Matrix3::RotateZ(float angle)
{
    RotateZ(std::sin(angle), std::cos(angle));
}

void Matrix3::RotateZ(float sinA, float cosA)
{
    CombineRows<3>(m[0], m[1], sinA, cosA);
}

// ---- Quaternion ----

Quaternion::Quaternion(const Matrix4& m4)
{
    // m33 enters the trace, so it should be 1, and the 3x3 part must be free of scale for a unit
    // quaternion.
    const float rows[3][3] = {{m4.m[0][0], m4.m[0][1], m4.m[0][2]},
                              {m4.m[1][0], m4.m[1][1], m4.m[1][2]},
                              {m4.m[2][0], m4.m[2][1], m4.m[2][2]}};
    *this = RowsToQuaternion(rows, m4.m[3][3]);
}

Quaternion::Quaternion(const Matrix3& m3)
{
    *this = RowsToQuaternion(m3.m, 1.0f);
}

// ---- Ray tests ----

bool IntersectRayTriangle(const Vec3& origin, const Vec3& direction, const Vec3& v0, const Vec3& v1,
                          const Vec3& v2, float& t, float& u, float& v)
{
    // Solves origin + t * direction = v0 + u * e1 + v * e2. t counts in lengths of direction and
    // may be negative, so a triangle behind the origin is reported too; t, u and v are written
    // only on a hit.
    const Vec3 e1 = v1 - v0;
    const Vec3 e2 = v2 - v0;
    const Vec3 p = Cross(direction, e2);
    const float det = Dot(e1, p);
    // Near zero the ray runs parallel to the triangle, or the triangle is very small: legs of
    // 0.0005 met head-on by a unit direction give 2.5e-7 and are skipped. The absolute value lets
    // both sides be hit.
    if (std::fabs(det) < 1e-6f)
        return false;
    const float inv = 1.0f / det;
    const Vec3 s = origin - v0;
    const float uu = Dot(s, p) * inv;
    if (uu < 0.0f || uu > 1.0f)
        return false;
    const Vec3 q = Cross(s, e1);
    const float vv = Dot(direction, q) * inv;
    // For corners (0, 0, 0), (1, 0, 0), (0, 1, 0), origin (0.25, 0.25, -2) and direction (0, 0,
    // 1), det is -1, u and v are 0.25 and t is 2.
    if (vv < 0.0f || uu + vv > 1.0f)
        return false;
    t = Dot(e2, q) * inv;
    u = uu;
    v = vv;
    return true;
}
