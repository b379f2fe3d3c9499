// Templates drawn through the scene's dynamic buffers: corner order and texture pairs,
// chunks, glass, fade and paint, culls, the environment pass, working-vertex updates and
// the glass-breaking queries.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "TemplateRenderSupport.h"
#include "physics/ConstraintParticles.h"
#include "render/Material.h"
#include "render/RenderQueue.h"
#include "render/TemplateVertexStream.h"
#include "render/Texture.h"
#include "render/VertexDeformer.h"
#include "render/VertexTypes.h"

using fixtures::Cube;
using gfx::RenderState;
using gfx::TextureStageState;

namespace {

// One triangle over (0, 0, 0), (1, 0, 0), (0, 1, 0). Corner pairs (0.1, 0.2), (0.3, 0.4),
// (0.5, 0.6), or the planes u = x + 0.5, v = y + 0.25; lightmap pairs (1, 2), (3, 4),
// (5, 6), or the planes u = 2x, v = 2y.
PmMesh Triangle(bool corner, bool lightmap)
{
    PmMesh mesh;
    mesh.header.SetFlags(corner ? kPmCornerTexCoords : 0);
    mesh.header.SetLodDivisor(1);
    mesh.vertices = {Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 1, 0)};
    // With corner pairs the map is left out; the planar mesh gets one that maps its vertices to
    // themselves, so a vertex limit cannot change the triangle.
    if (!corner)
        mesh.collapseMap = {0, 1, 2};
    PMTriangle t;
    t.corners[0] = 0;
    t.corners[1] = 1;
    t.corners[2] = 2;
    // The eight floats are read in two ways. As pairs, corner k has tex[2k] and tex[2k + 1], and
    // the last two are unused. As planes, three factors for x, y, z and a constant give u, and the
    // next four give v: vertex 1 at (1, 0, 0) gets u = 1.5 and v = 0.25.
    const float cornerPairs[8] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0, 0};
    const float planes[8] = {1, 0, 0, 0.5f, 0, 1, 0, 0.25f};
    for (int k = 0; k < 8; ++k)
        t.tex[k] = corner ? cornerPairs[k] : planes[k];
    mesh.triangles = {t};
    if (lightmap) {
        PMLightmapRecord record;
        const float lightmapPairs[8] = {1, 2, 3, 4, 5, 6, 0, 0};
        const float lightmapPlanes[8] = {2, 0, 0, 0, 0, 2, 0, 0};
        for (int k = 0; k < 8; ++k)
            record.values[k] = corner ? lightmapPairs[k] : lightmapPlanes[k];
        mesh.lightmaps = {record};
    }
    PMMaterial material;
    SetRecordName(material.name, "tri");
    mesh.materials = {material};
    return mesh;
}

// count triangles of one material, each with three vertices of its own.
PmMesh ManyTriangles(int count)
{
    PmMesh mesh;
    mesh.header.SetFlags(kPmCornerTexCoords);
    mesh.header.SetLodDivisor(1);
    for (int i = 0; i < count; ++i) {
        mesh.vertices.push_back(Vec3(0, 0, 0));
        mesh.vertices.push_back(Vec3(1, 0, 0));
        mesh.vertices.push_back(Vec3(0, 1, 0));
        PMTriangle t;
        // The numbers must fit 16 bits: 1500 triangles end at vertex 4499, and 21845 is the
        // highest count before 3 * i + k wraps.
        for (int k = 0; k < 3; ++k)
            t.corners[k] = static_cast<uint16_t>(3 * i + k);
        mesh.triangles.push_back(t);
    }
    PMMaterial material;
    SetRecordName(material.name, "many");
    mesh.materials = {material};
    return mesh;
}

// 40 vertices over [-1, 1] x [-1, 1]; from 30 up v collapses into v - 10. Planar texture
// pairs u = x, v = y, but for triangle 2, whose u plane is u = x + 1: its corners share
// vertices with the others and not their pairs.
//   0: (0, 1, 2)     1: (2, 1, 3)     2: (1, 2, 4)     3: (30, 31, 3) -> (20, 21, 3)
//   4: (35, 26, 1) -> (25, 26, 1)
// Collapsed, the list keeps its length and its count of distinct corners.
PmMesh SharedCornerMesh()
{
    PmMesh mesh;
    mesh.header.SetLodDivisor(1);
    for (int v = 0; v < 40; ++v) {
        // Seven columns a third apart give the vertices positions of their own: 30 lies at (-1/3,
        // 1/3) and its target 20 at (1, -1/3). A collapse therefore shows in the drawn positions.
        mesh.vertices.push_back(Vec3(static_cast<float>(v % 7) / 3.0f - 1.0f, static_cast<float>(v / 7) / 3.0f - 1.0f, 0));
        mesh.collapseMap.push_back(static_cast<uint16_t>(v < 30 ? v : v - 10));
    }
    const uint16_t corners[5][3] = {{0, 1, 2}, {2, 1, 3}, {1, 2, 4}, {30, 31, 3}, {35, 26, 1}};
    for (int i = 0; i < 5; ++i) {
        PMTriangle t;
        for (int k = 0; k < 3; ++k)
            t.corners[k] = corners[i][k];
        // The constant of the u plane sets triangle 2 apart: at vertex 1, x is -2/3, which gives u
        // = -2/3 in triangles 0 and 1 but 1/3 here, so that corner cannot be shared.
        const float planes[8] = {1, 0, 0, i == 2 ? 1.0f : 0.0f, 0, 1, 0, 0};
        std::copy(planes, planes + 8, t.tex);
        mesh.triangles.push_back(t);
    }
    PMMaterial material;
    SetRecordName(material.name, "shared");
    mesh.materials = {material};
    return mesh;
}

