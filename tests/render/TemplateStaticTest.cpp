// Templates: the static-buffer path on the recording device.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "ShaderTestFiles.h"
#include "TemplateTestSupport.h"
#include "render/StaticWeld.h"
#include "render/TemplateShaders.h"
#include "render/TemplateStaticPasses.h"
#include "render/VertexDeformer.h"
#include "scene/ModelObject.h"

namespace {

// One corner of a triangle: the index of a mesh vertex and a texture pair of its own. Two
// triangles can name the same vertex with different pairs, which is the case the weld has to
// split.
struct Corner {
    uint16_t vertex;
    float u, v;
};
// The material comes last and defaults to 0, so a triangle can be written as its three corners
// alone.
struct Triangle {
    Corner c[3];
    uint8_t material = 0;
};

// Corner texture coordinates; material 1 is glass.
PmMesh Mesh(int vertexCount, const std::vector<Triangle>& triangles)
{
    PmMesh mesh;
    mesh.header.SetFlags(kPmCornerTexCoords);
    for (int i = 0; i < vertexCount; ++i) {
        const auto f = static_cast<float>(i);
        // x runs through -1, 0, 1 and y through 0, 1 while z climbs by 0.1, so three vertices in a
        // row never lie on one line and a triangle of them has an area. Vertex 8, for example, is
        // at (1, 0, 0.8).
        mesh.vertices.push_back(Vec3(static_cast<float>(i % 3) - 1.0f, static_cast<float>(i % 2), 0.1f * f));
    }
    for (const Triangle& t : triangles) {
        PMTriangle out;
        for (int k = 0; k < 3; ++k) {
            out.corners[k] = t.c[k].vertex;
            // The pairs lie flat as u0, v0, u1, v1, u2, v2, so corner k fills entries 2k and 2k +
            // 1.
            out.tex[2 * k] = t.c[k].u;
            out.tex[2 * k + 1] = t.c[k].v;
        }
        out.material = t.material;
        mesh.triangles.push_back(out);
    }
    PMMaterial plain, glass;
    SetRecordName(plain.name, "plain");
    SetRecordName(glass.name, "glass");
    glass.flags = kPmGlassMaterial;
    // Triangles name their material by its place in this list, so the order must stay as it is.
    mesh.materials = {plain, glass};
    return mesh;
}

// The pairs go by position in the triangle, not by vertex. Repeating a triangle therefore repeats
// its pairs and adds no welded vertex, while the same vertex in another position would bring a
// second pair.
Triangle Tri(uint16_t a, uint16_t b, uint16_t c, uint8_t material = 0)
{
    return Triangle{{{a, 0.0f, 0.0f}, {b, 1.0f, 0.0f}, {c, 0.0f, 1.0f}}, material};
}

// Keeps the shared shader store from carrying over between tests and puts templates on objects 10
// units ahead. The tests then call the static path directly and read back what the device
// recorded.
class TemplateStaticTest : public TemplateTest {
protected:
    void SetUp() override
    {
        TemplateTest::SetUp();
        // The shader store outlives a single test, so what an earlier one loaded, or failed to
        // load, is dropped before this one draws.
        CTemplateShaders::Process().Forget();
        scene->SetFOVAndClipPlanes(60.0f, 1.0f, 1000.0f);
    }
    void TearDown() override
    {
        CTemplateShaders::Process().Forget();
        TemplateTest::TearDown();
    }

    // Writes the mesh as a ".pm" file, loads it back and hangs it on the object, with the template
    // set before the device objects are made. Nothing is drawn here, so the static buffers do not
    // exist yet when it returns. Tests that place several templates give each its own name, since
    // the name is also the file name.
    CPMTemplate* Place(const std::string& name, const PmMesh& mesh, CModelObject& object)
    {
        WritePm(name, mesh);
        CPMTemplate* pm = Load(name);
        // ASSERT needs a function returning void, so a failed load is recorded here and comes back
        // as null; callers assert on the result before they use it.
        EXPECT_TRUE(pm);
        if (!pm)
            return nullptr;
        object.SetTemplate(pm);
        object.CreateDeviceObjects(device.Get(), scene.get());
        object.SetLocalMatrix(Matrix4::Translation(0.0f, 0.0f, 10.0f));
        return pm;
    }

    // Picks the indexed draws out of all those recorded since the log was last cleared, so a test
    // that counts one frame clears the log just before drawing. The records are copies and stay
    // valid after the next clear.
    std::vector<gfx::DrawRecord> IndexedDraws() const
    {
        std::vector<gfx::DrawRecord> out;
        for (const gfx::DrawRecord& d : system->Log().Draws())
            if (d.call == "DrawIndexedPrimitive")
                out.push_back(d);
        return out;
    }

