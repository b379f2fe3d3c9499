/*
 * Turns a parsed figure description into a mesh, keyframed node matrices and two texture images,
 * then writes them to disk. BuildFigure drives the work: BuildSolids shapes the solids through a
 * SolidBuilder that appends to one GenMesh, ClusterVertices decides how vertices merge as detail
 * falls, and BuildAnimation samples the keys into a matrix for each bone and frame. The mesh and
 * its animations must use the same CollapseOrder, because their vertex records are matched by
 * position in it. WriteFigure expects the output of a BuildFigure that succeeded, and reads each
 * model and animation file back to check it.
 */
#include "FigureModel.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <tuple>
#include <utility>

namespace modelgen {
namespace {

constexpr float kPi = 3.14159265f;
constexpr float kDegrees = kPi / 180.0f;

// ---------------------------------------------------------------------------------
// Solids.

struct SolidBuilder {
    // One mesh takes the solids of the whole figure. The builder only appends, so vertex indices
    // stay good, but a reference to a vertex may dangle after the next Vertex call.
    GenMesh& mesh;
    // Index into the figure's solids, stamped on vertices and triangles; BuildFigure uses it to
    // find the bounding box and colour for texturing.
    int solid;
    int bone;
    // A point inside the solid for the outward test in Triangle; the methods that take a hint
    // ignore it.
    Vec3 center;

