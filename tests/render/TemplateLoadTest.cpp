// Templates: loading, the cache and its hook, materials, batches, device objects.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <thread>

#include "TemplateTestSupport.h"
#include "render/Material.h"
#include "render/VertexDeformer.h"

using fixtures::Cube;
using fixtures::CubeOptions;

namespace {

// Turns a batch's triangle pointers into positions in the template's triangle array. The
// subtraction works because batches point into that array and hold no copies.
std::vector<int> TriangleIndices(const CPMTemplate* t, const TemplateBatch& batch)
{
    std::vector<int> indices;
    for (const PMTriangle* triangle : batch.triangles)
        indices.push_back(static_cast<int>(triangle - t->GetTriangles()));
    return indices;
}

} // namespace

TEST_F(TemplateTest, LoadReadsTheMeshAndItsBounds)
{
    PmMesh mesh = Cube({.corner = true, .normals = true, .helpers = true});
    // Stretches the box to x from -1 to 3 while y and z stay at -1 to 1: the centre moves to x = 1
    // and the radius is half the diagonal, sqrt(4*4 + 2*2 + 2*2) / 2, about 2.45.
    mesh.vertices[7] = Vec3(3.0f, 1.0f, 1.0f);
    WritePm("cube", mesh);
    CPMTemplate* cube = Load("cube");
    ASSERT_TRUE(cube);
    EXPECT_EQ(cube->GetName(), "cube");
    EXPECT_EQ(cube->GetPath(), "cube.pm");
    EXPECT_EQ(cube->GetVertexCount(), 8);
    EXPECT_EQ(cube->GetTriangleCount(), 12);
    EXPECT_EQ(cube->GetMaterialCount(), 1);
    ASSERT_EQ(cube->GetHelperCount(), 2);
    EXPECT_STREQ(cube->GetHelpers()[1].name, "Side");
    ASSERT_TRUE(cube->GetNormals());
    EXPECT_TRUE(cube->GetCollapseMap().empty());
    EXPECT_FALSE(cube->IsUpdatable());
    EXPECT_FALSE(cube->IsRenderable());
    EXPECT_TRUE(cube->IsUsingStaticBuffers());
    EXPECT_EQ(cube->GetBoxMin().x, -1.0f);
    EXPECT_EQ(cube->GetBoxMax().x, 3.0f);
    EXPECT_EQ(cube->GetBoxCenter().x, 1.0f);
    EXPECT_EQ(cube->GetBoxCenter().y, 0.0f);
    EXPECT_FLOAT_EQ(cube->GetRadius(), std::sqrt(16.0f + 4.0f + 4.0f) * 0.5f);

    // No vertices: the box stays inverted.
    WritePm("empty", PmMesh());
    CPMTemplate* empty = Load("empty");
    ASSERT_TRUE(empty);
    // With no vertex to narrow them, the bounds keep these extreme values. The load still
    // succeeds, so a user of the box has to expect a minimum above the maximum.
    EXPECT_EQ(empty->GetBoxMin().x, FLT_MAX);
    EXPECT_EQ(empty->GetBoxMax().y, -FLT_MAX);
    EXPECT_EQ(empty->GetBatchCount(), 0);
}

