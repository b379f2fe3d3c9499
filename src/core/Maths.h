#pragma once
// Vectors, matrices and quaternions. Single precision, row-vector convention:
// a point is transformed as v' = v x M, the translation is the fourth row, and
// A x B applies A first. Rotations are left-handed, angles in radians.

class Matrix4;
class Matrix3;
struct Quaternion;

struct Vec3 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;

    constexpr Vec3() = default;
    constexpr Vec3(float ax, float ay, float az) : x(ax), y(ay), z(az) {}

    float& operator[](int i) { return i == 0 ? x : (i == 1 ? y : z); }
    float operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }

    Vec3& operator+=(const Vec3& b)
    {
        x += b.x;
        y += b.y;
        z += b.z;
        return *this;
    }
    Vec3& operator-=(const Vec3& b)
    {
        x -= b.x;
        y -= b.y;
        z -= b.z;
        return *this;
    }
    Vec3& operator*=(float s)
    {
        x *= s;
        y *= s;
        z *= s;
        return *this;
    }
    Vec3 operator-() const { return Vec3(-x, -y, -z); }

    float Length() const;
    // Shorter than 1e-10 becomes (0, 1, 0); otherwise scaled by 1/length.
    void Normalize();
    Vec3 Normalized() const;
    // A unit vector perpendicular to this one.
    Vec3 Perpendicular() const;

    // Point transform with the divide by w when w is not exactly 1.
    Vec3& operator*=(const Matrix4& m);
    // Direction transform by the 3x3 part.
    Vec3& operator*=(const Matrix3& m);
};

inline Vec3 operator+(const Vec3& a, const Vec3& b) { return Vec3(a.x + b.x, a.y + b.y, a.z + b.z); }
inline Vec3 operator-(const Vec3& a, const Vec3& b) { return Vec3(a.x - b.x, a.y - b.y, a.z - b.z); }
inline Vec3 operator*(const Vec3& a, float s) { return Vec3(a.x * s, a.y * s, a.z * s); }
inline Vec3 operator*(float s, const Vec3& a) { return Vec3(s * a.x, s * a.y, s * a.z); }
inline Vec3 ScalarTimesVec3(float s, const Vec3& a) { return Vec3(s * a.x, s * a.y, s * a.z); }
// One reciprocal, then three products.
inline Vec3 Vec3DivScalar(const Vec3& a, float s)
{
    const float r = 1.0f / s;
    return Vec3(a.x * r, a.y * r, a.z * r);
}
inline Vec3 Vec3MulComponents(const Vec3& a, const Vec3& b) { return Vec3(a.x * b.x, a.y * b.y, a.z * b.z); }
inline float Dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3 Cross(const Vec3& a, const Vec3& b)
{
    return Vec3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}
// Normalises in place and returns the former length; a zero vector stays as it is and gives 0.
float Vec3NormalizeGetLength(Vec3& v);

Vec3 operator*(const Vec3& v, const Matrix4& m);
Vec3 operator*(const Matrix4& m, const Vec3& v); // the same point transform
Vec3 operator*(const Vec3& v, const Matrix3& m);

struct Vec4 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 0.0f;

    constexpr Vec4() = default;
    constexpr Vec4(float ax, float ay, float az, float aw) : x(ax), y(ay), z(az), w(aw) {}

    float& operator[](int i) { return i == 0 ? x : (i == 1 ? y : (i == 2 ? z : w)); }
    float operator[](int i) const { return i == 0 ? x : (i == 1 ? y : (i == 2 ? z : w)); }
};

// 4x4 matrix, m[row][col]. A default-constructed matrix is all zeros.
class Matrix4 {
public:
    float m[4][4] = {};

    constexpr Matrix4() = default;
    explicit Matrix4(const float* values); // 16 floats, row-major
    explicit Matrix4(const Quaternion& q);

    static Matrix4 Identity();
    static Matrix4 Scaling(float sx, float sy, float sz);
    static Matrix4 Scaling(const Vec3& s);
    static Matrix4 Translation(float x, float y, float z);
    static Matrix4 Translation(const Vec3& t);
    static Matrix4 RotationX(float angle);
    static Matrix4 RotationY(float angle);
    static Matrix4 RotationZ(float angle);
    static Matrix4 RotationAxis(const Vec3& unitAxis, float angle);
    // Mirror in the plane through point with the given unit normal.
    static Matrix4 Reflection(const Vec3& point, const Vec3& normal);

    const float* Data() const { return &m[0][0]; }
    float* Data() { return &m[0][0]; }