    int Vertex(const Vec3& p)
    {
        GenVertex v;
        // The position is copied before the push, which matters because p may refer into the
        // vertex array itself, as it does for the caps in AddSweep.
        v.position = p;
        v.bone = bone;
        v.solid = solid;
        mesh.vertices.push_back(v);
        return static_cast<int>(mesh.vertices.size()) - 1;
    }
    // Stores the triangle with its corners in drawing order for an outward face.
    void Triangle(int a, int b, int c)
    {
        const Vec3& pa = mesh.vertices[static_cast<size_t>(a)].position;
        const Vec3& pb = mesh.vertices[static_cast<size_t>(b)].position;
        const Vec3& pc = mesh.vertices[static_cast<size_t>(c)].position;
        const Vec3 n = Cross(pb - pa, pc - pa);
        // Drops triangles without area. Callers rely on this when they repeat one vertex index
        // around a ring that has shrunk to a point.
        if (Dot(n, n) <= 0.0f)
            return;
        // On a convex solid the line from an inner point to a face's centroid leaves through that
        // face, so its dot product with the normal tells outward from inward.
        const Vec3 centroid = (pa + pb + pc) * (1.0f / 3.0f);
        GenTriangle t;
        t.solid = solid;
        // Seen from outside, drawing order is clockwise: its cross product points out.
        if (Dot(n, centroid - center) >= 0.0f) {
            t.corners[0] = a;
            t.corners[1] = b;
            t.corners[2] = c;
        } else {
            t.corners[0] = a;
            t.corners[1] = c;
            t.corners[2] = b;
        }
        mesh.triangles.push_back(t);
    }
    // Splits along the diagonal a-c, so the corners must run in turn round the outline. When two
    // neighbouring corners coincide, one half has no area and is dropped.
    void Quad(int a, int b, int c, int d)
    {
        Triangle(a, b, c);
        Triangle(a, c, d);
    }
    // For faces of shapes that are not convex: outward is the side the hint points to.
    void TriangleFacing(int a, int b, int c, const Vec3& outward)
    {
        const Vec3& pa = mesh.vertices[static_cast<size_t>(a)].position;
        const Vec3 n = Cross(mesh.vertices[static_cast<size_t>(b)].position - pa,
                             mesh.vertices[static_cast<size_t>(c)].position - pa);
        if (Dot(n, n) <= 0.0f)
            return;
        GenTriangle t;
        t.solid = solid;
        t.corners[0] = a;
        // A zero hint, or one at right angles to the normal, keeps the order as given, so a caller
        // needs a hint that clearly leans out of the face.
        t.corners[1] = Dot(n, outward) >= 0.0f ? b : c;
        t.corners[2] = Dot(n, outward) >= 0.0f ? c : b;
        mesh.triangles.push_back(t);
    }
    void QuadFacing(int a, int b, int c, int d, const Vec3& outward)
    {
        TriangleFacing(a, b, c, outward);
        TriangleFacing(a, c, d, outward);
    }
    const Vec3& Position(int v) const { return mesh.vertices[static_cast<size_t>(v)].position; }
};

// Turns about x, then y, then z (degrees), in column-vector form.
Vec3 Rotate(const Vec3& p, const Vec3& degrees)
{
    const float cx = std::cos(degrees.x * kDegrees), sx = std::sin(degrees.x * kDegrees);
    const float cy = std::cos(degrees.y * kDegrees), sy = std::sin(degrees.y * kDegrees);
    const float cz = std::cos(degrees.z * kDegrees), sz = std::sin(degrees.z * kDegrees);
    // Each turn works on the result of the one before, so the order matters: (1, 0, 0) with 90
    // degrees about y and 90 about z first goes to (0, 0, -1) and then stays there.
    Vec3 q(p.x, cx * p.y - sx * p.z, sx * p.y + cx * p.z);
    q = Vec3(cy * q.x + sy * q.z, q.y, -sy * q.x + cy * q.z);
    return Vec3(cz * q.x - sz * q.y, sz * q.x + cz * q.y, q.z);
}

// The section axes about an axis direction: u along x made perpendicular (z for an axis
// near x), w = axis x u.
void SectionAxes(const Vec3& dir, Vec3& u, Vec3& w)
{
    // An axis close to x would leave almost nothing of x after the projection below, so z takes
    // over once the x part reaches 0.9. dir must have length 1.
    const Vec3 ref = std::fabs(dir.x) < 0.9f ? Vec3(1.0f, 0.0f, 0.0f) : Vec3(0.0f, 0.0f, 1.0f);
    u = (ref - dir * Dot(ref, dir)).Normalized();
    // For an upright axis (0, 1, 0) this gives u = (1, 0, 0) and w = (0, 0, -1), so angles grow
    // from +x towards -z. For an axis along +x, u is +z and w is -y.
    w = Cross(dir, u);
}

// Builds six separate faces in a -1..1 cube, tapers and scales them, then turns them about the
// centre. Faces share no vertices, so SmoothNormals cannot round the edges. With div 2 each face
// has 9 vertices and 8 triangles, 54 and 48 in all. The divisions must be at least 1, as they are
// divided by.
void AddBox(SolidBuilder& b, const SolidDesc& s)
{
    const Vec3 half = s.size * 0.5f;
    const int d = s.divisions;
    for (int axis = 0; axis < 3; ++axis) {
        const int ua = (axis + 1) % 3, va = (axis + 2) % 3;
        for (int sign = -1; sign <= 1; sign += 2) {
            std::vector<int> grid;
            for (int j = 0; j <= d; ++j) {
                for (int i = 0; i <= d; ++i) {
                    Vec3 local;
                    local[axis] = static_cast<float>(sign);
                    local[ua] = -1.0f + 2.0f * static_cast<float>(i) / static_cast<float>(d);
                    local[va] = -1.0f + 2.0f * static_cast<float>(j) / static_cast<float>(d);
                    const float up = (local.y + 1.0f) * 0.5f; // 0 at the bottom face, 1 at the top
                    // The taper comes before the rotation, so it follows the box's own top. With a
                    // taper of 0.5 the factor is 1 at the bottom, 0.75 halfway up and 0.5 at the
                    // top.
                    local.x *= 1.0f + (s.taperX - 1.0f) * up;
                    local.z *= 1.0f + (s.taperZ - 1.0f) * up;
                    grid.push_back(b.Vertex(s.center + Rotate(Vec3MulComponents(local, half), s.rotation)));
                }
            }
            for (int j = 0; j < d; ++j) {
                for (int i = 0; i < d; ++i) {
                    // A row holds d + 1 vertices, so the one above is d + 1 further on. With d =
                    // 2, cell i = 1, j = 0 uses vertices 1, 2, 5 and 4.
                    const int at = j * (d + 1) + i;
                    b.Quad(grid[static_cast<size_t>(at)], grid[static_cast<size_t>(at + 1)],
                           grid[static_cast<size_t>(at + d + 2)], grid[static_cast<size_t>(at + d + 1)]);
                }
            }
        }
    }
}

// Cylinder or cone: side rings shared around, flat caps of their own.
void AddTube(SolidBuilder& b, const SolidDesc& s)
{
    const Vec3 axis = s.to - s.from;
    const Vec3 dir = axis.Normalized();
    // The section is round, so it does not matter which direction across the axis the first column
    // takes.
    const Vec3 u = dir.Perpendicular();
    const Vec3 w = Cross(dir, u);
    const int segments = s.segments;
    // The side of a cone is straight from base to tip, so it takes one step whatever the
    // description's ring count.
    const int rings = s.kind == SolidKind::Cone ? 1 : s.rings;
    auto around = [&](int k) {
        const float a = 2.0f * kPi * static_cast<float>(k) / static_cast<float>(segments);
        return u * std::cos(a) + w * std::sin(a);
    };

    std::vector<std::vector<int>> ring(static_cast<size_t>(rings) + 1);
    for (int r = 0; r <= rings; ++r) {
        const float t = static_cast<float>(r) / static_cast<float>(rings);
        const Vec3 c = s.from + axis * t;
        const float radius = s.radius1 + (s.radius2 - s.radius1) * t;
        if (radius <= 0.0f) {
            // A tip is one vertex listed once for each segment, so the side loop needs no special
            // case; the halves that collapse there are dropped by Triangle.
            ring[static_cast<size_t>(r)].assign(static_cast<size_t>(segments), b.Vertex(c));
            continue;
        }
        for (int k = 0; k < segments; ++k)
            ring[static_cast<size_t>(r)].push_back(b.Vertex(c + around(k) * radius));
    }
    for (int r = 0; r < rings; ++r) {
        const auto& lo = ring[static_cast<size_t>(r)];
        const auto& hi = ring[static_cast<size_t>(r) + 1];
        for (int k = 0; k < segments; ++k) {
            // The last column wraps to the first, so the side closes without a doubled seam.
            const size_t k0 = static_cast<size_t>(k), k1 = static_cast<size_t>((k + 1) % segments);
            b.Triangle(lo[k0], lo[k1], hi[k1]);
            b.Triangle(lo[k0], hi[k1], hi[k0]);
        }
    }
    // The caps make their own rim vertices. Sharing those of the side would blend both normals and
    // shade the rim as if it were rounded.
    auto cap = [&](const Vec3& c, float radius) {
        if (radius <= 0.0f)
            return;
        const int middle = b.Vertex(c);
        std::vector<int> edge;
        for (int k = 0; k < segments; ++k)
            edge.push_back(b.Vertex(c + around(k) * radius));
        for (int k = 0; k < segments; ++k)
            b.Triangle(middle, edge[static_cast<size_t>(k)], edge[static_cast<size_t>((k + 1) % segments)]);
    };
    cap(s.from, s.radius1);
    cap(s.to, s.radius2);
}

// Lays one vertex at each pole and rings - 1 rows between them, so rings must be at least 2 or
// there would be no first and last row to join. With 12 segments and 8 rings that makes 7 x 12 + 2
// = 86 vertices and 168 triangles.
void AddSphere(SolidBuilder& b, const SolidDesc& s)
{
    const int segments = s.segments, rings = s.rings;
    const int top = b.Vertex(s.center + Rotate(Vec3(0.0f, s.size.y, 0.0f), s.rotation));
    std::vector<std::vector<int>> ring;
    for (int r = 1; r < rings; ++r) {
        const float theta = kPi * static_cast<float>(r) / static_cast<float>(rings);
        std::vector<int> line;
        for (int k = 0; k < segments; ++k) {
            const float phi = 2.0f * kPi * static_cast<float>(k) / static_cast<float>(segments);
            // A point on the unit sphere, with theta measured down from the top. It is stretched
            // by the three radii before it is turned, so the rotation tilts the whole ellipsoid.
            const Vec3 unit(std::sin(theta) * std::cos(phi), std::cos(theta), std::sin(theta) * std::sin(phi));
            line.push_back(b.Vertex(s.center + Rotate(Vec3MulComponents(unit, s.size), s.rotation)));
        }
        ring.push_back(std::move(line));
    }
    const int bottom = b.Vertex(s.center - Rotate(Vec3(0.0f, s.size.y, 0.0f), s.rotation));
    for (int k = 0; k < segments; ++k) {
        const size_t k0 = static_cast<size_t>(k), k1 = static_cast<size_t>((k + 1) % segments);
        b.Triangle(top, ring.front()[k0], ring.front()[k1]);
        b.Triangle(bottom, ring.back()[k1], ring.back()[k0]);
        // Joins neighbouring rows only; the poles were closed by the two fans above. With rings at
        // 2 there is a single row and this loop does nothing.
        for (size_t r = 0; r + 1 < ring.size(); ++r)
            b.Quad(ring[r][k0], ring[r + 1][k0], ring[r + 1][k1], ring[r][k1]);
    }
}

// A profile turned about an axis. Rings sit at the profile points; a sharp bend in the
// profile gets a ring for each side, so creases stay crisp under smooth normals.
void AddLathe(SolidBuilder& b, const SolidDesc& s)
{
    const Vec3 axis = s.to - s.from;
    // The end points must differ, since the length is divided by on the next line.
    const float length = axis.Length();
    const Vec3 dir = axis * (1.0f / length);
    Vec3 u, w;
    SectionAxes(dir, u, w);
    const bool full = s.arcTo - s.arcFrom >= 360.0f;
    const int segments = s.segments;
    // A full turn reuses its first column at the end, while an open arc needs one more. An arc of
    // 0 to 90 with 4 segments has 5 columns, at 0, 22.5, 45, 67.5 and 90 degrees.
    const int columns = full ? segments : segments + 1;
    auto radial = [&](int k) {
        const float a = (s.arcFrom + (s.arcTo - s.arcFrom) * static_cast<float>(k) / static_cast<float>(segments)) *
                        kDegrees;
        return u * (std::cos(a) * s.ellipseX) + w * (std::sin(a) * s.ellipseZ);
    };
    // The derivative of radial by the angle. It points along the turn and serves as the outward
    // hint for the walls of an open arc.
    auto tangent = [&](int k) { // towards growing angle
        const float a = (s.arcFrom + (s.arcTo - s.arcFrom) * static_cast<float>(k) / static_cast<float>(segments)) *
                        kDegrees;
        return u * (-std::sin(a) * s.ellipseX) + w * (std::cos(a) * s.ellipseZ);
    };
    const size_t points = s.profile.size() / 2;
    auto t = [&](size_t i) { return s.profile[2 * i]; };
    auto r = [&](size_t i) { return s.profile[2 * i + 1]; };
    auto centre = [&](size_t i) { return s.from + axis * t(i); };
    auto ring = [&](size_t i, float inset) {
        std::vector<int> line;
        // The inset shortens the radius only and does not move the ring along the axis. Where the
        // skin is thicker than the radius, the inner surface closes on the axis instead of
        // crossing it.
        const float radius = std::max(r(i) - inset, 0.0f);
        if (radius <= 0.0f) {
            // On the axis the columns are one repeated vertex, so each quad that touches it
            // becomes a single triangle.
            line.assign(static_cast<size_t>(columns), b.Vertex(centre(i)));
            return line;
        }
        for (int k = 0; k < columns; ++k)
            line.push_back(b.Vertex(centre(i) + radial(k) * radius));
        return line;
    };
    // The profile's outward normal on segment i..i+1 in (along the axis, away from it).
    auto segmentNormal = [&](size_t i) {
        // T is a fraction of the axis, so it is scaled to real length before it is compared with
        // the radius. A straight wall gives (0, 1), straight out; one that narrows by 1 over a
        // length of 1 gives about (0.71, 0.71), leaning towards the end.
        const float along = (t(i + 1) - t(i)) * length, away = r(i + 1) - r(i);
        const float n = std::sqrt(along * along + away * away);
        return std::make_pair(-away / std::max(n, 1e-6f), along / std::max(n, 1e-6f));
    };
    auto surface = [&](float inset, float side) {
        std::vector<int> previous;
        for (size_t i = 0; i + 1 < points; ++i) {
            // Skips a segment with no surface, such as a repeated profile point. The normal of a
            // repeated point is (0, 0), so the next segment counts as sharp: doubling a point
            // forces a crease there.
            if ((t(i + 1) - t(i)) * length <= 0.0f && r(i + 1) == r(i))
                continue;
            // The second test covers a first segment that was skipped, when there is no ring yet
            // to continue from.
            bool sharp = i == 0 || previous.empty();
            if (!sharp) {
                const auto a = segmentNormal(i - 1), c = segmentNormal(i);
                // The product is the cosine of the bend, so 0.6 splits the ring beyond about 53
                // degrees. A bend of 45 degrees (0.71) stays smooth, while a right angle (0) gets
                // its own ring.
                sharp = a.first * c.first + a.second * c.second < 0.6f;
            }
            const std::vector<int> lo = sharp ? ring(i, inset) : previous;
            const std::vector<int> hi = ring(i + 1, inset);
            const auto normal = segmentNormal(i);
            // An open arc has one quad fewer than columns, so k + 1 does not wrap to the first
            // column and close the gap.
            for (int k = 0; k + (full ? 0 : 1) < columns; ++k) {
                const size_t k0 = static_cast<size_t>(k), k1 = static_cast<size_t>((k + 1) % columns);
                // Blends the profile's slope with the radial direction halfway across the quad.
                // The inner skin passes side = -1, which turns its faces towards the axis.
                const Vec3 hint = (dir * normal.first + (radial(k) + radial(k + 1)) * (0.5f * normal.second)) * side;
                b.QuadFacing(lo[k0], lo[k1], hi[k1], hi[k0], hint);
            }
            previous = hi;
        }
    };
    surface(0.0f, 1.0f);
    if (s.shell > 0.0f)
        surface(s.shell, -1.0f);

    // Ends across the axis: a disc, or a ring between the skin's two surfaces.
    auto end = [&](size_t i, const Vec3& hint) {
        if (r(i) <= 0.0f)
            return;
        const std::vector<int> outer = ring(i, 0.0f);
        // Without a skin the inset equals the radius, so the inner ring falls to the centre and
        // the quads become a disc. Both rings are new vertices, which keeps the edge to the side
        // crisp.
        const std::vector<int> inner = s.shell > 0.0f ? ring(i, s.shell) : ring(i, r(i));
        for (int k = 0; k + (full ? 0 : 1) < columns; ++k) {
            const size_t k0 = static_cast<size_t>(k), k1 = static_cast<size_t>((k + 1) % columns);
            b.QuadFacing(outer[k0], outer[k1], inner[k1], inner[k0], hint);
        }
    };
    end(0, -dir);
    end(points - 1, dir);

    // Walls at the ends of an arc.
    if (!full) {
        for (int side = 0; side < 2; ++side) {
            const int k = side == 0 ? 0 : segments;
            // The first wall faces back against the growing angle and the last one faces on along
            // it, so both look into the gap.
            const Vec3 hint = tangent(k) * (side == 0 ? -1.0f : 1.0f);
            for (size_t i = 0; i + 1 < points; ++i) {
                // A solid lathe's wall reaches the axis; a skin's wall stops at the inner surface,
                // with the same clamp as ring uses so that the edges meet.
                const float inner0 = s.shell > 0.0f ? std::max(r(i) - s.shell, 0.0f) : 0.0f;
                const float inner1 = s.shell > 0.0f ? std::max(r(i + 1) - s.shell, 0.0f) : 0.0f;
                const int a = b.Vertex(centre(i) + radial(k) * r(i));
                const int c = b.Vertex(centre(i + 1) + radial(k) * r(i + 1));
                const int d = b.Vertex(centre(i + 1) + radial(k) * inner1);
                const int e = b.Vertex(centre(i) + radial(k) * inner0);
                b.QuadFacing(a, c, d, e, hint);
            }
        }
    }
}

// A tube along a path, its section carried along without twisting.
void AddSweep(SolidBuilder& b, const SolidDesc& s)
{
    const size_t count = s.points.size();
    const int segments = s.segments;
    std::vector<Vec3> tangents(count);
    for (size_t i = 0; i < count; ++i) {
        // Inner points take the direction from the point before to the one after, which halves the
        // bend there; the two ends use their single neighbour. Those points must differ, or there
        // is no direction to normalise.
        const Vec3& before = s.points[i == 0 ? 0 : i - 1];
        const Vec3& after = s.points[i + 1 < count ? i + 1 : i];
        tangents[i] = (after - before).Normalized();
    }
    Vec3 normal = tangents[0].Perpendicular();
    std::vector<std::vector<int>> rings(count);
    std::vector<Vec3> normals(count), binormals(count);
    for (size_t i = 0; i < count; ++i) {
        // Takes the previous section's normal and removes the part along the new tangent. Starting
        // afresh from Perpendicular at each point could make the section jump round and twist the
        // columns.
        normal = (normal - tangents[i] * Dot(normal, tangents[i])).Normalized();
        normals[i] = normal;
        binormals[i] = Cross(tangents[i], normal);
        if (s.radii[i] <= 0.0f) {
            // A radius of 0 brings the tube to a point, with one vertex standing for the whole
            // section.
            rings[i].assign(static_cast<size_t>(segments), b.Vertex(s.points[i]));
            continue;
        }
        for (int k = 0; k < segments; ++k) {
            const float a = 2.0f * kPi * static_cast<float>(k) / static_cast<float>(segments);
            const Vec3 out = normals[i] * std::cos(a) + binormals[i] * std::sin(a);
            rings[i].push_back(b.Vertex(s.points[i] + out * s.radii[i]));
        }
    }
    for (size_t i = 0; i + 1 < count; ++i) {
        for (int k = 0; k < segments; ++k) {
            const size_t k0 = static_cast<size_t>(k), k1 = static_cast<size_t>((k + 1) % segments);
            // The hint looks through the middle of the quad, half a step past column k, and adds
            // the frames of both ends so that it also suits a bent piece.
            const float a = 2.0f * kPi * (static_cast<float>(k) + 0.5f) / static_cast<float>(segments);
            const Vec3 hint =
                (normals[i] + normals[i + 1]) * std::cos(a) + (binormals[i] + binormals[i + 1]) * std::sin(a);
            b.QuadFacing(rings[i][k0], rings[i][k1], rings[i + 1][k1], rings[i + 1][k0], hint);
        }
    }
    auto cap = [&](size_t i, const Vec3& hint) {
        if (s.radii[i] <= 0.0f)
            return;
        const int middle = b.Vertex(s.points[i]);
        std::vector<int> edge;
        // Copies the rim positions into new vertices, so the flat cap does not share normals with
        // the side.
        for (int k = 0; k < segments; ++k)
            edge.push_back(b.Vertex(b.Position(rings[i][static_cast<size_t>(k)])));
        for (int k = 0; k < segments; ++k)
            b.TriangleFacing(middle, edge[static_cast<size_t>(k)], edge[static_cast<size_t>((k + 1) % segments)], hint);
    };
    // The first cap looks back along the path and the last one forward.
    cap(0, -tangents[0]);
    cap(count - 1, tangents[count - 1]);
}

// A flat polygon made thick: two faces fanned from the centre and flat-sided edges.
void AddSlab(SolidBuilder& b, const SolidDesc& s)
{
    const size_t count = s.points.size();
    Vec3 centre, normal;
    for (size_t i = 0; i < count; ++i) {
        const Vec3& p = s.points[i];
        const Vec3& q = s.points[(i + 1) % count];
        centre += p;
        // Summed over the edges this gives the polygon's normal with twice its area as length,
        // even if the corners are not quite in one plane. The unit square in x and y, taken in
        // turn from the origin, gives (0, 0, 2).
        normal += Vec3((p.y - q.y) * (p.z + q.z), (p.z - q.z) * (p.x + q.x), (p.x - q.x) * (p.y + q.y));
    }
    centre *= 1.0f / static_cast<float>(count);
    normal.Normalize();
    const Vec3 half = normal * (s.shell * 0.5f);
    for (int face = 0; face < 2; ++face) {
        // The offset doubles as the outward hint, so it makes no difference which way round the
        // corners were listed. The thickness must be above 0, or both hints vanish and the two
        // faces turn the same way.
        const Vec3 offset = face == 0 ? half : -half;
        const int middle = b.Vertex(centre + offset);
        std::vector<int> edge;
        for (const Vec3& p : s.points)
            edge.push_back(b.Vertex(p + offset));
        // A fan from the centre covers the polygon properly only if the centre sees each corner in
        // turn, which a strongly hollow outline breaks.
        for (size_t i = 0; i < count; ++i)
            b.TriangleFacing(middle, edge[i], edge[(i + 1) % count], offset);
    }
    for (size_t i = 0; i < count; ++i) {
        const Vec3& p = s.points[i];
        const Vec3& q = s.points[(i + 1) % count];
        Vec3 out = (p + q) * 0.5f - centre;
        // Keeps the hint within the slab's plane, so that corners slightly off the plane do not
        // tilt it towards a face.
        out -= normal * Dot(out, normal);
        // Four new vertices for each edge give it a flat normal of its own, apart from the faces
        // and the neighbouring edges.
        b.QuadFacing(b.Vertex(p + half), b.Vertex(q + half), b.Vertex(q - half), b.Vertex(p - half), out);
    }
}

// Here segments go round the ring and rings go round the tube, and "to" holds the axis direction
// rather than an end point. Both directions wrap, so 12 segments and 6 rings give 72 vertices and
// 144 triangles.
void AddTorus(SolidBuilder& b, const SolidDesc& s)
{
    const Vec3 dir = s.to.Normalized();
    Vec3 u, w;
    SectionAxes(dir, u, w);
    const int segments = s.segments, rings = s.rings;
    std::vector<std::vector<int>> grid(static_cast<size_t>(segments));
    std::vector<Vec3> ring(static_cast<size_t>(segments)); // the tube's centre line
    for (int k = 0; k < segments; ++k) {
        const float a = 2.0f * kPi * static_cast<float>(k) / static_cast<float>(segments);
        const Vec3 out = u * (std::cos(a) * s.ellipseX) + w * (std::sin(a) * s.ellipseZ);
        ring[static_cast<size_t>(k)] = s.center + out * s.radius1;
        // The ellipse stretches the centre line only. Normalising the direction again keeps the
        // tube's own radius the same all the way round.
        const Vec3 away = out.Normalized();
        for (int j = 0; j < rings; ++j) {
            const float c = 2.0f * kPi * static_cast<float>(j) / static_cast<float>(rings);
            grid[static_cast<size_t>(k)].push_back(b.Vertex(ring[static_cast<size_t>(k)] +
                                                            away * (s.radius2 * std::cos(c)) +
                                                            dir * (s.radius2 * std::sin(c))));
        }
    }
    for (int k = 0; k < segments; ++k) {
        const size_t k0 = static_cast<size_t>(k), k1 = static_cast<size_t>((k + 1) % segments);
        for (int j = 0; j < rings; ++j) {
            const size_t j0 = static_cast<size_t>(j), j1 = static_cast<size_t>((j + 1) % rings);
            const int a = grid[k0][j0], c = grid[k1][j1];
            const Vec3 mid = (b.Position(a) + b.Position(c)) * 0.5f;
            // Outward is from the tube's centre line to the middle of the quad. The torus's own
            // centre would give the wrong side on the inner half of the ring.
            b.QuadFacing(a, grid[k1][j0], c, grid[k0][j1], mid - (ring[k0] + ring[k1]) * 0.5f);
        }
    }
}

// A direction of length up to 1 drawn from a position and a seed.
Vec3 Jitter(const Vec3& p, uint32_t seed)
{
    auto hash = [](uint32_t h) {
        h ^= h >> 16;
        h *= 0x7FEB352Du;
        h ^= h >> 15;
        h *= 0x846CA68Bu;
        h ^= h >> 16;
        return h;
    };
    // Rounds to steps of 1/64 unit, so corners that differ only by float error get the same
    // offset: 1.0 and 1.0000001 both become 64.
    const auto q = [](float v) { return static_cast<uint32_t>(static_cast<int32_t>(std::lround(v * 64.0f))); };
    // Each coordinate is mixed into the hash of the ones before, so swapping x and y leads to a
    // different result.
    uint32_t h = hash(q(p.x) ^ hash(q(p.y) ^ hash(q(p.z) ^ hash(seed + 0x9E3779B9u))));
    Vec3 out;
    for (int k = 0; k < 3; ++k) {
        h = hash(h + static_cast<uint32_t>(k));
        // Maps 0..65535 to -1..1 for each component on its own. An offset along a diagonal can
        // therefore be longer than 1, up to about 1.73.
        out[k] = static_cast<float>(h & 0xFFFF) / 32767.5f - 1.0f;
    }
    return out;
}

// Area-weighted normals of the solid's faces that use each vertex.
void SmoothNormals(GenMesh& mesh, int firstVertex, size_t firstTriangle)
{
    // Starts at this solid's first triangle, since the normals of earlier solids are already
    // finished. The vertex normals must still be zero here.
    for (size_t t = firstTriangle; t < mesh.triangles.size(); ++t) {
        const int* c = mesh.triangles[t].corners;
        const Vec3& a = mesh.vertices[static_cast<size_t>(c[0])].position;
        // The cross product is twice the triangle's area long, so adding it without normalising
        // gives large faces more say.
        const Vec3 n = Cross(mesh.vertices[static_cast<size_t>(c[1])].position - a,
                             mesh.vertices[static_cast<size_t>(c[2])].position - a);
        for (int k = 0; k < 3; ++k)
            mesh.vertices[static_cast<size_t>(c[k])].normal += n;
    }
    for (size_t v = static_cast<size_t>(firstVertex); v < mesh.vertices.size(); ++v)
        mesh.vertices[v].normal.Normalize();
}

// ---------------------------------------------------------------------------------
// Texture planes.

struct Box3 {
    // Starts inside out, so the first point added sets both ends. A box that got no point stays
    // inverted.
    Vec3 min{1e30f, 1e30f, 1e30f};
    Vec3 max{-1e30f, -1e30f, -1e30f};
    void Add(const Vec3& p)
    {
        for (int k = 0; k < 3; ++k) {
            min[k] = std::min(min[k], p[k]);
            max[k] = std::max(max[k], p[k]);
        }
    }
};

// The u and v planes that project the triangle's solid, seen along the face's main axis,
// onto the colour's atlas cell. Stored v is the negated device v.
void TexturePlanes(const Vec3& normal, const Box3& box, const AtlasCell& cell, float* tex)
{
    // Finds the axis the face looks along most. Only the sizes of the components count, so the
    // normal needs neither unit length nor a particular sign; on a tie the earlier axis wins.
    int axis = 0;
    for (int k = 1; k < 3; ++k) {
        if (std::fabs(normal[k]) > std::fabs(normal[axis]))
            axis = k;
    }
    // Faces looking along y are mapped by x and z, those along x by z and y, and those along z by
    // x and y, so height runs up the texture on the sides.
    const int s = axis == 1 ? 0 : (axis == 0 ? 2 : 0);
    const int t = axis == 1 ? 2 : 1;
    // A solid that is flat along this axis would otherwise cause a division by zero.
    const float extentS = std::max(box.max[s] - box.min[s], 1e-3f);
    const float extentT = std::max(box.max[t] - box.min[t], 1e-3f);
    std::fill(tex, tex + 8, 0.0f);
    // Spreads the whole solid over one cell, not each face. With x from -1 to 1, a cell size of
    // 0.25 and u0 of 0.5, du is 0.125 and the constant 0.625, so u runs from 0.5 to 0.75.
    const float du = cell.size / extentS;
    const float dv = cell.size / extentT;
    tex[s] = du;
    tex[3] = cell.u0 - box.min[s] * du;
    // Device v grows down the cell as t falls: v = v0 + (max.t - p.t) x dv; stored -v.
    tex[4 + t] = dv;
    tex[7] = -(cell.v0 + box.max[t] * dv);
}

// ---------------------------------------------------------------------------------
// Bones.

// Affine map in column-vector form: p' = r p + t.
struct Affine {
    // Starts as the identity, so the factories below set only the entries that differ.
    float r[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    Vec3 t;

    static Affine Translation(const Vec3& v)
    {
        Affine a;
        a.t = v;
        return a;
    }
    static Affine Scale(const Vec3& v)
    {
        Affine a;
        a.r[0][0] = v.x, a.r[1][1] = v.y, a.r[2][2] = v.z;
        return a;
    }
    // About x, then y, then z; angles in degrees.
    static Affine Rotation(const Vec3& degrees)
    {
        const float cx = std::cos(degrees.x * kDegrees), sx = std::sin(degrees.x * kDegrees);
        const float cy = std::cos(degrees.y * kDegrees), sy = std::sin(degrees.y * kDegrees);
        const float cz = std::cos(degrees.z * kDegrees), sz = std::sin(degrees.z * kDegrees);
        Affine x, y, z;
        x.r[1][1] = cx, x.r[1][2] = -sx, x.r[2][1] = sx, x.r[2][2] = cx;
        y.r[0][0] = cy, y.r[0][2] = sy, y.r[2][0] = -sy, y.r[2][2] = cy;
        z.r[0][0] = cz, z.r[0][1] = -sz, z.r[1][0] = sz, z.r[1][1] = cz;
        // With column vectors the rightmost factor acts first, so x is turned before y and z, as
        // in Rotate.
        return z * y * x;
    }
    // The product applies b first and this map second, so a * b maps p to a.Apply(b.Apply(p)).
    Affine operator*(const Affine& b) const
    {
        Affine out;
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j)
                out.r[i][j] = r[i][0] * b.r[0][j] + r[i][1] * b.r[1][j] + r[i][2] * b.r[2][j];
        }
        out.t = Apply(b.t);
        return out;
    }
    Vec3 Apply(const Vec3& p) const
    {
        return Vec3(r[0][0] * p.x + r[0][1] * p.y + r[0][2] * p.z + t.x,
                    r[1][0] * p.x + r[1][1] * p.y + r[1][2] * p.z + t.y,
                    r[2][0] * p.x + r[2][1] * p.y + r[2][2] * p.z + t.z);
    }
};

// Node-local axes: an engine offset q is stored as (-q.z, q.x, q.y); this maps back.
Affine FromNodeAxes()
{
    // For an offset (1, 2, 3) the stored form is (-3, 1, 2), and these rows turn it back into (1,
    // 2, 3).
    Affine a;
    a.r[0][0] = 0, a.r[0][1] = 1, a.r[0][2] = 0;
    a.r[1][0] = 0, a.r[1][1] = 0, a.r[1][2] = 1;
    a.r[2][0] = -1, a.r[2][1] = 0, a.r[2][2] = 0;
    return a;
}

// The keys of one property of one bone. Sample needs them sorted by frame, which BuildAnimation
// sees to.
struct Channel {
    std::vector<std::pair<int, Vec3>> keys; // by frame
};

// Rotations pass through here as three separate angles, so a key at 350 followed by one at 10
// turns back through 180 instead of on past 360.
Vec3 Lerp(const Vec3& a, const Vec3& b, float t)
{
    return a + (b - a) * t;
}

// The channel's value at a frame; rest when it has no keys.
Vec3 Sample(const Channel& channel, int frame, const AnimDesc& anim, const Vec3& rest)
{
    const auto& k = channel.keys;
    if (k.empty())
        return rest;
    if (k.size() == 1)
        return k.front().second;
    const int frames = anim.frames;
    const bool loop = anim.loop;
    auto between = [&anim](const std::pair<int, Vec3>& a, const std::pair<int, Vec3>& b, int aFrame, int bFrame,
                           int f) {
        // Guards the division below against two keys without any frames between them.
        if (bFrame <= aFrame)
            return b.second;
        float t = static_cast<float>(f - aFrame) / static_cast<float>(bFrame - aFrame);
        // Eases in and out: the slope is 0 at both keys, and a quarter of the way in time gives
        // only about 0.16 of the change.
        if (anim.smooth)
            t = t * t * (3.0f - 2.0f * t);
        return Lerp(a.second, b.second, t);
    };
    if (frame < k.front().first) {
        if (!loop)
            return k.front().second;
        // The last key is taken one cycle earlier. With 20 frames and keys at 5 and 15, frame 2
        // lies between -5 and 5, at t = 0.7.
        return between(k.back(), k.front(), k.back().first - frames, k.front().first, frame);
    }
    for (size_t i = 0; i + 1 < k.size(); ++i) {
        // The half-open range lets the later of two keys on one frame win from that frame on, so a
        // doubled key makes a sudden jump.
        if (frame >= k[i].first && frame < k[i + 1].first)
            return between(k[i], k[i + 1], k[i].first, k[i + 1].first, frame);
    }
    if (!loop || frame == k.back().first)
        return k.back().second;
    // The first key is taken one cycle later. With 20 frames and keys at 5 and 15, frame 18 lies
    // between 15 and 25, at t = 0.3.
    return between(k.back(), k.front(), k.back().first, k.front().first + frames, frame);
}

} // namespace

