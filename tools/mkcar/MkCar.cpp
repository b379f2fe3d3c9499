// mkcar: a stand-in car from a text description: the body, its movable parts, its
// wheel and its collision file.
//
//   mkcar DESCRIPTION OUTDIR
//
// A description holds one key and its values a line ('#' starts a comment):
//   car NAME                       the model is OUTDIR/models/NAME.pm
//   length L, width W              the body's footprint (the car faces -z, right is +x)
//   sill S                         the body's underside above the car's origin
//   body H, cabin H                the heights of the lower box and of the cabin on it
//   cabinfront Z, cabinback Z      where the cabin starts and ends along z
//   wheelradius R, wheelwidth W    the wheel, a sixteen-sided drum
//   wheelbase B, track T           the distances between the axles and between the wheels
//   paint R G B, trim R G B, glass R G B   the three textures' colours (bytes)
//   lightbar L                     optional: a light bar L long across the roof, with
//                                  four siren flares on it
// Every other key is required. The parts are made with their hinge at their own origin: the
// doors turn about their front edge, the hood about its back edge, the boot about its
// front edge.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/FileRoutines.h"
#include "core/PmFile.h"
#include "core/SettingParsers.h"
#include "physics/ColFile.h"

namespace {

constexpr float kPi = 3.14159265f;

struct Description {
    std::string name;
    std::map<std::string, std::vector<float>> values;
    float Get(const char* key, int i = 0) const { return values.at(key)[static_cast<size_t>(i)]; }
};

bool Read(const char* path, Description& d, std::string& error)
{
    std::ifstream in(path);
    if (!in) {
        error = "cannot open the description";
        return false;
    }
    const std::map<std::string, int> counts = {
        {"length", 1},     {"width", 1},      {"sill", 1},        {"body", 1},      {"cabin", 1},
        {"cabinfront", 1}, {"cabinback", 1},  {"wheelradius", 1}, {"wheelwidth", 1}, {"wheelbase", 1},
        {"track", 1},      {"paint", 3},      {"trim", 3},        {"glass", 3},      {"lightbar", 1}};
    const std::string optional = "lightbar";
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (const size_t hash = line.find('#'); hash != std::string::npos)
            line.erase(hash);
        std::istringstream words(line);
        std::string key;
        if (!(words >> key))
            continue;
        if (key == "car") {
            if (!(words >> d.name) || d.name.find_first_of("/\\.") != std::string::npos) {
                error = "line " + std::to_string(number) + ": 'car' needs a plain name";
                return false;
            }
            continue;
        }
        const auto known = counts.find(key);
        if (known == counts.end()) {
            error = "line " + std::to_string(number) + ": unknown key '" + key + "'";
            return false;
        }
        std::vector<float> values;
        std::string word;
        while (words >> word) {
            const float value = ParseFloat(word, NAN);
            if (!std::isfinite(value)) {
                error = "line " + std::to_string(number) + ": '" + word + "' is no number";
                return false;
            }
            values.push_back(value);
        }
        if (static_cast<int>(values.size()) != known->second) {
            error = "line " + std::to_string(number) + ": '" + key + "' needs " + std::to_string(known->second);
            return false;
        }
        d.values[key] = values;
    }
    if (d.name.empty()) {
        error = "no 'car' line";
        return false;
    }
    for (const auto& [key, count] : counts) {
        if (!d.values.count(key) && key != optional) {
            error = "'" + key + "' is missing";
            return false;
        }
    }
    return true;
}

