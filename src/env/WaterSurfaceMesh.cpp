/*
 * Builds a camera-centred grid of water vertices from a periodic wave field, with normals and
 * foam, and turns such a grid into triangle strips. BuildSurfaceMesh rewrites positions, normals
 * and foam on each successful call, while the caller's cell tables carry foam from one call to the
 * next. BuildGridIndices depends only on the grid size, so its strips stay usable while n and m do
 * not change. ListFoamTriangles walks those strips and yields nothing until they have been built.
 */
#include "env/WaterSurfaceMesh.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/Log.h"
#include "env/RippleGrid.h"
#include "render/TriStripBuilder.h"

namespace {

// Whole cells towards zero, kept in 64 bits so huge coordinates cannot overflow.
int64_t CellsOf(float value, float cellSize)
{
    const double cells = std::trunc(static_cast<double>(value) / cellSize);
    // NaN and infinity, for example from a zero cell size, fail this test too; casting them to an
    // integer would be undefined.
    if (!(cells > -9.0e18 && cells < 9.0e18))
        return 0;
    return static_cast<int64_t>(cells);
}

bool IsPowerOfTwo(int32_t v)
{
    return v > 0 && (v & (v - 1)) == 0;
}

} // namespace

int32_t WaterCellAt(float x, float z, float cellSize, int32_t n, int32_t m)
{
    // Masking wraps correctly only for powers of two. It also folds negative cells into range:
    // with n = 8, column -1 becomes 7 and column 9 becomes 1.
    const int64_t column = CellsOf(x, cellSize) & (n - 1);
    const int64_t row = CellsOf(z, cellSize) & (m - 1);
    return static_cast<int32_t>(row * n + column);
}

