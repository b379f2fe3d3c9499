#pragma once
// Faceted props (rocks, trees, tombstones, columns, crystals, islands...) built from a
// few solids, shaded flat from the sun and coloured from a small atlas: a colour per
// row, its shades left to right.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "SceneryMesh.h"

namespace scenery {

// A placement: local points are scaled, turned and moved into the scenery.
struct Frame {
    Vec3 origin;
    Vec3 ax{1, 0, 0}, ay{0, 1, 0}, az{0, 0, 1};

    Vec3 Apply(const Vec3& p) const { return origin + ax * p.x + ay * p.y + az * p.z; }
    Vec3 Turn(const Vec3& d) const { return ax * d.x + ay * d.y + az * d.z; }
    // A frame inside this one: moved to offset, turned about y (yaw), then about its own x
    // (pitch) and z (roll), scaled.
    Frame Child(const Vec3& offset, double yaw, double pitch = 0, double roll = 0, double scale = 1) const;
};

struct PropColour {
    Vec3 rgb;
    bool glow = false; // drawn at full brightness whichever way it faces
};

class PropBuilder {
public:
    static constexpr int kMaxColours = 6;

    PropBuilder(const std::vector<PropColour>& colours, const Vec3& sun, uint32_t seed);

    // Uniform 0..1 from the prop's own sequence.
    double Random();
    double Random(double low, double high) { return low + (high - low) * Random(); }

    // A triangle in frame coordinates, its front away from inside.
    void Triangle(const Frame& f, const Vec3& a, const Vec3& b, const Vec3& c, const Vec3& inside, int slot);
    // A triangle seen from both sides.
    void TwoSided(const Frame& f, const Vec3& a, const Vec3& b, const Vec3& c, int slot);

    // A ring-sided solid along y from y0 (radius r0) to y1 (radius r1): a cylinder, a cone
    // (a radius of 0) or a frustum; jitter moves its corners out and in by that share.
    void Prism(const Frame& f, double y0, double y1, double r0, double r1, int sides, int slot, double jitter = 0,
               bool caps = true);
    // A lumpy ellipsoid round the centre: 80 faces, or 20 unsplit.
    void Blob(const Frame& f, const Vec3& centre, const Vec3& radii, int slot, double jitter, bool split = true);
    void Box(const Frame& f, const Vec3& low, const Vec3& high, int slot);

    // The triangles that follow belong to a prop this far from the board. The mesh lists
    // the nearest props first: the camera stays near the board, so they mostly hide the
    // farther ones before those are shaded.
    void BeginProp(double distance);
    // Takes back the prop begun last when one of its corners lies where `keepOut` says;
    // true when it did.
    bool DropLastPropIf(const std::function<bool(const Vec3&)>& keepOut);

    std::size_t TriangleCount() const { return m_triangles.size(); }
    // Writes the mesh and its atlas as PIECE; false with the reason.
    bool Write(const std::string& folder, const std::string& name, std::string& error) const;

private:
    struct Tri {
        Vec3 p[3];
        Vec3 normal;
        int slot;
    };
    std::vector<PropColour> m_colours;
    Vec3 m_toSun;
    uint32_t m_state;
    std::vector<Tri> m_triangles;
    std::vector<std::pair<double, std::size_t>> m_props; // distance, first triangle
};

// Builds one prop of the kind at the frame, its size the prop's height (or width, for
// flat kinds); false for a kind it does not know.
bool BuildProp(PropBuilder& builder, const std::string& kind, const Frame& frame, double size);
// The kinds BuildProp knows, for the tool's messages.
const char* PropKinds();

} // namespace scenery