    // s on m00, m11, m22; m33 = 1; everything else 0.
    void SetIdentity(float s = 1.0f);

    Matrix4& operator*=(const Matrix4& b);

    void SetColumn0(const Vec3& v) { SetColumn(0, v); }
    void SetColumn1(const Vec3& v) { SetColumn(1, v); }
    void SetColumn2(const Vec3& v) { SetColumn(2, v); }
    Vec3 GetColumn0() const { return Vec3(m[0][0], m[1][0], m[2][0]); }
    Vec3 GetColumn1() const { return Vec3(m[0][1], m[1][1], m[2][1]); }
    Vec3 GetColumn2() const { return Vec3(m[0][2], m[1][2], m[2][2]); }
    void SetTranslation(const Vec3& t)
    {
        m[3][0] = t.x;
        m[3][1] = t.y;
        m[3][2] = t.z;
    }
    Vec3 GetTranslation() const { return Vec3(m[3][0], m[3][1], m[3][2]); }

    void ScaleRow0(float s) { ScaleRow(0, s); }
    void ScaleRow1(float s) { ScaleRow(1, s); }
    void ScaleRow2(float s) { ScaleRow(2, s); }

    // In-place rotations of the rows; RotateZ(a) on the identity gives RotationZ(-a).
    void RotateX(float angle);
    void RotateX(float sinA, float cosA);
    void RotateY(float angle);
    void RotateY(float sinA, float cosA);
    void RotateZ(float angle);
    void RotateZ(float sinA, float cosA);

    // Lengths of the three columns of the 3x3 part.
    Vec3 GetScale() const;
    // Normalises each 3x3 column (Vec3::Normalize rule) and scales it by the matching component.
    void SetScale(const Vec3& s);

    double Determinant() const;
    // General inverse in place; a matrix with |det| < 0.0005 stays unchanged and false is returned.
    bool Invert();
    // Inverse of rotation plus translation; column 3 stays.
    void InvertRigid();
    Matrix4 GetRigidInverse() const;
    Matrix4 Transposed() const;

private:
    void SetColumn(int c, const Vec3& v)
    {
        m[0][c] = v.x;
        m[1][c] = v.y;
        m[2][c] = v.z;
    }
    void ScaleRow(int r, float s)
    {
        for (int c = 0; c < 4; ++c)
            m[r][c] *= s;
    }
};

Matrix4 operator*(const Matrix4& a, const Matrix4& b);

// Inverts in place a matrix held in the column convention (translation in m03, m13, m23)
// whose 3x3 part is a rotation times a uniform scale. A zero first row leaves it unchanged.
void InvertScaledRigidMatrix(Matrix4& m);

// 3x3 rotation and scale part, m[row][col], same convention as Matrix4.
class Matrix3 {
public:
    float m[3][3] = {};

    constexpr Matrix3() = default;
    // s on the diagonal.
    explicit Matrix3(float s);
    explicit Matrix3(const Matrix4& m4);
    explicit Matrix3(const Quaternion& q);

    static Matrix3 RotationAxis(const Vec3& unitAxis, float angle);
    static Matrix3 RotationY(float angle);
    static Matrix3 RotationY(float sinA, float cosA);

    void RotateX(float angle);
    void RotateX(float sinA, float cosA);
    void RotateY(float angle);
    void RotateY(float sinA, float cosA);
    void RotateZ(float angle);
    void RotateZ(float sinA, float cosA);

    void ScaleRow1(float s)
    {
        for (int c = 0; c < 3; ++c)
            m[1][c] *= s;
    }
    Vec3 GetColumn0() const { return Vec3(m[0][0], m[1][0], m[2][0]); }
    Vec3 GetColumn1() const { return Vec3(m[0][1], m[1][1], m[2][1]); }
    Vec3 GetColumn2() const { return Vec3(m[0][2], m[1][2], m[2][2]); }
};

// Rotation quaternion, w last. The default is the identity.
struct Quaternion {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 1.0f;

    constexpr Quaternion() = default;
    constexpr Quaternion(float ax, float ay, float az, float aw) : x(ax), y(ay), z(az), w(aw) {}
    explicit Quaternion(const Matrix4& m);
    explicit Quaternion(const Matrix3& m);
};

// Two-sided ray/triangle test. Misses when |det| < 1e-6, u outside [0, 1], v < 0 or
// u + v > 1; on a hit writes the ray parameter t (possibly negative) and u, v.
bool IntersectRayTriangle(const Vec3& origin, const Vec3& direction, const Vec3& v0, const Vec3& v1,
                          const Vec3& v2, float& t, float& u, float& v);