// Appends the solids in their listed order, each with its own range of vertices and triangles.
// Solids share no vertices, so the later steps of one cannot disturb another.
GenMesh BuildSolids(const FigureDesc& figure)
{
    GenMesh mesh;
    for (size_t i = 0; i < figure.solids.size(); ++i) {
        const SolidDesc& s = figure.solids[i];
        const int firstVertex = static_cast<int>(mesh.vertices.size());
        const size_t firstTriangle = mesh.triangles.size();
        // Only boxes, cylinders, cones and spheres use this point for their facing; the other
        // kinds pass a hint with each face.
        const Vec3 center = (s.kind == SolidKind::Box || s.kind == SolidKind::Sphere || s.kind == SolidKind::Torus)
                                ? s.center
                                : (s.from + s.to) * 0.5f;
        SolidBuilder builder{mesh, static_cast<int>(i), s.bone, center};
        switch (s.kind) {
        case SolidKind::Box:
            AddBox(builder, s);
            break;
        case SolidKind::Cylinder:
        case SolidKind::Cone:
            AddTube(builder, s);
            break;
        case SolidKind::Sphere:
            AddSphere(builder, s);
            break;
        case SolidKind::Lathe:
            AddLathe(builder, s);
            break;
        case SolidKind::Tube:
            AddSweep(builder, s);
            break;
        case SolidKind::Slab:
            AddSlab(builder, s);
            break;
        case SolidKind::Torus:
            AddTorus(builder, s);
            break;
        }
        // Runs after the faces are built, so their turning was decided on the regular shape. The
        // seed is the solid's index, so touching corners of two different solids move apart.
        if (s.jitter > 0.0f) {
            for (size_t v = static_cast<size_t>(firstVertex); v < mesh.vertices.size(); ++v)
                mesh.vertices[v].position += Jitter(mesh.vertices[v].position, static_cast<uint32_t>(i)) * s.jitter;
        }
        if (s.mirror) {
            for (size_t v = static_cast<size_t>(firstVertex); v < mesh.vertices.size(); ++v)
                mesh.vertices[v].position.x = -mesh.vertices[v].position.x;
            // Negating x turns each triangle inside out, and swapping two corners turns it back.
            // This must come before SmoothNormals, which takes its direction from the corner
            // order.
            for (size_t t = firstTriangle; t < mesh.triangles.size(); ++t)
                std::swap(mesh.triangles[t].corners[1], mesh.triangles[t].corners[2]);
        }
        SmoothNormals(mesh, firstVertex, firstTriangle);
    }
    return mesh;
}