void ExpectNear(const Vec3& p, const Vec3& q, const char* what)
{
    EXPECT_NEAR(p.x, q.x, 1e-5f) << what;
    EXPECT_NEAR(p.y, q.y, 1e-5f) << what;
    EXPECT_NEAR(p.z, q.z, 1e-5f) << what;
}

Vec3 DrawnVec3(const gfx::DrawRecord& draw, uint32_t vertex, uint32_t offset)
{
    return Vec3(draw.VertexFloat(vertex, offset), draw.VertexFloat(vertex, offset + 4),
                draw.VertexFloat(vertex, offset + 8));
}

// Counts its applications and lifts vertex 0 by 1 each time.
class CountingDeformer : public CVertexDeformer {
public:
    // The counter is borrowed and belongs to the test, so it must outlive the last Apply.
    explicit CountingDeformer(int* count) : m_count(count) {}
    int32_t GetKind() const override { return 9; }
    void Apply(qimScene*, CPMTemplate*, CModelObject*, Vec4* vertices, int32_t) override
    {
        ++*m_count;
        // Added to and not set, so the result tells whether the rest positions came back first:
        // repeated runs on the same array would climb by 1 each time. The array must hold at least
        // one vertex.
        vertices[0].y += 1.0f;
    }

private:
    int* m_count;
};

} // namespace

TEST_F(TemplateRenderTest, CornersComeInOrder210WithTheirPairsAndPlanesUseTheRestPositions)
{
    struct Row {
        const char* name;
        bool corner;
        bool lightmap;
        bool ownNormals;
        // Without generated normals the draw carries (0, 1, 0). With them it is the face normal in
        // the drawn order 2, 1, 0: (1, -1, 0) x (0, -1, 0) = (0, 0, -1), which points back towards
        // the eye.
        Vec3 normal; // expected in the unlit rows
    };
    const Row rows[] = {
        {"corner", true, false, false, Vec3(0, 1, 0)},
        {"corner, own normals", true, false, true, Vec3(0, 0, -1)},
        {"planar", false, false, false, Vec3(0, 1, 0)},
        {"planar, own normals", false, false, true, Vec3(0, 0, -1)},
        {"lightmapped corner", true, true, false, Vec3()},
        {"lightmapped planar", false, true, false, Vec3()},
    };
    int index = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string name = "tri" + std::to_string(index++);
        // The texture is named after the template and has to be written before LoadDynamic, so
        // that it is there when the template looks for it; the check after the load covers the
        // rows with and without one.
        if (row.lightmap)
            WriteTexture(name + "/lightmap");
        const PmMesh mesh = Triangle(row.corner, row.lightmap);
        CPMTemplate* t = LoadDynamic(name, mesh);
        ASSERT_TRUE(t);
        ASSERT_EQ(t->GetLightmapTexture() != nullptr, row.lightmap);
        auto object = Place(t, Vec3(0, 0, 3)); // near: the full level of detail
        // The working positions move away from the rest positions.
        for (Vec4& w : object->GetWorkVertices())
            w.x += 10.0f;
        object->SetGenNormals(row.ownNormals);
        log().Clear();

        ASSERT_EQ(t->RenderInstance(device.Get(), scene.get(), object.get()), 1);
        const std::vector<gfx::DrawRecord> draws = Draws();
        ASSERT_EQ(draws.size(), 1u);
        const gfx::DrawRecord& draw = draws[0];
        EXPECT_EQ(draw.primitiveCount, 1u);
        // Position, normal and one pair are eight floats, 32 bytes; the lightmap adds a second
        // pair at offset 32, which makes 40.
        EXPECT_EQ(draw.stride, row.lightmap ? 40u : 32u);
        EXPECT_EQ(draw.Render(RenderState::Lighting), 0u);
        EXPECT_EQ(draw.textures[1].empty(), !row.lightmap);
        for (uint32_t c = 0; c < 3; ++c) {
            const int k = 2 - static_cast<int>(c);
            const Vec3& rest = mesh.vertices[static_cast<size_t>(k)];
            ExpectNear(DrawnVec3(draw, c, 0), rest + Vec3(10, 0, 0), "position");
            // Texture values must come from the rest position: vertex 1 has moved to x = 11, and
            // the plane taken there would give 11.5 instead of 1.5. The v value is drawn negated,
            // so a corner pair (0.3, 0.4) arrives as (0.3, -0.4).
            const float u = row.corner ? mesh.triangles[0].tex[2 * k] : rest.x + 0.5f;
            const float v = row.corner ? -mesh.triangles[0].tex[2 * k + 1] : -(rest.y + 0.25f);
            EXPECT_FLOAT_EQ(draw.VertexFloat(c, 24), u) << "corner " << c;
            EXPECT_FLOAT_EQ(draw.VertexFloat(c, 28), v) << "corner " << c;
            if (row.lightmap) {
                const float* lm = mesh.lightmaps[0].values;
                EXPECT_FLOAT_EQ(draw.VertexFloat(c, 32), row.corner ? lm[2 * k] : 2.0f * rest.x);
                EXPECT_FLOAT_EQ(draw.VertexFloat(c, 36), row.corner ? -lm[2 * k + 1] : -2.0f * rest.y);
            } else {
                ExpectNear(DrawnVec3(draw, c, 12), row.normal, "normal");
            }
        }
        EXPECT_FLOAT_EQ(object->GetLastLodFactor(), 1.0f);
        // Three vertices at full factor would give a limit of 3; the floor of 30 applies even
        // above the vertex count.
        EXPECT_EQ(object->GetLastVertexLimit(), 30);
    }
}

