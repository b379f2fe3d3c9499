// Vertex deformers: the formulas of each kind, the script callback, flat templates.
#include <gtest/gtest.h>
#include <lua.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "TemplateTestSupport.h"
#include "render/FinDeformer.h"
#include "render/SineWaveDeformer.h"
#include "render/TwistDeformer.h"
#include "render/WingsDeformer.h"
#include "scene/ModelObject.h"
#include "scene/ObjectRegistry.h"

namespace {

using Points = std::vector<Vec4>;

Vec4 P(float x, float y, float z) { return Vec4(x, y, z, 1.0f); }

// The parameters a deformer hands its script function, in order.
std::vector<float> Parameters(const CVertexDeformer& d)
{
    switch (d.GetKind()) {
    case CSineWaveDeformer::kKind: {
        const auto& s = static_cast<const CSineWaveDeformer&>(d);
        return {s.GetAmplitude(), s.GetWaveLength(), s.GetPhase(), static_cast<float>(s.GetAxis())};
    }
    case CTwistDeformer::kKind: {
        const auto& t = static_cast<const CTwistDeformer&>(d);
        return {t.GetXAmount(), t.GetYAmount()};
    }
    case CWingsDeformer::kKind: {
        const auto& w = static_cast<const CWingsDeformer&>(d);
        return {w.GetAmplitude(), w.GetWaveLength(), w.GetPhase()};
    }
    default: {
        const auto& f = static_cast<const CFinDeformer&>(d);
        return {f.GetLimit(), f.GetScale(), f.GetShift()};
    }
    }
}

void ExpectNear(const Points& actual, const Points& expected, const std::string& label)
{
    ASSERT_EQ(actual.size(), expected.size()) << label;
    for (size_t i = 0; i < actual.size(); ++i) {
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(actual[i][c], expected[i][c], 1e-4f) << label << ", point " << i << ", component " << c;
    }
}

class DeformerTest : public TemplateTest {
protected:
    // A template whose box runs from lo to hi: the test cube stretched over it.
    CPMTemplate* Box(const std::string& name, const Vec3& lo, const Vec3& hi)
    {
        PmMesh mesh = fixtures::Cube();
        for (Vec3& v : mesh.vertices) {
            v = Vec3(lo.x + (v.x + 1.0f) * 0.5f * (hi.x - lo.x), lo.y + (v.y + 1.0f) * 0.5f * (hi.y - lo.y),
                     lo.z + (v.z + 1.0f) * 0.5f * (hi.z - lo.z));
        }
        WritePm(name, mesh);
        CPMTemplate* t = Load(name);
        EXPECT_TRUE(t);
        return t;
    }

    Points Run(CVertexDeformer& d, CPMTemplate* t, Points points)
    {
        d.Apply(scene.get(), t, &model, points.data(), static_cast<int32_t>(points.size()));
        return points;
    }

    CModelObject model;
};

struct FormulaCase {
    const char* label;
    std::function<std::unique_ptr<CVertexDeformer>()> make;
    Points in;
    Points out;
};

} // namespace