// Merges vertices that share a cell of a grid that grows with each pass, until at most minVertices
// are left. Survivors are real vertices, not averages. minVertices must be at least 1: one vertex
// stays in the end, so a limit of 0 would never be met.
CollapseOrder ClusterVertices(const GenMesh& mesh, int minVertices)
{
    const size_t count = mesh.vertices.size();
    // The vertex each one merges into, by old index; -1 for those that survive to the end.
    std::vector<int> parent(count, -1);
    std::vector<int> alive(count);
    for (size_t v = 0; v < count; ++v)
        alive[v] = static_cast<int>(v);
    std::vector<int> removed;

    Box3 box;
    for (const GenVertex& v : mesh.vertices)
        box.Add(v.position);
    // The lower bound keeps the cell size above zero when the vertices all sit in one place.
    const float diagonal = count ? std::max((box.max - box.min).Length(), 1e-3f) : 1.0f;
    float cell = diagonal / 256.0f;
    bool byBone = true;
    while (alive.size() > static_cast<size_t>(minVertices)) {
        std::map<std::tuple<int, int64_t, int64_t, int64_t>, std::vector<int>> groups;
        for (int v : alive) {
            const Vec3& p = mesh.vertices[static_cast<size_t>(v)].position;
            // While byBone holds, only vertices on the same bone can merge, so a coarse mesh still
            // has something on each limb to move.
            const auto key = std::make_tuple(byBone ? mesh.vertices[static_cast<size_t>(v)].bone : 0,
                                             static_cast<int64_t>(std::floor((p.x - box.min.x) / cell)),
                                             static_cast<int64_t>(std::floor((p.y - box.min.y) / cell)),
                                             static_cast<int64_t>(std::floor((p.z - box.min.z) / cell)));
            groups[key].push_back(v);
        }
        std::vector<int> next;
        for (auto& [key, members] : groups) {
            if (members.size() == 1) {
                next.push_back(members.front());
                continue;
            }
            Vec3 centre;
            for (int v : members)
                centre += mesh.vertices[static_cast<size_t>(v)].position;
            centre *= 1.0f / static_cast<float>(members.size());
            // Keeps the member nearest to the group's average, so the shape shifts as little as an
            // existing vertex allows.
            int keep = members.front();
            float best = 1e30f;
            for (int v : members) {
                const Vec3 d = mesh.vertices[static_cast<size_t>(v)].position - centre;
                if (Dot(d, d) < best) {
                    best = Dot(d, d);
                    keep = v;
                }
            }
            next.push_back(keep);
            for (int v : members) {
                if (v == keep)
                    continue;
                parent[static_cast<size_t>(v)] = keep;
                removed.push_back(v);
            }
        }
        // The map delivers the groups in cell order; sorting by index makes the member order, and
        // with it the choice on a tie, independent of the grid.
        std::sort(next.begin(), next.end());
        alive.swap(next);
        // A cell larger than the diagonal holds the whole figure, so this pass has left one vertex
        // for each bone in use. Growing by 1.5 from 1/256, the cell gets there after 14 steps, at
        // about 1.14 times the diagonal.
        if (cell > diagonal)
            byBone = false; // every bone is down to its last vertices
        cell *= 1.5f;
    }

    CollapseOrder result;
    result.order = alive;
    // The last removed comes first. A vertex merges into one that was still alive at that moment,
    // so its target always stands earlier in the order. If 3 and then 1 are removed from 0..4, the
    // order is 0, 2, 4, 1, 3.
    result.order.insert(result.order.end(), removed.rbegin(), removed.rend());
    std::vector<int> newIndex(count, 0);
    for (size_t i = 0; i < result.order.size(); ++i)
        newIndex[static_cast<size_t>(result.order[i])] = static_cast<int>(i);
    result.collapse.resize(count);
    for (size_t i = 0; i < count; ++i) {
        const int old = result.order[i];
        const int into = parent[static_cast<size_t>(old)];
        // A survivor points to itself and the others to a lower index. The cast relies on the
        // 65535 limit that BuildFigure checks first.
        result.collapse[i] = static_cast<uint16_t>(into < 0 ? static_cast<int>(i) : newIndex[static_cast<size_t>(into)]);
    }
    return result;
}

