/*
 * Generates two plant shapes as vertex and index lists and turns such lists into an optimised
 * device mesh. The derived constructors fill m_vertices and m_indices in memory; Build copies them
 * through a system-memory staging mesh into the write-only mesh that Draw submits. The lists
 * survive Release, so Build can be called again later. Build and Draw rely on whole triangles and
 * on indices that fit 16 bits.
 */
#include "env/FlowerMesh.h"

#include <cmath>
#include <cstring>

#include "core/Random.h"

namespace gfx = platform::gfx;

namespace {

constexpr float kPi = 3.14159265358979f;

struct Rgb {
    float r, g, b;
};
constexpr Rgb kA{0.05f, 0.25f, 0.08f};
constexpr Rgb kB{0.05f, 0.35f, 0.07f};
constexpr Rgb kC{0.75f, 0.7f, 0.1f};
constexpr Rgb kD{0.7f, 0.6f, 0.05f};
constexpr Rgb kE{0.9f, 0.9f, 0.9f};
constexpr Rgb kF{0.85f, 0.8f, 0.8f};

uint32_t Packed(const Rgb& c)
{
    return FlowerColor(c.r, c.g, c.b);
}

Vec3 TurnedAboutY(const Vec3& v, float angle)
{
    return v * Matrix3::RotationY(angle);
}

} // namespace

uint32_t FlowerColor(float red, float green, float blue)
{
    // Channels are expected in 0..1. The cast truncates, so 0.9 gives 229, and the mask wraps
    // instead of saturating: 1.01 gives 257 and ends up as 1.
    auto byte = [](float c) { return static_cast<uint32_t>(static_cast<int32_t>(c * 255.0f)) & 0xFFu; };
    return 0xFF000000u | byte(red) << 16 | byte(green) << 8 | byte(blue);
}

// ---------------------------------------------------------------------------------
// The device mesh.

CFlowerMesh::~CFlowerMesh()
{
    CFlowerMesh::Release();
}

bool CFlowerMesh::Release()
{
    m_mesh = nullptr;
    m_builtVertices = 0;
    m_builtTriangles = 0;
    return true;
}

bool CFlowerMesh::Build(gfx::Device* device)
{
    // Dropping the old mesh first means that a failure at any later step leaves no mesh and zero
    // counts, so Draw returns 0.
    Release();
    if (!device)
        return false;
    const auto vertexCount = static_cast<uint32_t>(m_vertices.size());
    const auto triangleCount = static_cast<uint32_t>(m_indices.size() / 3);
    gfx::Ref<gfx::Mesh> staging;
    if (gfx::Failed(gfx::CreateMeshFVF(triangleCount, vertexCount, gfx::kMeshSystemMem, kFvf, *device, staging)))
        return false;

    uint32_t* attributes = nullptr;
    if (gfx::Failed(staging->LockAttributeBuffer(0, &attributes)))
        return false;
    // Attribute 0 on each triangle puts the whole mesh in the one subset that Draw asks for.
    std::memset(attributes, 0, triangleCount * sizeof(uint32_t));
    staging->UnlockAttributeBuffer();

    void* data = nullptr;
    if (gfx::Failed(staging->LockVertexBuffer(0, &data)))
        return false;
    std::memcpy(data, m_vertices.data(), vertexCount * sizeof(FlowerVertex));
    staging->UnlockVertexBuffer();

    if (gfx::Failed(staging->LockIndexBuffer(0, &data)))
        return false;
    auto* indices = static_cast<uint16_t*>(data);
    // The buffer takes 16-bit indices, so entries are narrowed one by one; a mesh must stay within
    // 65536 vertices, which the daisy's 102 do easily.
    for (std::size_t i = 0; i < m_indices.size(); ++i)
        indices[i] = static_cast<uint16_t>(m_indices[i]);
    staging->UnlockIndexBuffer();

    // Adjacency from the shared indices alone when no epsilon is given.
    const float epsilon = m_adjacencyEpsilon < 0.0f ? 0.0f : m_adjacencyEpsilon;
    // Each pass may renumber faces or vertices, so adjacency is computed afresh before the next
    // one.
    for (uint32_t step : {gfx::kMeshOptCompact, gfx::kMeshOptStripReorder, gfx::kMeshOptVertexCache}) {
        std::vector<uint32_t> adjacency;
        if (gfx::Failed(staging->GenerateAdjacency(epsilon, adjacency)) ||
            gfx::Failed(staging->OptimizeInplace(step)))
            return false;
    }

    gfx::Ref<gfx::Mesh> built;
    if (gfx::Failed(staging->CloneMeshFVF(gfx::kMeshWriteOnly, kFvf, *device, built)))
        return false;
    m_mesh = built;
    m_builtVertices = built->GetNumVertices();
    m_builtTriangles = built->GetNumFaces();
    return true;
}

