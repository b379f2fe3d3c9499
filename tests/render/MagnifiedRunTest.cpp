// The leading run of triangles a view shows magnified: the bound on a texel's size on the
// screen, where it stops, and the texture's steepest direction.
#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "render/MagnifiedRun.h"

namespace {

using Corner = CMagnifiedRun::Corner;

// A square of ground 100 across in the xz plane, its texture once over it: two triangles.
void AddGround(CMagnifiedRun& run, float uvScale = 1.0f, float x0 = 0.0f)
{
    const Corner a{Vec3(x0, 0, 0), 0, 0}, b{Vec3(x0 + 100, 0, 0), uvScale, 0};
    const Corner c{Vec3(x0 + 100, 0, 100), uvScale, uvScale}, d{Vec3(x0, 0, 100), 0, uvScale};
    run.Add({a, b, c});
    run.Add({a, c, d});
}

} // namespace

TEST(MagnifiedRunTest, CountsTheTrianglesWhoseTexelsSpanEnoughPixels)
{
    // 64 texels over 100: 0.64 texels a unit. From above the square's centre at height h,
    // the farthest corner is sqrt(5000 + h^2) away, so a texel spans at most
    // 0.64 (5000 + h^2) / (h f) of a pixel's worth, f the pixels a radian spans.
    CMagnifiedRun run;
    AddGround(run);
    struct Case {
        const char* name;
        Vec3 eye;
        float pixelsPerRadian;
        float limit;
        int32_t expected;
    };
    const Case cases[] = {
        {"close above: 0.096", Vec3(50, 100, 50), 1000.0f, 1.0f, 2},
        {"low over it: 0.33", Vec3(50, 10, 50), 1000.0f, 1.0f, 2},
        {"narrow view: 0.96", Vec3(50, 100, 50), 100.0f, 1.0f, 2},
        {"narrow view, tighter limit", Vec3(50, 100, 50), 100.0f, 0.5f, 0},
        {"below the ground sees the same", Vec3(50, -100, 50), 1000.0f, 1.0f, 2},
        {"far above: 0.64 x 1.01e6 / 1e6", Vec3(50, 1000, 50), 1000.0f, 0.5f, 0},
        {"in the ground's plane", Vec3(500, 0, 50), 1000.0f, 1.0f, 0},
        {"edge-on from afar", Vec3(5000, 1, 50), 1000.0f, 1.0f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(run.Count(c.eye, 64.0f, c.pixelsPerRadian, c.limit), c.expected);
    }
    EXPECT_EQ(CMagnifiedRun().Count(Vec3(0, 10, 0), 64.0f, 1000.0f, 1.0f), 0);
}

TEST(MagnifiedRunTest, StopsAtTheFirstTriangleThatFailsAndAtOneWithoutArea)
{
    // Near, far, near: only the first square counts.
    CMagnifiedRun run;
    AddGround(run);
    AddGround(run, 1.0f, 3000.0f);
    AddGround(run);
    EXPECT_EQ(run.Count(Vec3(50, 100, 50), 64.0f, 1000.0f, 1.0f), 2);
    EXPECT_EQ(run.Count(Vec3(3050, 100, 50), 64.0f, 1000.0f, 1.0f), 0);

    CMagnifiedRun flat;
    flat.Add({Corner{Vec3(0, 0, 0), 0, 0}, Corner{Vec3(10, 0, 0), 1, 0}, Corner{Vec3(20, 0, 0), 0, 1}});
    AddGround(flat);
    EXPECT_EQ(flat.Count(Vec3(50, 100, 50), 64.0f, 1000.0f, 1.0f), 0);
}

TEST(MagnifiedRunTest, TheTexturesSteepestDirectionDecides)
{
    // The texture squeezed along x alone: 64 x 8 texels over 100 that way, 64 along z.
    // From above the centre at 100 with f = 1000: 5.12 x 15000 / 1e5 = 0.77 along x, where
    // z alone gives 0.096. Sheared the same amount, the answer must not change.
    CMagnifiedRun squeezed, sheared;
    const Corner a{Vec3(0, 0, 0), 0, 0}, b{Vec3(100, 0, 0), 8, 0};
    const Corner c{Vec3(100, 0, 100), 8, 1}, d{Vec3(0, 0, 100), 0, 1};
    squeezed.Add({a, b, c});
    squeezed.Add({a, c, d});
    const Corner b2{Vec3(100, 0, 0), 8, 8}, c2{Vec3(100, 0, 100), 8, 9};
    sheared.Add({a, b2, c2});
    sheared.Add({a, c2, d});
    const Vec3 eye(50, 100, 50);
    EXPECT_EQ(squeezed.Count(eye, 64.0f, 1000.0f, 1.0f), 2);
    EXPECT_EQ(squeezed.Count(eye, 64.0f, 1000.0f, 0.7f), 0);
    // Sheared, the steepest direction is steeper still: sqrt(8^2 + 8^2) along x's run.
    EXPECT_EQ(sheared.Count(eye, 64.0f, 1000.0f, 1.0f), 0);
    EXPECT_EQ(sheared.Count(eye, 64.0f, 1000.0f, 1.2f), 2);
}