TEST_F(TemplateRenderTest, LongBatchesGoInChunksOfAThirdOfTheBuffer)
{
    CPMTemplate* t = LoadDynamic("many", ManyTriangles(1500));
    ASSERT_TRUE(t);
    auto object = Place(t, Vec3(0, 0, 5));
    log().Clear();
    // The first 1024 triangles take 3072 vertices, and the other 476 need 1428 more. The return
    // value is still the sum over both draws.
    EXPECT_EQ(t->RenderInstance(device.Get(), scene.get(), object.get()), 1500);
    const std::vector<gfx::DrawRecord> draws = Draws();
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[0].primitiveCount, 1024u);
    EXPECT_EQ(draws[1].primitiveCount, 476u);
    EXPECT_EQ(draws[1].firstVertex, 0u); // the second lock no longer fits: the buffer starts again
}

TEST_F(TemplateRenderTest, GlassIsQueuedOrSkippedAndNeverCounted)
{
    struct Row {
        const char* name;
        int materials;
        bool queue;
        int32_t drawn;
        int32_t queued;
    };
    // The cube has 12 triangles, split evenly over its materials, and the last material is made
    // glass: with two it covers 6, with one all 12. Triangles put in the queue are left out of the
    // returned count.
    const Row rows[] = {
        {"half glass, queued", 2, true, 6, 6},
        {"half glass, skipped", 2, false, 6, 0},
        {"all glass, queued", 1, true, 0, 12},
        {"all glass, skipped", 1, false, 0, 0},
    };
    int index = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PmMesh mesh = Cube({.corner = true, .materials = row.materials});
        mesh.materials.back().flags = kPmGlassMaterial;
        CPMTemplate* t = LoadDynamic("glass" + std::to_string(index++), mesh);
        ASSERT_TRUE(t);
        auto object = Place(t, Vec3(0, 0, 10));
        object->SetGlassQueue(row.queue);
        scene->ResetRenderQueue();

        EXPECT_EQ(t->RenderInstance(device.Get(), scene.get(), object.get()), row.drawn);
        const CRenderQueue& queue = *scene->GetRenderQueue();
        ASSERT_EQ(queue.GetEntryCount(), row.queued);
        if (row.queued > 0) {
            const VertexPNT2* v = queue.GetVertices();
            EXPECT_EQ(queue.GetEntry(0).material, t->GetMaterialIndex().back());
            // The first glass triangle (face 1 or face 0), corner 2 first, in world space.
            const PMTriangle& first = mesh.triangles[row.materials == 2 ? 2 : 0];
            ExpectNear(v[0].position, mesh.vertices[first.corners[2]] + Vec3(0, 0, 10), "position");
            ExpectNear(v[0].normal, Vec3(0, 1, 0), "normal");
            // tex[4] and tex[5] are the pair of corner 2, and v is negated here as in a direct
            // draw; the second pair stays zero.
            EXPECT_FLOAT_EQ(v[0].u, first.tex[4]);
            EXPECT_FLOAT_EQ(v[0].v, -first.tex[5]);
            EXPECT_EQ(v[0].u2, 0.0f);
            EXPECT_EQ(v[0].v2, 0.0f);
        }
        // The geometry-only draw takes every batch, glass included.
        EXPECT_EQ(t->DrawInstanceGeometry(device.Get(), scene.get(), object.get(), false), 12);
    }
}