// Box (-2, 1, 2) .. (4, 5, 6): extents 6, 4, 4. Expected values worked out by hand.
TEST_F(DeformerTest, EachKindMovesTheVerticesByItsFormula)
{
    CPMTemplate* t = Box("box", Vec3(-2.0f, 1.0f, 2.0f), Vec3(4.0f, 5.0f, 6.0f));
    ASSERT_TRUE(t);
    const float h = 0.70710677f; // sin(pi / 4)
    const FormulaCase cases[] = {
        // x += 2 sin(z / 4 * 2pi) (1 - (z - 2) / 4)
        {"sine axis 0", [] { return std::make_unique<CSineWaveDeformer>(2.0f, 4.0f, 0, ""); },
         {P(1, 2, 3), P(1, 2, 5), P(0, 0, 2)},
         {P(1 - 1.5f, 2, 3), P(1 + 0.5f, 2, 5), P(0, 0, 2)}},
        // x += 2 sin(y / 4 * 2pi) (y - 1) / 4
        {"sine axis 1", [] { return std::make_unique<CSineWaveDeformer>(2.0f, 4.0f, 1, ""); },
         {P(1, 3, 7), P(1, 5, 7), P(1, 2, 7)},
         {P(1 - 1.0f, 3, 7), P(1 + 2.0f, 5, 7), P(1, 2, 7)}},
        // y += 2 sin(z / 4 * 2pi) (1 - 0.7 (z - 2) / 4)
        {"sine axis 2", [] { return std::make_unique<CSineWaveDeformer>(2.0f, 4.0f, 2, ""); },
         {P(1, 2, 3), P(1, 2, 5)},
         {P(1, 2 - 1.65f, 3), P(1, 2 + 0.95f, 5)}},
        {"sine axis 5", [] { return std::make_unique<CSineWaveDeformer>(2.0f, 4.0f, 5, ""); },
         {P(1, 2, 3), P(-1, 4, 5)},
         {P(1, 2, 3), P(-1, 4, 5)}},
        // s = sin(pi (z - 2) / 4); x += s, y -= 2 s
        {"twist", [] { return std::make_unique<CTwistDeformer>(1.0f, -2.0f, ""); },
         {P(1, 1, 4), P(1, 1, 2), P(1, 1, 3), P(1, 1, 6)},
         {P(2, -1, 4), P(1, 1, 2), P(1 + h, 1 - 2 * h, 3), P(1, 1, 6)}},
        // x > 0: y += x / 4 sin(x / 8 * 2pi) 2; x <= 0: y += x / -2 sin(-x / 8 * 2pi) 2
        {"wings", [] { return std::make_unique<CWingsDeformer>(2.0f, 8.0f, ""); },
         {P(2, 0, 1), P(-2, 0, 1), P(4, 0, 1), P(0, 0, 1), P(-1, 0, 1)},
         {P(2, 1, 1), P(-2, 2, 1), P(4, 0, 1), P(0, 0, 1), P(-1, h, 1)}},
        {"fin", [] { return std::make_unique<CFinDeformer>(1.0f, 3.0f, 0.5f, ""); },
         {P(2, 1, 1), P(-1.5f, 1, 1), P(1, 1, 1), P(-1, 1, 1), P(0.5f, 1, 1)},
         {P(6, 1, 1.5f), P(-4.5f, 1, 1.5f), P(1, 1, 1), P(-1, 1, 1), P(0.5f, 1, 1)}},
        // Limit 0: everything off the plane x = 0 moves.
        {"fin limit 0", [] { return std::make_unique<CFinDeformer>(0.0f, -2.0f, 1.0f, ""); },
         {P(0, 1, 1), P(0.25f, 1, 1), P(-0.25f, 1, 1)},
         {P(0, 1, 1), P(-0.5f, 1, 2), P(0.5f, 1, 2)}},
    };
    for (const FormulaCase& c : cases) {
        std::unique_ptr<CVertexDeformer> d = c.make();
        ExpectNear(Run(*d, t, c.in), c.out, c.label);
        // Without a function the stored parameters serve again unchanged.
        ExpectNear(Run(*d, t, c.in), c.out, std::string(c.label) + " (again)");
    }
}

TEST_F(DeformerTest, OnlyTheGivenCountOfVerticesMoves)
{
    CPMTemplate* t = Box("box", Vec3(-2.0f, 1.0f, 2.0f), Vec3(4.0f, 5.0f, 6.0f));
    ASSERT_TRUE(t);
    CFinDeformer fin(0.0f, 2.0f, 1.0f, "");
    Points points = {P(1, 1, 1), P(1, 1, 1)};
    fin.Apply(scene.get(), t, &model, points.data(), 1);
    ExpectNear(points, {P(2, 1, 2), P(1, 1, 1)}, "count 1");
}