TEST_F(TemplateTest, BatchTableGroupsByMaterialWithGlassLast)
{
    // Cube faces use materials 0, 1, 2, 0, 1, 2: triangles by material
    // 0: 0 1 6 7, 1: 2 3 8 9, 2: 4 5 10 11.
    struct Case {
        const char* name;
        uint8_t glass; // bit m: material m is glass
        bool keepApart;
        // Expected keys in table order. 0x8000 is the shared batch of glass materials; other keys
        // are material numbers in the file.
        std::vector<uint16_t> keys;
        std::vector<std::vector<int>> triangles;
    };
    // Glass mask 5 is binary 101, so materials 0 and 2 share one batch; its triangles stay in file
    // order, 0 1 4 5 6 7 10 11, and are not grouped by material.
    const Case cases[] = {
        {"no glass", 0, false, {0, 1, 2}, {{0, 1, 6, 7}, {2, 3, 8, 9}, {4, 5, 10, 11}}},
        {"glass 0 shared", 1, false, {1, 2, 0x8000}, {{2, 3, 8, 9}, {4, 5, 10, 11}, {0, 1, 6, 7}}},
        {"glass 0 and 2 in one batch", 5, false, {1, 0x8000}, {{2, 3, 8, 9}, {0, 1, 4, 5, 6, 7, 10, 11}}},
        {"glass 0 kept apart, last", 1, true, {1, 2, 0}, {{2, 3, 8, 9}, {4, 5, 10, 11}, {0, 1, 6, 7}}},
        {"glass 0 and 1 apart", 3, true, {2, 0, 1}, {{4, 5, 10, 11}, {0, 1, 6, 7}, {2, 3, 8, 9}}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PmMesh mesh = Cube({.materials = 3});
        for (int m = 0; m < 3; ++m)
            mesh.materials[static_cast<size_t>(m)].flags = (c.glass >> m) & 1 ? kPmGlassMaterial : 0;
        // A new name for each case, as the cache would return the first mesh for a repeated one.
        const std::string name = "batch" + std::to_string(n++);
        WritePm(name, mesh);
        CPMTemplate* t = Load(name, nullptr, c.keepApart);
        ASSERT_TRUE(t);
        ASSERT_EQ(t->GetBatchCount(), static_cast<int32_t>(c.keys.size()));
        for (size_t b = 0; b < c.keys.size(); ++b) {
            EXPECT_EQ(t->GetBatches()[b].key, c.keys[b]) << b;
            EXPECT_EQ(TriangleIndices(t, t->GetBatches()[b]), c.triangles[b]) << b;
        }
        // The glass bit never stays in the material index.
        for (uint16_t entry : t->GetMaterialIndex())
            EXPECT_LT(entry, 0x8000u);
    }
}

TEST_F(TemplateTest, MaterialsAreRegisteredInTheLevelWithTextureNormalMapAndLightmap)
{
    WritePm("cube", Cube({.lightmap = true, .materials = 2}));
    WriteTexture("mat0");
    WriteTexture("mat0_normal");
    WriteTexture("mat1");
    WriteTexture("cube/lightmap");
    CPMTemplate* cube = Load("cube");
    ASSERT_TRUE(cube);
    EXPECT_EQ(cube->GetMaterialLabel(1), "Material[cube] - [1]");
    for (int i = 0; i < 2; ++i) {
        // The label is the key that ties a template's material to the level's. GetMaterialIndex
        // holds the position in the level's list, not the number in the file.
        const std::string label = cube->GetMaterialLabel(static_cast<uint32_t>(i));
        const int32_t index = level->FindMaterialIndex(label);
        ASSERT_GE(index, 0) << label;
        EXPECT_EQ(cube->GetMaterialIndex()[static_cast<size_t>(i)], index);
        CMaterial* material = level->GetMaterial(index);
        EXPECT_EQ(material->GetStageName(CMaterial::kStageBase), "mat" + std::to_string(i));
        EXPECT_TRUE(material->GetStageTexture(CMaterial::kStageBase));
        EXPECT_EQ(cube->GetMaterialName(i), "mat" + std::to_string(i));
    }
    CMaterial* first = level->GetMaterialValue("Material[cube] - [0]");
    EXPECT_EQ(first->GetStageName(CMaterial::kStageBump), "mat0_normal");
    EXPECT_TRUE(first->GetStageTexture(CMaterial::kStageBump));
    EXPECT_EQ(level->GetMaterialValue("Material[cube] - [1]")->GetStageName(CMaterial::kStageBump), "");
    ASSERT_TRUE(cube->GetLightmapTexture());
    EXPECT_EQ(cube->GetLightmapTexture(), scene->FindTexture("cube\\lightmap"));
    EXPECT_NE(NewLog().find("using Textures\\cube\\lightmap lightmap"), std::string::npos);

    // Without bump mapping no normal map is looked for.
    scene->SetProperty("BumpMapping", "off");
    WritePm("flat", Cube());
    ASSERT_TRUE(Load("flat"));
    EXPECT_EQ(level->GetMaterialValue("Material[flat] - [0]")->GetStageName(CMaterial::kStageBump), "");
}

TEST_F(TemplateTest, CacheQueuesOncePerLevelAndCallsTheHookEachTime)
{
    RunLua("count = 0 function template_OnLoad(name) count = count + 1 if name == 'cube' then named = 1 end end");
    WritePm("cube", Cube());
    CPMTemplate* cube = Load("cube");
    ASSERT_TRUE(cube);
    EXPECT_EQ(scene->GetScriptHost()->GetLuaNumber("count"), 1.0f);
    EXPECT_EQ(scene->GetScriptHost()->GetLuaNumber("named"), 1.0f);
    // A loaded template is queued first and listed by the flush. Without this call the next Load
    // would not find it listed, and would queue it and call the hook again.
    level->FlushPendingObjects(scene.get());
    EXPECT_EQ(Listed(level, cube), 1);

    // Listed already: neither queued nor hooked.
    EXPECT_EQ(Load("cube"), cube);
    level->FlushPendingObjects(scene.get());
    EXPECT_EQ(Listed(level, cube), 1);
    EXPECT_EQ(scene->GetScriptHost()->GetLuaNumber("count"), 1.0f);

    // A level being filled lists it once per request.
    ASSERT_TRUE(scene->LoadEmptyLevel("other"));
    // This level is not flushed between the five requests, so none of them sees the template as
    // listed: each queues it again and calls the hook, 1 + 5 = 6 calls, and one flush then lists
    // it five times.
    CLoadedLevel* other = scene->FindLevel("other");
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(Load("cube", other), cube);
    EXPECT_EQ(scene->GetScriptHost()->GetLuaNumber("count"), 6.0f);
    other->FlushPendingObjects(scene.get());
    EXPECT_EQ(Listed(other, cube), 5);

    // The cache is case-sensitive.
    WritePm("CUBE", Cube());
    CPMTemplate* upper = Load("CUBE");
    ASSERT_TRUE(upper);
    EXPECT_NE(upper, cube);
}

TEST_F(TemplateTest, HookOfARequestOnAnotherThreadWaitsForTheScenesThread)
{
    RunLua("count = 0 function template_OnLoad(name) count = count + 1 end");
    WritePm("cube", Cube());
    CPMTemplate* loaded = nullptr;
    // The script hook must not run on the loading thread. The request is noted and waits for
    // RunDeferredTemplateHooks.
    std::thread loader([&] { loaded = Load("cube"); });
    // Joined before loaded is read: this orders the write in the thread before the read here.
    loader.join();
    ASSERT_TRUE(loaded);
    EXPECT_EQ(scene->GetScriptHost()->GetLuaNumber("count"), 0.0f);
    scene->RunDeferredTemplateHooks();
    EXPECT_EQ(scene->GetScriptHost()->GetLuaNumber("count"), 1.0f);
    scene->RunDeferredTemplateHooks();
    EXPECT_EQ(scene->GetScriptHost()->GetLuaNumber("count"), 1.0f);
}

TEST_F(TemplateTest, DamagedFilesAreRefusedLoggedAndNotCached)
{
    const PmMesh good = Cube({.helpers = true});
    const std::vector<uint8_t> bytes = fixtures::Bytes(good);
    // Offsets of the records: 8 vertices of 12 bytes after 296 put the triangles at 392, 12 of
    // them at 44 bytes put the helpers at 920, and two of 76 put the materials at 1072. This mesh
    // has no collapse map, which would stand between vertices and triangles.
    const size_t triangles = 296 + 8 * 12, helpers = triangles + 12 * 44, materials = helpers + 2 * 76;
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* reason;
    };
    auto cut = [&](size_t n) { return std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(n)); };
    auto set = [&](size_t at, uint8_t value, size_t count = 1) {
        std::vector<uint8_t> b = bytes;
        std::memset(&b[at], value, count);
        return b;
    };
    // Triangle 2 starts at 392 + 88 = 480, and byte 2 of it belongs to its second 16-bit corner: 9
    // is beyond the 8 vertices. The two name cases fill the whole field, so no terminating zero is
    // left.
    const Case cases[] = {
        {"short read", cut(bytes.size() - 1), "short read: 0 of 1 materials"},
        {"vertex index >= V", set(triangles + 44 * 2 + 2, 9), "triangle 2 uses vertex 9 of 8"},
        {"material index >= M", set(triangles + 44 * 3 + 40, 1), "triangle 3 uses material 1 of 1"},
        {"unterminated helper", set(helpers, 'h', 64), "helper 0 has an unterminated name"},
        {"unterminated material", set(materials, 'm', 68), "material 0 has an unterminated name"},
    };
    // Flushed first, so that objects still queued from earlier do not count as left behind by a
    // refused load.
    level->FlushPendingObjects(scene.get());
    const int32_t objects = level->GetObjectCount();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Write("bad.pm", c.bytes);
        NewLog();
        EXPECT_FALSE(Load("bad"));
        const std::string log = NewLog();
        EXPECT_NE(log.find(std::string("Warning: template file [bad.pm] refused: ") + c.reason), std::string::npos)
            << log;
        EXPECT_NE(log.find("Warning: Can't load template [bad]"), std::string::npos) << log;
        level->FlushPendingObjects(scene.get());
        EXPECT_EQ(level->GetObjectCount(), objects);
        EXPECT_EQ(level->GetMaterialCount(), 0);
    }
    // Nothing was cached: the mended file loads.
    Write("bad.pm", bytes);
    EXPECT_TRUE(Load("bad"));
    EXPECT_FALSE(Load("missing"));
    EXPECT_NE(NewLog().find("Warning: Can't load template [missing]"), std::string::npos);
}

