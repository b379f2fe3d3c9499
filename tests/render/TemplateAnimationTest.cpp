// Templates: vertex animations, node matrices, posing and normals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "TemplateTestSupport.h"
#include "scene/ModelObject.h"

using fixtures::Animation;
using fixtures::Cube;

namespace {

// Each test starts with a template of an 8-vertex cube. A test writes .alf files under the cube's
// name, loads them into that template and reads poses back, either straight from PoseVertices or
// through the working vertices of a model.
class TemplateAnimationTest : public TemplateTest {
protected:
    void SetUp() override
    {
        TemplateTest::SetUp();
        WritePm("cube", Cube({.corner = true, .normals = true}));
        cube = Load("cube");
        // A fatal failure in SetUp skips the test body, so the tests use cube without checking it.
        ASSERT_TRUE(cube);
    }

    // A model of the cube with its working vertices, showing animation a at frame f.
    std::unique_ptr<CModelObject> Model(int32_t a, float f)
    {
        auto model = std::make_unique<CModelObject>();
        // The template is set before the device objects are created, because the working vertices
        // are made there, one per template vertex. UpdatePose needs them and returns false once
        // ReleaseDeviceObjects has dropped them.
        model->SetTemplate(cube);
        model->CreateDeviceObjects(device.Get(), scene.get());
        model->SetAnimation(a, f);
        return model;
    }

    CPMTemplate* cube = nullptr;
};

void ExpectNear(const Vec4& p, float x, float y, float z)
{
    EXPECT_NEAR(p.x, x, 1e-4f);
    EXPECT_NEAR(p.y, y, 1e-4f);
    EXPECT_NEAR(p.z, z, 1e-4f);
}

} // namespace

TEST_F(TemplateAnimationTest, NodeMatrixTurnsTheFilesAxesIntoTheEngines)
{
    auto anim = Animation("walk", 2, 10, 8);
    Matrix4 s;
    for (int r = 0; r < 3; ++r) {
        // Twelve different values, such as 12 at row 1, column 1, so that a swapped row, column or
        // sign shows up in the result.
        for (int c = 0; c < 4; ++c)
            s.m[r][c] = static_cast<float>(10 * r + c + 1);
    }
    s.m[3][3] = 1.0f;
    anim->nodes[1].frames[3] = s;
    WriteAlf("cube", "walk", *anim);
    ASSERT_EQ(cube->LoadAnimation("walk"), 0);
    EXPECT_EQ(cube->GetAnimationFrameCount(0), 10);
    EXPECT_STREQ(cube->GetAnimationName(0), "walk");
    // Node names are matched without regard to case; an unknown node and an unknown animation both
    // give -1.
    EXPECT_EQ(cube->FindAnimationNode(0, "NODE1"), 1);
    EXPECT_EQ(cube->FindAnimationNode(0, "node9"), -1);
    EXPECT_EQ(cube->FindAnimationNode(1, "node1"), -1);

    // M[0] = S column 1, M[1] = S column 2, M[2] = -S column 0, M[3] = S column 3.
    const float expected[4][4] = {{2, 12, 22, 0}, {3, 13, 23, 0}, {-1, -11, -21, 0}, {4, 14, 24, 1}};
    // Each of these means frame 3 of 10. A negative frame counts by its size, not back from the
    // end: -13 becomes 13, then 13 % 10 = 3, where wrapping from the end would give 7.
    for (int frame : {3, -3, 13, -13, 23}) {
        SCOPED_TRACE(frame);
        Matrix4 m;
        ASSERT_TRUE(cube->GetAnimationNodeMatrix(0, 1, frame, m));
        for (int r = 0; r < 4; ++r) {
            for (int c = 0; c < 4; ++c)
                EXPECT_EQ(m.m[r][c], expected[r][c]) << r << c;
        }
    }
    Matrix4 m;
    ASSERT_TRUE(cube->GetAnimationNodeMatrix(0, 1, -10, m)); // frame 0: moved by (0, 1, 0) in the file
    EXPECT_EQ(m.m[3][0], 0.0f);
    EXPECT_EQ(m.m[3][1], 1.0f);
    EXPECT_EQ(m.m[3][2], 0.0f);
    const int outside[][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 2}};
    for (const auto& [index, node] : outside)
        EXPECT_FALSE(cube->GetAnimationNodeMatrix(index, node, 0, m)) << index << " " << node;
    EXPECT_EQ(cube->GetAnimationName(1), nullptr);
    EXPECT_EQ(cube->GetAnimationFrameCount(-1), 0);
}

