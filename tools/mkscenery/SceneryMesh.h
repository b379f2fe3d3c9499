#pragma once
// Building blocks of still scenery: a mesh of one textured material with texture
// coordinates per triangle corner, and an RGB picture drawn top-down.
#include <cstdint>
#include <string>
#include <vector>

#include "core/Maths.h"
#include "core/PmFile.h"

namespace scenery {

// A texture coordinate pair as the device reads it: v grows downwards in the picture.
struct UV {
    float u = 0.0f, v = 0.0f;
};

class SceneryMesh {
public:
    // The mesh's one material: its name is also its texture's name.
    explicit SceneryMesh(const std::string& material);

    // A vertex with its normal; answers its index.
    uint16_t AddVertex(const Vec3& position, const Vec3& normal);
    // A triangle seen from the side its vertices' normals point to, whatever order the
    // corners come in.
    void AddTriangle(uint16_t a, uint16_t b, uint16_t c, UV ta, UV tb, UV tc);
    // A flat quad a, b, c, d (round its edge) facing along normal, with its own vertices.
    void AddQuad(const Vec3& a, const Vec3& b, const Vec3& c, const Vec3& d, const Vec3& normal, UV ta, UV tb,
                 UV tc, UV td);

    std::size_t VertexCount() const { return m_mesh.vertices.size(); }
    std::size_t TriangleCount() const { return m_mesh.triangles.size(); }
    // Writes FOLDER/models/NAME.pm; false with the reason.
    bool Write(const std::string& folder, const std::string& name, std::string& error) const;

private:
    PmMesh m_mesh;
};

// An RGB picture; row 0 is the top (v = 0).
struct Picture {
    int width = 0, height = 0;
    std::vector<float> rgb; // 0..1 per channel

    Picture(int w, int h) : width(w), height(h), rgb(static_cast<std::size_t>(w) * h * 3, 0.0f) {}
    float* At(int x, int y) { return &rgb[(static_cast<std::size_t>(y) * width + x) * 3]; }
    void Set(int x, int y, const Vec3& colour);
    // Writes FOLDER/textures/NAME.tga; false with the reason.
    bool Write(const std::string& folder, const std::string& name, std::string& error) const;
};

// Value noise on a wrapping lattice, smoothly interpolated, 0..1; and four octaves of it.
double ValueNoise(double u, double v, int cells, uint32_t seed);
double Fractal(double u, double v, uint32_t seed, int octaves = 4, int firstCells = 4);

} // namespace scenery
