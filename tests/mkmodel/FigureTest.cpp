// The figure generator: descriptions it refuses, and the test figure as the engine sees
// it (a template with textures, a usable collapse map, outward faces and animations that
// move the right parts).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

#include "FigureDescription.h"
#include "FigureModel.h"
#include "render/Material.h"
#include "render/TemplateTestSupport.h"
#include "scene/ModelObject.h"

namespace {

// Follows the generator from text to a model the engine can draw. The first tests stay in memory,
// passing text through Parse and then, for the mesh, through BuildSolids and ClusterVertices. The
// TestFigure tests go further: SetUp parses a figure from disk, builds it, writes its files and
// loads them back as a template, so a fault in any of these steps stops the test before its body.
// The tests then examine that template directly, pose it through its animations, or attach it to a
// CModelObject to get generated normals and reduced triangle lists.
bool Parse(const std::string& text, modelgen::FigureDesc& figure, std::string& error)
{
    std::istringstream in(text);
    return modelgen::ParseFigure(in, figure, error);
}

// One bone, one colour and one solid: the least a figure may have. The second refused case below
// is this text without its box.
const char* const kMinimal = "figure f\nbone b - pivot 0 0 0\ncolour c 1 2 3\nbox b c center 0 0 0 size 1 1 1\n";

} // namespace