// A mesh of flat-shaded faces with one material per face kind.
class Mesh {
public:
    explicit Mesh(const std::vector<std::pair<std::string, bool>>& materials)
    {
        m_mesh.header.SetFlags(kPmCornerTexCoords | kPmNormals);
        m_mesh.header.SetLodDivisor(1);
        for (const auto& [name, glass] : materials) {
            PMMaterial material;
            SetRecordName(material.name, name);
            material.flags = glass ? kPmGlassMaterial : 0;
            m_mesh.materials.push_back(material);
        }
    }
    // A quad a b c d, seen from the side its normal points to.
    void Quad(const Vec3& a, const Vec3& b, const Vec3& c, const Vec3& d, uint8_t material)
    {
        Vec3 n = Cross(b - a, c - a).Normalized();
        const uint16_t base = static_cast<uint16_t>(m_mesh.vertices.size());
        for (const Vec3& p : {a, b, c, d}) {
            m_mesh.vertices.push_back(p);
            m_mesh.normals.push_back(n);
        }
        // Clockwise front faces seen from outside in the engine's left-handed frame.
        const uint16_t tris[2][3] = {{base, static_cast<uint16_t>(base + 2), static_cast<uint16_t>(base + 1)},
                                     {base, static_cast<uint16_t>(base + 3), static_cast<uint16_t>(base + 2)}};
        const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        const int corner[2][3] = {{0, 2, 1}, {0, 3, 2}};
        for (int t = 0; t < 2; ++t) {
            PMTriangle tri;
            for (int k = 0; k < 3; ++k) {
                tri.corners[k] = tris[t][k];
                tri.tex[k * 2] = uv[corner[t][k]][0];
                tri.tex[k * 2 + 1] = uv[corner[t][k]][1];
            }
            tri.material = material;
            m_mesh.triangles.push_back(tri);
        }
    }
    // An axis-aligned box; side materials per face: -x, +x, -y, +y, -z, +z.
    void Box(const Vec3& lo, const Vec3& hi, const uint8_t m[6])
    {
        auto P = [&](int i) { return Vec3(i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z); };
        Quad(P(0), P(4), P(6), P(2), m[0]);
        Quad(P(1), P(3), P(7), P(5), m[1]);
        Quad(P(0), P(1), P(5), P(4), m[2]);
        Quad(P(2), P(6), P(7), P(3), m[3]);
        Quad(P(0), P(2), P(3), P(1), m[4]);
        Quad(P(4), P(5), P(7), P(6), m[5]);
    }
    void Helper(const std::string& name, const Vec3& at)
    {
        PMHelper helper;
        SetRecordName(helper.name, name);
        helper.position = at;
        m_mesh.helpers.push_back(helper);
    }
    PmMesh& Get() { return m_mesh; }

private:
    PmMesh m_mesh;
};

bool WritePicture(const std::string& folder, const std::string& name, const std::vector<float>& rgb, bool stripes,
                  std::string& error)
{
    const std::filesystem::path dir = std::filesystem::path(folder) / "textures";
    std::filesystem::create_directories(dir);
    const int size = 16;
    std::vector<uint8_t> pixels(static_cast<size_t>(size * size * 3));
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            // A lighter band at the top and a darker one at the bottom give the flat faces
            // some shape; tyres get tread stripes.
            float shade = 1.0f + (y < 3 ? 0.15f : 0.0f) - (y > 12 ? 0.2f : 0.0f);
            if (stripes && (x / 2) % 2 == 0)
                shade *= 0.7f;
            uint8_t* p = &pixels[static_cast<size_t>((y * size + x) * 3)];
            for (int c = 0; c < 3; ++c)
                p[c] = static_cast<uint8_t>(std::min(255.0f, rgb[static_cast<size_t>(c)] * shade));
        }
    }
    const std::string path = (dir / (name + ".tga")).string();
    if (WriteTga24(path.c_str(), size, size, pixels.data()) != 1) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}

bool WriteMesh(const std::string& folder, const std::string& relative, Mesh& mesh, std::string& error)
{
    const std::filesystem::path path = std::filesystem::path(folder) / "models" / (relative + ".pm");
    std::filesystem::create_directories(path.parent_path());
    return WritePmFile(path.string().c_str(), mesh.Get(), error);
}