TEST_F(TemplateTest, CollapseMapThatCouldLoopIsDroppedAndTheMeshDrawsInFull)
{
    PmMesh mesh = Cube({.corner = false});
    for (int i = 0; i < 30; ++i)
        mesh.vertices.push_back(Vec3(static_cast<float>(i), 0.0f, 0.0f));
    mesh.collapseMap.clear();
    for (uint16_t v = 0; v < 38; ++v)
        mesh.collapseMap.push_back(v < 30 ? v : static_cast<uint16_t>(v - 1));
    std::vector<uint8_t> bytes = fixtures::Bytes(mesh);
    const size_t collapse = 296 + 38 * 12;
    // Entry 31 of two bytes each, at 752 + 62 = 814. A walk from 31 would never end, so one entry
    // that points above its own vertex makes the loader drop the whole map; the mesh itself still
    // loads.
    bytes[collapse + 2 * 31] = 33; // 31 -> 33 -> 32 -> 31 ...
    Write("loop.pm", bytes);
    CPMTemplate* t = Load("loop");
    ASSERT_TRUE(t);
    EXPECT_TRUE(t->GetCollapseMap().empty());
    EXPECT_NE(NewLog().find("Warning: template file [loop.pm]: collapse map sends vertex 31 to 33, not below it; "
                            "drawn without level of detail"),
              std::string::npos);

    // A sound map is kept.
    Write("sound.pm", fixtures::Bytes(mesh));
    // mesh was not changed above, the bad entry went into the encoded copy alone. Entries that map
    // a vertex to itself, as those below 30 do, are accepted.
    CPMTemplate* sound = Load("sound");
    ASSERT_TRUE(sound);
    EXPECT_EQ(sound->GetCollapseMap().size(), 38u);
}

