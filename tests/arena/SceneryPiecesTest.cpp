// The ocean's ground comes in two pieces: the island and, apart, the sea floor well
// under the water. The passes that keep only what lies above the water (the view over
// the opaque sea, its reflection) skip the floor by its box, so the floor has to lie
// wholly under the lowest cut those passes make, and the two together are the ground,
// without a gap between them.
// The flying islands' ground floats: nothing of it lies at the foot of its fall.
// Scattered props and the ground's cells come nearest the board first, so that from a
// camera near it the near ones hide the far ones before those are shaded; the renderer
// finds the ground it shows magnified at the head of the list.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <utility>

#include "core/PackStream.h"
#include "core/PmFile.h"

namespace {

PmMesh ReadPiece(const std::string& name)
{
    PmMesh mesh;
    const std::string path = std::string(TORVANE_CONTENT_DIR) + "/models/" + name + ".pm";
    PackStream* stream = PackStreamOpen(path.c_str(), "rb");
    EXPECT_NE(stream, nullptr) << path;
    if (!stream)
        return mesh;
    std::string error;
    EXPECT_TRUE(ReadPm(stream, mesh, error)) << path << ": " << error;
    PackStreamClose(stream);
    return mesh;
}

// How far a point stands from the board's centre, (-400, 400), across the ground.
float FromBoard(float x, float z)
{
    return std::hypot(x + 400.0f, z - 400.0f);
}

float Highest(const PmMesh& mesh)
{
    float y = -1e30f;
    for (const Vec3& v : mesh.vertices)
        y = std::max(y, v.y);
    return y;
}

} // namespace