ColPrimitive ColBox(const Vec3& lo, const Vec3& hi)
{
    ColPrimitive p;
    p.boxMin = lo;
    p.boxMax = hi;
    p.planes = {{1, 0, 0, lo.x}, {-1, 0, 0, -hi.x}, {0, 1, 0, lo.y}, {0, -1, 0, -hi.y}, {0, 0, 1, lo.z}, {0, 0, -1, -hi.z}};
    p.enabled.assign(6, 1);
    return p;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: mkcar DESCRIPTION OUTDIR\n");
        return 2;
    }
    Description d;
    std::string error;
    if (!Read(argv[1], d, error)) {
        std::fprintf(stderr, "mkcar: %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    const std::string out = argv[2];
    const std::string paint = "carpaint_" + d.name, trim = "cartrim", glass = "carglass_" + d.name;
    const float halfL = d.Get("length") / 2, halfW = d.Get("width") / 2;
    const float sill = d.Get("sill"), top = sill + d.Get("body"), roof = top + d.Get("cabin");
    const float cabinFront = d.Get("cabinfront"), cabinBack = d.Get("cabinback");
    const float r = d.Get("wheelradius"), wheelW = d.Get("wheelwidth");
    const float axle = d.Get("wheelbase") / 2, track = d.Get("track") / 2;
    const float doorFront = cabinFront + 10, doorBack = cabinFront + 110;
    const float hoodBack = cabinFront - 5, bootFront = cabinBack + 5;
    const float wheelY = r - 20.0f; // the wheel hangs its drop below its link

    // Body: the lower box with cut-outs left to the parts, the cabin with glass sides.
    const uint8_t P = 0, T = 1, G = 2;
    Mesh body({{paint, false}, {trim, false}, {glass, true}});
    const uint8_t lower[6] = {P, P, T, P, T, T};
    body.Box({-halfW, sill, hoodBack - 100}, {halfW, top - 8, halfL - 110}, lower);
    const uint8_t nose[6] = {P, P, T, P, T, P};
    body.Box({-halfW, sill, -halfL}, {halfW, top - 8, hoodBack - 100}, nose);
    const uint8_t tail[6] = {P, P, T, P, P, T};
    body.Box({-halfW, sill, halfL - 110}, {halfW, top - 8, halfL}, tail);
    // The cabin: dark pillars and roof in paint, its windows thin glass panes on it.
    const uint8_t cabin[6] = {T, T, T, P, T, T};
    body.Box({-halfW + 12, top, cabinFront}, {halfW - 12, roof, cabinBack}, cabin);
    const uint8_t pane[6] = {G, G, G, G, G, G};
    const float wy0 = top + 6, wy1 = roof - 6;
    body.Box({-halfW + 10, wy0, cabinFront + 8}, {-halfW + 12, wy1, cabinBack - 8}, pane);
    body.Box({halfW - 12, wy0, cabinFront + 8}, {halfW - 10, wy1, cabinBack - 8}, pane);
    body.Box({-halfW + 20, wy0, cabinFront - 2}, {halfW - 20, wy1, cabinFront}, pane);
    body.Box({-halfW + 20, wy0, cabinBack}, {halfW - 20, wy1, cabinBack + 2}, pane);
    const uint8_t bumper[6] = {T, T, T, T, T, T};
    body.Box({-halfW - 4, sill - 6, -halfL - 8}, {halfW + 4, sill + 14, -halfL + 4}, bumper);
    body.Box({-halfW - 4, sill - 6, halfL - 4}, {halfW + 4, sill + 14, halfL + 8}, bumper);
    body.Helper("PHYS_WHEEL_FL_LINK", {-track, wheelY + 20, -axle});
    body.Helper("PHYS_WHEEL_FR_LINK", {track, wheelY + 20, -axle});
    body.Helper("PHYS_WHEEL_BL_LINK", {-track, wheelY + 20, axle});
    body.Helper("PHYS_WHEEL_BR_LINK", {track, wheelY + 20, axle});
    body.Helper("doorleft", {-halfW - 2, sill + 5, doorFront});
    body.Helper("doorright", {halfW + 2, sill + 5, doorFront});
    body.Helper("hood", {0, top - 8, hoodBack});
    body.Helper("boot", {0, top - 8, bootFront});
    body.Helper("Headlight", {-halfW + 25, top - 25, -halfL - 2});
    body.Helper("Headlight", {halfW - 25, top - 25, -halfL - 2});
    body.Helper("Backlight", {-halfW + 20, top - 25, halfL + 2});
    body.Helper("Backlight", {halfW - 20, top - 25, halfL + 2});
    body.Helper("Exhaust", {halfW - 35, sill, halfL + 6});
    body.Helper("Driver", {-track + 35, sill + 20, cabinFront + 70});
    body.Helper("Passenger", {track - 35, sill + 20, cabinFront + 70});
    body.Helper("Driver_outpt", {-halfW - 80, 0, cabinFront + 70});
    body.Helper("Passenger_outpt", {halfW + 80, 0, cabinFront + 70});
    body.Helper("fpcamera", {-track + 35, roof - 25, cabinFront + 60});
    body.Helper("lock", {-halfW, top - 20, doorBack - 10});
    // A police light bar across the roof: lamps under glass, a siren flare on each.
    if (const float bar = d.values.count("lightbar") ? d.Get("lightbar") : 0.0f; bar > 0) {
        const float z = (cabinFront + cabinBack) / 2;
        const uint8_t base[6] = {T, T, T, T, T, T};
        body.Box({-bar / 2, roof, z - 10}, {bar / 2, roof + 5, z + 10}, base);
        body.Box({-bar / 2 + 4, roof + 5, z - 8}, {bar / 2 - 4, roof + 14, z + 8}, pane);
        for (int k = 0; k < 4; ++k)
            body.Helper("Siren", {-bar / 2 + bar * (k + 0.5f) / 4, roof + 10, z});
    }

    // Parts, each with its hinge at its origin.
    Mesh doorLeft({{paint, false}, {trim, false}, {glass, true}});
    const uint8_t door[6] = {P, P, T, T, T, T};
    doorLeft.Box({-4, 0, 0}, {4, top - 8 - sill - 5, doorBack - doorFront}, door);
    const uint8_t window[6] = {G, G, T, T, G, G};
    doorLeft.Box({-2, top - 8 - sill - 5, 5}, {2, roof - sill - 12, doorBack - doorFront - 5}, window);
    Mesh doorRight({{paint, false}, {trim, false}, {glass, true}});
    doorRight.Box({-4, 0, 0}, {4, top - 8 - sill - 5, doorBack - doorFront}, door);
    doorRight.Box({-2, top - 8 - sill - 5, 5}, {2, roof - sill - 12, doorBack - doorFront - 5}, window);
    Mesh hood({{paint, false}, {trim, false}});
    const uint8_t panel[6] = {P, P, T, P, P, P};
    hood.Box({-halfW + 4, 0, -(hoodBack + halfL) + 4}, {halfW - 4, 8, 0}, panel);
    Mesh boot({{paint, false}, {trim, false}});
    boot.Box({-halfW + 4, 0, 0}, {halfW - 4, 8, halfL - bootFront - 4}, panel);

    // The wheel: a drum about the x axis.
    Mesh wheel({{"cartyre", false}, {trim, false}});
    const int sides = 16;
    for (int i = 0; i < sides; ++i) {
        const float a0 = 2 * kPi * i / sides, a1 = 2 * kPi * (i + 1) / sides;
        const Vec3 p0(0, r * std::cos(a0), r * std::sin(a0)), p1(0, r * std::cos(a1), r * std::sin(a1));
        const Vec3 hw(wheelW / 2, 0, 0);
        wheel.Quad(p0 - hw, p1 - hw, p1 + hw, p0 + hw, 0);
        wheel.Quad(Vec3(-wheelW / 2, 0, 0), p1 - hw, p0 - hw, Vec3(-wheelW / 2, 0, 0), 1);
        wheel.Quad(Vec3(wheelW / 2, 0, 0), p0 + hw, p1 + hw, Vec3(wheelW / 2, 0, 0), 1);
    }

    // The body's collision: boxes of about 60 so that their spheres stay inside the car.
    ColFile col;
    const float colTop = top - 10, colBottom = colTop - 60;
    for (float x = -halfW + 20; x + 60 <= halfW - 20 + 1; x += 60)
        for (float z = -halfL + 20; z + 60 <= halfL - 20 + 1; z += 60)
            col.primitives.push_back(ColBox({x, colBottom, z}, {x + 60, colTop, z + 60}));

    std::size_t triangles = 0;
    const std::pair<std::string, Mesh*> meshes[] = {{d.name, &body},          {d.name + "/wheel", &wheel},
                                                    {d.name + "/doorleft", &doorLeft}, {d.name + "/doorright", &doorRight},
                                                    {d.name + "/hood", &hood}, {d.name + "/boot", &boot}};
    for (const auto& [relative, mesh] : meshes) {
        if (!WriteMesh(out, relative, *mesh, error)) {
            std::fprintf(stderr, "mkcar: %s: %s\n", relative.c_str(), error.c_str());
            return 1;
        }
        triangles += mesh->Get().triangles.size();
    }
    const std::string colPath = (std::filesystem::path(out) / "models" / (d.name + ".col")).string();
    if (!col.Write(colPath)) {
        std::fprintf(stderr, "mkcar: cannot write %s\n", colPath.c_str());
        return 1;
    }
    if (!WritePicture(out, paint, d.values["paint"], false, error) ||
        !WritePicture(out, trim, d.values["trim"], false, error) ||
        !WritePicture(out, glass, d.values["glass"], false, error) ||
        !WritePicture(out, "cartyre", {30, 30, 32}, true, error)) {
        std::fprintf(stderr, "mkcar: %s\n", error.c_str());
        return 1;
    }
    std::printf("%s: %zu triangles, 6 models, %zu collision boxes\n", d.name.c_str(), triangles, col.primitives.size());
    return 0;
}