TEST_F(TemplateTest, LevelPathsAndMaterialBindingAtInitialUpdate)
{
    CLoadedLevel sub(scene.get(), "levels/sub/", "sub.lvl");
    Write("levels/sub/box.pm", fixtures::Bytes(Cube({.materials = 2})));
    auto t = std::make_unique<CPMTemplate>("box");
    ASSERT_TRUE(t->Load(&sub, "box.pm", scene.get(), 0, false));
    EXPECT_EQ(t->GetPath(), "levels/sub/box.pm");
    EXPECT_EQ(t->GetBatchCount(), 0); // no material set-up asked for

    // The level lacks the labels: materials with the base name are registered and the
    // entries wait for the device objects.
    ASSERT_TRUE(t->InitialUpdate(scene.get(), &sub));
    ASSERT_EQ(sub.GetMaterialCount(), 2);
    EXPECT_EQ(sub.GetMaterialValue("Material[box] - [1]")->GetStageName(CMaterial::kStageBase), "mat1");
    // 0xFFFF marks an entry with no level material yet.
    EXPECT_EQ(t->GetMaterialIndex(), (std::vector<uint16_t>{0xFFFF, 0xFFFF}));
    // The second call finds the labels that the first one registered and fills in their positions;
    // it must not register the materials again, so the count stays at 2.
    ASSERT_TRUE(t->InitialUpdate(scene.get(), &sub));
    EXPECT_EQ(t->GetMaterialIndex(), (std::vector<uint16_t>{0, 1}));
    EXPECT_EQ(sub.GetMaterialCount(), 2);
    sub.FlushPendingObjects(scene.get());
}

