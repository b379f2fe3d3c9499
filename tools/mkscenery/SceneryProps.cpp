/*
 * Builds still props such as rocks, trees, ruins and treasure from flat triangles and writes them
 * as one mesh with one atlas texture. BuildProp finds a shape function by name; its primitives all
 * end in PropBuilder::Triangle, which places the corners through a Frame and stores them. A prop
 * is just a start position in the shared triangle list, so BeginProp comes before its triangles
 * and DropLastPropIf after them. One random stream serves all shapes, so an extra draw changes
 * whatever is built later. Write turns light into atlas positions and orders props by distance.
 */
#include "SceneryProps.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <numeric>

namespace scenery {

namespace {

constexpr double kPi = 3.14159265358979323846;
// The atlas: a 32-pixel row per colour, sixteen 16-pixel shades from dark to bright.
constexpr int kShades = 16, kShadeWidth = 16, kRowHeight = 32;

// Level 0 gives 0.32 and level 15 gives 1.27. Shades above 1 brighten the colour, and
// Picture::Write clips what overflows.
double ShadeOf(int level) { return 0.32 + level * (0.95 / (kShades - 1)); }

// Lets the shapes compute in double and narrow to float in one place.
Vec3 F(double x, double y, double z) { return Vec3(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)); }

} // namespace

// The offset is a point in the parent's space and goes through Apply, while the axes are
// directions and go through Turn. Scale lengthens the axes only, so it affects what is drawn in
// the child but not where the child sits.
Frame Frame::Child(const Vec3& offset, double yaw, double pitch, double roll, double scale) const
{
    // Local axes: yaw about y, then pitch about x, then roll about z.
    const double cy = std::cos(yaw), sy = std::sin(yaw), cp = std::cos(pitch), sp = std::sin(pitch);
    const double cr = std::cos(roll), sr = std::sin(roll);
    auto yawed = [&](const Vec3& v) { return F(v.x * cy + v.z * sy, v.y, -v.x * sy + v.z * cy); };
    auto pitched = [&](const Vec3& v) { return F(v.x, v.y * cp - v.z * sp, v.y * sp + v.z * cp); };
    auto rolled = [&](const Vec3& v) { return F(v.x * cr - v.y * sr, v.x * sr + v.y * cr, v.z); };
    // Roll acts on the vector first and yaw last. A yaw of a quarter turn sends local x to -z and
    // local z to +x; a pitch of a quarter turn sends y to +z; a roll of a quarter turn sends y to
    // -x. The shapes below rely on these signs.
    auto local = [&](const Vec3& v) { return yawed(pitched(rolled(v))); };
    Frame child;
    child.origin = Apply(offset);
    const float s = static_cast<float>(scale);
    child.ax = Turn(local(Vec3(1, 0, 0))) * s;
    child.ay = Turn(local(Vec3(0, 1, 0))) * s;
    child.az = Turn(local(Vec3(0, 0, 1))) * s;
    return child;
}

// The sun vector points the way the light travels, so it is negated to point back at the sun. The
// added constant gives seed 0 a working start, since a xorshift state of zero stays zero.
PropBuilder::PropBuilder(const std::vector<PropColour>& colours, const Vec3& sun, uint32_t seed)
    : m_colours(colours), m_toSun(-sun.Normalized()), m_state(seed * 2654435761u + 12345u)
{
    // One grey entry keeps the slot clamp in Triangle valid and gives the atlas at least one row.
    if (m_colours.empty())
        m_colours.push_back({Vec3(0.5f, 0.5f, 0.5f), false});
}

// A 32-bit xorshift step; the low 24 bits divided by 2^24 give a value from 0 up to but not
// including 1.
double PropBuilder::Random()
{
    m_state ^= m_state << 13;
    m_state ^= m_state >> 17;
    m_state ^= m_state << 5;
    return (m_state & 0xFFFFFF) / 16777216.0;
}

// The corners may come in either order: the normal is turned away from the point inside, and
// SceneryMesh::AddTriangle later sets the winding from that normal. The inside point is in the
// same local space as the corners. A slot beyond the colour list falls back to the last colour.
void PropBuilder::Triangle(const Frame& f, const Vec3& a, const Vec3& b, const Vec3& c, const Vec3& inside, int slot)
{
    Tri t{{f.Apply(a), f.Apply(b), f.Apply(c)}, Vec3(), std::clamp(slot, 0, static_cast<int>(m_colours.size()) - 1)};
    Vec3 n = Cross(t.p[1] - t.p[0], t.p[2] - t.p[0]);
    // Slivers and collapsed triangles have no usable normal and are dropped, so shapes may pass
    // them without checking.
    if (n.Length() < 1e-6f)
        return;
    n = n.Normalized();
    const Vec3 centroid = (t.p[0] + t.p[1] + t.p[2]) * (1.0f / 3.0f);
    if (Dot(n, centroid - f.Apply(inside)) < 0.0f)
        n = -n;
    t.normal = n;
    m_triangles.push_back(t);
}

// Stores the triangle twice, with the inside point once behind it and once in front, so the copies
// get opposite normals. Each copy is then lit for its own side. It costs two triangles of the
// mesh's limit.
void PropBuilder::TwoSided(const Frame& f, const Vec3& a, const Vec3& b, const Vec3& c, int slot)
{
    const Vec3 n = Cross(b - a, c - a);
    const Vec3 centroid = (a + b + c) * (1.0f / 3.0f);
    Triangle(f, a, b, c, centroid - n, slot);
    Triangle(f, a, b, c, centroid + n, slot);
}

