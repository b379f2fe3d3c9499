#pragma once
#include <complex>
#include <cstdint>
#include <functional>
#include <vector>

#include "core/Maths.h"

class CRippleGrid;

// One indexed triangle-strip draw of the water grid.
struct WaterStrip {
    int32_t minIndex = 0;
    int32_t vertexCount = 0;
    int32_t firstIndex = 0;
    int32_t triangleCount = 0;
};

// (column, row) of the grid vertex that last fell into a field cell.
struct WaterCellIndex {
    int32_t column = 0;
    int32_t row = 0;
};

// The periodic ocean field the mesh is built from (real parts are used).
struct WaterField {
    const std::complex<float>* heights = nullptr;
    const std::complex<float>* dx = nullptr;
    const std::complex<float>* dz = nullptr;
    int32_t n = 0; // columns, along x
    int32_t m = 0; // rows, along z
};

// Per-cell tables over the field (n * m entries each; vertexIndex empty when not kept).
struct WaterCellTables {
    std::vector<float> heights;
    std::vector<float> foam;      // 0..1
    std::vector<float> foamTimer; // seconds; positive marks a fold waiting for bubbles
    std::vector<WaterCellIndex> vertexIndex;
};

// The camera-following surface grid: n * m vertices, row-major.
struct WaterSurfaceMesh {
    std::vector<Vec3> positions;
    std::vector<Vec3> normals;
    std::vector<float> foam;
    int32_t vertexCount = 0;
    std::vector<uint16_t> indices;
    std::vector<WaterStrip> strips;
};

struct WaterFoamSettings {
    float normalY = 0.0f; // FOAM_NORMALY
    float whip = 0.0f;    // FOAM_WHIP
    float fadeOut = 0.0f; // FOAM_FADEOUT
    float frameTime = 0.0f;
};

// Asked for bubbles at a folded vertex: answers whether the call succeeded and its
// numeric result (0 when it was not a number).
using FoamBubbleHook = std::function<bool(const Vec3& position, float timer, double& result)>;

struct WaterSurfaceBuild {
    WaterField field;
    Vec3 camera;
    float bottom = 0.0f; // heights scale by (top - bottom) * 0.01
    float top = 10.0f;
    float worldScale = 300.0f; // one cell spans worldScale * 64 / n
    const CRippleGrid* ripples = nullptr;
    WaterFoamSettings foam;
    FoamBubbleHook spawnBubbles; // empty: no script state
    bool allocate = false;       // size the mesh arrays (else they are reused as they are)
};

// Cell size of the grid for a world scale.
inline float WaterCellSize(float worldScale, int32_t n) { return worldScale * 64.0f / static_cast<float>(n); }
// Field cell under a world position (truncation towards zero, then masking).
int32_t WaterCellAt(float x, float z, float cellSize, int32_t n, int32_t m);

// Positions, seam copies, per-cell tables, normals and foam. False (nothing touched) when
// the field or the arrays do not fit.
bool BuildSurfaceMesh(const WaterSurfaceBuild& build, WaterCellTables& cells, WaterSurfaceMesh& mesh);
// Strips the grid's quads into mesh.indices and mesh.strips. False when the grid is too
// large for 16-bit indices or stripping fails.
bool BuildGridIndices(int32_t n, int32_t m, WaterSurfaceMesh& mesh);
// The strips' triangles with a corner where foamy[vertex] is set, as a list that keeps
// each triangle's winding; degenerate joins are left out. A triangle without foam at any
// corner blends nothing in the foam pass.
void ListFoamTriangles(const WaterSurfaceMesh& mesh, const std::vector<uint8_t>& foamy, std::vector<uint16_t>& out);