bool BuildSurfaceMesh(const WaterSurfaceBuild& build, WaterCellTables& cells, WaterSurfaceMesh& mesh)
{
    const WaterField& field = build.field;
    const int32_t n = field.n;
    const int32_t m = field.m;
    // The index masks rely on powers of two, and the negated comparison turns away a NaN scale as
    // well as zero or less.
    if (!IsPowerOfTwo(n) || !IsPowerOfTwo(m) || n < 2 || m < 2 || !field.heights || !field.dx || !field.dz ||
        !(build.worldScale > 0.0f))
        return false;
    const std::size_t count = static_cast<std::size_t>(n) * m;
    if (cells.heights.size() != count || cells.foam.size() != count || cells.foamTimer.size() != count ||
        (!cells.vertexIndex.empty() && cells.vertexIndex.size() != count))
        return false;
    if (build.ripples && static_cast<std::size_t>(build.ripples->GetSize()) * build.ripples->GetSize() != count)
        return false;
    // Without allocate, the arrays must already have the right size. A refusal here or above
    // leaves the mesh untouched.
    if (build.allocate) {
        mesh.positions.assign(count, Vec3{});
        mesh.normals.assign(count, Vec3{});
        mesh.foam.assign(count, 0.0f);
    } else if (mesh.positions.size() != count || mesh.normals.size() != count || mesh.foam.size() != count) {
        return false;
    }
    mesh.vertexCount = static_cast<int32_t>(count);

    const float cell = WaterCellSize(build.worldScale, n);
    const float scale = (build.top - build.bottom) * 0.01f;
    const Vec3& c = build.camera;
    const int64_t ix = CellsOf(c.x, cell);
    const int64_t iz = CellsOf(c.z, cell);
    // Subtracting the remainder snaps the grid to whole cells, so it moves in steps. With cell = 2
    // and n = 8, camera x = 7 and x = 7.9 both give x0 = -2.
    const float x0 = c.x - static_cast<float>(n) * cell / 2.0f - std::fmod(c.x, cell);
    const float z0 = c.z - static_cast<float>(m) * cell / 2.0f - std::fmod(c.z, cell);
    const float* ripple = build.ripples ? build.ripples->GetHeights() : nullptr;
    const float span = static_cast<float>(n - 1) * cell;
    const float spanZ = static_cast<float>(m - 1) * cell;

    auto fieldCell = [&](int32_t i, int32_t j) {
        // Adding the camera's cell makes the lookup shift with the grid: when ix grows by one,
        // vertex j reads what j + 1 read before, so waves keep their place in the world. Each
        // vertex maps to a different field cell.
        return static_cast<int32_t>(((iz + i) & (m - 1)) * n + ((ix + j) & (n - 1)));
    };

    for (int32_t i = 0; i < m; ++i) {
        for (int32_t j = 0; j < n; ++j) {
            const int32_t f = fieldCell(i, j);
            Vec3& p = mesh.positions[i * n + j];
            p.x = x0 + static_cast<float>(j) * cell + field.dx[f].real();
            p.z = z0 + static_cast<float>(i) * cell - field.dz[f].real();
            p.y = field.heights[f].real() * scale;
            if (ripple)
                p.y += 4.0f * ripple[f];
            // Copied before the foam update further down, so the mesh shows the foam left by the
            // previous call.
            mesh.foam[i * n + j] = cells.foam[f];
        }
        // The last column repeats the first, giving opposite edges the same height and
        // displacement. This must precede the row copy below, which takes its corner from row 0.
        mesh.positions[i * n + n - 1] = mesh.positions[i * n] + Vec3(span, 0.0f, 0.0f);
    }
    for (int32_t j = 0; j < n; ++j)
        mesh.positions[(m - 1) * n + j] = mesh.positions[j] + Vec3(0.0f, 0.0f, spanZ);

    for (int32_t i = 0; i < m; ++i) {
        for (int32_t j = 0; j < n; ++j) {
            const Vec3& p = mesh.positions[i * n + j];
            // Uses the displaced position, not the field cell. If several vertices land in one
            // cell the last one wins, and a cell that none reaches keeps its old value.
            const int32_t g = WaterCellAt(p.x, p.z, cell, n, m);
            cells.heights[g] = p.y;
            if (!cells.vertexIndex.empty())
                cells.vertexIndex[g] = {j, i};
        }
    }

    const WaterFoamSettings& foam = build.foam;
    const float dt = foam.frameTime;
    for (int32_t i = 0; i < m; ++i) {
        for (int32_t j = 0; j < n; ++j) {
            const int32_t v = i * n + j;
            const Vec3& p = mesh.positions[v];
            Vec3 normal(0.0f, 1.0f, 0.0f);
            if (i > 0 && j > 0) {
                // A neighbour beyond the last column or row becomes a zero vector, so its cross
                // products add nothing.
                const Vec3 right = j + 1 < n ? mesh.positions[v + 1] - p : Vec3{};
                const Vec3 left = mesh.positions[v - 1] - p;
                const Vec3 down = i + 1 < m ? mesh.positions[v + n] - p : Vec3{};
                const Vec3 up = mesh.positions[v - n] - p;
                normal = -(Cross(down, right) + Cross(down, left) + Cross(left, up) + Cross(up, right));
                normal.Normalize();
            }
            mesh.normals[v] = normal;

            const int32_t f = fieldCell(i, j);
            // The timer is cleared only when the callback returns true with a positive result;
            // otherwise the same cell is offered again on the next call.
            if (cells.foamTimer[f] > 0.0f && build.spawnBubbles) {
                double result = 0.0;
                if (build.spawnBubbles(p, cells.foamTimer[f], result) && result > 0.0)
                    cells.foamTimer[f] = 0.0f;
            }
            // Tilted water gains foam in proportion to how far normal.y lies below the threshold.
            // With normalY 0.9, normal.y 0.7, whip 5 and dt 0.1, foam rises from 0.2 to 0.3.
            if (normal.y < foam.normalY)
                cells.foam[f] = std::min(cells.foam[f] + dt * (foam.normalY - normal.y) * foam.whip, 1.0f);
            else
                cells.foam[f] = std::max(cells.foam[f] - foam.fadeOut * dt, 0.0f);
        }
        // Column 0 holds the straight-up default, so the last column ends up the same, but only
        // after its computed normal has driven the foam.
        mesh.normals[i * n + n - 1] = mesh.normals[i * n];
    }
    for (int32_t j = 0; j < n; ++j)
        mesh.normals[(m - 1) * n + j] = mesh.normals[j];
    return true;
}