// Joins two rings of corners round the y axis; a radius of 0 turns that end into a point. y1 may
// lie below y0, which gives a hanging shape. Each side draws two random numbers even when jitter
// is 0, so changing the number of sides shifts the stream for later shapes.
void PropBuilder::Prism(const Frame& f, double y0, double y1, double r0, double r1, int sides, int slot,
                        double jitter, bool caps)
{
    std::vector<Vec3> low(sides), high(sides);
    for (int i = 0; i < sides; ++i) {
        // The angle strays by up to 0.3 * jitter of one side's step, so for jitter below 1
        // neighbouring corners cannot change places.
        const double a = 2 * kPi * (i + 0.3 * (Random() - 0.5) * jitter * 2) / sides;
        const double j = 1.0 + jitter * (Random() * 2 - 1);
        // Both rings share the angle and the factor j, so a side leans only by the difference
        // between r0 and r1 and does not twist.
        low[i] = F(std::cos(a) * r0 * j, y0, std::sin(a) * r0 * j);
        high[i] = F(std::cos(a) * r1 * j, y1, std::sin(a) * r1 * j);
    }
    const Vec3 inside = F(0, (y0 + y1) / 2, 0);
    for (int i = 0; i < sides; ++i) {
        const int k = (i + 1) % sides;
        // Each side is two triangles. At a pointed end, low[i] and low[k] or high[i] and high[k]
        // coincide, so the triangle that needs both is skipped.
        if (r0 > 0)
            Triangle(f, low[i], low[k], high[k], inside, slot);
        if (r1 > 0)
            Triangle(f, low[i], high[k], high[i], inside, slot);
        // The inside point lies past the middle of the prism by one unit, towards the other end,
        // so it stays off the cap's plane even at zero height. For y0 = 0 and y1 = 10 it is at 6
        // for this cap and at 4 for the other; with y1 below y0 the signs turn round.
        if (caps && r0 > 0)
            Triangle(f, F(0, y0, 0), low[i], low[k], F(0, y0 + (y1 - y0) * 0.5 + (y1 >= y0 ? 1 : -1), 0), slot);
        if (caps && r1 > 0)
            Triangle(f, F(0, y1, 0), high[k], high[i], F(0, y1 - (y1 - y0) * 0.5 - (y1 >= y0 ? 1 : -1), 0), slot);
    }
}

void PropBuilder::Blob(const Frame& f, const Vec3& centre, const Vec3& radii, int slot, double jitter, bool split)
{
    // An icosahedron split once: 80 faces; unsplit, 20 for a blob a few pixels across.
    // Both draw the same numbers, so the props after it come out the same.
    const double t = (1.0 + std::sqrt(5.0)) / 2.0;
    std::vector<Vec3> v = {F(-1, t, 0), F(1, t, 0), F(-1, -t, 0), F(1, -t, 0), F(0, -1, t), F(0, 1, t),
                           F(0, -1, -t), F(0, 1, -t), F(t, 0, -1), F(t, 0, 1), F(-t, 0, -1), F(-t, 0, 1)};
    const int faces[20][3] = {{0, 11, 5}, {0, 5, 1},  {0, 1, 7},   {0, 7, 10}, {0, 10, 11}, {1, 5, 9}, {5, 11, 4},
                              {11, 10, 2}, {10, 7, 6}, {7, 1, 8},  {3, 9, 4},  {3, 4, 2},   {3, 2, 6}, {3, 6, 8},
                              {3, 8, 9},  {4, 9, 5},  {2, 4, 11}, {6, 2, 10}, {8, 6, 7},   {9, 8, 1}};
    for (Vec3& p : v)
        p = p.Normalized();
    // Two faces meet at each edge and must get the same middle vertex. Separate copies would be
    // jittered apart later and leave cracks.
    std::map<std::pair<int, int>, int> middles;
    auto middle = [&](int a, int b) {
        // Sorting the pair makes edge a-b and edge b-a the same key.
        const auto key = std::minmax(a, b);
        const auto found = middles.find(key);
        if (found != middles.end())
            return found->second;
        v.push_back(((v[a] + v[b]) * 0.5f).Normalized());
        return middles[key] = static_cast<int>(v.size()) - 1;
    };
    std::vector<std::array<int, 3>> split4;
    for (const auto& face : faces) {
        const int ab = middle(face[0], face[1]), bc = middle(face[1], face[2]), ca = middle(face[2], face[0]);
        // Three corner triangles and the one between the middles replace each face.
        split4.push_back({face[0], ab, ca});
        split4.push_back({face[1], bc, ab});
        split4.push_back({face[2], ca, bc});
        split4.push_back({ab, bc, ca});
    }
    std::vector<Vec3> placed(v.size());
    for (std::size_t i = 0; i < v.size(); ++i) {
        // One factor per vertex, drawn after the splitting: 12 corners and 30 edge middles make 42
        // draws. The vertex moves along its ray from the centre, so with jitter below 1 the centre
        // stays a valid inside point for the faces.
        const double j = 1.0 + jitter * (Random() * 2 - 1);
        placed[i] = centre + F(v[i].x * radii.x * j, v[i].y * radii.y * j, v[i].z * radii.z * j);
    }
    auto draw = [&](const auto& list) {
        for (const auto& face : list)
            Triangle(f, placed[face[0]], placed[face[1]], placed[face[2]], centre, slot);
    };
    split ? draw(split4) : draw(faces);
}