TEST_F(TemplateRenderTest, FadeGoesIntoTheTextureFactorAndBlendsBelowFull)
{
    struct Row {
        float fade;
        uint32_t factor;
        uint32_t blend;
    };
    // Half of 255 is 127.5, cut to 127 = 0x7F, and it goes into all four channels, not alpha
    // alone. At fade 0 the cube is still drawn with its 12 triangles.
    const Row rows[] = {{1.0f, 0xFFFFFFFFu, 0}, {0.5f, 0x7F7F7F7Fu, 1}, {0.0f, 0x00000000u, 1}};
    CPMTemplate* t = LoadDynamic("cube", Cube());
    ASSERT_TRUE(t);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fade);
        auto object = Place(t, Vec3(0, 0, 10));
        object->SetFadeLevel(row.fade);
        log().Clear();
        EXPECT_EQ(t->RenderInstance(device.Get(), scene.get(), object.get()), 12);
        const std::vector<gfx::DrawRecord> draws = Draws();
        ASSERT_EQ(draws.size(), 1u);
        EXPECT_EQ(draws[0].Render(RenderState::TextureFactor), row.factor);
        EXPECT_EQ(draws[0].Render(RenderState::AlphaBlendEnable), row.blend);
        EXPECT_EQ(draws[0].Render(RenderState::SrcBlend), gfx::StateValue(gfx::BlendFactor::SrcAlpha));
        EXPECT_EQ(RenderState(RenderState::TextureFactor), 0xFFFFFFFFu);
        EXPECT_EQ(RenderState(RenderState::AlphaBlendEnable), 0u);
    }
}

TEST_F(TemplateRenderTest, PaintedBatchTakesTheDrawColourAndTheNextOneFadesAgain)
{
    WriteTexture("paint");
    ASSERT_TRUE(scene->LoadTexture("textures\\", "paint"));
    qimTexture* paint = scene->FindTexture("paint");
    ASSERT_TRUE(paint);
    WritePm("painted", Cube({.corner = false, .materials = 2}));
    // LoadDynamic cannot serve here: the paint stage has to be set between the load, after which
    // the level knows the material, and CreateDeviceObjects, after which the batch refers to it.
    CPMTemplate* t = Load("painted");
    ASSERT_TRUE(t);
    t->UseStaticBuffers(false);
    CMaterial* m0 = level->GetMaterialValue("Material[painted] - [0]");
    ASSERT_TRUE(m0);
    m0->SetStage(CMaterial::kStagePaint, "paint", paint);
    t->CreateDeviceObjects(device.Get(), scene.get());
    ASSERT_EQ(t->GetBatches()[0].paintMaterial, m0);

    auto object = Place(t, Vec3(0, 0, 10));
    object->SetColor(0x80402010u);
    object->SetFadeLevel(0.5f);
    log().Clear();
    EXPECT_EQ(t->RenderInstance(device.Get(), scene.get(), object.get()), 12);
    const std::vector<gfx::DrawRecord> draws = Draws();
    ASSERT_EQ(draws.size(), 2u);
    // The painted batch takes the colour as it is, untouched by the fade of 0.5. The second batch
    // belongs to the same object and gets 0x7F in all channels, so the factor must be set anew
    // between the two.
    EXPECT_EQ(draws[0].Render(RenderState::TextureFactor), 0x80402010u);
    EXPECT_EQ(draws[0].Stage(0, TextureStageState::ColorOp), gfx::StateValue(gfx::TextureOp::Add));
    EXPECT_EQ(draws[0].Stage(0, TextureStageState::ColorArg2), gfx::StateValue(gfx::TextureArg::Factor));
    EXPECT_EQ(draws[0].Stage(2, TextureStageState::ColorArg1), gfx::StateValue(gfx::TextureArg::Diffuse));
    EXPECT_EQ(draws[0].textures[0], NameOf(paint->GetD3DTexture()));
    EXPECT_EQ(draws[1].Render(RenderState::TextureFactor), 0x7F7F7F7Fu);
    EXPECT_EQ(draws[1].Stage(0, TextureStageState::ColorOp), gfx::StateValue(gfx::TextureOp::Modulate));
}

