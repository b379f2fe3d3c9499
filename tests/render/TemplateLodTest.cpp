// Templates: level of detail by the collapse map.
#include <gtest/gtest.h>

#include <cmath>

#include "TemplateTestSupport.h"
#include "scene/ModelObject.h"

namespace {

// 40 vertices in the box [-1, 1]^3; below 30 each stays, from 30 up v collapses into
// v - 10. One material; the triangles:
//   0: (0, 1, 2)     never collapses
//   1: (30, 31, 2)   -> (20, 21, 2)
//   2: (30, 20, 5)   -> (20, 20, 5), dropped
//   3: (39, 38, 37)  -> (29, 28, 27)
//   4: (35, 25, 1)   -> (25, 25, 1), dropped
PmMesh LodMesh(uint16_t divisor)
{
    PmMesh mesh;
    mesh.header.SetLodDivisor(divisor);
    for (int v = 0; v < 40; ++v) {
        mesh.vertices.push_back(Vec3(v == 0 ? -1.0f : (v == 1 ? 1.0f : 0.0f), v == 0 ? -1.0f : (v == 1 ? 1.0f : 0.0f),
                                     v == 0 ? -1.0f : (v == 1 ? 1.0f : 0.0f)));
        mesh.collapseMap.push_back(static_cast<uint16_t>(v < 30 ? v : v - 10));
    }
    const uint16_t corners[5][3] = {{0, 1, 2}, {30, 31, 2}, {30, 20, 5}, {39, 38, 37}, {35, 25, 1}};
    for (const auto& c : corners) {
        PMTriangle t;
        for (int k = 0; k < 3; ++k)
            t.corners[k] = c[k];
        mesh.triangles.push_back(t);
    }
    PMMaterial material;
    SetRecordName(material.name, "lod");
    mesh.materials.push_back(material);
    return mesh;
}

// The mesh goes through a written file and a load before the model gets the template and then its
// device objects. That order must stay, as the tests read the model's lists, whose number is
// checked at the end of SetUp.
class TemplateLodTest : public TemplateTest {
protected:
    void SetUp() override
    {
        TemplateTest::SetUp();
        WritePm("lod", LodMesh(1));
        lod = Load("lod");
        ASSERT_TRUE(lod);
        model.SetTemplate(lod);
        model.CreateDeviceObjects(device.Get(), scene.get());
        ASSERT_EQ(model.GetLodLists().size(), 1u);
    }

    // Builds batch 0 and answers its list; the running index must end at 5.
    const std::vector<LodEntry>& Build(float factor, int32_t limit)
    {
        int32_t running = 0;
        lod->BuildLodTriangles(factor, &model, 0, limit, running);
        // Zero passes too, an index that nothing advanced; a count of the entries left in a
        // collapsed list, 3, would fail.
        EXPECT_EQ(running == 0 || running == 5, true);
        return model.GetLodLists()[0];
    }

    CPMTemplate* lod = nullptr;
    CModelObject model;
};

// An entry holds corners 2, 1 and 0 and then the triangle's number: triangle 1, (30, 31, 2),
// becomes {2, 31, 30, 1}.
const std::vector<LodEntry> kFull = {{2, 1, 0, 0}, {2, 31, 30, 1}, {5, 20, 30, 2}, {37, 38, 39, 3}, {1, 25, 35, 4}};
// The last number is still the one in the mesh, so triangle 3 keeps its 3 although triangle 2 was
// dropped before it.
const std::vector<LodEntry> kAt30 = {{2, 1, 0, 0}, {2, 21, 20, 1}, {27, 28, 29, 3}};

} // namespace