void PropBuilder::Box(const Frame& f, const Vec3& lo, const Vec3& hi, int slot)
{
    const Vec3 c = (lo + hi) * 0.5f;
    Vec3 p[8];
    // Bits 0, 1 and 2 of the index choose the high x, y and z: corner 5 is high x, low y, high z.
    // The quads below list four such corners round the edge of a face.
    for (int i = 0; i < 8; ++i)
        p[i] = Vec3((i & 1) ? hi.x : lo.x, (i & 2) ? hi.y : lo.y, (i & 4) ? hi.z : lo.z);
    const int quads[6][4] = {{0, 1, 3, 2}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 3, 7, 5}};
    for (const auto& q : quads) {
        Triangle(f, p[q[0]], p[q[1]], p[q[2]], c, slot);
        Triangle(f, p[q[0]], p[q[2]], p[q[3]], c, slot);
    }
}

// Notes the distance and the current triangle count. The prop runs until the next BeginProp or the
// end of the list, so the parts of two props cannot be interleaved.
void PropBuilder::BeginProp(double distance)
{
    m_props.push_back({distance, m_triangles.size()});
}

// Tests the corners as already placed by their frames, not points along edges or within faces.
// Dropping removes the triangles and the record but does not rewind the random stream, so later
// props are the same whether or not this one stays.
bool PropBuilder::DropLastPropIf(const std::function<bool(const Vec3&)>& keepOut)
{
    if (m_props.empty())
        return false;
    const std::size_t first = m_props.back().second;
    for (std::size_t i = first; i < m_triangles.size(); ++i)
        for (const Vec3& corner : m_triangles[i].p)
            if (keepOut(corner)) {
                // The corner being looked at dies with this resize, so the loops must be left at
                // once.
                m_triangles.resize(first);
                m_props.pop_back();
                return true;
            }
    return false;
}