int32_t CFlowerMesh::Draw(gfx::Device* /*device*/, qimScene* /*scene*/)
{
    if (!m_mesh)
        return 0;
    m_mesh->DrawSubset(0);
    return static_cast<int32_t>(m_builtTriangles);
}

// ---------------------------------------------------------------------------------
// The blade.

CSpiralFlowerMesh::CSpiralFlowerMesh() : CFlowerMesh(0.1f)
{
    // The last factor is 1/540, so theta is a third of 25 degrees in radians, about 0.1454. Row i
    // lies i * 40/3 from the root, leaning by i * theta: row 2 is 26.67 out at 16.67 degrees. The
    // tip, at 40 and 25 degrees, continues the curve as i = 3.
    const float theta = kPi * 25.0f * 0.0018518518f;
    m_vertices.resize(10);
    for (int i = 0; i < 3; ++i) {
        const float fi = static_cast<float>(i);
        const Vec3 spine(0.0f, fi * std::cos(fi * theta) * 40.0f / 3.0f, fi * std::sin(fi * theta) * 40.0f / 3.0f);
        // The half-width shrinks from 0.95 through 0.63 to 0.32, and the edges sit behind the
        // spine by half of that, which folds the blade along its middle.
        const float half = static_cast<float>(3 - i) * 1.9f / 6.0f;
        const float back = static_cast<float>(3 - i) * 1.9f / 12.0f;
        m_vertices[3 * i] = {spine + Vec3(-half, 0.0f, -back), Packed(kB)};
        m_vertices[3 * i + 1] = {spine, Packed(kA)};
        m_vertices[3 * i + 2] = {spine + Vec3(half, 0.0f, -back), Packed(kB)};
    }
    const float tip = 25.0f * kPi / 180.0f;
    m_vertices[9] = {Vec3(0.0f, 40.0f * std::cos(tip), 40.0f * std::sin(tip)), Packed(kB)};
    // Four triangles join each pair of neighbouring rows and two close the tip at vertex 9. The
    // numbers assume the row layout of edge, spine, edge from 3 * i.
    m_indices = {0, 1, 3, 3, 1, 4, 1, 2, 4, 4, 2, 5, 3, 4, 6, 6, 4, 7, 4, 5, 7, 7, 5, 8, 9, 6, 7, 9, 8, 7};
}

// ---------------------------------------------------------------------------------
// The daisy.