bool BuildGridIndices(int32_t n, int32_t m, WaterSurfaceMesh& mesh)
{
    // Strip indices are 16 bits wide, so 65536 vertices, such as 256 by 256, is the most they can
    // address.
    if (n < 2 || m < 2 || static_cast<int64_t>(n) * m > 65536)
        return false;
    std::vector<uint32_t> faces;
    faces.reserve(static_cast<std::size_t>(6) * (n - 1) * (m - 1));
    for (int32_t i = 0; i + 1 < m; ++i) {
        for (int32_t j = 0; j + 1 < n; ++j) {
            const uint32_t a = static_cast<uint32_t>(i * n + j);
            const uint32_t b = a + 1;
            const uint32_t c = a + n + 1;
            const uint32_t d = a + n;
            // Both triangles run the same way round: with n = 4 the first cell gives 0 1 4 and 1 5
            // 4.
            faces.insert(faces.end(), {a, b, d, b, c, d});
        }
    }
    StripCreateParams params;
    params.faceCount = static_cast<uint32_t>(faces.size() / 3);
    params.indices32 = faces.data();
    params.askForWords = true;
    params.oneSided = false;
    params.neighbourOrder = true;
    params.connectAllStrips = true;
    CTriStripBuilder builder;
    STRIPERRESULT result;
    if (!builder.Init(params) || !builder.Compute(result) || !result.asWords)
        return false;
    uint32_t total = 0;
    for (uint32_t s = 0; s < result.stripCount; ++s)
        total += result.stripLengths[s];
    LogMessage(GetLogConsole(), "STRIPERRESULT: %d ", static_cast<int>(result.stripCount));
    LogMessage(GetLogConsole(), "indexcount: %d (unstipped %d)", static_cast<int>(total),
               static_cast<int>(faces.size()));

    const auto* strip = static_cast<const uint16_t*>(result.stripIndices);
    mesh.indices.assign(strip, strip + total);
    mesh.strips.clear();
    uint32_t first = 0;
    for (uint32_t s = 0; s < result.stripCount; ++s) {
        const uint32_t length = result.stripLengths[s];
        // Too short for a triangle, but its indices remain in mesh.indices, so the offset must
        // still advance.
        if (length < 3) {
            first += length;
            continue;
        }
        const auto [low, high] = std::minmax_element(strip + first, strip + first + length);
        WaterStrip entry;
        entry.minIndex = *low;
        // This is the width of the index range, not the number of distinct vertices: 4, 9, 5 gives
        // 6.
        entry.vertexCount = *high - *low + 1;
        entry.firstIndex = static_cast<int32_t>(first);
        entry.triangleCount = static_cast<int32_t>(length) - 2;
        mesh.strips.push_back(entry);
        first += length;
    }
    return true;
}

void ListFoamTriangles(const WaterSurfaceMesh& mesh, const std::vector<uint8_t>& foamy, std::vector<uint16_t>& out)
{
    out.clear();
    // Vertices beyond the end of the flag array count as not foamy.
    auto foam = [&](uint16_t v) { return v < foamy.size() && foamy[v] != 0; };
    for (const WaterStrip& strip : mesh.strips) {
        const uint16_t* s = mesh.indices.data() + strip.firstIndex;
        for (int32_t k = 0; k < strip.triangleCount; ++k) {
            uint16_t a = s[k], b = s[k + 1];
            const uint16_t c = s[k + 2];
            // Degenerate triangles are dropped, yet k still counts them, which keeps the winding
            // parity right. Strip 0 4 1 5 yields 0 4 1, then 1 4 5.
            if (a == b || b == c || a == c || !(foam(a) || foam(b) || foam(c)))
                continue;
            // Every second triangle of a strip runs the other way round.
            if (k & 1)
                std::swap(a, b);
            out.push_back(a);
            out.push_back(b);
            out.push_back(c);
        }
    }
}