bool PropBuilder::Write(const std::string& folder, const std::string& name, std::string& error) const
{
    // Each triangle brings three vertices of its own, and their indices are 16 bits. 21845
    // triangles need exactly 65535 vertices and pass; one more is refused before anything is
    // written.
    if (m_triangles.size() * 3 > 65535) {
        error = name + ": " + std::to_string(m_triangles.size()) + " triangles, more than one mesh holds";
        return false;
    }
    const int rows = static_cast<int>(m_colours.size());
    Picture atlas(kShades * kShadeWidth, rows * kRowHeight);
    for (int row = 0; row < rows; ++row) {
        for (int y = 0; y < kRowHeight; ++y) {
            for (int x = 0; x < atlas.width; ++x) {
                // A glowing colour has the same brightness in all sixteen columns, so the light
                // worked out below makes no difference to it.
                const double shade = m_colours[row].glow ? 1.0 : ShadeOf(x / kShadeWidth);
                // The noise repeats every 64 pixels, with cells of 16, 8 and 4 pixels; the seed
                // differs by row. The factor below lets it change the brightness by up to 14
                // percent either way.
                const double grain = Fractal(x / 64.0, y / 64.0, 77u + row * 31u, 3, 4);
                atlas.Set(x, row * kRowHeight + y,
                          m_colours[row].rgb * static_cast<float>(shade * (0.86 + 0.28 * grain)));
            }
        }
    }
    // Each triangle's corner in the atlas, in the order the triangles were made.
    std::vector<std::pair<double, double>> corner(m_triangles.size());
    uint32_t hash = 0x9E3779B9u;
    for (std::size_t i = 0; i < m_triangles.size(); ++i) {
        const Tri& t = m_triangles[i];
        // Light from the sun, and some from the sky above.
        const double light = 0.38 + 0.72 * std::max(0.0f, Dot(t.normal, m_toSun)) + 0.12 * t.normal.y;
        // The inverse of ShadeOf, rounded to the nearest column. A face turned up under an
        // overhead sun has light 1.22, which gives 14.2 and so level 14. One facing straight down
        // and away from the sun has 0.26, which gives -0.95 and is clamped to 0.
        const int level = std::clamp(static_cast<int>(std::lround((light - ShadeOf(0)) / (0.95 / (kShades - 1)))), 0,
                                     kShades - 1);
        hash = hash * 1664525u + 1013904223u;
        // The start varies so that neighbours do not show the same grain. Across, it lies 3 to
        // 10.5 pixels into the 16-pixel shade, and the triangle spans 4 more, ending at 14.5 at
        // most. Down, it starts at 4 to 19 of 32 pixels and spans 8, ending at 27. The margin
        // keeps neighbouring shades and rows from bleeding in.
        corner[i] = {(level * kShadeWidth + 3 + (hash >> 28) * 0.5) / atlas.width,
                     (t.slot * kRowHeight + 4 + ((hash >> 20) & 15)) / static_cast<double>(atlas.height)};
    }
    // The props nearest the board first, each a run of the triangles it made; any made
    // before the first prop keep their place in front.
    std::vector<std::size_t> order(m_props.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // Stable, so props at equal distance keep the order they were built in.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return m_props[a].first < m_props[b].first; });
    std::vector<std::pair<std::size_t, std::size_t>> runs; // first, end
    runs.push_back({0, m_props.empty() ? m_triangles.size() : m_props.front().second});
    // A prop ends where the next one built starts, whatever the sorted order. With starts 2, 5 and
    // 9 and 12 triangles the runs are 0-2, 2-5, 5-9 and 9-12, the first always leading.
    for (std::size_t k : order)
        runs.push_back({m_props[k].second, k + 1 < m_props.size() ? m_props[k + 1].second : m_triangles.size()});
    SceneryMesh mesh(name);
    const double du = 4.0 / atlas.width, dv = 8.0 / atlas.height;
    for (const auto& [first, end] : runs) {
        for (std::size_t i = first; i < end; ++i) {
            const Tri& t = m_triangles[i];
            const auto [u0, v0] = corner[i];
            // Corners are not shared between triangles, because each carries its own face normal
            // and atlas position.
            const uint16_t a = mesh.AddVertex(t.p[0], t.normal), b = mesh.AddVertex(t.p[1], t.normal);
            const uint16_t c = mesh.AddVertex(t.p[2], t.normal);
            mesh.AddTriangle(a, b, c, {static_cast<float>(u0), static_cast<float>(v0)},
                             {static_cast<float>(u0 + du), static_cast<float>(v0)},
                             {static_cast<float>(u0), static_cast<float>(v0 + dv)});
        }
    }
    // Mesh, material and picture share one name, which is how the mesh finds its texture. The
    // picture is not tried when the mesh fails, so the error tells of the first failure.
    return mesh.Write(folder, name, error) && atlas.Write(folder, name, error);
}

// ---------------------------------------------------------------------------------
// The kinds. Sizes are in units of the prop's size h.

namespace {

using Builder = PropBuilder;

// The centre is at 0.25h and the half height is 0.5h, so about a quarter of h lies below the
// ground and no edge floats on a slope.
void Rock(Builder& b, const Frame& f, double h)
{
    b.Blob(f, F(0, h * 0.25, 0), F(h * b.Random(0.55, 0.8), h * 0.5, h * b.Random(0.45, 0.7)), 0, 0.22);
}

void Conifer(Builder& b, const Frame& f, double h)
{
    b.Prism(f, -h * 0.05, h * 0.3, h * 0.05, h * 0.035, 6, 1);
    const int tiers = 4;
    for (int i = 0; i < tiers; ++i) {
        // Each cone starts inside the one below: tier 0 spans 0.16h to 0.58h and tier 1 starts at
        // 0.35h. The last tip reaches 1.03h.
        const double y0 = h * (0.16 + 0.19 * i), r = h * (0.3 - 0.055 * i);
        b.Prism(f, y0, y0 + h * (0.42 - 0.04 * i), r, 0.0, 9, 0, 0.12);
    }
}

void Broadleaf(Builder& b, const Frame& f, double h)
{
    // The trunk ends at 0.55h, inside the crown, whose underside is near 0.38h.
    b.Prism(f, -h * 0.05, h * 0.55, h * 0.07, h * 0.045, 7, 1, 0.1);
    b.Blob(f, F(0, h * 0.66, 0), F(h * 0.34, h * 0.28, h * 0.34), 0, 0.18);
    for (int i = 0; i < 2; ++i) {
        const double a = b.Random(0, 2 * kPi);
        b.Blob(f, F(std::cos(a) * h * 0.22, h * b.Random(0.5, 0.75), std::sin(a) * h * 0.22),
               F(h * 0.2, h * 0.17, h * 0.2), 0, 0.2);
    }
}

void Palm(Builder& b, const Frame& f, double h)
{
    // A trunk that leans and curves up, in segments.
    Vec3 at(0, 0, 0);
    double lean = b.Random(0.15, 0.35);
    for (int i = 0; i < 6; ++i) {
        const Frame seg = f.Child(at, 0, 0, -lean);
        b.Prism(seg, 0, h * 0.17, h * 0.045, h * 0.038, 6, 1, 0.05);
        at = at + seg.Turn(Vec3(0, 1, 0)) * static_cast<float>(h * 0.165) * (1.0f / 1.0f);
        // The trunk straightens as it climbs: a first lean of 0.35 radians is down to about 0.11
        // in the sixth segment.
        lean *= 0.8;
    }
    // Fronds from the top, drooping.
    const int fronds = 8;
    for (int i = 0; i < fronds; ++i) {
        const double a = 2 * kPi * (i + b.Random() * 0.4) / fronds;
        const Vec3 dir = F(std::cos(a), 0, std::sin(a));
        const Vec3 side = F(-std::sin(a), 0, std::cos(a));
        Vec3 p = at;
        for (int k = 0; k < 3; ++k) {
            const double len = h * 0.16;
            // The height change per piece is +0.06h, -0.03h and -0.12h, which bends the frond
            // over.
            const Vec3 next = p + dir * static_cast<float>(len) + Vec3(0, static_cast<float>(h * (0.06 - 0.09 * k)), 0);
            const float w = static_cast<float>(h * (0.07 - 0.018 * k));
            b.TwoSided(f, p + side * w, p - side * w, next, 0);
            b.TwoSided(f, p + side * w, next, next + side * (w * 0.5f), 0);
            p = next;
        }
    }
    b.Blob(f, at, F(h * 0.06, h * 0.05, h * 0.06), 2, 0.1);
}

void Tombstone(Builder& b, const Frame& f, double h)
{
    const Frame t = f.Child(Vec3(), 0, b.Random(-0.12, 0.12), b.Random(-0.1, 0.1));
    const double w = h * 0.32, d = h * 0.08;
    b.Box(t, F(-w, -h * 0.1, -d), F(w, h * 0.7, d), 0);
    // A round top: a half cylinder along z.
    const Frame top = t.Child(F(0, h * 0.7, 0), 0, kPi / 2);
    const int sides = 10;
    for (int i = 0; i < sides / 2; ++i) {
        const double a0 = kPi * i / (sides / 2), a1 = kPi * (i + 1) / (sides / 2);
        const Vec3 p0 = F(std::cos(a0) * w, -d, -std::sin(a0) * w), p1 = F(std::cos(a1) * w, -d, -std::sin(a1) * w);
        const Vec3 q0 = F(p0.x, d, p0.z), q1 = F(p1.x, d, p1.z);
        // Two triangles for the curved strip, then one fan piece for each flat face. The fan's
        // inside points lie towards the opposite face, so the two faces look outwards.
        b.Triangle(top, p0, p1, q1, F(0, 0, 0), 0);
        b.Triangle(top, p0, q1, q0, F(0, 0, 0), 0);
        b.Triangle(top, F(0, -d, 0), p0, p1, F(0, 1, 0), 0);
        b.Triangle(top, F(0, d, 0), q0, q1, F(0, -1, 0), 0);
    }
}

// Overloads the name of the vector product; the argument types tell the two apart. Post and arms
// tilt together in one frame, and the foot reaches below the ground to hide the tilt.
void Cross(Builder& b, const Frame& f, double h)
{
    const Frame t = f.Child(Vec3(), 0, b.Random(-0.15, 0.15), b.Random(-0.15, 0.15));
    const double w = h * 0.06;
    b.Box(t, F(-w, -h * 0.1, -w), F(w, h, w), 0);
    b.Box(t, F(-h * 0.3, h * 0.62, -w), F(h * 0.3, h * 0.62 + 2 * w, w), 0);
    b.Box(t, F(-h * 0.16, -h * 0.02, -h * 0.2), F(h * 0.16, h * 0.06, h * 0.2), 1);
}

// A wall along x from x0 to x1 at depth z, its top broken into steps.
void RuinedWall(Builder& b, const Frame& f, double x0, double x1, double z, double t, double h, double gapFrom,
                double gapTo)
{
    const int pieces = 6;
    for (int i = 0; i < pieces; ++i) {
        const double a = x0 + (x1 - x0) * i / pieces, c = x0 + (x1 - x0) * (i + 1) / pieces;
        const double mid = (a + c) / 2;
        const double low = (mid > gapFrom && mid < gapTo) ? h * 0.62 : 0.0; // over a door
        const double top = h * b.Random(0.45, 1.0);
        // A piece over the door can be drawn lower than its own underside and is then left out.
        // The random number is taken either way.
        if (top > low + 1)
            b.Box(f, F(std::min(a, c), low, z - t), F(std::max(a, c), top, z + t), 0);
    }
}

void Chapel(Builder& b, const Frame& f, double h)
{
    const double w = h * 0.45, l = h * 0.8, t = h * 0.05;
    RuinedWall(b, f, -l, l, -w, t, h * 0.7, 1e9, 1e9);
    RuinedWall(b, f, -l, l, w, t, h * 0.7, 1e9, 1e9);
    // Turned a quarter, so this frame's z runs along the chapel's x: depth -l is the back wall and
    // depth l the front.
    const Frame across = f.Child(Vec3(), kPi / 2);
    RuinedWall(b, across, -w, w, -l, t, h * 0.7, 1e9, 1e9);
    // The front: a gable with a door, a pointed top and a small belfry.
    RuinedWall(b, across, -w, w, l, t, h * 0.75, -w * 0.3, w * 0.3);
    const Frame front = across.Child(F(0, 0, l), 0);
    b.Triangle(front, F(-w, h * 0.72, -t), F(w, h * 0.72, -t), F(0, h * 1.05, -t), F(0, h * 0.8, t), 0);
    b.Triangle(front, F(-w, h * 0.72, t), F(w, h * 0.72, t), F(0, h * 1.05, t), F(0, h * 0.8, -t), 0);
    b.Box(front, F(-h * 0.08, h * 1.0, -t), F(h * 0.08, h * 1.25, t), 0);
    b.Box(front, F(-h * 0.015, h * 1.25, -h * 0.015), F(h * 0.015, h * 1.42, h * 0.015), 1);
    b.Box(front, F(-h * 0.06, h * 1.33, -h * 0.015), F(h * 0.06, h * 1.36, h * 0.015), 1);
    // What is left of the roof: a few rafters.
    for (int i = 0; i < 4; ++i) {
        const double x = -l * 0.8 + i * l * 0.45;
        const Frame rafter = f.Child(F(x, h * 0.68, 0), 0, 0, 0);
        // The pitches are opposite, so each half rises towards the ridge above z = 0. Only rafters
        // 0 and 2 keep both halves.
        b.Box(rafter.Child(F(0, 0, -w * 0.5), 0, -0.55), F(-h * 0.02, -h * 0.02, -w * 0.6), F(h * 0.02, h * 0.02, w * 0.6), 1);
        if (i % 2 == 0)
            b.Box(rafter.Child(F(0, 0, w * 0.5), 0, 0.55), F(-h * 0.02, -h * 0.02, -w * 0.6), F(h * 0.02, h * 0.02, w * 0.6),
                  1);
    }
}

// The chapel's windows, placed with the chapel's own frame and size: three pointed panes
// of stained glass in each long wall, a little inside it, low enough that every wall
// keeps them.
void ChapelWindows(Builder& b, const Frame& f, double h)
{
    const double w = h * 0.45, l = h * 0.8, t = h * 0.05;
    // The peak is just below the lowest broken wall: 0.45 of 0.7h is 0.315h. Raising the panes or
    // lowering the walls in RuinedWall could leave glass in the air.
    const double half = h * 0.05, bottom = h * 0.1, top = h * 0.26, peak = h * 0.31;
    for (int side = -1; side <= 1; side += 2) {
        // The wall's inner face is at w - t, so the panes stand 0.2t clear of it and do not fight
        // with it for depth.
        const double z = side * (w - t * 1.2);
        for (int i = 0; i < 3; ++i) {
            const double x = -l * 0.55 + i * l * 0.55;
            const int slot = i == 1 ? 1 : 0;
            b.TwoSided(f, F(x - half, bottom, z), F(x + half, bottom, z), F(x + half, top, z), slot);
            b.TwoSided(f, F(x - half, bottom, z), F(x + half, top, z), F(x - half, top, z), slot);
            b.TwoSided(f, F(x - half, top, z), F(x + half, top, z), F(x, peak, z), slot);
        }
    }
    // Two more in the front, either side of the door, just outside the wall.
    const Frame front = f.Child(Vec3(), kPi / 2).Child(F(0, 0, l + t * 1.15), 0);
    for (int side = -1; side <= 1; side += 2) {
        const double x = side * w * 0.62;
        b.TwoSided(front, F(x - half, bottom, 0), F(x + half, bottom, 0), F(x + half, top, 0), 1);
        b.TwoSided(front, F(x - half, bottom, 0), F(x + half, top, 0), F(x - half, top, 0), 1);
        b.TwoSided(front, F(x - half, top, 0), F(x + half, top, 0), F(x, peak, 0), 1);
    }
}

void ColumnShaft(Builder& b, const Frame& f, double h, double height, bool capital)
{
    const double r = h * 0.09;
    b.Box(f, F(-r * 1.5, 0, -r * 1.5), F(r * 1.5, h * 0.06, r * 1.5), 0);
    // Whole drums of roughly 0.2h, at least one: a height of 0.55h gives 2, each stretched to fill
    // the space above the base.
    const int drums = std::max(1, static_cast<int>(height / (h * 0.2)));
    for (int i = 0; i < drums; ++i) {
        const double y0 = h * 0.06 + (height - h * 0.06) * i / drums;
        const double y1 = h * 0.06 + (height - h * 0.06) * (i + 1) / drums;
        // Ivy climbs the lower drums now and then.
        const int slot = (i < 2 && b.Random() < 0.35) ? 2 : 0;
        b.Prism(f, y0, y1, r, r * 0.97, 12, slot, 0.02);
    }
    if (capital)
        b.Box(f, F(-r * 1.6, height, -r * 1.6), F(r * 1.6, height + h * 0.07, r * 1.6), 0);
}

void Column(Builder& b, const Frame& f, double h)
{
    // Below 0.3 the column is fallen, above 0.75 whole with its capital, and between them broken
    // off at a random height.
    const double roll = b.Random();
    if (roll < 0.3) {
        // Fallen: lying on the ground in drums.
        const Frame lying = f.Child(F(0, h * 0.09, 0), 0, 0, kPi / 2);
        for (int i = 0; i < 3; ++i)
            b.Prism(lying.Child(F(0, -h * 0.25 * i + b.Random(-5, 5), 0), b.Random(-0.1, 0.1)), 0, h * 0.22, h * 0.09,
                    h * 0.09, 12, i == 0 ? 2 : 0, 0.02);
    } else {
        const bool whole = roll > 0.75;
        ColumnShaft(b, f, h, whole ? h : h * b.Random(0.3, 0.8), whole);
    }
}

void Arch(Builder& b, const Frame& f, double h)
{
    ColumnShaft(b, f.Child(F(-h * 0.45, 0, 0), 0), h, h, true);
    ColumnShaft(b, f.Child(F(h * 0.45, 0, 0), 0), h, h * 0.55, false);
    // The lintel fell off its broken side and leans on the ground.
    const Frame lintel = f.Child(F(-h * 0.05, h * 0.6, 0), 0, 0, -0.62);
    b.Box(lintel, F(-h * 0.62, -h * 0.06, -h * 0.12), F(h * 0.55, h * 0.08, h * 0.12), 0);
}

void Crystal(Builder& b, const Frame& f, double h)
{
    // Three to five crystals, as the cast cuts the product down to 0, 1 or 2.
    const int count = 3 + static_cast<int>(b.Random() * 3);
    for (int i = 0; i < count; ++i) {
        const double len = h * b.Random(0.45, 1.0), r = h * b.Random(0.06, 0.11);
        const Frame c = f.Child(F(b.Random(-0.15, 0.15) * h, -h * 0.05, b.Random(-0.15, 0.15) * h), b.Random(0, 2 * kPi),
                                b.Random(-0.5, 0.5), b.Random(-0.5, 0.5));
        // Jitter is 0 here and in the tip, because each Prism draws its own numbers and jittered
        // rims would not meet. The open ends are hidden by the tip above and the mound below.
        b.Prism(c, 0, len, r, r, 6, 0, 0.0, false);
        b.Prism(c, len, len + r * 2.2, r, 0, 6, 0, 0.0, false);
    }
    b.Blob(f, F(0, 0, 0), F(h * 0.3, h * 0.12, h * 0.3), 1, 0.25);
}

// A thin slab set half above and half below the frame's level; the strong jitter breaks up its
// outline.
void Floe(Builder& b, const Frame& f, double h)
{
    b.Prism(f, -h * 0.05, h * 0.05, h * 0.5, h * 0.47, 8, 0, 0.28);
}

void Cactus(Builder& b, const Frame& f, double h)
{
    const double r = h * 0.085;
    b.Prism(f, -h * 0.05, h * 0.92, r, r * 0.95, 8, 0, 0.04);
    b.Blob(f, F(0, h * 0.92, 0), F(r * 0.95, r * 0.8, r * 0.95), 0, 0.02);
    for (int side : {-1, 1}) {
        // An arm left out also skips its later draws, so the stream from here on depends on this
        // choice.
        if (b.Random() < 0.25)
            continue;
        const double y = h * b.Random(0.35, 0.6), reach = h * 0.2;
        // The roll's sign follows the side, so the arm's y axis points away from the trunk on both
        // sides.
        const Frame arm = f.Child(F(side * r * 0.5, y, 0), 0, 0, -side * kPi / 2);
        b.Prism(arm, 0, reach, r * 0.7, r * 0.7, 7, 0, 0.0);
        // Starts 0.6r below the arm's axis, within its radius of 0.7r, so the elbow has no gap.
        const Frame up = f.Child(F(side * (r * 0.5 + reach), y - r * 0.6, 0), 0);
        b.Prism(up, 0, h * b.Random(0.22, 0.35), r * 0.7, r * 0.65, 7, 0, 0.04);
    }
}

void Mesa(Builder& b, const Frame& f, double h)
{
    // Layers of red rock, narrowing up, with a flat top.
    const int layers = 4;
    double r = h * 0.8;
    for (int i = 0; i < layers; ++i) {
        const double y0 = h * i / layers, y1 = h * (i + 1) / layers, next = r * b.Random(0.86, 0.96);
        // Reaches 2 units into the layer below to hide the seam, and starts with the radius that
        // layer ended on.
        b.Prism(f, y0 - 2, y1, r, next, 11, i % 2, 0.06);
        r = next;
    }
}

void Island(Builder& b, const Frame& f, double h)
{
    // A grassy top over a hanging cone of earth and rock; h is its width.
    const double r = h * 0.5;
    b.Prism(f, -h * 0.06, 0, r, r * 0.98, 10, 0, 0.12);
    // Runs downwards from y0 to y1. No caps are needed, since the disc covers its top and the next
    // cone continues from its lower rim.
    b.Prism(f, -h * 0.06, -h * 0.3, r, r * 0.55, 10, 1, 0.15, false);
    b.Prism(f, -h * 0.3, -h * 0.75, r * 0.55, 0, 8, 1, 0.25, false);
    // A tree or two on top, and a fall of water off the edge.
    for (int i = 0; i < 2; ++i)
        Conifer(b, f.Child(F(b.Random(-0.25, 0.25) * h, 0, b.Random(-0.25, 0.25) * h), 0), h * b.Random(0.3, 0.45));
    const double a = b.Random(0, 2 * kPi);
    const Vec3 edge = F(std::cos(a) * r * 0.95, -h * 0.03, std::sin(a) * r * 0.95);
    const Vec3 side = F(-std::sin(a), 0, std::cos(a)) * static_cast<float>(h * 0.05);
    const Vec3 out = F(std::cos(a), 0, std::sin(a)) * static_cast<float>(h * 0.08);
    b.TwoSided(f, edge - side, edge + side, edge + out - side * 1.6f + F(0, -h * 0.9, 0), 2);
    // Completes the strip begun above: both triangles share the edge from the upper right to the
    // lower left corner, and the foot is 1.6 times as wide as the top.
    b.TwoSided(f, edge + side, edge + out + side * 1.6f + F(0, -h * 0.9, 0), edge + out - side * 1.6f + F(0, -h * 0.9, 0), 2);
}

// Hangs from the frame's origin, so the frame belongs on the ceiling; the wide end there stays
// open.
void Stalactite(Builder& b, const Frame& f, double h)
{
    b.Prism(f, 0, -h, h * 0.14, 0, 7, 0, 0.2, false);
}

void Spike(Builder& b, const Frame& f, double h)
{
    b.Prism(f, -h * 0.05, h, h * 0.18, 0, 7, 0, 0.2, false);
}

void Chest(Builder& b, const Frame& f, double h)
{
    const double w = h * 0.7, d = h * 0.45;
    b.Box(f, F(-w, 0, -d), F(w, h * 0.6, d), 0);
    // An open lid leaning back, the gold heaped inside, the iron bands.
    const Frame lid = f.Child(F(0, h * 0.6, -d), 0, -1.9);
    b.Box(lid, F(-w, 0, 0), F(w, h * 0.08, h * 0.9), 0);
    b.Blob(f, F(0, h * 0.6, 0), F(w * 0.9, h * 0.18, d * 0.85), 1, 0.15);
    // The bands stand one unit out from the front and back and slightly above the rim, so their
    // faces do not coincide with the chest's.
    for (double x : {-w * 0.6, w * 0.6})
        b.Box(f, F(x - h * 0.05, -1, -d - 1), F(x + h * 0.05, h * 0.61, d + 1), 2);
}

void Gold(Builder& b, const Frame& f, double h)
{
    b.Blob(f, F(0, 0, 0), F(h, h * 0.45, h * 0.9), 0, 0.12);
    for (int i = 0; i < 5; ++i) {
        // The loose pieces lie 0.8h to 1.3h from the middle, from just within the heap's edge to
        // well outside it.
        const double a = b.Random(0, 2 * kPi), d = b.Random(0.8, 1.3) * h;
        b.Box(f.Child(F(std::cos(a) * d, 0, std::sin(a) * d), a), F(-h * 0.08, 0, -h * 0.08), F(h * 0.08, h * 0.04, h * 0.08), 0);
    }
}

void Torch(Builder& b, const Frame& f, double h)
{
    // Shaft, bowl and flame overlap a little, 0.78h against 0.8h and 0.84h against 0.86h, so no
    // gap shows between them.
    b.Prism(f, 0, h * 0.8, h * 0.03, h * 0.04, 6, 0);
    b.Prism(f, h * 0.78, h * 0.86, h * 0.07, h * 0.08, 6, 0);
    b.Prism(f, h * 0.84, h * 1.1, h * 0.07, 0, 6, 1, 0.2, false);
}

// The frame marks the lip, not the foot. The blob at the bottom hides the strip's lower edge.
void Waterfall(Builder& b, const Frame& f, double h)
{
    // A tall strip falling from the frame down h, a little wider at its foot.
    const double w = h * 0.06;
    b.TwoSided(f, F(-w, 0, 0), F(w, 0, 0), F(w * 1.6, -h, h * 0.05), 0);
    b.TwoSided(f, F(-w, 0, 0), F(w * 1.6, -h, h * 0.05), F(-w * 1.6, -h, h * 0.05), 0);
    b.Blob(f, F(0, -h, h * 0.05), F(w * 2.5, w, w * 2.5), 0, 0.3);
}

void Cloud(Builder& b, const Frame& f, double h)
{
    for (int i = 0; i < 4; ++i)
        b.Blob(f, F(b.Random(-0.35, 0.35) * h, b.Random(0, 0.06) * h, b.Random(-0.25, 0.25) * h),
               F(h * b.Random(0.25, 0.4), h * 0.1, h * b.Random(0.2, 0.3)), 0, 0.15);
}

void Ember(Builder& b, const Frame& f, double h)
{
    // A low mound of black rock with a glowing crack on top.
    b.Blob(f, F(0, 0, 0), F(h * 0.6, h * 0.3, h * 0.5), 0, 0.25);
    // Centred at 0.22h with a half height of 0.1h, it reaches 0.32h and so breaks through the
    // mound's top at about 0.3h.
    b.Blob(f, F(0, h * 0.22, 0), F(h * 0.25, h * 0.1, h * 0.2), 1, 0.2);
}

void Grass(Builder& b, const Frame& f, double h)
{
    // A tuft of blades, and a flower now and then.
    for (int i = 0; i < 5; ++i) {
        const double a = b.Random(0, 2 * kPi);
        const Vec3 foot = F(std::cos(a) * h * 0.15, 0, std::sin(a) * h * 0.15);
        const Vec3 side = F(-std::sin(a), 0, std::cos(a)) * static_cast<float>(h * 0.05);
        // The tip stands 2.5 times as far out as the foot, 0.375h against 0.15h, so the blades
        // spread.
        b.TwoSided(f, foot - side, foot + side, foot * 2.5f + F(0, h * b.Random(0.6, 1.0), 0), 0);
    }
    if (b.Random() < 0.5)
        b.Blob(f, F(0, h * 0.7, 0), F(h * 0.12, h * 0.08, h * 0.12), 1, 0.1, false);
}

struct Kind {
    const char* name;
    void (*build)(Builder&, const Frame&, double);
};

// Names are compared exactly, and PropKinds repeats them by hand, so a new kind must be added in
// both places.
const Kind kKinds[] = {
    {"rock", Rock},         {"conifer", Conifer},   {"broadleaf", Broadleaf},   {"palm", Palm},   {"tombstone", Tombstone},
    {"cross", Cross},       {"chapel", Chapel},     {"column", Column},         {"arch", Arch},   {"crystal", Crystal},
    {"floe", Floe},         {"cactus", Cactus},     {"mesa", Mesa},             {"island", Island}, {"stalactite", Stalactite},
    {"spike", Spike},       {"chest", Chest},       {"gold", Gold},             {"torch", Torch}, {"waterfall", Waterfall},
    {"cloud", Cloud},       {"ember", Ember},       {"grass", Grass},     {"windows", ChapelWindows},
};

} // namespace

// An unknown kind adds no triangles and returns false. It does not call BeginProp, so a caller may
// build several kinds into one prop, as the chapel and its windows need if they are to be sorted
// or dropped together.
bool BuildProp(PropBuilder& builder, const std::string& kind, const Frame& frame, double size)
{
    for (const Kind& k : kKinds) {
        if (kind == k.name) {
            k.build(builder, frame, size);
            return true;
        }
    }
    return false;
}

const char* PropKinds()
{
    return "rock conifer broadleaf palm tombstone cross chapel column arch crystal floe cactus mesa island "
           "stalactite spike chest gold torch waterfall cloud ember grass windows";
}

} // namespace scenery