TEST_F(TemplateAnimationTest, PlainPoseEqualsBonePoseWithoutMatchingOverrides)
{
    WriteAlf("cube", "walk", *Animation("walk", 2, 4, 8));
    ASSERT_EQ(cube->LoadAnimation("walk"), 0);
    std::vector<Vec4> plain(8), boned(8);
    cube->PoseVertices(0, 6, plain.data(), nullptr); // frame 6 of 4: 2
    // Vertex v: node v % 2, at (v, 1, 2), moved by (2, node, 0).
    for (int v = 0; v < 8; ++v)
        ExpectNear(plain[static_cast<size_t>(v)], static_cast<float>(v + 2), 1.0f + static_cast<float>(v % 2), 2.0f);

    CModelObject model;
    model.SetTemplate(cube);
    // FindAnimationNode ignores case, overrides do not: this one stays unused and the pose must
    // equal the plain one.
    model.SetBoneTransform("Node0", Matrix4::Translation(50.0f, 0.0f, 0.0f)); // names match exactly
    cube->PoseVertices(0, 6, boned.data(), &model);
    for (int v = 0; v < 8; ++v) {
        EXPECT_FLOAT_EQ(boned[static_cast<size_t>(v)].x, plain[static_cast<size_t>(v)].x);
        EXPECT_FLOAT_EQ(boned[static_cast<size_t>(v)].y, plain[static_cast<size_t>(v)].y);
        EXPECT_FLOAT_EQ(boned[static_cast<size_t>(v)].z, plain[static_cast<size_t>(v)].z);
    }

    // A matching override applies in node space first.
    model.SetBoneTransform("node0", Matrix4::Translation(5.0f, 0.0f, 0.0f));
    cube->PoseVertices(0, 6, boned.data(), &model);
    // Vertex 0 hangs on node 0: 0 + 5 from the override + 2 from the frame. Vertex 1 hangs on node
    // 1 and keeps 1 + 2.
    ExpectNear(boned[0], 0 + 5 + 2, 1.0f, 2.0f);
    ExpectNear(boned[1], 1 + 2, 2.0f, 2.0f);

    // Node 1 re-posed under node 0 follows node 0's override.
    cube->AddRecalcHierarchy("node1", "node0");
    cube->PoseVertices(0, 6, boned.data(), &model);
    // Vertex 1 now gets node 0's 5 as well, while y = 2 shows that it keeps node 1's own offset.
    // Vertex 2 sits on node 0 and must not get the 5 twice.
    ExpectNear(boned[1], 1 + 5 + 2, 2.0f, 2.0f);
    ExpectNear(boned[2], 2 + 5 + 2, 1.0f, 2.0f);
    cube->AddRecalcHierarchy("node1", "nowhere"); // replaces the pair; not a node: ignored
    cube->PoseVertices(0, 6, boned.data(), &model);
    ExpectNear(boned[1], 1 + 2, 2.0f, 2.0f);

    // A zero w is not divided by.
    Matrix4 flat = Matrix4::Identity();
    // The override takes w from 1 to 0. The frame matrix then has no translation to add, so vertex
    // 0 stays at x = 0 rather than moving to 2, and a division by w would give infinities or NaN.
    flat.m[3][3] = 0.0f;
    model.SetBoneTransform("node0", flat);
    cube->PoseVertices(0, 6, boned.data(), &model);
    for (const Vec4& p : boned)
        EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
    ExpectNear(boned[0], 0.0f, 1.0f, 2.0f); // the translation row went with w
}