TEST(SceneryPiecesTest, TheSeaFloorIsAPieceOfItsOwnWhollyUnderTheWater)
{
    const PmMesh island = ReadPiece("ocean_ground");
    const PmMesh floor = ReadPiece("ocean_ground_floor");
    ASSERT_FALSE(island.triangles.empty());
    ASSERT_FALSE(floor.triangles.empty());
    // The sea stands at -70 and its troughs, with the cut below them, stay above -200.
    EXPECT_LT(Highest(floor), -200.0f);
    EXPECT_GT(Highest(island), -70.0f);
    // Together the two cover the ground's whole square, 12000 a side, and every edge
    // inside it is shared whole by two triangles: where the floor is drawn in blocks of
    // four cells, nothing shows through between a block and the cells next to it.
    std::map<std::pair<std::pair<float, float>, std::pair<float, float>>, int> edges;
    double area = 0.0;
    for (const PmMesh* piece : {&island, &floor}) {
        for (const PMTriangle& t : piece->triangles) {
            const Vec3 p[3] = {piece->vertices[t.corners[0]], piece->vertices[t.corners[1]],
                               piece->vertices[t.corners[2]]};
            area += std::fabs((p[1].x - p[0].x) * (p[2].z - p[0].z) - (p[2].x - p[0].x) * (p[1].z - p[0].z)) / 2.0;
            for (int k = 0; k < 3; ++k) {
                auto a = std::make_pair(p[k].x, p[k].z), b = std::make_pair(p[(k + 1) % 3].x, p[(k + 1) % 3].z);
                ++edges[std::minmax(a, b)];
            }
        }
    }
    EXPECT_NEAR(area, 12000.0 * 12000.0, 1.0);
    int unshared = 0;
    for (const auto& [edge, uses] : edges) {
        const auto& [a, b] = edge;
        const bool border = (a.first == b.first && std::fabs(std::fabs(a.first + 400.0f) - 6000.0f) < 1.0f) ||
                            (a.second == b.second && std::fabs(std::fabs(a.second - 400.0f) - 6000.0f) < 1.0f);
        if (uses != (border ? 1 : 2))
            ++unshared;
    }
    EXPECT_EQ(unshared, 0);
    // Most of the ground is sea floor, drawn mostly in blocks: far fewer triangles than
    // its cells would take one by one.
    EXPECT_GT(floor.triangles.size(), 4 * island.triangles.size());
    EXPECT_LT(floor.triangles.size(), 2u * 96u * 96u / 3u);
    // The floor is painted with the ground's own picture.
    ASSERT_EQ(floor.materials.size(), 1u);
    ASSERT_EQ(island.materials.size(), 1u);
    EXPECT_STREQ(floor.materials[0].name, island.materials[0].name);

    // The level puts both in.
    std::ifstream script(std::string(TORVANE_DATA_DIR) + "/scripts/ocean.lua");
    const std::string text((std::istreambuf_iterator<char>(script)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("\"ocean_ground_floor\""), std::string::npos);
}

TEST(SceneryPiecesTest, TheFlyingIslandsGroundHasNoFloorBelowIt)
{
    const PmMesh ground = ReadPiece("skyfly_ground");
    ASSERT_FALSE(ground.triangles.empty());
    // The island, centred on (-400, 400), falls 1600 beyond a ragged edge of at most
    // 1.2 x 1150, over 0.45 x 1150 more: every triangle keeps a corner within that reach,
    // and the square's ground beyond it is gone while the island's flanks stay.
    constexpr float kReach = 1150.0f * 1.65f;
    float lowest = 1e30f;
    for (const PMTriangle& t : ground.triangles) {
        float nearest = 1e30f;
        for (uint16_t corner : t.corners) {
            ASSERT_LT(corner, ground.vertices.size());
            const Vec3& v = ground.vertices[corner];
            nearest = std::min(nearest, FromBoard(v.x, v.z));
            lowest = std::min(lowest, v.y);
        }
        EXPECT_LE(nearest, kReach);
    }
    EXPECT_LT(lowest, -1500.0f);
    EXPECT_GT(Highest(ground), -20.0f);
    EXPECT_LT(ground.triangles.size(), 2u * 64u * 64u * 3u / 4u);
}

TEST(SceneryPiecesTest, ScatteredPropsComeNearestTheBoardFirst)
{
    // The forest's 70 conifers stand 1150 to 5200 from the board's centre (-400, 400).
    const PmMesh trees = ReadPiece("forest_conifers");
    ASSERT_GE(trees.triangles.size(), 700u);
    auto fromBoard = [&](const PMTriangle& t) {
        float x = 0.0f, z = 0.0f;
        for (uint16_t corner : t.corners) {
            x += trees.vertices[corner].x / 3.0f;
            z += trees.vertices[corner].z / 3.0f;
        }
        return FromBoard(x, z);
    };
    // In tenths of the list, the trees stand farther and farther out.
    const std::size_t tenth = trees.triangles.size() / 10;
    float last = 0.0f;
    for (std::size_t part = 0; part < 10; ++part) {
        double sum = 0.0;
        for (std::size_t i = part * tenth; i < (part + 1) * tenth; ++i)
            sum += fromBoard(trees.triangles[i]);
        const float mean = static_cast<float>(sum / tenth);
        EXPECT_GT(mean, last) << "tenth " << part;
        last = mean;
    }
}

TEST(SceneryPiecesTest, TheGroundsCellsComeNearestTheBoardFirst)
{
    // The sands' ground: 48 x 48 cells of 250 over 12000, centred on the board.
    const PmMesh ground = ReadPiece("sands_ground");
    ASSERT_EQ(ground.triangles.size(), 2u * 48u * 48u);
    float last = 0.0f;
    for (std::size_t i = 0; i < ground.triangles.size(); i += 2) {
        // A cell's two triangles share its diagonal: its middle is the diagonal's.
        float x = 0.0f, z = 0.0f;
        for (uint16_t corner : ground.triangles[i].corners) {
            x += ground.vertices[corner].x;
            z += ground.vertices[corner].z;
        }
        const float from = FromBoard(x / 3.0f, z / 3.0f);
        // Centroids of one ring of cells lie within a cell's diagonal of each other.
        ASSERT_GT(from, last - 250.0f * std::sqrt(2.0f)) << "cell " << i / 2;
        last = std::max(last, from);
    }
}

TEST(SceneryPiecesTest, TheIdleOrbitSeesTheBoardOverTheScatteredProps)
{
    // The game's camera at its widest, drawn back by the arenas' script: 1300 from the
    // board's centre, 30 degrees down, so 1126 across and 650 up from (-400, 10, 400).
    // Going round the board it looks past every prop that stands nearer; none may rise
    // above its line of sight to the centre.
    constexpr float kAcross = 1126.0f, kUp = 650.0f, kTarget = 10.0f;
    const char* const kScattered[] = {"cave_stalagmites", "cave_gold", "cave_chests", "cave_torches",
        "cemetary_tombs", "cemetary_crosses", "cemetary_cypresses", "desert_cacti", "desert_rocks",
        "forest_conifers", "forest_broadleaf", "forest_grass", "forest_rocks", "icelava_floes",
        "icelava_icespikes", "icelava_embers", "icelava_rocks", "moria_crystals", "moria_rocks", "ocean_palms",
        "ocean_rocks", "ruin_columns", "ruin_rubble", "skyfly_trees"};
    for (const char* name : kScattered) {
        const PmMesh props = ReadPiece(name);
        ASSERT_FALSE(props.vertices.empty()) << name;
        int above = 0;
        float worst = 0.0f;
        for (const Vec3& v : props.vertices) {
            const float r = FromBoard(v.x, v.z);
            if (r >= kAcross)
                continue;
            const float over = v.y - (kTarget + kUp * r / kAcross);
            if (over > 0.0f) {
                ++above;
                worst = std::max(worst, over);
            }
        }
        EXPECT_EQ(above, 0) << name << ": " << above << " corners above the line, up to " << worst;
    }
}