TEST_F(TemplateRenderTest, CullsAndTheReflectionSkipDrawNothingAndKeepLight0)
{
    struct Row {
        const char* name;
        Vec3 at;
        bool reflection;
        int32_t drawn;
        bool visible;
        bool clipped;
        size_t lightCalls; // SetLight: the tint and its restore, or none
    };
    // The first two rows stop in different ways: the clipped object is given up before any device
    // call, and the one behind the eye is merely not visible. In the reflection the object at 10
    // is left out but still counts as visible, and light 0 is tinted and restored all the same.
    const Row rows[] = {
        {"beyond the clip distance", Vec3(0, 0, 100), false, 0, false, true, 0},
        {"behind the eye", Vec3(0, 0, -10), false, 0, false, false, 0},
        {"far from the eye in the reflection", Vec3(0, 0, 10), true, 0, true, false, 2},
        {"near the eye in the reflection", Vec3(0, 0, 1.2f), true, 1, true, false, 2},
        {"in view", Vec3(0, 0, 10), false, 1, true, false, 2},
    };
    CPMTemplate* t = LoadDynamic("tri", Triangle(true, false));
    ASSERT_TRUE(t);
    gfx::Light light;
    light.diffuse = {0.3f, 0.4f, 0.5f, 1.0f};
    light.ambient = {0.05f, 0.06f, 0.07f, 1.0f};
    device->SetLight(0, light);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto object = Place(t, row.at);
        scene->SetReflectionPass(row.reflection);
        log().Clear();
        EXPECT_EQ(t->RenderInstance(device.Get(), scene.get(), object.get()), row.drawn);
        EXPECT_EQ(object->IsVisible(), row.visible);
        EXPECT_EQ(object->GetClipped(), row.clipped);
        EXPECT_EQ(log().CountCalls("SetLight"), row.lightCalls);
        if (row.clipped) {
            EXPECT_TRUE(log().Calls().empty()); // the device is not touched
        }
        const gfx::Light after = Light0();
        EXPECT_EQ(after.diffuse.g, 0.4f);
        EXPECT_EQ(after.ambient.b, 0.07f);
    }
    scene->SetReflectionPass(false);

    // While the object draws, light 0 is 0.8 of its white light colour.
    const std::vector<std::string> lights = log().CallTexts("SetLight");
    ASSERT_EQ(lights.size(), 2u);
    gfx::Light tinted = light;
    tinted.diffuse = {0.8f, 0.8f, 0.8f, 1.0f};
    log().Clear();
    // The same call made by hand logs the text to compare with, so the test need not know its
    // format. The tint differs from the light set above in diffuse alone; ambient goes through
    // unchanged.
    device->SetLight(0, tinted);
    EXPECT_EQ(log().CallTexts("SetLight"), std::vector<std::string>{lights[0]});
    device->SetLight(0, light);

    // With the clip distance off only the frustum applies.
    auto object = Place(t, Vec3(0, 0, 500));
    object->EnableClipDistance(false);
    EXPECT_EQ(t->RenderInstance(device.Get(), scene.get(), object.get()), 1);

    // Without the scene's buffers the vertex format cannot be set: -1, light 0 kept.
    scene->ReleaseDeviceObjects();
    EXPECT_EQ(t->RenderInstance(device.Get(), scene.get(), object.get()), -1);
    EXPECT_EQ(Light0().diffuse.g, 0.4f);
}

// The streaming path skips a template wholly on the clipped side of a water pass's plane
// too, before it touches the device.
TEST_F(TemplateRenderTest, WaterPassPlaneSkipsTemplatesWhollyOnItsClippedSide)
{
    CPMTemplate* t = LoadDynamic("tri", Triangle(true, false));
    ASSERT_TRUE(t);
    auto object = Place(t, Vec3(0, 0, 10));
    const float radius = t->GetRadius();
    // A plane (a, b, c, d) keeps the points where ax + by + cz + d is not negative. With the
    // normal (0, -1, 0) that means y up to d, here -2 r - 1, far below the triangle, whose y runs
    // from 0 to 1.
    const float above[4] = {0.0f, -1.0f, 0.0f, -2.0f * radius - 1.0f};
    scene->SetPassClipPlane(above);
    log().Clear();
    EXPECT_EQ(t->RenderInstance(device.Get(), scene.get(), object.get()), 0);
    EXPECT_TRUE(log().Calls().empty());
    // The plane y = 0 runs along the lower edge of the triangle, which is then not wholly on the
    // clipped side and is drawn.
    const float across[4] = {0.0f, -1.0f, 0.0f, 0.0f};
    scene->SetPassClipPlane(across);
    EXPECT_EQ(t->RenderInstance(device.Get(), scene.get(), object.get()), 1);
    // A plane just under the box: the sphere reaches over it, the box does not.
    const Vec3 lo = t->GetBoxMin() + object->GetWorldMatrix().GetTranslation();
    // The box starts at y = 0 and the plane lies at -0.1. The centre is 0.6 above it, less than
    // the radius of about 0.71, so the sphere test alone would let the template through. The
    // assertion confirms that, and the 0 after it has to come from the box.
    const float under[4] = {0.0f, -1.0f, 0.0f, lo.y - 0.1f};
    scene->SetPassClipPlane(under);
    ASSERT_FALSE(scene->IsCutByPassPlane(t->GetBoxCenter() + object->GetWorldMatrix().GetTranslation(), radius));
    EXPECT_EQ(t->RenderInstance(device.Get(), scene.get(), object.get()), 0);
    scene->SetPassClipPlane(nullptr);
}