TEST_F(TemplateAnimationTest, DamagedOrMismatchedFilesAreRefusedWithAWarning)
{
    const std::vector<uint8_t> good = fixtures::Bytes(*Animation("bad", 2, 3, 8));
    // A 68-byte header, then per node 72 bytes and 64 for each of 3 frames: node 1 starts at 332
    // and the vertices at 596. A vertex takes 16 bytes with its node index at 12; a node's frame
    // count is at 64.
    const size_t node1 = 68 + 72 + 3 * 64, vertices = node1 + 72 + 3 * 64;
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* reason;
    };
    auto with = [&](size_t at, uint8_t value) {
        std::vector<uint8_t> b = good;
        b[at] = value;
        return b;
    };
    const Case cases[] = {
        {"no frames", with(node1 + 64, 0), "node 1 has 0 frames"},
        {"node index >= NN", with(vertices + 5 * 16 + 12, 2), "vertex 5 names node 2"},
        {"short node", std::vector<uint8_t>(good.begin(), good.begin() + static_cast<long>(node1 + 40)),
         "cut short in the node records"},
        {"truncated", std::vector<uint8_t>(good.begin(), good.end() - 1), "cut short in the vertices"},
        {"fewer vertices than the template", fixtures::Bytes(*Animation("bad", 2, 3, 7)),
         "7 vertices for a template of 8"},
        {"more vertices than the template", fixtures::Bytes(*Animation("bad", 2, 3, 9)),
         "9 vertices for a template of 8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Write("animations/cube/bad.alf", c.bytes);
        NewLog();
        EXPECT_EQ(cube->LoadAnimation("bad"), -1);
        EXPECT_EQ(cube->GetAnimationCount(), 0);
        const std::string log = NewLog();
        EXPECT_NE(log.find(std::string("Warning: .ALF 'animations\\cube\\bad.alf' refused: ") + c.reason),
                  std::string::npos)
            << log;
    }
    EXPECT_EQ(cube->LoadAnimation("none"), -1);
    EXPECT_NE(NewLog().find("Warning: unable to load .ALF 'animations\\cube\\none.alf'"), std::string::npos);

    // A template that was never loaded gives up without a warning; the log was emptied by the
    // NewLog call above.
    CPMTemplate unloaded("loose");
    EXPECT_EQ(unloaded.LoadAnimation("walk"), -1);
    EXPECT_EQ(NewLog(), "");
}

TEST_F(TemplateAnimationTest, AnimationIsFoundByItsHeaderNameAndByTheNameAskedFor)
{
    // The file name and the name in its header differ. Asking by either, in whatever case, must
    // return index 0 and not add the animation a second time.
    WriteAlf("cube", "run", *Animation("sprint", 1, 2, 8));
    EXPECT_EQ(cube->LoadAnimation("run"), 0);
    EXPECT_EQ(cube->LoadAnimation("RUN"), 0);
    EXPECT_EQ(cube->LoadAnimation("Sprint"), 0);
    EXPECT_EQ(cube->GetAnimationCount(), 1);
    WriteAlf("cube", "idle", *Animation("idle", 1, 2, 8));
    EXPECT_EQ(cube->LoadAnimation("idle"), 1);
}