    // For tests with a single template. Loops that place a new template per case use a local
    // object instead, so no state passes from one case to the next.
    CModelObject model;
};

} // namespace

TEST_F(TemplateStaticTest, CornersOfOneVertexWeldWithinTheTolerance)
{
    struct Case {
        float du, dv;
        bool shared;
    };
    // The limit is strict and holds for u and v apart: 0.0009 welds and 0.001 does not. (0.0009,
    // 0.0009) still welds although it is about 0.00127 away in a straight line, and in the last
    // row u alone, at 0.0011, is enough to split.
    const Case cases[] = {
        {0.0f, 0.0f, true},        {0.0009f, 0.0f, true},   {0.0f, -0.0009f, true}, {0.0009f, 0.0009f, true},
        {0.001f, 0.0f, false},     {0.0f, 0.001f, false},   {-0.001f, 0.0f, false}, {0.0011f, 0.0005f, false},
    };
    // Per case three vertices and two triangles; corner 0 of both is the case's vertex
    // 3i, at (0, 0) and at (du, dv).
    std::vector<Triangle> triangles;
    for (uint16_t i = 0; i < std::size(cases); ++i) {
        const auto a = static_cast<uint16_t>(3 * i), b = static_cast<uint16_t>(a + 1), c = static_cast<uint16_t>(a + 2);
        triangles.push_back({{{a, 0.0f, 0.0f}, {b, 0.5f, 0.5f}, {c, 1.0f, 1.0f}}});
        // b and c swap places but keep their pairs, so they weld in every case and only corner 0
        // can add a vertex.
        triangles.push_back({{{a, cases[i].du, cases[i].dv}, {c, 1.0f, 1.0f}, {b, 0.5f, 0.5f}}});
    }
    CPMTemplate* pm = Place("weld", Mesh(3 * static_cast<int>(std::size(cases)), triangles), model);
    ASSERT_TRUE(pm);

    StaticWeld weld;
    WeldTemplateCorners(*pm, &model, false, weld);
    uint32_t expectedVertices = 0;
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(testing::Message() << "du " << cases[i].du << " dv " << cases[i].dv);
        // The count is per mesh vertex: how many buffer vertices it turned into.
        EXPECT_EQ(weld.variantCounts[3 * i], cases[i].shared ? 1 : 2);
        EXPECT_EQ(weld.variantCounts[3 * i + 1], 1);
        EXPECT_EQ(weld.variantCounts[3 * i + 2], 1);
        // The second triangle's corner 0 is the first vertex or the one appended after it.
        const uint32_t first = weld.corners[6 * i];
        // The weld lists three corners per triangle, so a case takes six entries: for case 4 the
        // two corners compared are entries 24 and 27. A welded corner takes the first corner's
        // pair, which is why the v checked next is 0 and not the small offset.
        EXPECT_EQ(weld.corners[6 * i + 3], cases[i].shared ? first : first + 1);
        // v is drawn negated.
        EXPECT_FLOAT_EQ(weld.plain[weld.corners[6 * i + 3]].v, cases[i].shared ? 0.0f : -cases[i].dv);
        expectedVertices += cases[i].shared ? 3 : 4;
    }

    // The drawn buffer holds exactly the welded vertices.
    EXPECT_GT(pm->RenderInstanceStatic(device.Get(), scene.get(), &model), 0);
    ASSERT_TRUE(pm->StaticVertexBuffer());
    // Four cases weld to 3 vertices and four split into 4, which makes 4 * 3 + 4 * 4 = 28
    // vertices.
    EXPECT_EQ(pm->StaticVertexBuffer()->GetDesc().size, expectedVertices * sizeof(VertexPNT));
}

