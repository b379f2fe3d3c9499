/*
 * Extracts six inward-facing planes from a matrix and tests spheres and boxes against them by
 * signed distance. Corners come from crossing the side planes into edge lines and cutting those
 * lines with the near and far planes; the wireframe joins the corners with debug lines. The sphere
 * test relies on normalised planes, because it compares the radius directly with the plane value.
 * A debug line saves the states it touches, draws, and puts them back.
 */
#include "render/Frustum.h"

#include <cmath>

#include <iterator>

#include "platform/gfx/VertexFormat.h"

namespace gfx = platform::gfx;

namespace {

// With row vectors a clip coordinate is the point times one column, so a condition such as x + w
// >= 0 is itself a plane: column 3 plus column 0. The sign turns the sum into a difference for the
// opposite side.
gfx::Plane ColumnSum(const Matrix4& m, int a, int b, float sign)
{
    // Column k is (m[0][k], m[1][k], m[2][k], m[3][k]) -> (a, b, c, d).
    return gfx::Plane{m.m[0][a] + sign * m.m[0][b], m.m[1][a] + sign * m.m[1][b], m.m[2][a] + sign * m.m[2][b],
                      m.m[3][a] + sign * m.m[3][b]};
}

float PlaneValue(const gfx::Plane& p, float x, float y, float z)
{
    return p.a * x + p.b * y + p.c * z + p.d;
}

} // namespace

void CFrustum::SetFromMatrix(const Matrix4& matrix)
{
    m_planes[kNear] = ColumnSum(matrix, 2, 3, 1.0f);
    m_planes[kFar] = ColumnSum(matrix, 3, 2, -1.0f);
    m_planes[kLeft] = ColumnSum(matrix, 3, 0, 1.0f);
    m_planes[kRight] = ColumnSum(matrix, 3, 0, -1.0f);
    m_planes[kTop] = ColumnSum(matrix, 3, 1, -1.0f);
    m_planes[kBottom] = ColumnSum(matrix, 3, 1, 1.0f);
    // Each plane is normalised on its own, so this order does not affect the result.
    static const int kNormaliseOrder[kPlaneCount] = {kLeft, kRight, kTop, kBottom, kNear, kFar};
    for (int index : kNormaliseOrder)
        m_planes[index] = gfx::PlaneNormalize(m_planes[index]);
}

void CFrustum::SetPlane(int32_t index, const gfx::Plane& plane)
{
    if (index >= 0 && index < kPlaneCount)
        m_planes[index] = plane;
}

const gfx::Plane& CFrustum::GetPlane(int32_t index) const
{
    return m_planes[index >= 0 && index < kPlaneCount ? index : 0];
}

int32_t CFrustum::TestSphereAt(float x, float y, float z, float radius) const
{
    for (const gfx::Plane& plane : m_planes) {
        const float dist = PlaneValue(plane, x, y, z);
        if (dist < -radius)
            return kFrustumOutside;
        // A distance of exactly -radius gets here and counts as touching. With radius 5 and a near
        // distance of 3 the answer is intersect, even if the left plane would give -20, so
        // intersect does not prove that the sphere is visible.
        if (std::fabs(dist) <= radius)
            return kFrustumIntersect;
    }
    return kFrustumInside;
}

int32_t CFrustum::TestBox(const Vec3& minimum, const Vec3& maximum) const
{
    bool intersects = false;
    for (const gfx::Plane& plane : m_planes) {
        // The p corner lies farthest along the plane's normal and the n corner least far. For a =
        // -1, px takes minimum.x and nx maximum.x. If even p is behind the plane, the whole box
        // is.
        const float px = plane.a >= 0.0f ? maximum.x : minimum.x;
        const float py = plane.b >= 0.0f ? maximum.y : minimum.y;
        const float pz = plane.c >= 0.0f ? maximum.z : minimum.z;
        const float nx = plane.a >= 0.0f ? minimum.x : maximum.x;
        const float ny = plane.b >= 0.0f ? minimum.y : maximum.y;
        const float nz = plane.c >= 0.0f ? minimum.z : maximum.z;
        if (PlaneValue(plane, px, py, pz) < 0.0f)
            return kFrustumOutside;
        // No early return here, since a later plane may still put the box outside.
        if (PlaneValue(plane, nx, ny, nz) <= 0.0f)
            intersects = true;
    }
    return intersects ? kFrustumIntersect : kFrustumInside;
}