CCompoundFlowerMesh::CCompoundFlowerMesh() : CFlowerMesh(-1.0f)
{
    m_vertices.reserve(102);
    m_indices.reserve(94 * 3);
    auto triangle = [this](uint32_t a, uint32_t b, uint32_t c) {
        m_indices.insert(m_indices.end(), {a, b, c});
    };

    // Stem spine.
    Vec3 spine[4];
    for (int k = 1; k <= 3; ++k) {
        const float x = (2.0f * Rand01() - 1.0f) * 0.1f;
        const float z = (2.0f * Rand01() - 1.0f) * 0.1f;
        spine[k] = spine[k - 1] + 6.25f * Vec3(x, 1.0f, z).Normalized();
    }

    // Stem: four rings of three.
    for (int k = 0; k < 4; ++k) {
        const float f = static_cast<float>(k) / 3.0f;
        const float radius = 0.5f - 0.2f * f;
        const uint32_t color = FlowerColor(kA.r + (kB.r - kA.r) * f, kA.g + (kB.g - kA.g) * f,
                                           kA.b + (kB.b - kA.b) * f);
        for (int i = 0; i < 3; ++i) {
            const float a = static_cast<float>(i) * 2.0f * kPi / 3.0f;
            m_vertices.push_back({spine[k] + radius * Vec3(std::cos(a), 0.0f, std::sin(a)), color});
        }
    }
    for (uint32_t k = 0; k < 3; ++k) {
        for (uint32_t i = 0; i < 3; ++i) {
            // Ring indices start at 0 because the stem is the first part in m_vertices; a part
            // added ahead of it would shift them. The modulo closes the ring: i = 2 joins vertex 2
            // to vertex 0.
            const uint32_t c = 3 * k + i;
            const uint32_t n = 3 * k + (i + 1) % 3;
            triangle(n, c, c + 3);
            triangle(n + 3, n, c + 3);
        }
    }

    // Leaves.
    for (int leaf = 0; leaf < 3; ++leaf) {
        const auto v = static_cast<uint32_t>(m_vertices.size());
        // s picks one of the two lower segments, so no leaf grows from the top one. Higher leaves
        // are shorter: 6 at the ground, 3.5 at a height of 12.5.
        const int s = Rand15() & 1;
        const float t = Rand01();
        const Vec3 base = spine[s] + (spine[s + 1] - spine[s]) * t;
        const float length = 6.0f - 0.2f * base.y;
        const float width = length / 4.0f;
        const float dx = 2.0f * Rand01() - 1.0f;
        const float dz = 2.0f * Rand01() - 1.0f;
        Vec3 d = Vec3(dx, 0.0f, dz).Normalized();
        d = Vec3(d.x, 0.75f + 0.1f * Rand01(), d.z).Normalized();
        const float turn = kPi * 0.055555556f;
        const Vec3 right = TurnedAboutY(d, turn).Normalized();
        const Vec3 left = TurnedAboutY(d, -turn).Normalized();
        m_vertices.push_back({base, Packed(kA)});
        m_vertices.push_back({base + right * (length - width), Packed(kA)});
        for (int j = 1; j <= 3; ++j) {
            const Vec3 l = (right + (left - right) * (static_cast<float>(j) / 4.0f)).Normalized();
            const float sj = std::sin(static_cast<float>(j) * kPi / 4.0f);
            // sj runs 0.71, 1, 0.71 and rounds the leaf's end. For length 6 and width 1.5 the
            // corners lie at 4.5, the middle point at 6 and its neighbours at about 5.56; the
            // middle then droops by 0.75.
            Vec3 p = base + l * (length - (1.0f - sj) * width);
            p.y -= sj * width / 2.0f;
            m_vertices.push_back({p, Packed(kB)});
        }
        m_vertices.push_back({base + left * (length - width), Packed(kA)});
        for (uint32_t j = 1; j <= 4; ++j)
            triangle(v, v + j + 1, v + j);
    }

    // Centre disc.
    const auto disc = static_cast<uint32_t>(m_vertices.size());
    m_vertices.push_back({spine[3] + Vec3(0.0f, 0.375f, 0.0f), Packed(kC)});
    for (int i = 0; i < 8; ++i) {
        const float a = static_cast<float>(i) * kPi / 4.0f;
        m_vertices.push_back({spine[3] + 1.5f * Vec3(std::cos(a), 0.0f, std::sin(a)), Packed(kD)});
    }
    for (uint32_t i = 1; i <= 8; ++i)
        triangle(disc, disc + i % 8 + 1, disc + i);

    // Petals.
    for (int q = 0; q < 7; ++q) {
        const auto v = static_cast<uint32_t>(m_vertices.size());
        const float turn = static_cast<float>(q) * kPi * 0.2857143f;
        // The petal is pushed out along z before turning, so it swings about the flower's axis;
        // adding spine[3] first would swing the stem top too.
        auto place = [&](const Vec3& local) {
            return TurnedAboutY(local + Vec3(0.0f, 0.0f, 3.25f), turn) + spine[3];
        };
        m_vertices.push_back({place(Vec3(0.0f, 0.375f, 0.0f)), Packed(kE)});
        for (int k = 0; k < 8; ++k) {
            const float a = static_cast<float>(k) * kPi / 4.0f;
            // The ellipse reaches from 0.75 to 5.75 out, so it starts inside the disc's radius of
            // 1.5. The absolute value lifts both long sides by 0.75 while the ends, at k = 2 and
            // 6, stay at 0.
            const Vec3 local(0.9f * std::cos(a), std::fabs(0.75f * std::cos(a)), 2.5f * std::sin(a));
            m_vertices.push_back({place(local), Packed(kF)});
        }
        for (uint32_t i = 1; i <= 8; ++i)
            triangle(v, v + i % 8 + 1, v + i);
    }
}
