#pragma once
// The small matrix and vector kit the device layer and its callers use: row vectors
// (v' = v * M), left-handed spaces, clip depth from 0 to 1.
#include <cstdint>

#include "platform/gfx/GfxTypes.h"

namespace platform::gfx {

struct Vector2 {
    float x = 0.0f, y = 0.0f;
};

struct Vector3 {
    float x = 0.0f, y = 0.0f, z = 0.0f;
};

struct Vector4 {
    float x = 0.0f, y = 0.0f, z = 0.0f, w = 0.0f;
};

// Plane a*x + b*y + c*z + d = 0; a point is in front when the left side is positive.
struct Plane {
    float a = 0.0f, b = 0.0f, c = 0.0f, d = 0.0f;
};

// Row-major 4x4 matrix: m[row][column]; the translation sits in row 3.
struct Matrix {
    float m[4][4] = {};
    float* Data() { return &m[0][0]; }
    const float* Data() const { return &m[0][0]; }
};

inline Vector3 operator+(Vector3 a, Vector3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vector3 operator-(Vector3 a, Vector3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vector3 operator-(Vector3 a) { return {-a.x, -a.y, -a.z}; }
inline Vector3 operator*(Vector3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline Vector3 operator*(float s, Vector3 a) { return a * s; }

float Vec3Dot(Vector3 a, Vector3 b);
Vector3 Vec3Cross(Vector3 a, Vector3 b);
float Vec3Length(Vector3 v);
// A zero vector stays zero.
Vector3 Vec3Normalize(Vector3 v);
// (x, y, z, 1) * m, divided by the resulting w (w of 0 leaves the division out).
Vector3 Vec3TransformCoord(Vector3 v, const Matrix& m);
// (x, y, z, 0) * m: directions and normals (pass the inverse transpose for normals).
Vector3 Vec3TransformNormal(Vector3 v, const Matrix& m);
// (x, y, z, 1) * m without the division.
Vector4 Vec3Transform(Vector3 v, const Matrix& m);
Vector4 Vec4Transform(Vector4 v, const Matrix& m);
// Cubic Hermite curve from `p1` (tangent `t1`) to `p2` (tangent `t2`) at s in 0..1.
Vector3 Vec3Hermite(Vector3 p1, Vector3 t1, Vector3 p2, Vector3 t2, float s);

// Object space to screen space (x, y in pixels of the viewport, z in minZ..maxZ). Any
// matrix may be null and then counts as identity.
Vector3 Vec3Project(Vector3 v, const Viewport& viewport, const Matrix* projection, const Matrix* view,
    const Matrix* world);
// Screen space back to object space: the inverse of Vec3Project.
Vector3 Vec3Unproject(Vector3 v, const Viewport& viewport, const Matrix* projection, const Matrix* view,
    const Matrix* world);

Matrix MatrixIdentity();
bool MatrixIsIdentity(const Matrix& m);
Matrix MatrixMultiply(const Matrix& a, const Matrix& b); // a then b
inline Matrix operator*(const Matrix& a, const Matrix& b) { return MatrixMultiply(a, b); }
Matrix MatrixTranspose(const Matrix& m);
float MatrixDeterminant(const Matrix& m);
// False, leaving `out` untouched, when the determinant is 0. `determinant` may be null.
bool MatrixInverse(Matrix& out, float* determinant, const Matrix& m);
Matrix MatrixTranslation(float x, float y, float z);
Matrix MatrixScaling(float x, float y, float z);
// Rotations by an angle in radians, clockwise when looking along the axis toward the origin.
Matrix MatrixRotationX(float angle);
Matrix MatrixRotationY(float angle);
Matrix MatrixRotationZ(float angle);
Matrix MatrixRotationAxis(Vector3 axis, float angle);
// View matrix of a camera at `eye` looking at `at`, with `up` as the upward hint.
Matrix MatrixLookAtLH(Vector3 eye, Vector3 at, Vector3 up);
// Perspective with a vertical field of view in radians; depth maps near..far to 0..1.
Matrix MatrixPerspectiveFovLH(float fovY, float aspect, float zNear, float zFar);
Matrix MatrixPerspectiveLH(float width, float height, float zNear, float zFar);
Matrix MatrixOrthoLH(float width, float height, float zNear, float zFar);
Matrix MatrixOrthoOffCenterLH(float left, float right, float bottom, float top, float zNear, float zFar);

// Plane through three points, with a unit normal (p2 - p1) x (p3 - p1).
Plane PlaneFromPoints(Vector3 p1, Vector3 p2, Vector3 p3);
Plane PlaneFromPointNormal(Vector3 point, Vector3 normal);
// Scales the plane so that its normal has unit length; a zero normal gives a zero plane.
Plane PlaneNormalize(Plane p);
float PlaneDotCoord(Plane p, Vector3 v);
float PlaneDotNormal(Plane p, Vector3 v);
// Where the line through p1 and p2 meets the plane; false, leaving `out` untouched,
// when the line is parallel to it.
bool PlaneIntersectLine(Vector3& out, Plane p, Vector3 p1, Vector3 p2);
// A plane moved by a matrix: pass the inverse transpose of the point transform.
Plane PlaneTransform(Plane p, const Matrix& m);

} // namespace platform::gfx