TEST(FigureDescription, RefusedDescriptionsNameTheirLine)
{
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"bone b - pivot 0 0 0\n", "no 'figure' line"},
        {"figure f\nbone b - pivot 0 0 0\ncolour c 1 2 3\n", "a figure needs bones, colours and solids"},
        {"figure f\nbone b a pivot 0 0 0\n", "line 2: parent 'a' is not declared before"},
        {"figure f\nbone b - pivot 0 0\n", "line 2: missing number"},
        {"figure f\nbone b - pivot 0 x 0\n", "line 2: bad number 'x'"},
        {"figure f\n\n# note\nbox b c center 0 0 0 size 1 1 1\n", "line 4: unknown bone 'b'"},
        {"figure f\ncolour c 1 2 300\n", "line 2: bad number '300' (0..255)"},
        {"figure f\ncolour c 1 2 3 shiny\n", "line 2: unknown pattern 'shiny'"},
        {"figure f\nbone b - pivot 0 0 0\ncolour c 1 2 3\nsphere b c center 0 0 0 radius 0\n",
         "line 4: sizes must be above 0"},
        {"figure f\nbone b - pivot 0 0 0\ncolour c 1 2 3\ncone b c from 0 0 0 to 0 0 0 radius 1\n",
         "line 4: the axis has no length"},
        {"figure f\nbone b - pivot 0 0 0\ncolour c 1 2 3\nbox b c center 0 0 0 size 1 1 1 div 99\n",
         "line 4: bad number '99' (1..16)"},
        {"figure f\nkey 0 b rot 0 0 0\n", "line 2: a key before any animation"},
        {"figure f\nbone b - pivot 0 0 0\nanim a frames 10\nkey 11 b rot 0 0 0\n", "line 4: bad number '11' (0..10)"},
        {"figure f\nbone b - pivot 0 0 0\nanim a frames 10\nkey 1 b spin 0 0 0\n",
         "line 4: expected 'rot X Y Z', 'move X Y Z', 'scale S' or 'mirror'"},
        {"figure f\nmystery\n", "line 2: unknown command 'mystery'"},
        {"figure f extra\n", "line 1: unexpected words at the end"},
    };
    for (const Case& c : cases) {
        modelgen::FigureDesc figure;
        std::string error;
        EXPECT_FALSE(Parse(c.text, figure, error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
    modelgen::FigureDesc figure;
    std::string error;
    // The counterpart to the loop: a parser that refused everything would pass all the cases
    // above.
    EXPECT_TRUE(Parse(kMinimal, figure, error)) << error;
}

TEST(FigureModel, ClusteringOrdersVerticesSoEveryCollapseGoesLower)
{
    modelgen::FigureDesc figure;
    std::string error;
    // The sphere spans x from 2 to 4 and the box ends at 0.5, so the mesh has two pieces that do
    // not touch and clustering must cope with both.
    ASSERT_TRUE(Parse(std::string(kMinimal) + "sphere b c center 3 0 0 radius 1 segments 16 rings 12\n", figure, error));
    const modelgen::GenMesh mesh = modelgen::BuildSolids(figure);
    const modelgen::CollapseOrder order = modelgen::ClusterVertices(mesh);
    ASSERT_EQ(order.order.size(), mesh.vertices.size());
    // Sorts a copy, because the order itself must stay as produced. A permutation sorts to 0, 1, 2
    // and so on; a lost or repeated vertex would show as a mismatch at some index.
    std::vector<int> sorted = order.order;
    std::sort(sorted.begin(), sorted.end());
    for (size_t i = 0; i < sorted.size(); ++i)
        EXPECT_EQ(sorted[i], static_cast<int>(i)); // a permutation
    EXPECT_TRUE(CheckCollapseMap(order.collapse, mesh.vertices.size(), &error)) << error;
}

// Builds the test figure anew for each test and keeps both ends of the process: the parsed
// description and the template loaded from the written files.
class TestFigure : public TemplateTest {
protected:
    // The base class goes first, since the directory and the loading used below come from it. The
    // files must be written before Load can find them. A failed ASSERT here makes the framework
    // skip the test body, so the tests can use pmTemplate without checking it.
    void SetUp() override
    {
        TemplateTest::SetUp();
        std::ifstream in(TORVANE_FIGURES_DIR "/testfigure.txt");
        std::string error;
        ASSERT_TRUE(modelgen::ParseFigure(in, figure, error)) << error;
        modelgen::FigureOutput out;
        ASSERT_TRUE(modelgen::BuildFigure(figure, out, error)) << error;
        ASSERT_TRUE(modelgen::WriteFigure(figure, out, dir.Path().string(), error)) << error;
        pmTemplate = Load("models\\testfigure");
        ASSERT_TRUE(pmTemplate);
    }

    // Gives the bone's place in the description's order, or -1 when there is none of that name.
    // The animation test expects node indices to match it.
    int Bone(const char* name) const
    {
        for (size_t b = 0; b < figure.bones.size(); ++b) {
            if (figure.bones[b].name == name)
                return static_cast<int>(b);
        }
        return -1;
    }

    // The largest distance a vertex of the bones moves between two frames.
    float LargestMove(int32_t anim, int32_t a, int32_t b, const std::vector<std::string>& bones)
    {
        // Both buffers need one entry per template vertex, as PoseVertices is handed bare
        // pointers.
        const int32_t count = pmTemplate->GetVertexCount();
        std::vector<Vec4> first(static_cast<size_t>(count)), second(static_cast<size_t>(count));
        pmTemplate->PoseVertices(anim, a, first.data(), nullptr);
        pmTemplate->PoseVertices(anim, b, second.data(), nullptr);
        const AlfAnimation* alf = pmTemplate->GetAnimation(anim);
        float largest = 0.0f;
        for (size_t v = 0; v < first.size(); ++v) {
            // The animation's vertex v is taken to be the template's vertex v, so its node tells
            // which bone moves it. If no vertex matches the names, the result is 0.
            const std::string bone = alf->nodes[alf->vertices[v].node].name;
            if (std::find(bones.begin(), bones.end(), bone) == bones.end())
                continue;
            const Vec3 d(second[v].x - first[v].x, second[v].y - first[v].y, second[v].z - first[v].z);
            largest = std::max(largest, d.Length());
        }
        return largest;
    }

    modelgen::FigureDesc figure;
    CPMTemplate* pmTemplate = nullptr;
};

TEST_F(TestFigure, LoadsWithTexturesCollapseMapAndHelpers)
{
    // A range rather than an exact count leaves room for small edits to the figure.
    EXPECT_GE(pmTemplate->GetTriangleCount(), 1300);
    EXPECT_LE(pmTemplate->GetTriangleCount(), 1700);
    EXPECT_EQ(pmTemplate->GetCollapseMap().size(), static_cast<size_t>(pmTemplate->GetVertexCount()));
    EXPECT_TRUE(pmTemplate->GetNormals());
    // With this flag clear, a triangle carries planes to compute its coordinates from instead of
    // coordinates per corner; the loop at the end relies on that.
    EXPECT_EQ(pmTemplate->GetFlags() & kPmCornerTexCoords, 0);
    EXPECT_NEAR(pmTemplate->GetBoxMax().y, 88.0f, 0.01f); // the spear's tip
    EXPECT_NEAR(pmTemplate->GetBoxMin().y, 0.0f, 0.01f);
    ASSERT_EQ(pmTemplate->GetMaterialCount(), 1);
    CMaterial* material = level->GetMaterialValue("Material[models\\testfigure] - [0]");
    ASSERT_TRUE(material);
    EXPECT_EQ(material->GetStageName(CMaterial::kStageBase), "testfigure");
    EXPECT_TRUE(material->GetStageTexture(CMaterial::kStageBase));
    EXPECT_EQ(material->GetStageName(CMaterial::kStageBump), "testfigure_normal");
    EXPECT_TRUE(material->GetStageTexture(CMaterial::kStageBump));
    ASSERT_EQ(pmTemplate->GetHelperCount(), 3);
    EXPECT_STREQ(pmTemplate->GetHelpers()[0].name, "Weapon");

    // Planar coordinates stay inside the atlas.
    const PMTriangle* triangles = pmTemplate->GetTriangles();
    const Vec3* p = pmTemplate->GetVertices();
    for (int32_t t = 0; t < pmTemplate->GetTriangleCount(); ++t) {
        for (uint16_t c : triangles[t].corners) {
            const float* tex = triangles[t].tex;
            // Each coordinate is a plane evaluated at the corner: four factors for u, the next
            // four for v, whose sign is flipped, so a plane value of -0.25 means v = 0.25. The
            // bounds are strict, and a corner exactly on the atlas edge fails.
            const float u = tex[0] * p[c].x + tex[1] * p[c].y + tex[2] * p[c].z + tex[3];
            const float v = -(tex[4] * p[c].x + tex[5] * p[c].y + tex[6] * p[c].z + tex[7]);
            ASSERT_TRUE(u > 0.0f && u < 1.0f && v > 0.0f && v < 1.0f) << t << ": " << u << ", " << v;
        }
    }
}

TEST_F(TestFigure, FacesPointOutwardInTheEnginesWinding)
{
    CModelObject model;
    model.SetTemplate(pmTemplate);
    model.CreateDeviceObjects(device.Get(), scene.get());
    // This product is the reverse of the usual (p1 - p0) x (p2 - p0): for (0,0,0), (1,0,0),
    // (0,1,0) it points to -z, not +z. The generated normals therefore agree with the stored ones
    // only if the triangles are wound the engine's way.
    model.SetGenNormals(true); // (p0 - p1) x (p2 - p0): outward for corners drawn 2, 1, 0
    const Vec3* normals = pmTemplate->GetNormals();
    int agree = 0;
    for (int32_t v = 0; v < pmTemplate->GetVertexCount(); ++v)
        agree += Dot(model.GetVertexNormals()[static_cast<size_t>(v)], normals[v]) > 0.0f;
    // More than 99% must agree, with the share rounded down: of 850 vertices, 850 x 99 / 100 gives
    // 841, so at least 842.
    EXPECT_GT(agree, pmTemplate->GetVertexCount() * 99 / 100);
}

TEST_F(TestFigure, AnimationsPoseTheRestAndWalkTheLegs)
{
    const int32_t idle = pmTemplate->LoadAnimation("idle");
    const int32_t walk = pmTemplate->LoadAnimation("walk");
    const int32_t attack = pmTemplate->LoadAnimation("attack");
    // Indices follow the order of loading, so the three calls above must keep theirs.
    ASSERT_EQ(idle, 0);
    ASSERT_EQ(walk, 1);
    ASSERT_EQ(attack, 2);
    EXPECT_EQ(pmTemplate->GetAnimationFrameCount(idle), 40);
    EXPECT_EQ(pmTemplate->GetAnimationFrameCount(walk), 24);
    EXPECT_EQ(pmTemplate->GetAnimationFrameCount(attack), 30);

    // Idle frame 0 is the rest pose: every vertex where the mesh has it.
    std::vector<Vec4> rest(static_cast<size_t>(pmTemplate->GetVertexCount()));
    pmTemplate->PoseVertices(idle, 0, rest.data(), nullptr);
    for (int32_t v = 0; v < pmTemplate->GetVertexCount(); ++v) {
        const Vec3& base = pmTemplate->GetVertices()[v];
        ASSERT_NEAR(rest[static_cast<size_t>(v)].x, base.x, 1e-3f) << v;
        ASSERT_NEAR(rest[static_cast<size_t>(v)].y, base.y, 1e-3f) << v;
        ASSERT_NEAR(rest[static_cast<size_t>(v)].z, base.z, 1e-3f) << v;
    }
    // At rest a bone's node matrix is its pivot with the engine's axes.
    const int32_t thigh = pmTemplate->FindAnimationNode(idle, "thigh_l");
    ASSERT_EQ(thigh, Bone("thigh_l"));
    Matrix4 m;
    ASSERT_TRUE(pmTemplate->GetAnimationNodeMatrix(idle, thigh, 0, m));
    // The left thigh's pivot in the test figure, with no rotation; moving that bone in the
    // description means changing these numbers.
    const Matrix4 expected = Matrix4::Translation(-4.0f, 32.0f, 0.0f);
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(m.m[r][c], expected.m[r][c], 1e-5f) << r << c;
    }

    // The walk swings the legs far and barely moves the head.
    EXPECT_GT(LargestMove(walk, 0, 12, {"thigh_l", "shin_l", "foot_l", "thigh_r", "shin_r", "foot_r"}), 10.0f);
    // Frame 12 is half way through the 24 frames of the walk, so both checks compare opposite
    // points of the cycle.
    EXPECT_LT(LargestMove(walk, 0, 12, {"head"}), 2.0f);
    // The thrust lands at frame 14: the spear's tip comes forward.
    EXPECT_GT(LargestMove(attack, 0, 14, {"forearm_r"}), 20.0f);
}

TEST_F(TestFigure, LevelOfDetailDropsTrianglesWithTheVertexLimit)
{
    CModelObject model;
    model.SetTemplate(pmTemplate);
    model.CreateDeviceObjects(device.Get(), scene.get());
    // Returns the number of triangles drawn at a distance: the distance gives a factor, the factor
    // a vertex limit, and each batch is then built under that limit. The same model serves all
    // three calls, so a build must replace the batch's earlier list; if it added to it, the totals
    // would grow instead of shrink.
    auto drawn = [&](float distance) {
        const float factor = pmTemplate->ComputeLodFactor(distance, 1.0f);
        const int32_t limit = pmTemplate->ComputeLodVertexLimit(factor);
        size_t total = 0;
        for (int32_t b = 0; b < pmTemplate->GetBatchCount(); ++b) {
            model.SetFrameCountdown(0);
            // Declared inside the loop, so the count passed by reference starts at 0 for each
            // batch.
            int32_t running = 0;
            pmTemplate->BuildLodTriangles(factor, &model, b, limit, running);
            total += model.GetLodLists()[static_cast<size_t>(b)].size();
        }
        return total;
    };
    const size_t near = drawn(10.0f), middle = drawn(700.0f), far = drawn(5000.0f);
    // Close up nothing is dropped, which also confirms that a list holds one entry per triangle.
    EXPECT_EQ(near, static_cast<size_t>(pmTemplate->GetTriangleCount()));
    EXPECT_LT(middle, near);
    EXPECT_LT(far, middle);
    // Even at the farthest distance something must remain, or the figure would vanish.
    EXPECT_GT(far, 0u);
}