TEST_F(TemplateRenderTest, EnvironmentPassOnlyWithinThirtyWorldRadiiAndNeverWhenBlack)
{
    struct Row {
        const char* name;
        float z;
        bool black;
        int32_t drawn;
        size_t environmentDraws;
    };
    // The cube's radius is sqrt(3): the pass reaches to 51.96.
    const Row rows[] = {
        {"within reach", 50.0f, false, 24, 1},
        {"out of reach", 55.0f, false, 12, 0},
        {"black", 10.0f, true, 12, 0},
    };
    WriteTexture("misc/black");
    WritePm("env", Cube());
    CPMTemplate* t = Load("env");
    ASSERT_TRUE(t);
    t->UseStaticBuffers(false);
    CMaterial* m0 = level->GetMaterialValue("Material[env] - [0]");
    ASSERT_TRUE(m0);
    // The stage has a name but no texture, and still makes the batch an environment batch. It must
    // be set before CreateDeviceObjects, as in the paint test, hence no LoadDynamic.
    m0->SetStage(CMaterial::kStageEnvironment, "env", nullptr);
    t->CreateDeviceObjects(device.Get(), scene.get());
    ASSERT_TRUE(t->HasEnvironmentBatches());

    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto object = Place(t, Vec3(0, 0, row.z));
        object->EnableClipDistance(false);
        object->SetBlack(row.black);
        log().Clear();
        EXPECT_EQ(t->RenderInstance(device.Get(), scene.get(), object.get()), row.drawn);
        const std::vector<gfx::DrawRecord> draws = Draws();
        ASSERT_EQ(draws.size(), 1 + row.environmentDraws);
        if (row.environmentDraws) {
            // The pass adds to what the base draw left: destination factor One, no depth writes,
            // coordinates generated from the reflection vector. Its vertices have 40 bytes
            // although no lightmap is written for this template. The last two checks read the
            // device after the draw, where both states must be back.
            const gfx::DrawRecord& env = draws[1];
            EXPECT_EQ(env.Stage(0, TextureStageState::TexCoordIndex), gfx::kTexCoordCameraSpaceReflectionVector);
            EXPECT_EQ(env.Render(RenderState::DestBlend), gfx::StateValue(gfx::BlendFactor::One));
            EXPECT_EQ(env.Render(RenderState::DepthWriteEnable), 0u);
            EXPECT_EQ(env.stride, 40u);
            EXPECT_EQ(StageState(0, TextureStageState::TexCoordIndex), 0u);
            EXPECT_EQ(RenderState(RenderState::DepthWriteEnable), 1u);
        }
        if (row.black) {
            // The name is written with a slash and found with a backslash. At 10 the object is
            // within reach, so the environment draw is missing because of the black flag and not
            // the distance.
            qimTexture* black = scene->FindTexture("misc\\black");
            ASSERT_TRUE(black);
            EXPECT_EQ(draws[0].textures[0], NameOf(black->GetD3DTexture()));
        }
    }
}

TEST_F(TemplateRenderTest, WorkingVerticesUpdateOncePerIntervalForTheWholeTemplate)
{
    CPMTemplate* t = LoadDynamic("cube", Cube());
    ASSERT_TRUE(t);
    int applied = 0;
    ASSERT_TRUE(t->AddVertexDeformer(new CountingDeformer(&applied)));
    t->SetDeformerInterval(3); // 1/20 s
    auto a = Place(t, Vec3(0, 0, 10));
    auto b = Place(t, Vec3(0, 0, 10));

    EXPECT_FALSE(t->UpdateVertices(scene.get(), a.get())); // tick 0: not due yet
    scene->Update(scene.get());                            // 0.05 s: tick 3
    EXPECT_TRUE(t->UpdateVertices(scene.get(), a.get()));
    EXPECT_FALSE(t->UpdateVertices(scene.get(), a.get()));
    EXPECT_FALSE(t->UpdateVertices(scene.get(), b.get())); // the tick is the template's
    scene->Update(scene.get());                            // tick 6
    // This time b comes first and takes the tick, so a goes without. The two intervals bring one
    // application each, 2 in all.
    EXPECT_TRUE(t->UpdateVertices(scene.get(), b.get()));
    EXPECT_FALSE(t->UpdateVertices(scene.get(), a.get()));
    EXPECT_EQ(applied, 2);
    EXPECT_EQ(t->GetDeformerTick(), 6);

    t->SetDeformerInterval(0); // every call
    // A value that is neither rest nor deformed: with the rest positions restored first the result
    // is rest + 1, otherwise it would be 8.
    a->GetWorkVertices()[0].y = 7.0f;
    EXPECT_TRUE(t->UpdateVertices(scene.get(), a.get()));
    EXPECT_TRUE(t->UpdateVertices(scene.get(), b.get()));
    EXPECT_EQ(applied, 4);
    // Without animations the rest positions come back before the deformers run.
    EXPECT_EQ(a->GetWorkVertices()[0].y, t->GetVertices()[0].y + 1.0f);

    // Particles keep the positions; the deformers still run.
    a->GetConstraintParticles().Enable(true);
    // The same start as above with another result: 7 + 1 = 8 shows that the positions were not
    // reset.
    a->GetWorkVertices()[0].y = 7.0f;
    EXPECT_TRUE(t->UpdateVertices(scene.get(), a.get()));
    EXPECT_EQ(a->GetWorkVertices()[0].y, 8.0f);

    // An object without device objects has nothing to update and leaves the tick alone.
    CModelObject bare;
    bare.SetTemplate(t);
    EXPECT_FALSE(t->UpdateVertices(scene.get(), &bare));
    EXPECT_EQ(applied, 5);
}