bool CFrustum::GetCorners(Vec3 corners[8]) const
{
    // This order fixes the corner numbering that the wireframe's line table relies on.
    static const int kEdges[4][2] = {{kLeft, kTop}, {kLeft, kBottom}, {kRight, kTop}, {kRight, kBottom}};
    bool all = true;
    for (int edge = 0; edge < 4; ++edge) {
        Vec3 direction, point;
        if (!PlanePlaneIntersection(m_planes[kEdges[edge][0]], m_planes[kEdges[edge][1]], direction, point)) {
            // Parallel side planes leave this edge without a line.
            corners[edge * 2] = Vec3();
            corners[edge * 2 + 1] = Vec3();
            all = false;
            continue;
        }
        // The 100 only has to give a second, distinct point: the intersection normalises the
        // direction and does not stop at the segment's end.
        const Vec3 second = point + direction * 100.0f;
        LinePlaneIntersection(corners[edge * 2], m_planes[kNear], point, second);
        LinePlaneIntersection(corners[edge * 2 + 1], m_planes[kFar], point, second);
    }
    return all;
}

bool PlanePlaneIntersection(const gfx::Plane& a, const gfx::Plane& b, Vec3& direction, Vec3& point)
{
    const Vec3 dir = Cross(Vec3(a.a, a.b, a.c), Vec3(b.a, b.b, b.c));
    const float sx = dir.x * dir.x;
    const float sy = dir.y * dir.y;
    const float sz = dir.z * dir.z;
    // Compared with squared components, so a component must exceed 0.0001 in size to be divided
    // by.
    constexpr float kParallel = 1e-8f;
    // Dividing by the largest component keeps the quotient stable; that coordinate of the point is
    // set to 0 and the other two are solved for. The planes x = 2, or (1, 0, 0, -2), and y = 3, or
    // (0, 1, 0, -3), give dir (0, 0, 1) and the point (2, 3, 0).
    if (sz >= sx && sz >= sy && sz > kParallel) {
        point = Vec3((b.d * a.b - a.d * b.b) / dir.z, (a.d * b.a - b.d * a.a) / dir.z, 0.0f);
    } else if (sx >= sy && sx > kParallel) {
        point = Vec3(0.0f, (b.d * a.c - a.d * b.c) / dir.x, (a.d * b.b - b.d * a.b) / dir.x);
    } else if (sy > kParallel) {
        point = Vec3((a.d * b.c - b.d * a.c) / dir.y, 0.0f, (b.d * a.a - a.d * b.a) / dir.y);
    } else {
        return false;
    }
    direction = dir;
    direction.Normalize();
    return true;
}

void LinePlaneIntersection(Vec3& out, const gfx::Plane& plane, const Vec3& p0, const Vec3& p1)
{
    Vec3 u = p1 - p0;
    u.Normalize();
    const Vec3 normal(plane.a, plane.b, plane.c);
    const float along = Dot(normal, u);
    // Guards the division below; a line that is merely close to parallel still gets a point,
    // possibly very far away.
    if (along == 0.0f) {
        out = p0;
        return;
    }
    const float dist0 = PlaneValue(plane, p0.x, p0.y, p0.z);
    // For the plane (0, 0, 1, -10), p0 at z = 4 and u = (0, 0, 1), dist0 is -6 and along is 1, so
    // the point moves 6 forward to z = 10.
    out = p0 + u * (-dist0 / along);
}

