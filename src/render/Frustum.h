#pragma once
// Six clipping planes from a view-projection matrix, with sphere and box tests, and the
// debug drawing that shows a frustum as lines.
#include <cstdint>

#include "core/Maths.h"
#include "platform/gfx/Device.h"

// Test results shared by the renderers.
enum FrustumTest : int32_t {
    kFrustumInside = 0,
    kFrustumIntersect = 1,
    kFrustumOutside = 2,
};

// A point p is inside a plane (a, b, c, d) when a*p.x + b*p.y + c*p.z + d >= 0.
class CFrustum {
public:
    enum PlaneIndex { kNear = 0, kFar = 1, kLeft = 2, kRight = 3, kTop = 4, kBottom = 5, kPlaneCount = 6 };

    CFrustum() = default;
    virtual ~CFrustum() = default;

    // The planes of a row-vector matrix M (columns c0..c3): near c2 + c3, far c3 - c2,
    // left c3 + c0, right c3 - c0, top c3 - c1, bottom c3 + c1; each normalised.
    void SetFromMatrix(const Matrix4& matrix);
    // Index 0..5; others are ignored (GetPlane answers plane 0).
    void SetPlane(int32_t index, const platform::gfx::Plane& plane);
    const platform::gfx::Plane& GetPlane(int32_t index) const;

    // 0 inside, 1 intersecting, 2 outside. Planes are tried in index order and the first
    // that decides ends the test, so a sphere across plane 0 answers 1 whatever follows.
    int32_t TestSphere(const Vec3& centre, float radius) const { return TestSphereAt(centre.x, centre.y, centre.z, radius); }
    int32_t TestSphereAt(float x, float y, float z, float radius) const;
    // Axis-aligned box: 2 as soon as its positive corner is outside a plane, else 1 when its
    // negative corner is on or outside some plane, else 0.
    int32_t TestBox(const Vec3& minimum, const Vec3& maximum) const;

    // The eight corners in pairs per edge line, near first: 0-1 left-top, 2-3 left-bottom,
    // 4-5 right-top, 6-7 right-bottom. False when a pair of side planes is parallel; the
    // corners of that edge are then (0, 0, 0).
    bool GetCorners(Vec3 corners[8]) const;

private:
    platform::gfx::Plane m_planes[kPlaneCount];
};

// The line where two planes meet: false when they are parallel (direction and point
// untouched); otherwise a unit direction and a point with one coordinate 0.
bool PlanePlaneIntersection(const platform::gfx::Plane& a, const platform::gfx::Plane& b, Vec3& direction,
                            Vec3& point);
// Where the line from p0 through p1 meets the plane; p0 when the line runs parallel to it.
void LinePlaneIntersection(Vec3& out, const platform::gfx::Plane& plane, const Vec3& p0, const Vec3& p1);

// The twelve edges of the frustum of frustumMatrix, its corners moved by cornerTransform,
// as green debug lines.
void DrawFrustumWireframe(platform::gfx::Device* device, const Matrix4& frustumMatrix, const Matrix4& cornerTransform);
// One line segment in a flat colour with the current view, projection, lighting, depth and
// blend states; every state it changes is put back (the vertex shader only when one was set).
void DrawDebugLine(platform::gfx::Device* device, const Vec3& from, const Vec3& to, uint32_t color);
