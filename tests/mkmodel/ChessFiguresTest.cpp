// The twelve chess figures as the build generates them into content/: each reads back
// with the engine's own .pm and .alf readers, keeps to the triangle budget, has the five
// animations the figure scripts play, stands on its square at its height, starts its
// idle in the rest pose and ends its death out of sight. Animations run at 30 frames a
// second.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/AlfAnimation.h"
#include "core/PmFile.h"

namespace {

struct FigureCase {
    const char* name;
    float height; // to the top of the head or hat, as the art direction asks; the dwarf
                  // and the king stand taller, so that at the game's camera the rook reads
                  // apart from the pawns and the king from the queen
};

const FigureCase kFigures[] = {
    {"pawn", 70.0f},     {"skeleton", 75.0f},  {"dwarf", 92.0f},   {"golem", 110.0f},
    {"pegasus", 110.0f}, {"werewolf", 110.0f}, {"elf", 105.0f},    {"vampire", 105.0f},
    {"queen", 115.0f},   {"witch", 115.0f},    {"king", 133.0f},   {"necromancer", 125.0f},
};

struct AnimCase {
    const char* name;
    int minFrames, maxFrames;
};

// idle 2-4 s, a walk cycle, attack 1.2-2 s, hit 0.4 s, death 1-1.5 s.
const AnimCase kAnims[] = {
    {"idle", 60, 120}, {"walk", 20, 48}, {"attack", 36, 60}, {"hit", 12, 12}, {"death", 30, 45},
};

const std::filesystem::path kContent = TORVANE_CONTENT_DIR;

std::vector<uint8_t> ReadBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool ReadMesh(const char* name, PmMesh& mesh)
{
    const std::vector<uint8_t> bytes = ReadBytes(kContent / "models" / (std::string(name) + ".pm"));
    std::string error;
    const bool ok = !bytes.empty() && DecodePm(bytes.data(), bytes.size(), mesh, error);
    EXPECT_TRUE(ok) << name << ": " << error;
    return ok;
}

std::unique_ptr<AlfAnimation> ReadAnim(const char* figure, const char* anim)
{
    const std::vector<uint8_t> bytes =
        ReadBytes(kContent / "animations" / figure / (std::string(anim) + ".alf"));
    std::string error;
    auto parsed = bytes.empty() ? nullptr : ParseAlfData(bytes.data(), bytes.size(), &error);
    EXPECT_TRUE(parsed) << figure << "/" << anim << ": " << error;
    return parsed;
}

// Every vertex of a frame, posed the way the engine poses a figure without bone links.
std::vector<Vec3> Pose(const AlfAnimation& anim, int frame)
{
    std::vector<Vec3> out(anim.vertices.size());
    for (size_t v = 0; v < out.size(); ++v) {
        const AlfVertex& r = anim.vertices[v];
        const Matrix4& s = anim.nodes[r.node].frames[static_cast<size_t>(frame)];
        for (int row = 0; row < 3; ++row)
            out[v][row] = s.m[row][0] * r.x + s.m[row][1] * r.y + s.m[row][2] * r.z + s.m[row][3];
    }
    return out;
}

} // namespace

TEST(ChessFigures, EveryFigureReadsBackWithinItsBudgetAndWithItsAnimations)
{
    for (const FigureCase& figure : kFigures) {
        SCOPED_TRACE(figure.name);
        PmMesh mesh;
        if (!ReadMesh(figure.name, mesh))
            continue;
        EXPECT_GE(mesh.triangles.size(), 800u);
        EXPECT_LE(mesh.triangles.size(), 2000u);
        std::string error;
        EXPECT_TRUE(CheckCollapseMap(mesh.collapseMap, mesh.vertices.size(), &error)) << error;
        ASSERT_EQ(mesh.materials.size(), 1u);
        EXPECT_STREQ(mesh.materials[0].name, figure.name);
        for (const char* suffix : {"", "_normal"}) {
            const auto texture = kContent / "textures" / (std::string(figure.name) + suffix + ".tga");
            EXPECT_TRUE(std::filesystem::is_regular_file(texture)) << texture;
        }

        // Faces turn outward: the stored smooth normals agree with the drawing order.
        size_t agree = 0;
        for (const PMTriangle& t : mesh.triangles) {
            const Vec3& p0 = mesh.vertices[t.corners[0]];
            const Vec3& p1 = mesh.vertices[t.corners[1]];
            const Vec3& p2 = mesh.vertices[t.corners[2]];
            const Vec3 face = Cross(p0 - p1, p2 - p0);
            const Vec3 stored = mesh.normals[t.corners[0]] + mesh.normals[t.corners[1]] + mesh.normals[t.corners[2]];
            agree += Dot(face, stored) > 0.0f;
        }
        EXPECT_GT(agree, mesh.triangles.size() * 97 / 100);

        for (const AnimCase& anim : kAnims) {
            SCOPED_TRACE(anim.name);
            const auto alf = ReadAnim(figure.name, anim.name);
            if (!alf)
                continue;
            EXPECT_STREQ(alf->name, anim.name);
            EXPECT_EQ(alf->vertices.size(), mesh.vertices.size());
            const int frames = alf->nodes[0].frameCount;
            EXPECT_GE(frames, anim.minFrames);
            EXPECT_LE(frames, anim.maxFrames);
            for (const AlfNode& node : alf->nodes)
                EXPECT_EQ(node.frameCount, frames) << node.name;
        }
    }
}