// Bakes the keys into one matrix for each bone and frame, and stores the vertices relative to
// their bone's pivot. Returns null if the animation cannot be allocated. The order must be the one
// used for the mesh.
std::unique_ptr<AlfAnimation> BuildAnimation(const FigureDesc& figure, const AnimDesc& anim, const GenMesh& mesh,
                                             const CollapseOrder& order)
{
    const size_t boneCount = figure.bones.size();
    auto out = NewAlfAnimation(static_cast<int>(boneCount), static_cast<int>(mesh.vertices.size()));
    if (!out)
        return nullptr;
    SetRecordName(out->name, anim.name);
    out->format = 1;

    std::vector<Channel> rotation(boneCount), move(boneCount), scale(boneCount);
    // A key may set just some of the properties, so each has its own channel and is interpolated
    // between the keys that mention it.
    for (const KeyDesc& key : anim.keys) {
        if (key.hasRotation)
            rotation[static_cast<size_t>(key.bone)].keys.emplace_back(key.frame, key.rotation);
        if (key.hasMove)
            move[static_cast<size_t>(key.bone)].keys.emplace_back(key.frame, key.move);
        if (key.hasScale)
            scale[static_cast<size_t>(key.bone)].keys.emplace_back(key.frame, key.scale);
    }
    for (size_t b = 0; b < boneCount; ++b) {
        // The sort must be stable: keys on the same frame keep their written order, which decides
        // the one that holds from there on.
        auto byFrame = [](const auto& a, const auto& c) { return a.first < c.first; };
        std::stable_sort(rotation[b].keys.begin(), rotation[b].keys.end(), byFrame);
        std::stable_sort(move[b].keys.begin(), move[b].keys.end(), byFrame);
        std::stable_sort(scale[b].keys.begin(), scale[b].keys.end(), byFrame);
        AlfNode& node = out->nodes[b];
        SetRecordName(node.name, figure.bones[b].name);
        node.frameCount = static_cast<int16_t>(anim.frames);
        node.frames.resize(static_cast<size_t>(anim.frames));
    }

    const Affine fromNode = FromNodeAxes();
    // Filled anew for each frame in bone order. A parent must have a lower index than its
    // children, or they would pick up its matrix from the frame before.
    std::vector<Affine> world(boneCount);
    for (int f = 0; f < anim.frames; ++f) {
        for (size_t b = 0; b < boneCount; ++b) {
            const BoneDesc& bone = figure.bones[b];
            // Read from the right: bring the pivot to the origin, scale, turn, then put it back
            // with the move added. With the pivot at (0, 10, 0) and 90 degrees about z, the point
            // (1, 10, 0) goes to (0, 11, 0). Without keys the product is the identity.
            const Affine local = Affine::Translation(bone.pivot + Sample(move[b], f, anim, Vec3())) *
                                 Affine::Rotation(Sample(rotation[b], f, anim, Vec3())) *
                                 Affine::Scale(Sample(scale[b], f, anim, Vec3(1.0f, 1.0f, 1.0f))) *
                                 Affine::Translation(-bone.pivot);
            world[b] = bone.parent < 0 ? local : world[static_cast<size_t>(bone.parent)] * local;
            // Undoes the storage of the vertices below: axes back first, then the pivot added,
            // then the bone's motion. A bone at rest thus returns its vertices to where the solids
            // were built.
            const Affine s = world[b] * Affine::Translation(bone.pivot) * fromNode;
            Matrix4& m = out->nodes[b].frames[static_cast<size_t>(f)];
            for (int r = 0; r < 3; ++r) {
                for (int c = 0; c < 3; ++c)
                    m.m[r][c] = s.r[r][c];
                m.m[r][3] = s.t[r];
            }
            m.m[3][0] = m.m[3][1] = m.m[3][2] = 0.0f;
            m.m[3][3] = 1.0f;
        }
    }

    // Record i describes the same vertex as entry i of the mesh, because both walk the same order.
    for (size_t i = 0; i < order.order.size(); ++i) {
        const GenVertex& v = mesh.vertices[static_cast<size_t>(order.order[i])];
        const Vec3 q = v.position - figure.bones[static_cast<size_t>(v.bone)].pivot;
        AlfVertex& record = out->vertices[i];
        record.x = -q.z;
        record.y = q.x;
        record.z = q.y;
        // The node is stored in a byte, so bone indices must stay within 0..255.
        record.node = static_cast<uint8_t>(v.bone);
    }
    return out;
}

