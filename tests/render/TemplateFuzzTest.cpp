// Templates: truncated and bit-flipped copies of every fixture load or are refused, and
// whatever loads can be batched, posed and reduced without reading out of bounds (the
// point of this test under the address sanitizer).
#include <gtest/gtest.h>

#include <cstdint>

#include "TemplateTestSupport.h"
#include "core/Random.h"
#include "scene/ModelObject.h"

namespace {

// Encodes 16 meshes, one for each setting of four option bits. For example bits = 13 gives corner,
// lightmaps and helpers without normals, and 1 + 13 % 3 = 2 materials.
std::vector<std::vector<uint8_t>> PmFixtures()
{
    std::vector<std::vector<uint8_t>> all;
    for (int bits = 0; bits < 16; ++bits) {
        fixtures::CubeOptions o;
        o.corner = bits & 1;
        o.normals = bits & 2;
        o.lightmap = bits & 4;
        o.helpers = bits & 8;
        o.materials = 1 + bits % 3;
        PmMesh mesh = fixtures::Cube(o);
        if (!o.corner) {
            // Enough vertices for the collapse map to matter.
            for (int i = 0; i < 40; ++i) {
                mesh.vertices.push_back(Vec3(static_cast<float>(i), 1.0f, 0.0f));
                // Vertices 8 to 29 map to themselves, 30 to 47 one step down: i = 22 sends 30 to
                // 29. None of these entries points upwards, because the loader drops such a map
                // and the reduction code would go untested.
                mesh.collapseMap.push_back(static_cast<uint16_t>(i + 8 < 30 ? i + 8 : i + 7));
                if (o.normals)
                    mesh.normals.push_back(Vec3(0.0f, 1.0f, 0.0f));
            }
            // Its corners 47, 40 and 30 lie in the stepping part of the map, so reduction has
            // chains to follow, down to 29 at the longest.
            PMTriangle far = mesh.triangles[0];
            far.corners[0] = 47;
            far.corners[1] = 40;
            far.corners[2] = 30;
            mesh.triangles.push_back(far);
            if (o.lightmap)
                mesh.lightmaps.push_back(mesh.lightmaps[0]);
        }
        if (bits & 1)
            mesh.materials.back().flags = kPmGlassMaterial;
        all.push_back(fixtures::Bytes(mesh));
    }
    return all;
}

std::vector<std::vector<uint8_t>> AlfFixtures()
{
    return {fixtures::Bytes(*fixtures::Animation("a", 1, 1, 8)), fixtures::Bytes(*fixtures::Animation("b", 3, 4, 8)),
            fixtures::Bytes(*fixtures::Animation("c", 2, 5, 8, 0))};
}

// Truncations at a spread of lengths, then flips of one to four bits, half of them in
// the first 300 bytes where the counts and flags live.
std::vector<std::vector<uint8_t>> Mutations(const std::vector<uint8_t>& good, core::Rand15Generator& random)
{
    std::vector<std::vector<uint8_t>> out;
    // Adding 1 keeps the step above zero for small files and the cuts to 30 at most: 724 bytes
    // give a step of 25 and 29 cuts, the first of them empty.
    const size_t step = good.size() / 30 + 1;
    for (size_t n = 0; n < good.size(); n += step)
        out.emplace_back(good.begin(), good.begin() + static_cast<long>(n));
    for (int i = 0; i < 90; ++i) {
        std::vector<uint8_t> bytes = good;
        const int flips = 1 + random.Next() % 4;
        for (int f = 0; f < flips; ++f) {
            const size_t range = (i % 2 == 0) ? std::min<size_t>(bytes.size(), 300) : bytes.size();
            // Two draws combined reach offsets past 32767. range is the divisor, so good must not
            // be empty. Two flips may hit the same bit and cancel out.
            const size_t at = static_cast<size_t>(random.Next() * 32768 + random.Next()) % range;
            bytes[at] ^= static_cast<uint8_t>(1u << (random.Next() % 8));
        }
        out.push_back(std::move(bytes));
    }
    return out;
}

class TemplateFuzzTest : public TemplateTest {
protected:
    void SetUp() override
    {
        TemplateTest::SetUp();
        // Found once and kept: the loads do not search the disk for them again.
        for (const char* name : {"mat0", "mat1", "mat2", "mat0_normal", "mat1_normal", "mat2_normal", "fuzz/lightmap"})
            WriteTexture(name);
    }