TEST_F(TemplateTest, DeviceObjectsBindEnvironmentAndPaintMaterialsPerBatch)
{
    PmMesh mesh = Cube({.materials = 3});
    mesh.materials[2].flags = kPmGlassMaterial;
    WritePm("car", mesh);
    CPMTemplate* car = Load("car");
    ASSERT_TRUE(car);
    ASSERT_EQ(car->GetBatchCount(), 3); // 0, 1, glass

    // Without a current level every material maps to level material 0.
    ASSERT_TRUE(car->CreateDeviceObjects(device.Get(), scene.get()));
    EXPECT_EQ(car->GetMaterialIndex(), (std::vector<uint16_t>{0, 0, 0}));
    EXPECT_TRUE(car->AreDeviceObjectsCreated());

    // From here the labels can be looked up in the current level. The bindings are made in
    // CreateDeviceObjects, so it has to run again after a change of level, of a material's stages
    // or of EnvMapping.
    ASSERT_TRUE(scene->ActivateLevel("arena"));
    CMaterial* m0 = level->GetMaterialValue("Material[car] - [0]");
    CMaterial* m1 = level->GetMaterialValue("Material[car] - [1]");
    ASSERT_TRUE(m0 && m1);
    m0->SetStage(CMaterial::kStageEnvironment, "env", nullptr);
    m1->SetStage(CMaterial::kStagePaint, "paint", nullptr);
    ASSERT_TRUE(car->CreateDeviceObjects(device.Get(), scene.get()));
    const TemplateBatch* b = car->GetBatches();
    EXPECT_EQ(b[0].envMaterial, m0);
    EXPECT_EQ(b[0].paintMaterial, nullptr);
    EXPECT_EQ(b[1].envMaterial, nullptr);
    EXPECT_EQ(b[1].paintMaterial, m1);
    // The glass batch takes material 0's maps.
    EXPECT_EQ(b[2].key, CPMTemplate::kGlassBatchKey);
    EXPECT_EQ(b[2].envMaterial, m0);
    EXPECT_TRUE(car->HasEnvironmentBatches());

    scene->SetProperty("EnvMapping", "off");
    ASSERT_TRUE(car->CreateDeviceObjects(device.Get(), scene.get()));
    EXPECT_EQ(car->GetBatches()[0].envMaterial, nullptr);
    EXPECT_FALSE(car->HasEnvironmentBatches());
    EXPECT_TRUE(car->ReleaseDeviceObjects());
    EXPECT_FALSE(car->AreDeviceObjectsCreated());
}