TEST_F(TemplateStaticTest, IndexWidthFollowsTheCornerCount)
{
    struct Case {
        int triangles;
        gfx::Format format;
    };
    // The two counts stand on either side of the switch: 21844 triangles have 65532 corners and
    // keep 16-bit indices, 21845 have 65535 and already take 32-bit ones.
    for (const Case& c : {Case{21844, gfx::Format::Index16}, Case{21845, gfx::Format::Index32}}) {
        SCOPED_TRACE(c.triangles);
        CModelObject object;
        // The triangles are all alike and weld to three vertices in both cases, so only the number
        // of corners can change the index format.
        const std::vector<Triangle> triangles(static_cast<size_t>(c.triangles), Tri(0, 1, 2));
        CPMTemplate* pm = Place("many" + std::to_string(c.triangles), Mesh(3, triangles), object);
        ASSERT_TRUE(pm);
        log().Clear();
        EXPECT_EQ(pm->RenderInstanceStatic(device.Get(), scene.get(), &object), c.triangles);
        ASSERT_TRUE(pm->StaticIndexBuffer());
        EXPECT_EQ(pm->StaticIndexBuffer()->GetDesc().format, c.format);
        const std::vector<gfx::DrawRecord> draws = IndexedDraws();
        ASSERT_EQ(draws.size(), 1u);
        EXPECT_EQ(draws[0].primitiveCount, static_cast<uint32_t>(c.triangles));
        EXPECT_EQ(draws[0].vertexCount, 3u);
        // Corners 2, 1, 0 of every triangle.
        ASSERT_EQ(draws[0].indices.size(), 3u * c.triangles);
        EXPECT_EQ(draws[0].indices[0], 2u);
        EXPECT_EQ(draws[0].indices[1], 1u);
        EXPECT_EQ(draws[0].indices.back(), 0u);
    }
}