TEST_F(TemplateLodTest, ListsCollapseDropDegeneratesAndRebuildOnlyWhenDue)
{
    struct Step {
        const char* name;
        float lastFactor; // the object's, as the renderer left it
        int32_t countdown;
        bool emptyFirst;
        float factor;
        int32_t limit;
        const std::vector<LodEntry>* expected;
    };
    // The rows share one model and depend on their order: a kept list is the one left by the row
    // before. That is why limit 40 still expects kAt30 in the fourth row and limit 30 expects
    // kFull in the eighth. A last factor of -1 is more than 0.3 away from the factors used here,
    // which forces a rebuild.
    const Step steps[] = {
        {"limit >= V keeps all, corners reversed", -1.0f, 3, false, 1.0f, 40, &kFull},
        {"limit above V too", -1.0f, 3, false, 1.0f, 400, &kFull},
        {"collapsed, degenerates dropped", -1.0f, 3, false, 0.5f, 30, &kAt30},
        {"factor moved 0.29: kept", 0.25f, 3, false, 0.54f, 40, &kAt30},
        {"factor moved 0.3: rebuilt", 0.25f, 3, false, 0.55f, 40, &kFull},
        {"same factor, countdown 0: rebuilt", 0.55f, 0, false, 0.55f, 30, &kAt30},
        {"same factor, empty list: rebuilt", 0.55f, 5, true, 0.55f, 40, &kFull},
        {"same factor, countdown running: kept", 0.55f, 5, false, 0.55f, 30, &kFull},
        {"a limit under 30 collapses no further", -1.0f, 3, false, 0.05f, 2, &kAt30},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        model.SetLastLodFactor(s.lastFactor);
        model.SetFrameCountdown(s.countdown);
        if (s.emptyFirst)
            model.GetLodLists()[0].clear();
        EXPECT_EQ(Build(s.factor, s.limit), *s.expected);
    }
}

TEST_F(TemplateLodTest, RunningIndexCountsEveryTriangleOfTheBatch)
{
    // At limit 30 the list holds three entries, but the index moves by five, dropped triangles
    // included. The three later calls share this variable, so a step taken by one of them would
    // show in the last check.
    int32_t running = 0;
    lod->BuildLodTriangles(1.0f, &model, 0, 30, running);
    EXPECT_EQ(running, 5);
    // Outside the batches or the object's lists nothing happens.
    lod->BuildLodTriangles(1.0f, &model, 1, 30, running);
    lod->BuildLodTriangles(1.0f, nullptr, 0, 30, running);
    CModelObject bare;
    lod->BuildLodTriangles(1.0f, &bare, 0, 30, running);
    EXPECT_EQ(running, 5);
}

TEST_F(TemplateLodTest, FactorAndVertexLimitKeepTheirFloors)
{
    // Radius of the box [-1, 1]^3.
    const float r = lod->GetRadius();
    ASSERT_FLOAT_EQ(r, std::sqrt(3.0f));
    struct Case {
        float distance, threshold, factor;
    };
    // Where the distance is a multiple of r, the ratio 5 r / d comes out round: 10 r gives 0.5,
    // and 1000 r gives 0.005, which is raised to 0.05. In the last row the ratio is 8.66 and is
    // cut to 1.
    const Case factors[] = {
        {0.0f, 0.5f, 0.5f},           // at the camera: the threshold alone
        {0.0f, 3.0f, 1.0f},           // at most 1
        {10.0f * r, 1.0f, 0.5f},      // 5 r / d
        {10.0f * r, 0.5f, 0.25f},     // times the threshold
        {1000.0f * r, 1.0f, 0.05f},   // at least 0.05
        {1.0f, 1.0f, 1.0f},
    };
    for (const Case& c : factors)
        EXPECT_FLOAT_EQ(lod->ComputeLodFactor(c.distance, c.threshold), c.factor) << c.distance;

    struct Limit {
        uint16_t divisor;
        float factor;
        int32_t limit;
    };
    // With 40 vertices, factor 0.9 gives 36; 0.5 gives 20 and 0.05 gives 2, both raised to 30.
    // Divisor 2 halves 40 to 20 at full factor, which ends at 30 as well.
    const Limit limits[] = {
        {1, 1.0f, 40}, {1, 0.9f, 36}, {1, 0.5f, 30}, {1, 0.05f, 30}, {2, 1.0f, 30},
        {0, 1.0f, 40}, {0, 0.05f, 40}, // a bad divisor keeps every vertex
    };
    for (const Limit& l : limits) {
        WritePm("div", LodMesh(l.divisor));
        auto t = std::make_unique<CPMTemplate>("div");
        ASSERT_TRUE(t->Load(level, "div.pm", scene.get(), 0, false));
        EXPECT_EQ(t->ComputeLodVertexLimit(l.factor), l.limit) << l.divisor << " " << l.factor;
    }
}