// Every kind calls its function with the object's handle and its parameters in order,
// keeps the results and deforms with them in the same call.
TEST_F(DeformerTest, CallbackGetsHandleAndParametersAndItsResultsAreKept)
{
    CPMTemplate* t = Box("box", Vec3(-2.0f, 1.0f, 2.0f), Vec3(4.0f, 5.0f, 6.0f));
    ASSERT_TRUE(t);
    RunLua("function bump(h, ...)\n"
           "  args = {h, ...}\n"
           "  local r = {...}\n"
           "  for i = 1, #r do r[i] = r[i] + i end\n"
           "  return table.unpack(r)\n"
           "end\n");
    std::unique_ptr<CVertexDeformer> kinds[] = {
        std::make_unique<CSineWaveDeformer>(2.0f, 4.0f, 1, "bump"),
        std::make_unique<CTwistDeformer>(1.0f, -2.0f, "bump"),
        std::make_unique<CWingsDeformer>(2.0f, 8.0f, "bump"),
        std::make_unique<CFinDeformer>(1.0f, 3.0f, 0.5f, "bump"),
    };
    const double handle = ObjectToHandle(&model);
    ASSERT_NE(handle, 0.0);
    for (auto& d : kinds) {
        SCOPED_TRACE(d->GetKind());
        const std::vector<float> before = Parameters(*d);
        RunLua("args = nil");
        Run(*d, t, {P(1, 1, 1)});
        lua_State* L = scene->GetScriptHost()->GetState();
        ASSERT_EQ(lua_getglobal(L, "args"), LUA_TTABLE);
        ASSERT_EQ(lua_rawlen(L, -1), before.size() + 1);
        for (size_t i = 0; i <= before.size(); ++i) {
            lua_rawgeti(L, -1, static_cast<lua_Integer>(i + 1));
            EXPECT_DOUBLE_EQ(lua_tonumber(L, -1), i == 0 ? handle : before[i - 1]) << "argument " << i;
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
        const std::vector<float> after = Parameters(*d);
        for (size_t i = 0; i < before.size(); ++i)
            EXPECT_FLOAT_EQ(after[i], before[i] + static_cast<float>(i + 1)) << "parameter " << i;
    }

    // The new parameters drive the same call: a phase of pi/2 and the axis truncated to 2.
    RunLua("function flag(h, a, l, p, axis) return 1, 4, 1.5707964, 2.9 end");
    CSineWaveDeformer wave(2.0f, 4.0f, 0, "flag");
    // y += sin(pi/2 + pi) (1 - 0.7 (2 - 2) / 4)
    ExpectNear(Run(wave, t, {P(0, 0, 2)}), {P(0, -1, 2)}, "flag");
    EXPECT_EQ(wave.GetAxis(), 2);
    EXPECT_FLOAT_EQ(wave.GetPhase(), 1.5707964f);
    EXPECT_FLOAT_EQ(wave.GetAmplitude(), 1.0f);
}

TEST_F(DeformerTest, NewWavesStartAtPhaseZero)
{
    EXPECT_EQ(CSineWaveDeformer(1.0f, 1.0f, 0, "").GetPhase(), 0.0f);
    EXPECT_EQ(CWingsDeformer(1.0f, 1.0f, "").GetPhase(), 0.0f);
}

// A function that raises an error or is not defined changes no parameter; the deformer
// still runs with the ones it had.
TEST_F(DeformerTest, FailedCallbackKeepsTheParameters)
{
    CPMTemplate* t = Box("box", Vec3(-2.0f, 1.0f, 2.0f), Vec3(4.0f, 5.0f, 6.0f));
    ASSERT_TRUE(t);
    RunLua("function broken(h, ...) error('deformer script broke') end");
    for (const char* function : {"broken", "undefined_function"}) {
        SCOPED_TRACE(function);
        std::unique_ptr<CVertexDeformer> kinds[] = {
            std::make_unique<CSineWaveDeformer>(2.0f, 4.0f, 0, function),
            std::make_unique<CTwistDeformer>(1.0f, -2.0f, function),
            std::make_unique<CWingsDeformer>(2.0f, 8.0f, function),
            std::make_unique<CFinDeformer>(1.0f, 3.0f, 0.5f, function),
        };
        for (auto& d : kinds) {
            const std::vector<float> before = Parameters(*d);
            NewLog();
            const Points moved = Run(*d, t, {P(2, 1, 3)});
            EXPECT_EQ(Parameters(*d), before) << "kind " << d->GetKind();
            if (std::string(function) == "broken") {
                EXPECT_NE(NewLog().find("deformer script broke"), std::string::npos) << "kind " << d->GetKind();
            }
            // The old parameters still deform: each kind moves this point.
            EXPECT_FALSE(moved[0].x == 2.0f && moved[0].y == 1.0f && moved[0].z == 3.0f) << "kind " << d->GetKind();
        }
    }
}

// A box flat on every axis: the proportions of the box (and wings' x / max.x, x / min.x)
// count as 0 instead of dividing by zero.
TEST_F(DeformerTest, FlatBoxGivesNoNaN)
{
    CPMTemplate* t = Box("flat", Vec3(0.0f, 1.0f, 1.0f), Vec3(0.0f, 1.0f, 1.0f));
    ASSERT_TRUE(t);
    ASSERT_EQ(t->GetBoxMin().x, t->GetBoxMax().x);
    const Points in = {P(0, 1, 1), P(0.5f, 1, 1), P(-0.5f, 1, 1)};
    const FormulaCase cases[] = {
        // Weight 1 - 0: x += 2 sin(pi/2).
        {"sine axis 0", [] { return std::make_unique<CSineWaveDeformer>(2.0f, 4.0f, 0, ""); }, in,
         {P(2, 1, 1), P(2.5f, 1, 1), P(1.5f, 1, 1)}},
        // Weight 0.
        {"sine axis 1", [] { return std::make_unique<CSineWaveDeformer>(2.0f, 4.0f, 1, ""); }, in, in},
        // Weight 1 - 0.7 x 0: y += 2 sin(pi/2).
        {"sine axis 2", [] { return std::make_unique<CSineWaveDeformer>(2.0f, 4.0f, 2, ""); }, in,
         {P(0, 3, 1), P(0.5f, 3, 1), P(-0.5f, 3, 1)}},
        {"twist", [] { return std::make_unique<CTwistDeformer>(1.0f, 1.0f, ""); }, in, in},
        {"wings", [] { return std::make_unique<CWingsDeformer>(2.0f, 4.0f, ""); }, in, in},
    };
    for (const FormulaCase& c : cases) {
        std::unique_ptr<CVertexDeformer> d = c.make();
        const Points out = Run(*d, t, c.in);
        for (const Vec4& v : out)
            EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z)) << c.label;
        ExpectNear(out, c.out, c.label);
    }
}