TEST_F(TemplateStaticTest, FailedBuildLogsAndHandsTheTemplateToTheDynamicPath)
{
    struct Case {
        const char* call;
        uint32_t nth;
        const char* message;
    };
    // The first lock fills the vertex buffer and the second the index buffer. Each message ends in
    // the template's name, which is numbered by row, so a row put in between shifts the names
    // expected after it.
    const Case cases[] = {
        {"CreateVertexBuffer", 1, "Failed to create VB fail0"},
        {"Lock", 1, "Failed to lock VB fail1"},
        {"CreateIndexBuffer", 1, "Failed to create IB fail2"},
        {"Lock", 2, "Failed to lock IB fail3"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        CModelObject object;
        CPMTemplate* pm = Place("fail" + std::to_string(n++), Mesh(3, {Tri(0, 1, 2)}), object);
        ASSERT_TRUE(pm);
        // The template starts on the static path, so the change checked below comes from the
        // failed build.
        ASSERT_TRUE(pm->IsUsingStaticBuffers());
        // Reading the log drops what loading wrote; the message found later must come from the
        // build.
        NewLog();
        log().Clear();
        // Armed only after Place, so that loading and creating the device objects run undisturbed.
        log().FailCall(c.call, c.nth, gfx::kErrOutOfVideoMemory);
        EXPECT_EQ(pm->RenderInstanceStatic(device.Get(), scene.get(), &object), 0);
        // The device works again from here, so the dynamic frame below does without new buffers by
        // choice and not because creation fails.
        log().ClearFailures();
        EXPECT_NE(NewLog().find(c.message), std::string::npos);
        EXPECT_FALSE(pm->IsUsingStaticBuffers());
        // Both buffers must be gone whichever step failed: in the last case the vertex buffer had
        // already been made and filled.
        EXPECT_FALSE(pm->StaticVertexBuffer());
        EXPECT_FALSE(pm->StaticIndexBuffer());
        EXPECT_TRUE(IndexedDraws().empty());

        // The next frame goes the dynamic way and builds nothing.
        log().Clear();
        pm->RenderInstance(device.Get(), scene.get(), &object);
        EXPECT_EQ(log().CountCalls("CreateVertexBuffer"), 0u);
        EXPECT_EQ(log().CountCalls("CreateIndexBuffer"), 0u);
    }
}

namespace {

// Lifts every working vertex by 2.
class LiftDeformer : public CVertexDeformer {
public:
    int32_t GetKind() const override { return 99; }
    // Adds to the working vertices in place. Running it twice on the same copy would lift by 4, so
    // the exact 2 checked below also shows that each pose starts from the unlifted positions.
    void Apply(qimScene*, CPMTemplate*, CModelObject*, Vec4* vertices, int32_t count) override
    {
        for (int32_t i = 0; i < count; ++i)
            vertices[i].y += 2.0f;
    }
};

} // namespace

TEST_F(TemplateStaticTest, ReposedPositionsReachEveryWeldedVertex)
{
    for (bool dynamic : {true, false}) {
        SCOPED_TRACE(dynamic);
        // Set before the template is loaded and built, because the buffer's usage is fixed when it
        // is created.
        scene->SetProperty("DynamicVB", dynamic ? "true" : "false");
        CModelObject object;
        // Vertex 0 is welded into two buffer vertices.
        const Triangle a{{{0, 0.0f, 0.0f}, {1, 1.0f, 0.0f}, {2, 0.0f, 1.0f}}};
        // Vertex 0 comes with (0.5, 0.5) here, far outside the weld's tolerance, while 1 and 2
        // repeat their pairs. That gives four buffer vertices from three mesh vertices.
        const Triangle b{{{0, 0.5f, 0.5f}, {2, 0.0f, 1.0f}, {1, 1.0f, 0.0f}}};
        CPMTemplate* pm = Place(dynamic ? "lift" : "liftstill", Mesh(3, {a, b}), object);
        ASSERT_TRUE(pm);
        ASSERT_TRUE(pm->AddVertexDeformer(new LiftDeformer));
        log().Clear();
        EXPECT_EQ(pm->RenderInstanceStatic(device.Get(), scene.get(), &object), 2);
        ASSERT_TRUE(pm->StaticVertexBuffer());
        EXPECT_EQ((pm->StaticVertexBuffer()->GetDesc().usage & gfx::kUsageDynamic) != 0, dynamic);
        // Build, index buffer, then the re-pose: discarding only for the dynamic buffer.
        const std::vector<std::string> locks = log().CallTexts("Lock");
        ASSERT_EQ(locks.size(), 3u);
        // A discarding lock gives up the old contents, so the re-pose has to write whole vertices
        // then and not just the positions; a lost pair would show in the u check below.
        EXPECT_EQ(locks[2].find("Discard") != std::string::npos, dynamic) << locks[2];

        const std::vector<gfx::DrawRecord> draws = IndexedDraws();
        ASSERT_EQ(draws.size(), 1u);
        ASSERT_EQ(draws[0].vertexCount, 4u);
        // Buffer order: vertex 0 twice, then 1 and 2; positions lifted, pairs kept.
        const int source[4] = {0, 0, 1, 2};
        // The u of each buffer vertex: vertex 0 has 0 from the first triangle and 0.5 from the
        // second, then come vertices 1 and 2.
        const float u[4] = {0.0f, 0.5f, 1.0f, 0.0f};
        for (uint32_t i = 0; i < 4; ++i) {
            const Vec3& base = pm->GetVertices()[source[i]];
            // Offsets are in bytes: y is at 4, and u at 24 behind a 12-byte position and a 12-byte
            // normal.
            EXPECT_FLOAT_EQ(draws[0].VertexFloat(i, 4), base.y + 2.0f) << i;
            EXPECT_FLOAT_EQ(draws[0].VertexFloat(i, 24), u[i]) << i;
        }
    }
}

TEST_F(TemplateStaticTest, GeometryDrawSkipsGlassUnlessTheObjectAsksForIt)
{
    CPMTemplate* pm = Place("pane", Mesh(6, {Tri(0, 1, 2), Tri(3, 4, 5, 1)}), model);
    ASSERT_TRUE(pm);
    model.SetGlassQueue(false);
    // This draw also builds the buffers, without which the geometry draw below would return 0.
    ASSERT_EQ(pm->RenderInstanceStatic(device.Get(), scene.get(), &model), 1); // glass never counts here

    for (bool glass : {true, false}) {
        SCOPED_TRACE(glass);
        model.SetGlassGeometry(glass);
        log().Clear();
        // Each material is a draw of its own, so letting the glass in raises both the triangle
        // count and the number of draws from 1 to 2.
        EXPECT_EQ(pm->DrawInstanceGeometryStatic(device.Get(), scene.get(), &model, false), glass ? 2 : 1);
        EXPECT_EQ(IndexedDraws().size(), glass ? 2u : 1u);
    }
}

TEST_F(TemplateStaticTest, GeometryDrawBeforeTheBuildDrawsNothing)
{
    CPMTemplate* pm = Place("unbuilt", Mesh(3, {Tri(0, 1, 2)}), model);
    ASSERT_TRUE(pm);
    // The geometry draw relies on buffers that RenderInstanceStatic has built and does not build
    // them itself; without them it returns 0.
    EXPECT_EQ(pm->DrawInstanceGeometryStatic(device.Get(), scene.get(), &model, false), 0);
    EXPECT_TRUE(IndexedDraws().empty());
}

TEST_F(TemplateStaticTest, QueuedGlassLeavesFlaggedTrianglesOut)
{
    CPMTemplate* pm = Place("queue", Mesh(9, {Tri(0, 1, 2), Tri(3, 4, 5, 1), Tri(6, 7, 8, 1)}), model);
    ASSERT_TRUE(pm);
    // Flags triangle 1, the first of the two glass ones, so only triangle 2 may reach the queue.
    // The plain triangle is drawn at once and makes up the 1 returned below.
    model.SetTriangleFlag(1, 1);
    EXPECT_EQ(pm->RenderInstanceStatic(device.Get(), scene.get(), &model), 1);
    const CRenderQueue* queue = scene->GetRenderQueue();
    ASSERT_EQ(queue->GetEntryCount(), 1);
    // Triangle 2 in world space, corners 2, 1, 0, its pair (u, -v), no second pair.
    const VertexPNT2* v = &queue->GetVertices()[queue->GetEntry(0).firstVertex];
    const Vec3 corner2 = pm->GetVertices()[8] * Matrix4::Translation(0.0f, 0.0f, 10.0f);
    // Vertex 8 ends up at z = 0.8 + 10 = 10.8. The flagged triangle's corner 2 is vertex 5 at
    // 10.5, so the depth tells which of the two was queued.
    EXPECT_FLOAT_EQ(v[0].position.z, corner2.z);
    // Corner 2 has the pair (0, 1) and comes first, with v turned to -1; corner 1 with its u of 1
    // follows, then corner 0.
    EXPECT_FLOAT_EQ(v[0].v, -1.0f);
    EXPECT_FLOAT_EQ(v[1].u, 1.0f);
    EXPECT_FLOAT_EQ(v[2].u2, 0.0f);
}

TEST_F(TemplateStaticTest, BumpMappedTemplateDrawsTwoPassesWhenTheDot3ShaderLoads)
{
    for (bool shaders : {true, false}) {
        SCOPED_TRACE(shaders);
        // What the first case loaded has to be forgotten and its folder removed, or the second
        // case would still find the dot3 shader.
        CTemplateShaders::Process().Forget();
        std::filesystem::remove_all(dir.Path() / "shaders");
        if (shaders)
            shaderfiles::Install(dir.Path());
        CModelObject object;
        CPMTemplate* pm = Place(shaders ? "bumped" : "flat", Mesh(3, {Tri(0, 1, 2)}), object);
        ASSERT_TRUE(pm);
        // Asked for before the first draw, because that draw picks the vertex layout when it
        // builds the buffer.
        pm->SetBumpMapping(true);
        log().Clear();
        EXPECT_EQ(pm->RenderInstanceStatic(device.Get(), scene.get(), &object), 1);
        const std::vector<gfx::DrawRecord> draws = IndexedDraws();
        ASSERT_EQ(draws.size(), shaders ? 2u : 1u);

        // The fixed-function pass reads white and the pair at 24..35 of the 80-byte vertex.
        const gfx::DrawRecord& first = draws[0];
        // The 80-byte layout is used in both cases; a missing shader costs the second pass, not
        // the layout.
        EXPECT_EQ(first.stride, 80u);
        EXPECT_EQ(first.vertexShader, kFvfBumpVertex);
        for (uint32_t i = 0; i < first.vertexCount; ++i) {
            EXPECT_EQ(first.VertexUint(i, 24), 0xFFFFFFFFu);
            // The pair at 28 and 32 is repeated at 36 and 40, so both sets of texture coordinates
            // agree.
            EXPECT_EQ(first.VertexFloat(i, 28), first.VertexFloat(i, 36));
            EXPECT_EQ(first.VertexFloat(i, 32), first.VertexFloat(i, 40));
            // A unit S tangent from the basis.
            const float s[3] = {first.VertexFloat(i, 44), first.VertexFloat(i, 48), first.VertexFloat(i, 52)};
            EXPECT_NEAR(std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]), 1.0f, 1e-4f);
        }
        if (shaders) {
            EXPECT_EQ(first.Render(gfx::RenderState::DepthWriteEnable), 1u);
            const gfx::DrawRecord& second = draws[1];
            EXPECT_EQ(second.vertexShader & 1u, 1u); // a shader handle
            EXPECT_EQ(second.stride, 80u);
            // The first pass has already written the depth of the same triangles, so the second
            // leaves it alone.
            EXPECT_EQ(second.Render(gfx::RenderState::DepthWriteEnable), 0u);
            EXPECT_EQ(second.Render(gfx::RenderState::AlphaBlendEnable), 1u);
            // Source times destination plus destination times zero multiplies this pass onto the
            // first: 0.5 drawn over 0.8 leaves 0.4.
            EXPECT_EQ(second.Render(gfx::RenderState::SrcBlend), gfx::StateValue(gfx::BlendFactor::DestColor));
            EXPECT_EQ(second.Render(gfx::RenderState::DestBlend), gfx::StateValue(gfx::BlendFactor::Zero));
        } else {
            // Without the shader the buffer draws once, blended as usual.
            EXPECT_EQ(first.Render(gfx::RenderState::SrcBlend), gfx::StateValue(gfx::BlendFactor::SrcAlpha));
        }
    }
}