// Builds the parts in the order they depend on each other. After a failure out may be partly
// filled, so its contents count only when this returns true.
bool BuildFigure(const FigureDesc& figure, FigureOutput& out, std::string& error)
{
    const GenMesh mesh = BuildSolids(figure);
    // Corners and collapse targets are stored in 16 bits, so this must be checked before any index
    // is narrowed.
    if (mesh.vertices.size() > 0xFFFF || mesh.triangles.size() > 0xFFFF) {
        error = "more than 65535 vertices or triangles";
        return false;
    }
    const CollapseOrder order = ClusterVertices(mesh);
    // The inverse of the order, from old index to new, since triangles still name their corners by
    // the old one.
    std::vector<int> newIndex(mesh.vertices.size());
    for (size_t i = 0; i < order.order.size(); ++i)
        newIndex[static_cast<size_t>(order.order[i])] = static_cast<int>(i);

    PmMesh& pm = out.mesh;
    // Clears what an earlier build may have left, as everything below only appends.
    pm = PmMesh();
    pm.header.SetFlags(kPmNormals); // texture planes and a collapse map
    pm.header.SetLodDivisor(static_cast<uint16_t>(figure.lodDivisor));
    for (int old : order.order) {
        pm.vertices.push_back(mesh.vertices[static_cast<size_t>(old)].position);
        pm.normals.push_back(mesh.vertices[static_cast<size_t>(old)].normal);
    }
    pm.collapseMap = order.collapse;

    // Measured after jitter and mirroring, so the texture planes fit the final shape of each
    // solid.
    std::vector<Box3> solidBoxes(figure.solids.size());
    for (const GenVertex& v : mesh.vertices)
        solidBoxes[static_cast<size_t>(v.solid)].Add(v.position);
    for (const GenTriangle& t : mesh.triangles) {
        PMTriangle record;
        // Drawn as corners 2, 1, 0.
        for (int k = 0; k < 3; ++k)
            record.corners[k] = static_cast<uint16_t>(newIndex[static_cast<size_t>(t.corners[2 - k])]);
        const Vec3& a = mesh.vertices[static_cast<size_t>(t.corners[0])].position;
        const Vec3 normal = Cross(mesh.vertices[static_cast<size_t>(t.corners[1])].position - a,
                                  mesh.vertices[static_cast<size_t>(t.corners[2])].position - a);
        const int colour = figure.solids[static_cast<size_t>(t.solid)].colour;
        // Solids of the same colour share an atlas cell, and each is stretched over the whole of
        // it by its own box.
        TexturePlanes(normal, solidBoxes[static_cast<size_t>(t.solid)],
                      GetAtlasCell(colour, static_cast<int>(figure.colours.size())), record.tex);
        record.material = 0;
        pm.triangles.push_back(record);
    }
    for (const HelperDesc& h : figure.helpers) {
        PMHelper helper;
        SetRecordName(helper.name, h.name);
        helper.position = h.position;
        pm.helpers.push_back(helper);
    }
    PMMaterial material;
    SetRecordName(material.name, figure.name);
    pm.materials.push_back(material);

    out.anims.clear();
    for (const AnimDesc& anim : figure.anims) {
        auto built = BuildAnimation(figure, anim, mesh, order);
        if (!built) {
            error = "animation '" + anim.name + "' cannot be built";
            return false;
        }
        out.anims.push_back(std::move(built));
    }
    DrawAtlas(figure, out.colour, out.normal);
    return true;
}