TEST_F(TemplateAnimationTest, UpdatePoseReposesOncePerWholeFrame)
{
    WriteAlf("cube", "walk", *Animation("walk", 2, 4, 8));
    WriteAlf("cube", "idle", *Animation("idle", 1, 4, 8));
    ASSERT_EQ(cube->LoadAnimation("walk"), 0);
    ASSERT_EQ(cube->LoadAnimation("idle"), 1);

    // The fraction is cut off: 2.7 poses frame 2, and 2.2 later means the same frame, so the
    // second UpdatePose has nothing to do and returns false.
    auto model = Model(0, 2.7f);
    ASSERT_EQ(model->GetWorkVertices().size(), 8u);
    EXPECT_EQ(model->GetWorkVertices()[3].w, 1.0f);
    EXPECT_TRUE(cube->UpdatePose(model.get()));
    ExpectNear(model->GetWorkVertices()[3], 3 + 2, 2.0f, 2.0f);
    EXPECT_EQ(model->GetPosedAnimation(), 0);
    EXPECT_EQ(model->GetPosedFrame(), 2);
    model->SetAnimation(0, 2.2f);
    EXPECT_FALSE(cube->UpdatePose(model.get()));
    // Cut toward zero, not down: -1.5 gives -1 and so frame 1, where rounding down would give -2
    // and frame 2 again.
    model->SetAnimation(0, -1.5f); // -1: frame 1 of 4
    EXPECT_TRUE(cube->UpdatePose(model.get()));
    ExpectNear(model->GetWorkVertices()[3], 3 + 1, 2.0f, 2.0f);

    // Generated normals follow a change of animation.
    model->SetGenNormals(true);
    const Vec3 before = model->GetVertexNormals()[0];
    // Triangles with corners in a line have no area, so the cross products, and with them the
    // normals, come out as zero.
    model->SetAnimation(1, 0.0f); // one node: every vertex to (v, 1, 2), all in a line
    EXPECT_TRUE(cube->UpdatePose(model.get()));
    EXPECT_NE(before.Length(), 0.0f);
    EXPECT_EQ(model->GetVertexNormals()[0].Length(), 0.0f);

    for (int32_t bad : {-1, 2}) {
        model->SetAnimation(bad, 0.0f);
        EXPECT_FALSE(cube->UpdatePose(model.get()));
    }
    // Without working vertices nothing is posed.
    model->SetAnimation(0, 3.0f);
    model->ReleaseDeviceObjects();
    EXPECT_FALSE(cube->UpdatePose(model.get()));
    EXPECT_EQ(model->GetPosedFrame(), -1);
}

TEST_F(TemplateAnimationTest, RecomputedNormalsAreFaceSumsAndZeroForUnusedVertices)
{
    PmMesh mesh = Cube();
    mesh.vertices.push_back(Vec3(9.0f, 9.0f, 9.0f)); // used by no triangle
    WritePm("lonely", mesh);
    cube = Load("lonely");
    ASSERT_TRUE(cube);
    auto model = Model(0, 0.0f);
    model->SetGenNormals(true);
    const std::vector<Vec3>& faces = model->GetFaceNormals();
    const std::vector<Vec3>& normals = model->GetVertexNormals();
    ASSERT_EQ(faces.size(), 12u);
    // Face normal: (p0 - p1) x (p2 - p0), area-sized.
    const PMTriangle& t = cube->GetTriangles()[0];
    const Vec3* p = cube->GetVertices();
    // The length is twice the triangle's area, so in the sums below a large face counts for more
    // than a small one.
    const Vec3 face = Cross(p[t.corners[0]] - p[t.corners[1]], p[t.corners[2]] - p[t.corners[0]]);
    EXPECT_EQ(faces[0].x, face.x);
    EXPECT_EQ(faces[0].y, face.y);
    EXPECT_EQ(faces[0].z, face.z);
    Vec3 sum;
    for (int i = 0; i < 12; ++i) {
        const uint16_t* c = cube->GetTriangles()[i].corners;
        // A triangle counts once if vertex 0 is one of its corners. The sum is compared as it is,
        // without scaling to length 1.
        if (c[0] == 0 || c[1] == 0 || c[2] == 0)
            sum += faces[static_cast<size_t>(i)];
    }
    EXPECT_FLOAT_EQ(normals[0].x, sum.x);
    EXPECT_FLOAT_EQ(normals[0].y, sum.y);
    EXPECT_FLOAT_EQ(normals[0].z, sum.z);
    // Vertex 8 is the added one. Its sum stays zero; a NaN from normalising it would fail this
    // check as well.
    EXPECT_EQ(normals[8].Length(), 0.0f);
}