// A wave length of 0 (or a wave that is not a number) has no wave to make: the vertices
// stay where they are instead of all becoming NaN.
TEST_F(DeformerTest, AWaveLengthOfZeroLeavesTheVerticesAlone)
{
    CPMTemplate* t = Box("box", Vec3(-1.0f, -1.0f, -1.0f), Vec3(1.0f, 1.0f, 1.0f));
    ASSERT_TRUE(t);
    const Points in = {P(0, 0, 0), P(0.5f, 1, -1), P(-0.5f, -1, 1)};
    const float nan = std::nanf("");
    const FormulaCase cases[] = {
        {"sine, length 0", [] { return std::make_unique<CSineWaveDeformer>(2.0f, 0.0f, 0, ""); }, in, in},
        {"sine axis 2, length 0", [] { return std::make_unique<CSineWaveDeformer>(2.0f, 0.0f, 2, ""); }, in, in},
        {"sine, amplitude NaN", [nan] { return std::make_unique<CSineWaveDeformer>(nan, 4.0f, 1, ""); }, in, in},
        {"wings, length 0", [] { return std::make_unique<CWingsDeformer>(2.0f, 0.0f, ""); }, in, in},
        {"wings, length NaN", [nan] { return std::make_unique<CWingsDeformer>(2.0f, nan, ""); }, in, in},
    };
    for (const FormulaCase& c : cases) {
        std::unique_ptr<CVertexDeformer> d = c.make();
        ExpectNear(Run(*d, t, c.in), c.out, c.label);
    }
}

// A template whose vertices all lie at x >= 0 (min.x = 0): a vertex on x = 0 takes the
// x <= 0 branch and stays put.
TEST_F(DeformerTest, WingsWithTheBoxStartingAtXZero)
{
    CPMTemplate* t = Box("half", Vec3(0.0f, 0.0f, 0.0f), Vec3(4.0f, 2.0f, 2.0f));
    ASSERT_TRUE(t);
    CWingsDeformer wings(2.0f, 8.0f, "");
    ExpectNear(Run(wings, t, {P(0, 1, 1), P(2, 1, 1)}), {P(0, 1, 1), P(2, 2, 1)}, "half");
}