TEST_F(TemplateTest, StaticBuffersGoWhenSwitchedOffOrWhenBumpMappingChanges)
{
    WritePm("cube", Cube());
    CPMTemplate* cube = Load("cube");
    ASSERT_TRUE(cube);
    // Puts small buffers into the template's slots by hand. Their content does not matter: the
    // checks ask just whether the template still holds them. A failed ASSERT leaves the lambda,
    // not the test.
    auto fill = [&] {
        ASSERT_EQ(device->CreateVertexBuffer(64, 0, 0, gfx::Pool::Managed, cube->StaticVertexBuffer()), gfx::kOk);
        ASSERT_EQ(device->CreateIndexBuffer(12, 0, gfx::Format::Index16, gfx::Pool::Managed, cube->StaticIndexBuffer()),
                  gfx::kOk);
    };
    fill();
    cube->SetBumpMapping(false); // unchanged: kept
    EXPECT_TRUE(cube->StaticVertexBuffer());
    cube->SetBumpMapping(true);
    EXPECT_FALSE(cube->StaticVertexBuffer());
    EXPECT_FALSE(cube->StaticIndexBuffer());
    fill();
    cube->UseStaticBuffers(true); // unchanged
    EXPECT_TRUE(cube->StaticIndexBuffer());
    cube->UseStaticBuffers(false);
    EXPECT_FALSE(cube->StaticVertexBuffer());
    EXPECT_FALSE(cube->IsUsingStaticBuffers());
    // Static buffers are off by now, yet ReleaseDeviceObjects must still free what the slots hold.
    fill();
    EXPECT_TRUE(cube->ReleaseDeviceObjects());
    EXPECT_FALSE(cube->StaticVertexBuffer());
}

namespace {

// Counts its living instances through an int owned by the test, which shows who frees a deformer
// and when. The int must outlive the objects, as the destructor writes to it.
class CountedDeformer : public CVertexDeformer {
public:
    CountedDeformer(int32_t kind, int* alive) : m_kind(kind), m_alive(alive) { ++*m_alive; }
    ~CountedDeformer() override { --*m_alive; }
    int32_t GetKind() const override { return m_kind; }
    void Apply(qimScene*, CPMTemplate*, CModelObject*, Vec4*, int32_t) override {}

private:
    int32_t m_kind;
    int* m_alive;
};

} // namespace

TEST_F(TemplateTest, ReloadFreesAnimationsAndDeformersAndTakesOneDeformerPerKind)
{
    WritePm("cube", Cube());
    WriteAlf("cube", "walk", *fixtures::Animation("walk", 1, 2, 8));
    CPMTemplate* cube = Load("cube");
    ASSERT_TRUE(cube);
    EXPECT_EQ(cube->LoadAnimation("walk"), 0);
    int alive = 0;
    // true means that the template has taken the pointer over and will delete it; on false it
    // stays with the caller, hence the unique_ptr for the one to be refused. Holding an accepted
    // pointer in a unique_ptr as well would free it twice.
    EXPECT_TRUE(cube->AddVertexDeformer(new CountedDeformer(2, &alive)));
    auto same = std::make_unique<CountedDeformer>(2, &alive);
    EXPECT_FALSE(cube->AddVertexDeformer(same.get())); // the caller keeps it
    EXPECT_TRUE(cube->AddVertexDeformer(new CountedDeformer(4, &alive)));
    EXPECT_EQ(alive, 3);
    same.reset();
    EXPECT_EQ(alive, 2);

    // Load is called on the template itself, past the cache. It starts over: deformers and
    // animations are freed and the batch table is rebuilt, not added to, so one material gives one
    // batch.
    ASSERT_TRUE(cube->Load(level, "cube.pm", scene.get(), 0, true));
    // Also needed because alive is a local: a deformer that lived on would write to it after the
    // test.
    EXPECT_EQ(alive, 0);
    EXPECT_EQ(cube->GetAnimationCount(), 0);
    EXPECT_EQ(cube->GetBatchCount(), 1);
}