TEST_F(TemplateStaticTest, BumpSettingOffBuildsThePlainLayout)
{
    scene->SetProperty("BumpMapping", "false");
    CPMTemplate* pm = Place("nobump", Mesh(3, {Tri(0, 1, 2)}), model);
    ASSERT_TRUE(pm);
    pm->SetBumpMapping(true);
    EXPECT_EQ(pm->RenderInstanceStatic(device.Get(), scene.get(), &model), 1);
    // The build clears the template's own flag when the scene setting is off, so the request made
    // above does not last.
    EXPECT_FALSE(pm->IsBumpMapping());
    const std::vector<gfx::DrawRecord> draws = IndexedDraws();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].stride, 32u);
    EXPECT_EQ(draws[0].vertexShader, kFvfVertexPNT);
}

TEST_F(TemplateStaticTest, CullsByDistanceAndParentAndFadesInAgain)
{
    CPMTemplate* pm = Place("cull", Mesh(3, {Tri(0, 1, 2)}), model);
    ASSERT_TRUE(pm);
    const float radius = pm->GetRadius();
    struct Case {
        const char* name;
        float z;
        bool wasClipped;
        bool drawn;
        bool clipped;
        float fade;
    };
    // An object that was clipped starts its fade at 0 when it is seen again; one that stayed in
    // view keeps its 0.7, and so does the one being culled. The last distance is barely past the
    // limit and far short of the far plane at 1000, so it is the rule of 20 radii that culls it.
    const Case cases[] = {
        {"near", 10.0f, false, true, false, 0.7f},
        {"near again after a clip", 10.0f, true, true, false, 0.0f},
        {"beyond 20 radii", 21.0f * radius + 1.0f, false, false, true, 0.7f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model.SetLocalMatrix(Matrix4::Translation(0.0f, 0.0f, c.z));
        // Drawing writes the clipped state and the fade back to the object, so each case sets them
        // anew.
        model.SetClipped(c.wasClipped);
        model.SetFadeLevel(0.7f);
        log().Clear();
        EXPECT_EQ(pm->RenderInstanceStatic(device.Get(), scene.get(), &model), c.drawn ? 1 : 0);
        EXPECT_EQ(model.IsVisible(), c.drawn);
        EXPECT_EQ(model.GetClipped(), c.clipped);
        EXPECT_FLOAT_EQ(model.GetFadeLevel(), c.fade);
        EXPECT_EQ(IndexedDraws().size(), c.drawn ? 1u : 0u);
    }

    // A child follows its parent's visibility, whatever its own bounds.
    CModelObject parent;
    parent.SetVisible(false);
    CModelObject child;
    child.SetTemplate(pm);
    child.CreateDeviceObjects(device.Get(), scene.get());
    ASSERT_TRUE(child.SetParent(&parent));
    EXPECT_EQ(pm->RenderInstanceStatic(device.Get(), scene.get(), &child), 0);
    EXPECT_FALSE(child.IsVisible());
    // Unlinks the two while both are alive, so that neither is destroyed with the other still
    // attached.
    child.SetParent(nullptr);
}

// A water pass clips the scene at the surface: a template wholly on the clipped side is
// not drawn at all; one across the surface is. The object's visibility is left alone.
TEST_F(TemplateStaticTest, WaterPassPlaneSkipsTemplatesWhollyOnItsClippedSide)
{
    CPMTemplate* pm = Place("wet", Mesh(3, {Tri(0, 1, 2)}), model);
    ASSERT_TRUE(pm);
    model.SetLocalMatrix(Matrix4::Translation(0.0f, 0.0f, 10.0f));
    const float radius = pm->GetRadius();
    ASSERT_GT(radius, 0.0f);
    struct Case {
        const char* name;
        float level; // the plane keeps y <= level, as the refraction does
        bool drawn;
    };
    const Case cases[] = {
        {"all above the surface", -2.0f * radius - 1.0f, false},
        {"across the surface", 0.0f, true},
        {"all below the surface", 2.0f * radius + 1.0f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A point is kept when the plane's x, y, z products plus the last number are not negative,
        // here -y + level >= 0. With a radius of 1 the first level is -3, and an object around y =
        // 0 lies wholly on the cut side.
        const float plane[4] = {0.0f, -1.0f, 0.0f, c.level};
        scene->SetPassClipPlane(plane);
        // Culling by distance hides the object, but the pass plane must not, so the flag is set
        // before each draw and checked after it.
        model.SetVisible(true);
        log().Clear();
        EXPECT_EQ(pm->RenderInstanceStatic(device.Get(), scene.get(), &model), c.drawn ? 1 : 0);
        EXPECT_EQ(IndexedDraws().size(), c.drawn ? 1u : 0u);
        EXPECT_TRUE(model.IsVisible());
    }
    // Sets a plane that would cut the template and then takes it away, so the draw below can
    // succeed only if null really clears it.
    const float above[4] = {0.0f, -1.0f, 0.0f, -2.0f * radius - 1.0f};
    scene->SetPassClipPlane(above);
    scene->SetPassClipPlane(nullptr);
    log().Clear();
    EXPECT_EQ(pm->RenderInstanceStatic(device.Get(), scene.get(), &model), 1) << "the plane is gone after the pass";
}

// A wide, flat piece under the plane (a sea floor) is skipped by its box, though its
// bounding sphere reaches far over the plane; tilted so that a corner rises over it, it
// is drawn.
TEST_F(TemplateStaticTest, WideFlatPieceWhollyUnderThePlaneIsSkippedByItsBox)
{
    PmMesh mesh = Mesh(3, {Tri(0, 1, 2)});
    // Replaces the helper's vertices with a triangle 10000 across and without height, so its box
    // is a flat sheet while its farthest corners are about 7071 from the origin.
    mesh.vertices = {Vec3(-5000.0f, 0.0f, -5000.0f), Vec3(5000.0f, 0.0f, -5000.0f), Vec3(0.0f, 0.0f, 5000.0f)};
    CPMTemplate* pm = Place("floor", mesh, model);
    ASSERT_TRUE(pm);
    struct Case {
        const char* name;
        float keepAbove; // the plane keeps y >= keepAbove
        float tilt;      // radians about x
        bool drawn;
    };
    // The piece lies at y = -300. Tilting by 0.2 lifts an edge 5000 away by about 5000 * sin(0.2)
    // = 993, to about 693 and so well over the plane at -100.
    const Case cases[] = {
        {"flat, under the plane", -100.0f, 0.0f, false},
        {"flat, over the plane", -400.0f, 0.0f, true},
        {"tilted across the plane", -100.0f, 0.2f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model.SetLocalMatrix(Matrix4::RotationX(c.tilt) * Matrix4::Translation(0.0f, -300.0f, 10.0f));
        const float plane[4] = {0.0f, 1.0f, 0.0f, -c.keepAbove};
        scene->SetPassClipPlane(plane);
        // Makes sure that the sphere test alone would keep the piece in every case, so a skip can
        // only come from the box.
        ASSERT_FALSE(scene->IsCutByPassPlane(Vec3(0.0f, -300.0f, 10.0f), pm->GetRadius()));
        log().Clear();
        EXPECT_EQ(pm->RenderInstanceStatic(device.Get(), scene.get(), &model), c.drawn ? 1 : 0);
        EXPECT_EQ(IndexedDraws().size(), c.drawn ? 1u : 0u);
    }
    scene->SetPassClipPlane(nullptr);
}

TEST_F(TemplateStaticTest, CausticTextureRunsAt32FramesASecondAndWraps)
{
    struct Case {
        float time;
        const char* name;
    };
    // The frame is the time times 32, cut to a whole number and wrapped at 32: 0.99 gives 31.68
    // and frame 31, 1.0 gives 32 and frame 0, 2.5 gives 80 and frame 16.
    for (const Case& c : {Case{0.0f, "caust00"}, Case{0.5f, "caust16"}, Case{0.99f, "caust31"}, Case{1.0f, "caust00"},
                          Case{2.5f, "caust16"}}) {
        char name[16];
        CausticTextureName(c.time, name);
        EXPECT_STREQ(name, c.name) << c.time;
    }
}

TEST_F(TemplateStaticTest, FixedFunctionCausticsReadTheBumpLayoutThroughItsOwnFormat)
{
    CPMTemplate* pm = Place("caust", Mesh(6, {Tri(0, 1, 2), Tri(3, 4, 5, 1)}), model);
    ASSERT_TRUE(pm);
    pm->SetBumpMapping(true);
    scene->SetReflectionPass(true); // builds without the dot3 passes
    // The caustics draw uses the template's static buffers, so this frame has to build them first,
    // in the bump layout.
    ASSERT_EQ(pm->RenderInstanceStatic(device.Get(), scene.get(), &model), 1);
    scene->SetReflectionPass(false);
    log().Clear();
    // The scene's capabilities are empty here: no hardware vertex shaders.
    EXPECT_EQ(DrawStaticCaustics(device.Get(), scene.get(), *pm, false), 1); // glass left out
    const std::vector<gfx::DrawRecord> draws = IndexedDraws();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].stride, 80u);
    EXPECT_EQ(draws[0].vertexShader, kFvfBumpVertex);
    EXPECT_EQ(draws[0].Render(gfx::RenderState::SrcBlend), gfx::StateValue(gfx::BlendFactor::One));
    EXPECT_EQ(draws[0].Render(gfx::RenderState::FogColor), 0u);
}

// The triangles the view shows magnified lead without the mip filter, the rest keep it:
// a wall 10 ahead, 2 across, with its texture over a hundredth of it or a thousand times.
TEST_F(TemplateStaticTest, MagnifiedTrianglesLeadWithoutTheMipFilter)
{
    // The file carries the material's name and is written before the scene makes its device
    // objects; the draws below must have a texture on stage 0.
    WriteTexture("plain");
    ASSERT_TRUE(scene->ActivateLevel("arena"));
    ASSERT_TRUE(scene->CreateSceneDeviceObjects());
    struct Case {
        const char* name;
        float firstSpan, secondSpan;
        std::vector<std::pair<uint32_t, gfx::TextureFilter>> draws; // triangles, mip filter
    };
    // Only an unbroken run of magnified triangles at the start loses the mip filter. The order of
    // the triangles stays, so a magnified one behind a minified one keeps the filter and both go
    // out in one draw.
    const Case cases[] = {
        {"magnified, then minified", 0.01f, 1000.0f, {{1, gfx::TextureFilter::None}, {1, gfx::TextureFilter::Point}}},
        {"both magnified", 0.01f, 0.01f, {{2, gfx::TextureFilter::None}}},
        {"minified first", 1000.0f, 0.01f, {{2, gfx::TextureFilter::Point}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PmMesh mesh;
        mesh.header.SetFlags(kPmCornerTexCoords);
        mesh.vertices = {Vec3(-1, -1, 0), Vec3(1, -1, 0), Vec3(1, 1, 0), Vec3(-1, 1, 0)};
        const uint16_t corners[2][3] = {{0, 1, 2}, {0, 2, 3}};
        const float spans[2] = {c.firstSpan, c.secondSpan};
        for (int t = 0; t < 2; ++t) {
            PMTriangle triangle;
            for (int k = 0; k < 3; ++k) {
                const Vec3& p = mesh.vertices[corners[t][k]];
                triangle.corners[k] = corners[t][k];
                // Moves x from -1..1 to 0..2 before scaling, so the wall spans 0.02 of the texture
                // with a span of 0.01 and 2000 repeats with 1000.
                triangle.tex[2 * k] = (p.x + 1.0f) * spans[t];
                triangle.tex[2 * k + 1] = (p.y + 1.0f) * spans[t];
            }
            mesh.triangles.push_back(triangle);
        }
        PMMaterial plain;
        SetRecordName(plain.name, "plain");
        mesh.materials = {plain};
        CModelObject wall;
        // The case's place in the table gives each template its own file name.
        CPMTemplate* pm = Place(std::string("wall") + std::to_string(&c - cases), mesh, wall);
        ASSERT_TRUE(pm);
        log().Clear();
        EXPECT_EQ(pm->RenderInstanceStatic(device.Get(), scene.get(), &wall), 2);
        const std::vector<gfx::DrawRecord> draws = IndexedDraws();
        ASSERT_EQ(draws.size(), c.draws.size());
        uint32_t start = 0;
        for (size_t i = 0; i < draws.size(); ++i) {
            EXPECT_EQ(draws[i].primitiveCount, c.draws[i].first);
            EXPECT_EQ(draws[i].Stage(0, gfx::TextureStageState::MipFilter), gfx::StateValue(c.draws[i].second));
            EXPECT_FALSE(draws[i].textures[0].empty());
            EXPECT_EQ(draws[i].indices.size(), 3u * c.draws[i].first);
            start += 3 * c.draws[i].first;
        }
        // Two triangles have six indices, so the draws together cover the whole buffer however it
        // was split.
        EXPECT_EQ(start, 6u);
    }
}