TEST(ChessFigures, IdleStartsAtRestAndDeathEndsOutOfSight)
{
    for (const FigureCase& figure : kFigures) {
        SCOPED_TRACE(figure.name);
        PmMesh mesh;
        const auto idle = ReadAnim(figure.name, "idle");
        const auto death = ReadAnim(figure.name, "death");
        if (!ReadMesh(figure.name, mesh) || !idle || !death)
            continue;
        ASSERT_EQ(idle->vertices.size(), mesh.vertices.size());
        ASSERT_EQ(death->vertices.size(), mesh.vertices.size());

        // No jump between the template as stored and its idle.
        const std::vector<Vec3> rest = Pose(*idle, 0);
        float largest = 0.0f;
        for (size_t v = 0; v < rest.size(); ++v)
            largest = std::max(largest, (rest[v] - mesh.vertices[v]).Length());
        EXPECT_LT(largest, 0.01f);

        // The last frame of the death shrinks the figure to a speck.
        const std::vector<Vec3> end = Pose(*death, death->nodes[0].frameCount - 1);
        Vec3 low(1e9f, 1e9f, 1e9f), high(-1e9f, -1e9f, -1e9f);
        for (const Vec3& p : end) {
            for (int k = 0; k < 3; ++k) {
                low[k] = std::min(low[k], p[k]);
                high[k] = std::max(high[k], p[k]);
            }
        }
        EXPECT_LT((high - low).Length(), 6.0f);
    }
}

namespace {

// Grid cells (half a unit square) that the mesh covers seen along an axis: 2 from the
// front (x, y), 0 from the side (z, y).
int SilhouetteCells(const PmMesh& mesh, int along)
{
    const int u = along == 2 ? 0 : 2;
    constexpr float kCell = 0.5f;
    constexpr int kSize = 400; // 200 units each way
    std::vector<uint8_t> covered(kSize * kSize, 0);
    auto cell = [&](float value, float offset) { return static_cast<int>(std::floor((value + offset) / kCell)); };
    for (const PMTriangle& t : mesh.triangles) {
        float x[3], y[3];
        for (int k = 0; k < 3; ++k) {
            const Vec3& p = mesh.vertices[t.corners[k]];
            x[k] = p[u];
            y[k] = p.y;
        }
        const float area = (x[1] - x[0]) * (y[2] - y[0]) - (x[2] - x[0]) * (y[1] - y[0]);
        if (std::fabs(area) < 1e-6f)
            continue;
        const int x0 = std::max(cell(std::min({x[0], x[1], x[2]}), 100.0f), 0);
        const int x1 = std::min(cell(std::max({x[0], x[1], x[2]}), 100.0f), kSize - 1);
        const int y0 = std::max(cell(std::min({y[0], y[1], y[2]}), 20.0f), 0);
        const int y1 = std::min(cell(std::max({y[0], y[1], y[2]}), 20.0f), kSize - 1);
        for (int cy = y0; cy <= y1; ++cy) {
            for (int cx = x0; cx <= x1; ++cx) {
                const float px = (static_cast<float>(cx) + 0.5f) * kCell - 100.0f;
                const float py = (static_cast<float>(cy) + 0.5f) * kCell - 20.0f;
                float w[3];
                for (int k = 0; k < 3; ++k) {
                    const int a = (k + 1) % 3, b = (k + 2) % 3;
                    w[k] = ((x[b] - x[a]) * (py - y[a]) - (px - x[a]) * (y[b] - y[a])) / area;
                }
                if (w[0] >= 0.0f && w[1] >= 0.0f && w[2] >= 0.0f)
                    covered[static_cast<size_t>(cy * kSize + cx)] = 1;
            }
        }
    }
    return static_cast<int>(std::count(covered.begin(), covered.end(), 1));
}

} // namespace

// The dark pawn reads at the far end of the board: seen from the front and from the side
// it shows at least three quarters of the white pawn's outline, not a few thin bones.
TEST(ChessFigures, TheSkeletonShowsAsMuchAsThePawn)
{
    PmMesh pawn, skeleton;
    ASSERT_TRUE(ReadMesh("pawn", pawn));
    ASSERT_TRUE(ReadMesh("skeleton", skeleton));
    for (const int along : {2, 0}) {
        const int ours = SilhouetteCells(skeleton, along), theirs = SilhouetteCells(pawn, along);
        EXPECT_GE(ours * 4, theirs * 3) << (along == 2 ? "front" : "side") << ": " << ours << " against " << theirs;
    }
}

TEST(ChessFigures, FiguresStandOnTheirSquareAtTheirHeight)
{
    for (const FigureCase& figure : kFigures) {
        SCOPED_TRACE(figure.name);
        PmMesh mesh;
        if (!ReadMesh(figure.name, mesh))
            continue;
        // The "Head" helper marks the top of the head or hat.
        const auto head = std::find_if(mesh.helpers.begin(), mesh.helpers.end(),
                                       [](const PMHelper& h) { return std::string(h.name) == "Head"; });
        ASSERT_NE(head, mesh.helpers.end());
        EXPECT_NEAR(head->position.y, figure.height, figure.height * 0.08f);

        // Standing on the ground within the 100-unit square.
        float lowest = 1e9f;
        for (const Vec3& p : mesh.vertices) {
            lowest = std::min(lowest, p.y);
            if (p.y < 5.0f) {
                EXPECT_LE(std::fabs(p.x), 50.0f);
                EXPECT_LE(std::fabs(p.z), 50.0f);
            }
        }
        EXPECT_NEAR(lowest, 0.0f, 1.0f);
    }
}