TEST_F(TemplateRenderTest, GlassPiecesAndTheirWorldCorners)
{
    // Glass: 0 (0, 1, 2) and 1 (2, 3, 4) share vertex 2; 2 (5, 6, 7) stands alone.
    // Triangle 3 (4, 5, 6) touches both but is not glass.
    PmMesh mesh;
    mesh.header.SetFlags(kPmCornerTexCoords);
    mesh.header.SetLodDivisor(1);
    for (int v = 0; v < 8; ++v)
        mesh.vertices.push_back(Vec3(static_cast<float>(v), static_cast<float>(v % 2), 0));
    // Triangle 3 would join the two pieces through vertices 4, 5 and 6 if the search walked over
    // plain material; from triangle 1 it would then reach 2.
    const uint16_t corners[4][3] = {{0, 1, 2}, {2, 3, 4}, {5, 6, 7}, {4, 5, 6}};
    for (int i = 0; i < 4; ++i) {
        PMTriangle t;
        for (int k = 0; k < 3; ++k)
            t.corners[k] = corners[i][k];
        // The u of corner 0 carries the triangle's number in quarters, so 0.25 identifies triangle
        // 1.
        t.tex[0] = 0.25f * static_cast<float>(i);
        t.material = i < 3 ? 1 : 0;
        mesh.triangles.push_back(t);
    }
    PMMaterial plain, glass;
    SetRecordName(plain.name, "frame");
    SetRecordName(glass.name, "pane");
    glass.flags = kPmGlassMaterial;
    mesh.materials = {plain, glass};
    CPMTemplate* t = LoadDynamic("panes", mesh);
    ASSERT_TRUE(t);

    EXPECT_FALSE(t->IsBreakableTriangle(-1));
    EXPECT_TRUE(t->IsBreakableTriangle(0));
    EXPECT_FALSE(t->IsBreakableTriangle(3));
    EXPECT_FALSE(t->IsBreakableTriangle(4));

    // The start comes first in the piece. A start that is not glass gives itself alone, even
    // though it shares vertices with both pieces; a number outside the mesh gives an empty list.
    const struct {
        int32_t start;
        std::vector<int32_t> piece;
    } pieces[] = {{1, {1, 0}}, {2, {2}}, {3, {3}}, {-1, {}}, {4, {}}};
    for (const auto& p : pieces) {
        std::vector<int32_t> out = {99};
        t->CollectConnectedTriangles(p.start, out);
        EXPECT_EQ(out, p.piece) << "from " << p.start;
    }

    auto object = Place(t, Vec3(0, 0, 10));
    VertexPNT2 out[3];
    bool isGlass = false;
    // Triangle 1 is (2, 3, 4): out[0] is corner 2, vertex 4 at (4, 0, 0), moved by the object's z
    // of 10; out[2] is corner 0, vertex 2, with its u of 0.25.
    EXPECT_EQ(t->GetTriangleWorldVertices(object.get(), 1, out, isGlass), t->GetMaterialIndex()[1]);
    EXPECT_TRUE(isGlass);
    ExpectNear(out[0].position, Vec3(4, 0, 10), "corner 2");
    ExpectNear(out[2].position, Vec3(2, 0, 10), "corner 0");
    ExpectNear(out[0].normal, Vec3(0, 1, 0), "normal");
    EXPECT_FLOAT_EQ(out[2].u, 0.25f);
    // isGlass is still true from the call before, so the false checked next has to be written by
    // the call that finds no triangle.
    EXPECT_EQ(t->GetTriangleWorldVertices(object.get(), 4, out, isGlass), CPMTemplate::kNoMaterial);
    EXPECT_FALSE(isGlass);
    EXPECT_EQ(t->GetTriangleWorldVertices(object.get(), -1, out, isGlass), CPMTemplate::kNoMaterial);
}

