/*
 * Collects a mesh and a picture in memory, writes each to its own subfolder, and supplies the
 * wrapping noise used for surface grain. Vertices go in before triangles, because a triangle names
 * them by index and takes its facing from their normals. Nothing reaches the disk until one of the
 * two Write calls.
 */
#include "SceneryMesh.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "core/FileRoutines.h"

namespace fs = std::filesystem;

namespace scenery {

SceneryMesh::SceneryMesh(const std::string& material)
{
    m_mesh.header.SetFlags(kPmCornerTexCoords);
    m_mesh.header.SetLodDivisor(1);
    PMMaterial record;
    SetRecordName(record.name, material);
    // Becomes material 0, the index AddTriangle stores in each triangle.
    m_mesh.materials.push_back(record);
}

// Indices are 16 bits wide, so a caller must stay within 65536 vertices; PropBuilder::Write checks
// its count before it adds the first one.
uint16_t SceneryMesh::AddVertex(const Vec3& position, const Vec3& normal)
{
    m_mesh.vertices.push_back(position);
    m_mesh.normals.push_back(normal);
    return static_cast<uint16_t>(m_mesh.vertices.size() - 1);
}

void SceneryMesh::AddTriangle(uint16_t a, uint16_t b, uint16_t c, UV ta, UV tb, UV tc)
{
    // The device turns the stored order round and takes clockwise corners (seen from the
    // front) as the front: the stored corners go counter-clockwise about the normal.
    const Vec3& pa = m_mesh.vertices[a];
    const Vec3 facing = m_mesh.normals[a] + m_mesh.normals[b] + m_mesh.normals[c];
    // Swapping b and c reverses the winding, and their texture coordinates must move with them.
    // With a = (0,0,0), b = (1,0,0), c = (0,1,0) and three normals of +z the dot product is 3, so
    // a, c, b is stored.
    if (Dot(Cross(m_mesh.vertices[b] - pa, m_mesh.vertices[c] - pa), facing) > 0.0f) {
        std::swap(b, c);
        std::swap(tb, tc);
    }
    PMTriangle triangle;
    const uint16_t corners[3] = {a, b, c};
    const UV uvs[3] = {ta, tb, tc};
    for (int k = 0; k < 3; ++k) {
        triangle.corners[k] = corners[k];
        triangle.tex[2 * k] = uvs[k].u;
        triangle.tex[2 * k + 1] = -uvs[k].v; // stored v has the device's sign turned
    }
    triangle.material = 0;
    m_mesh.triangles.push_back(triangle);
}

void SceneryMesh::AddQuad(const Vec3& a, const Vec3& b, const Vec3& c, const Vec3& d, const Vec3& normal, UV ta,
                          UV tb, UV tc, UV td)
{
    const uint16_t ia = AddVertex(a, normal), ib = AddVertex(b, normal);
    const uint16_t ic = AddVertex(c, normal), id = AddVertex(d, normal);
    // Both halves share the diagonal from a to c, so the corners must go round the edge; a crossed
    // order would fold the quad.
    AddTriangle(ia, ib, ic, ta, tb, tc);
    AddTriangle(ia, ic, id, ta, tc, td);
}

bool SceneryMesh::Write(const std::string& folder, const std::string& name, std::string& error) const
{
    const fs::path models = fs::path(folder) / "models";
    std::error_code ignored;
    // A folder that cannot be made is not reported here; the result comes from the file write that
    // follows.
    fs::create_directories(models, ignored);
    return WritePmFile((models / (name + ".pm")).string().c_str(), m_mesh, error);
}

void Picture::Set(int x, int y, const Vec3& colour)
{
    float* p = At(x, y);
    p[0] = colour.x;
    p[1] = colour.y;
    p[2] = colour.z;
}

bool Picture::Write(const std::string& folder, const std::string& name, std::string& error) const
{
    const fs::path textures = fs::path(folder) / "textures";
    std::error_code ignored;
    fs::create_directories(textures, ignored);
    // The file's rows run bottom-up.
    std::vector<uint8_t> bytes(static_cast<std::size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width * 3; ++x) {
            const float value = rgb[static_cast<std::size_t>(y) * width * 3 + x];
            // Channels may exceed 1 in memory and are clipped only here. A value of 0.5 becomes
            // 127.5 and rounds to 128.
            bytes[static_cast<std::size_t>(height - 1 - y) * width * 3 + x] =
                static_cast<uint8_t>(std::lround(std::clamp(value, 0.0f, 1.0f) * 255.0f));
        }
    }
    const std::string path = (textures / (name + ".tga")).string();
    if (!WriteTga24(path.c_str(), width, height, bytes.data())) {
        error = path + ": cannot write";
        return false;
    }
    return true;
}

namespace {

double LatticeValue(int x, int y, int cells, uint32_t seed)
{
    // The second modulo brings negatives into range: with 4 cells, -1 stays -1, then becomes 3.
    // Cell 4 becomes 0, which is what makes the noise tile.
    x = ((x % cells) + cells) % cells;
    y = ((y % cells) + cells) % cells;
    uint32_t h = seed ^ (static_cast<uint32_t>(x) * 0x8DA6B343u) ^ (static_cast<uint32_t>(y) * 0xD8163841u);
    h ^= h >> 13;
    h *= 0x5BD1E995u;
    h ^= h >> 15;
    return (h & 0xFFFF) / 65535.0;
}

} // namespace

double ValueNoise(double u, double v, int cells, uint32_t seed)
{
    const double x = u * cells, y = v * cells;
    const int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
    const double fx = x - x0, fy = y - y0;
    // The weights have zero slope at the lattice points, so no creases show between cells; 0.25
    // becomes 0.15625.
    const double sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
    const double a = LatticeValue(x0, y0, cells, seed), b = LatticeValue(x0 + 1, y0, cells, seed);
    const double c = LatticeValue(x0, y0 + 1, cells, seed), d = LatticeValue(x0 + 1, y0 + 1, cells, seed);
    return (a + (b - a) * sx) * (1 - sy) + (c + (d - c) * sx) * sy;
}

double Fractal(double u, double v, uint32_t seed, int octaves, int firstCells)
{
    double sum = 0.0, weight = 0.5, total = 0.0;
    for (int octave = 0; octave < octaves; ++octave) {
        // Doubling the cell count keeps it whole, so each octave still wraps when u or v grows by
        // 1.
        sum += ValueNoise(u, v, firstCells << octave, seed + static_cast<uint32_t>(octave) * 977u) * weight;
        total += weight;
        weight *= 0.5;
    }
    // Dividing by the weights used keeps the result in 0..1: three octaves add up to 0.875. At
    // least one octave is needed, or this is 0 / 0.
    return sum / total;
}

} // namespace scenery