// Stops at the first failure and leaves what was already written in place, so a false result can
// mean an incomplete set of files.
bool WriteFigure(const FigureDesc& figure, const FigureOutput& out, const std::string& directory, std::string& error)
{
    namespace fs = std::filesystem;
    const fs::path root(directory);
    const fs::path models = root / "models";
    const fs::path animations = root / "animations" / figure.name;
    const fs::path textures = root / "textures";
    std::error_code ec;
    for (const fs::path& dir : {models, animations, textures}) {
        // A directory that exists already is not an error here, so a figure can be written again
        // over its old files.
        fs::create_directories(dir, ec);
        if (ec) {
            error = "cannot make " + dir.string();
            return false;
        }
    }
    // Binary mode matters: a text stream may translate line ends on some platforms, and the
    // comparison with the encoded bytes would fail.
    auto readBack = [](const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };

    const fs::path pmPath = models / (figure.name + ".pm");
    if (!WritePmFile(pmPath.string().c_str(), out.mesh, error))
        return false;
    PmMesh check;
    std::vector<uint8_t> again;
    const std::vector<uint8_t> pmBytes = readBack(pmPath);
    // The file must decode, and encoding the result must give the same bytes. That catches a short
    // write as well as any field the reader and the writer handle differently.
    if (!DecodePm(pmBytes.data(), pmBytes.size(), check, error) || !EncodePm(check, again, error) ||
        again != pmBytes) {
        error = pmPath.string() + " does not read back: " + error;
        return false;
    }
    for (const auto& anim : out.anims) {
        // Named after the record's own name, so the file name and the name stored inside it agree.
        const fs::path alfPath = animations / (std::string(anim->name) + ".alf");
        if (!WriteAlfFile(alfPath.string().c_str(), *anim, error))
            return false;
        const std::vector<uint8_t> bytes = readBack(alfPath);
        std::vector<uint8_t> again;
        auto parsed = ParseAlfData(bytes.data(), bytes.size(), &error);
        if (!parsed || !EncodeAlf(*parsed, again, error) || again != bytes) {
            error = alfPath.string() + " does not read back: " + error;
            return false;
        }
    }
    // The two images are only checked for a successful write and are not read back.
    if (!WriteImage((textures / (figure.name + ".tga")).string().c_str(), out.colour) ||
        !WriteImage((textures / (figure.name + "_normal.tga")).string().c_str(), out.normal)) {
        error = "cannot write the textures";
        return false;
    }
    return true;
}

} // namespace modelgen