TEST_F(TemplateRenderTest, BumpMappedMaterialsDrawTheirBaseTextureOnTheStreamingPath)
{
    // The streaming path has no tangent space: a "_normal" map must not take the base
    // texture's stage.
    WritePm("bumped", Cube());
    // Both maps are written before the load, and the assertion on the bump stage makes sure that
    // the normal map was found; without one the base texture would have no rival for stage 0.
    WriteTexture("mat0");
    WriteTexture("mat0_normal");
    CPMTemplate* t = LoadDynamic("bumped", Cube());
    ASSERT_TRUE(t);
    CMaterial* material = level->GetMaterialValue("Material[bumped] - [0]");
    ASSERT_TRUE(material && material->GetStageTexture(CMaterial::kStageBump));
    auto object = Place(t, Vec3(0, 0, 10));
    ASSERT_EQ(t->RenderInstance(device.Get(), scene.get(), object.get()), 12);

    gfx::Ref<gfx::BaseTexture> bound;
    device->GetTexture(0, bound);
    EXPECT_EQ(bound.Get(), material->GetStageTexture(CMaterial::kStageBase)->GetD3DTexture());
    uint32_t op = 0;
    device->GetTextureStageState(0, gfx::TextureStageState::ColorOp, op);
    EXPECT_EQ(op, static_cast<uint32_t>(gfx::TextureOp::Modulate));
}

TEST_F(TemplateRenderTest, LevelOfDetailListsDrawEachSharedCornerOnceAndFollowTheirRebuilds)
{
    CPMTemplate* t = LoadDynamic("shared", SharedCornerMesh());
    ASSERT_TRUE(t);
    auto object = Place(t, Vec3(0, 0, 3));
    struct Step {
        const char* name;
        float z;
        uint32_t triangles;
        uint32_t corners; // distinct (vertex, pair) corners
    };
    // Near, every triangle: 0 and 1 share 1 and 2, triangle 2 shares no pair. Farther
    // the list is rebuilt collapsed, then whole again.
    const Step steps[] = {{"near", 3.0f, 5, 11}, {"far, collapsed", 20.0f, 5, 11}, {"near again", 3.0f, 5, 11}};
    // With a threshold of 1 the far step falls to a factor of about 0.33: the radius is 1.30, and
    // 5 * 1.30 / 20 = 0.33. That puts 40 vertices at 13, raised to 30, and moves the factor by
    // more than 0.3 on the way out and on the way back, so the list is rebuilt both times.
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        object->SetPositionRotation(Vec3(0, 0, step.z), Vec3(1.0f, 1.0f, 1.0f), Quaternion());
        log().Clear();
        ASSERT_EQ(t->RenderInstance(device.Get(), scene.get(), object.get()), static_cast<int32_t>(step.triangles));
        std::vector<const gfx::DrawRecord*> indexed;
        for (const gfx::DrawRecord& draw : log().Draws()) {
            // The raw log is read here because Draws unfolds the indices into corners, after which
            // vertexCount would be 15 and the sharing no longer visible.
            if (draw.call == "DrawIndexedPrimitiveUP")
                indexed.push_back(&draw);
        }
        ASSERT_EQ(indexed.size(), 1u);
        // Five triangles have 15 corners. Vertices 1 and 2 recur in triangle 1, 3 in triangle 3
        // and 1 in triangle 4, with equal pairs, which leaves 11. Triangle 2 has the offset plane
        // and shares none.
        EXPECT_EQ(indexed[0]->vertexCount, step.corners);
        // Corner by corner the draw is the list: positions of the working vertices, the
        // pairs of each triangle's planes at the rest positions.
        const std::vector<LodEntry>& list = object->GetLodLists()[0];
        const std::vector<gfx::DrawRecord> draws = Draws();
        ASSERT_EQ(draws.size(), 1u);
        ASSERT_EQ(draws[0].primitiveCount, list.size());
        // The expected corners come from the object's current list, so the check follows a
        // rebuild: in the far step triangle 3 is compared with vertices 20, 21 and 3.
        const template_stream::BatchTriangles triangles(*t, t->GetBatches()[0], &list);
        for (int32_t i = 0; i < triangles.Count(); ++i) {
            template_stream::Corner expected[3];
            triangles.Corners(i, expected);
            for (uint32_t c = 0; c < 3; ++c) {
                const uint32_t at = 3 * static_cast<uint32_t>(i) + c;
                const Vec4& work = object->GetWorkVertices()[expected[c].vertex];
                ExpectNear(DrawnVec3(draws[0], at, 0), Vec3(work.x, work.y, work.z), "position");
                EXPECT_EQ(draws[0].VertexFloat(at, 24), expected[c].tex.u) << "corner " << at;
                EXPECT_EQ(draws[0].VertexFloat(at, 28), expected[c].tex.v) << "corner " << at;
            }
        }
    }
}