void DrawFrustumWireframe(gfx::Device* device, const Matrix4& frustumMatrix, const Matrix4& cornerTransform)
{
    CFrustum frustum;
    frustum.SetFromMatrix(frustumMatrix);
    Vec3 corners[8];
    frustum.GetCorners(corners);
    // The lines are drawn with an identity world transform, so cornerTransform has to bring the
    // corners into world space.
    for (Vec3& corner : corners)
        corner = corner * cornerTransform;
    // The first four lines join near to far, the next four go round the near face and the last
    // four round the far face.
    static const int kLines[12][2] = {{0, 1}, {2, 3}, {4, 5}, {6, 7}, {0, 2}, {2, 6},
                                      {6, 4}, {4, 0}, {1, 3}, {3, 7}, {7, 5}, {5, 1}};
    for (const auto& line : kLines)
        DrawDebugLine(device, corners[line[0]], corners[line[1]], 0xff00ff00u);
}

void DrawDebugLine(gfx::Device* device, const Vec3& from, const Vec3& to, uint32_t color)
{
    using gfx::TextureStageState;
    if (!device)
        return;
    gfx::Matrix savedWorld = gfx::MatrixIdentity();
    device->GetTransform(gfx::TransformKind::World, savedWorld);
    device->SetTransform(gfx::TransformKind::World, gfx::MatrixIdentity());

    uint32_t savedFactor = 0;
    device->GetRenderState(gfx::RenderState::TextureFactor, savedFactor);
    device->SetRenderState(gfx::RenderState::TextureFactor, color);

    uint32_t savedShader = 0;
    device->GetVertexShader(savedShader);
    device->SetVertexShader(gfx::kFvfXyz);

    struct StageSlot {
        uint32_t stage;
        TextureStageState state;
        uint32_t value;
    };
    // The vertices carry only a position, so colour and alpha both come from the texture factor,
    // and stage 1 is disabled to pass them on unchanged.
    const uint32_t selectArg1 = gfx::StateValue(gfx::TextureOp::SelectArg1);
    const uint32_t factor = gfx::StateValue(gfx::TextureArg::Factor);
    const uint32_t disable = gfx::StateValue(gfx::TextureOp::Disable);
    StageSlot slots[] = {
        {0, TextureStageState::ColorOp, selectArg1}, {0, TextureStageState::ColorArg1, factor},
        {0, TextureStageState::ColorArg2, factor},   {0, TextureStageState::AlphaOp, selectArg1},
        {0, TextureStageState::AlphaArg1, factor},   {0, TextureStageState::AlphaArg2, factor},
        {1, TextureStageState::ColorOp, disable},    {1, TextureStageState::AlphaOp, disable},
    };
    uint32_t saved[std::size(slots)] = {};
    for (size_t i = 0; i < std::size(slots); ++i)
        device->GetTextureStageState(slots[i].stage, slots[i].state, saved[i]);
    for (const StageSlot& slot : slots)
        device->SetTextureStageState(slot.stage, slot.state, slot.value);

    // The reference keeps the bound texture alive while stage 0 is empty.
    gfx::Ref<gfx::BaseTexture> savedTexture;
    device->GetTexture(0, savedTexture);
    device->SetTexture(0, nullptr);
    const float vertices[6] = {from.x, from.y, from.z, to.x, to.y, to.z};
    device->DrawPrimitiveUP(gfx::PrimitiveType::LineList, 1, vertices, 12);
    device->SetTexture(0, savedTexture.Get());
    savedTexture.Reset();

    for (size_t i = 0; i < std::size(slots); ++i)
        device->SetTextureStageState(slots[i].stage, slots[i].state, saved[i]);
    if (savedShader != 0)
        device->SetVertexShader(savedShader);
    device->SetRenderState(gfx::RenderState::TextureFactor, savedFactor);
    device->SetTransform(gfx::TransformKind::World, savedWorld);
}