    // Everything the renderer will ask of a template that loaded.
    void Exercise(CPMTemplate* t)
    {
        CModelObject model;
        model.SetTemplate(t);
        model.CreateDeviceObjects(device.Get(), scene.get());
        model.SetGenNormals(true);
        for (int32_t b = 0; b < t->GetBatchCount(); ++b) {
            // 30 and 35 fall where the fixtures' longer collapse map takes its steps; 1000 exceeds
            // their vertex counts.
            for (int32_t limit : {30, 35, 1000}) {
                model.SetFrameCountdown(0);
                int32_t running = 0;
                t->BuildLodTriangles(t->ComputeLodFactor(10.0f, 1.0f), &model, b, limit, running);
            }
        }
        t->CreateDeviceObjects(device.Get(), scene.get());
        for (int32_t a = 0; a < t->GetAnimationCount(); ++a) {
            for (int32_t node = -1; node <= 4; ++node) {
                Matrix4 m;
                t->GetAnimationNodeMatrix(a, node, -7, m);
            }
            // Negative, first, past the end, and a value too large for int32_t, which the step
            // from float to whole frame has to survive.
            for (float frame : {-7.0f, 0.0f, 13.0f, 1e30f}) {
                model.SetAnimation(a, frame);
                t->UpdatePose(&model);
            }
            // The override and the re-posed node give PoseVertices below bone work to do, as long
            // as the damaged file still has nodes of these names.
            model.SetBoneTransform("node0", Matrix4::Translation(1.0f, 2.0f, 3.0f));
            t->AddRecalcHierarchy("node1", "node0");
            // Sized exactly, so that the sanitizer catches a write past the last vertex.
            std::vector<Vec4> out(static_cast<size_t>(t->GetVertexCount()));
            t->PoseVertices(a, 3, out.data(), &model);
        }
    }
};

} // namespace

TEST_F(TemplateFuzzTest, DamagedMeshesNeverCrash)
{
    // A fixed seed repeats the same mutations on each run, which keeps failures reproducible and
    // the counts below steady.
    core::Rand15Generator random(12345);
    int loaded = 0, refused = 0;
    for (const std::vector<uint8_t>& good : PmFixtures()) {
        for (const std::vector<uint8_t>& bytes : Mutations(good, random)) {
            PmMesh mesh;
            std::string error;
            DecodePm(bytes.data(), bytes.size(), mesh, error);
            Write("fuzz.pm", bytes);
            // A new object loaded directly does not pass through the template cache, which would
            // hand back an earlier mesh of the same name.
            auto t = std::make_unique<CPMTemplate>("fuzz");
            if (t->Load(level, "fuzz.pm", scene.get(), 0, true)) {
                ++loaded;
                Exercise(t.get());
            } else {
                ++refused;
            }
        }
    }
    // Both kinds occur, or the mutations test nothing.
    EXPECT_GT(loaded, 100);
    EXPECT_GT(refused, 100);
    level->FlushPendingObjects(scene.get());
}

TEST_F(TemplateFuzzTest, DamagedAnimationsNeverCrash)
{
    // The mesh is whole and has 8 vertices to match the fixtures, so what is refused here is the
    // animation.
    WritePm("fuzz", fixtures::Cube({.corner = true, .normals = true}));
    core::Rand15Generator random(777);
    int loaded = 0, refused = 0;
    for (const std::vector<uint8_t>& good : AlfFixtures()) {
        for (const std::vector<uint8_t>& bytes : Mutations(good, random)) {
            std::string error;
            ParseAlfData(bytes.data(), bytes.size(), &error);
            Write("animations/fuzz/walk.alf", bytes);
            // A new template each time: a loaded animation then gets index 0, and an earlier walk
            // cannot be returned in place of this file.
            auto t = std::make_unique<CPMTemplate>("fuzz");
            ASSERT_TRUE(t->Load(level, "fuzz.pm", scene.get(), 0, true));
            if (t->LoadAnimation("walk") == 0) {
                ++loaded;
                Exercise(t.get());
            } else {
                ++refused;
            }
        }
    }
    EXPECT_GT(loaded, 50);
    EXPECT_GT(refused, 50);
    level->FlushPendingObjects(scene.get());
}
