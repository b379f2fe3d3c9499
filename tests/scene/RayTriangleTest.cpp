/*
 * Table tests for the ray against triangle functions and for FileStem. Each row holds the input
 * and the expected answer, and the row's name or path is printed when it fails.
 */
#include <gtest/gtest.h>

#include "env/GridMesh.h"
#include "scene/LevelController.h"

TEST(RayTriangle, CulledTable)
{
    // Seen from +z the triangle is a front face (det > 0).
    const Vec3 v0(0, 0, 0), v1(1, 0, 0), v2(0, 1, 0);
    struct Row {
        const char* name;
        Vec3 origin, direction;
        bool hit;
        float t, u, v;
    };
    // With a unit direction t is the distance to the plane: from z = 2 down to z = 0 it is 2. A
    // plane behind the origin still counts as a hit with negative t, so callers must check the
    // sign. The point (0.6, 0.6) misses because u + v = 1.2 is above 1.
    const Row rows[] = {
        {"front hit", Vec3(0.25f, 0.25f, 2), Vec3(0, 0, -1), true, 2.0f, 0.25f, 0.25f},
        {"front hit behind the origin", Vec3(0.25f, 0.25f, -3), Vec3(0, 0, -1), true, -3.0f, 0.25f, 0.25f},
        {"on the edge u + v = 1", Vec3(0.5f, 0.5f, 1), Vec3(0, 0, -1), true, 1.0f, 0.5f, 0.5f},
        {"back face misses", Vec3(0.25f, 0.25f, -2), Vec3(0, 0, 1), false, 0, 0, 0},
        {"grazing ray misses", Vec3(0.25f, 0.25f, 1), Vec3(1, 0, -1e-7f), false, 0, 0, 0},
        {"outside misses", Vec3(0.6f, 0.6f, 1), Vec3(0, 0, -1), false, 0, 0, 0},
        {"u < 0 misses", Vec3(-0.1f, 0.5f, 1), Vec3(0, 0, -1), false, 0, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Starting at 99 makes an output that was never written fail the comparison.
        float t = 99, u = 99, v = 99;
        ASSERT_EQ(IntersectRayTriangleCulled(row.origin, row.direction, v0, v1, v2, t, u, v), row.hit);
        if (row.hit) {
            EXPECT_NEAR(t, row.t, 1e-6f);
            EXPECT_NEAR(u, row.u, 1e-6f);
            EXPECT_NEAR(v, row.v, 1e-6f);
        }
    }
    // The two-sided test takes the back face.
    float t = 0, u = 0, v = 0;
    EXPECT_TRUE(IntersectRayTriangle(Vec3(0.25f, 0.25f, -2), Vec3(0, 0, 1), v0, v1, v2, t, u, v));
}

TEST(FileStem, Table)
{
    // The last dot ends the stem and the last separator before it starts it, which is why a dot in
    // a folder name gives "a". A path without a dot comes back whole, folders included.
    const std::pair<const char*, const char*> rows[] = {
        {"levels\\arena\\chess.lvl", "chess"},
        {"levels/arena/chess.lvl", "chess"},
        {"chess.lvl", "chess"},
        {"levels\\chess", "levels\\chess"},
        {"levels\\a.b\\name", "a"},
        {"", ""},
        {"archive.tar.gz", "archive.tar"},
    };
    for (const auto& [path, stem] : rows)
        EXPECT_EQ(FileStem(path), stem) << path;
}
