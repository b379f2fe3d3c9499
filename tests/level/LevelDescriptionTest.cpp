// Level files: written and read back, bad indices cleared, damaged files refused, and
// faces and brushes clipped to boxes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/ScopedWorkDir.h"
#include "level/LevelDescription.h"
#include "level/LevelFileWriter.h"
#include "level/StructStorage.h"
#include "level/StructStorageWriter.h"
#include "LevelFixtures.h"
#include "StorageFixtures.h"

using namespace level_fixtures;

TEST(LevelDescription, EveryRecordTypeReadsBack)
{
    ScopedWorkDir dir;
    CLevelDescription written;
    MakeFullLevel(written);
    ASSERT_TRUE(WriteLevelFile(written, "level.lvl"));
    CLevelDescription d;
    ASSERT_TRUE(d.Load("level.lvl"));

    EXPECT_EQ(d.headerCount, 1u);
    EXPECT_STREQ(d.header[0].creationInfo, "test box");
    ASSERT_EQ(d.vertexCount, 24u);
    EXPECT_EQ(std::memcmp(d.vertices, written.vertices, sizeof(KRV_VERTEX_T) * 24), 0);
    ASSERT_EQ(d.faceCount, 6u);
    EXPECT_EQ(std::memcmp(d.faces, written.faces, sizeof(KRV_FACE_T) * 6), 0);
    EXPECT_EQ(d.planeCount, 6u);
    EXPECT_EQ(d.primitiveFaceCount, 6u);
    ASSERT_EQ(d.primitiveCount, 1u);
    // Unary plus passes the macro a promoted copy instead of a reference to the field itself.
    EXPECT_EQ(+d.primitives[0].numFaces, 6);
    ASSERT_EQ(d.materialCount, 1u);
    EXPECT_STREQ(d.materials[0].path, "wall.png");
    ASSERT_EQ(d.lightmapCount, 1u);
    // A full lightmap is 256 by 256 with 3 bytes each, 196608 in total.
    ASSERT_EQ(d.lightmaps[0].size, 256u * 256 * 3);
    EXPECT_EQ(std::memcmp(d.lightmaps[0].data, written.lightmaps[0].data, d.lightmaps[0].size), 0);
    ASSERT_EQ(d.skyBoxCount, 1u);
    EXPECT_EQ(+d.skyBoxes[0].top, 0xFFFF);
    ASSERT_EQ(d.environmentCount, 1u);
    EXPECT_EQ(+d.environment[0].ambientColor, 0xFF336699u);
    EXPECT_EQ(d.keyCount, 3u);
    EXPECT_EQ(d.linkageCount, 2u);
    ASSERT_EQ(d.objectCount, 1u);
    EXPECT_STREQ(d.objects[0].name, "models\\chair");
    EXPECT_EQ(+d.objects[0].keyID, 1);
    ASSERT_EQ(d.teleportCount, 1u);
    EXPECT_EQ(+d.teleports[0].destID, 4);
    EXPECT_EQ(+d.teleports[0].linkage, 1);
    ASSERT_EQ(d.decalCount, 1u);
    EXPECT_EQ(+d.decals[0].height, 16);
    ASSERT_EQ(d.lightCount, 1u);
    // Both fields named "diffuse" come back by direct copy.
    EXPECT_EQ(+d.lights[0].diffuse, 0xFF102030u);
    EXPECT_EQ(+d.lights[0].diffuseByte, 7);
    ASSERT_EQ(d.octreeNodeCount, 2u);
    EXPECT_EQ(d.octreeNodes[0].childID[3], 1u);
    EXPECT_EQ(d.octreeNodes[0].childID[0], 0xFFFFu);
    // An array stored without elements comes back as null, not as an empty block.
    EXPECT_EQ(d.octreeNodes[0].pindices, nullptr);
    ASSERT_EQ(d.octreeNodes[1].size, 2u);
    EXPECT_EQ(d.octreeNodes[1].pindices[0], 0);
    EXPECT_EQ(d.grindEdgeCount, 1u);
    ASSERT_EQ(d.aiRegionCount, 1u);
    EXPECT_EQ(d.aiRegions[0].m_ID, 77);
    // The size counts bytes: 32 bytes are eight floats, two points of four, and index 4 is the x
    // of the second point.
    ASSERT_EQ(d.aiRegions[0].verticies_size, 32u);
    EXPECT_EQ(d.aiRegions[0].verticies[4], 2500.0f);
    EXPECT_EQ(d.aiRegions[0].exits, nullptr);
    ASSERT_EQ(d.aiEntryCount, 1u);
    EXPECT_EQ(d.aiEntries[0].passages[1], 2);
    ASSERT_EQ(d.aiPathCount, 1u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(d.aiPaths[0].mdl), 3), "abc");
    EXPECT_EQ(d.aiPaths[0].linkage, 1);

    d.Free();
    EXPECT_EQ(d.vertices, nullptr);
    EXPECT_EQ(d.vertexCount, 0u);
    EXPECT_EQ(d.aiRegionCount, 0u);
}

TEST(LevelDescription, HeaderOnlyFileHasEmptyArraysAndMissingFilesFail)
{
    ScopedWorkDir dir;
    CLevelDescription written;
    written.header = NewArray<KRV_HEADER_T>(1, written.headerCount);
    written.header[0].majorVersion = 3;
    ASSERT_TRUE(WriteLevelFile(written, "header.lvl"));
    CLevelDescription d;
    ASSERT_TRUE(d.Load("header.lvl"));
    EXPECT_EQ(d.headerCount, 1u);
    EXPECT_EQ(+d.header[0].majorVersion, 3);
    EXPECT_EQ(d.vertexCount + d.faceCount + d.materialCount + d.lightmapCount + d.octreeNodeCount + d.aiRegionCount +
                  d.skyBoxCount + d.objectCount,
              0u);
    EXPECT_EQ(d.vertices, nullptr);

    // A failed Load also drops what the object held before: the header read above is gone.
    EXPECT_FALSE(d.Load("missing.lvl"));
    EXPECT_EQ(d.headerCount, 0u);
    // 64 bytes of 'x' exist as a file but are no level storage, so Load must refuse them instead
    // of taking them for an empty level.
    storage_fixtures::WriteFile("foreign.lvl", std::vector<uint8_t>(64, 'x'));
    EXPECT_FALSE(d.Load("foreign.lvl"));
}

TEST(LevelDescription, FieldsMissingFromAStoredTypeKeepTheirDefaults)
{
    ScopedWorkDir dir;
    // An older light record without the trailing keys and linkage; a face record
    // without matId, lightmapId and what follows.
    CStructTypeDesc light("KRV_LIGHT_T");
    // Stored fields are matched by name, so a type with fewer fields still loads, and the rest
    // keep the values a fresh record starts with.
    light.AddField("radius", 4);
    CStructTypeDesc face("KRV_FACE_T");
    face.AddField("startV", 2);
    face.AddField("numV", 2);
    {
        CStructStorageWriter writer;
        ASSERT_TRUE(writer.Open("old.lvl"));
        writer.RegisterType(light);
        writer.RegisterType(face);
        const float radius = 5.0f;
        writer.BeginChunk("LIGHTS");
        writer.WriteRecords("KRV_LIGHT_T", &radius, 1);
        writer.EndChunk();
        // The run is empty because the file has no vertices; a longer one would be cut back to
        // zero on load.
        const uint16_t run[2] = {0, 0};
        writer.BeginChunk("FACES");
        writer.WriteRecords("KRV_FACE_T", run, 1);
        writer.EndChunk();
        ASSERT_TRUE(writer.Close());
    }
    CLevelDescription d;
    ASSERT_TRUE(d.Load("old.lvl"));
    ASSERT_EQ(d.lightCount, 1u);
    EXPECT_EQ(+d.lights[0].radius, 5.0f);
    // Defaults are not plain zeros: intensity is 1, the colour opaque white, and 0xFFFF stands for
    // no index.
    EXPECT_EQ(+d.lights[0].intensity, 1.0f);
    EXPECT_EQ(+d.lights[0].diffuse, 0xFFFFFFFFu);
    EXPECT_EQ(+d.lights[0].linkage, 0xFFFF);
    ASSERT_EQ(d.faceCount, 1u);
    EXPECT_EQ(+d.faces[0].matId, 0xFFFF);
    EXPECT_EQ(+d.faces[0].lightmapId, 0xFFFF);
    EXPECT_EQ(+d.faces[0].planeId, 0xFFFF);
}

TEST(LevelDescription, IndicesOutsideTheFileAreCleared)
{
    // Each row breaks one field of a good level and tells what Load must make of it. A bad index
    // becomes 0xFFFF and a bad run gets length zero, so the rest of the level stays usable; code
    // that reads a level can then skip the entry by that value.
    struct Case {
        const char* what;
        // Changes the description before it is written, so the bad value travels through the file.
        void (*spoil)(CLevelDescription&);
        // Looks at the loaded level. Face 2 starting at 22 with four vertices would end at 26 of
        // 24, so its numV becomes 0 while face 1 keeps 4. Object keys work likewise: three keys
        // from index 1 would end at 4 of 3. An octree that loops back to its root, or reaches node
        // 1 from two slots, is dropped whole, since a walk down it could run forever or visit a
        // node twice.
        bool (*check)(const CLevelDescription&);
    } cases[] = {
        {"face vertex run", [](CLevelDescription& d) { d.faces[2].startV = 22; },
         [](const CLevelDescription& d) { return d.faces[2].numV == 0 && d.faces[1].numV == 4; }},
        {"face material", [](CLevelDescription& d) { d.faces[0].matId = 1; },
         [](const CLevelDescription& d) { return d.faces[0].matId == 0xFFFF; }},
        {"face lightmap", [](CLevelDescription& d) { d.faces[0].lightmapId = 9; },
         [](const CLevelDescription& d) { return d.faces[0].lightmapId == 0xFFFF && d.faces[1].lightmapId == 0; }},
        {"brush face list", [](CLevelDescription& d) { d.primitives[0].numFaces = 7; },
         [](const CLevelDescription& d) { return d.primitives[0].numFaces == 0; }},
        {"brush planes", [](CLevelDescription& d) { d.primitives[0].startPlaneIdx = 3; },
         [](const CLevelDescription& d) { return d.primitives[0].numPlanes == 0; }},
        {"brush face index", [](CLevelDescription& d) { d.primitiveFaces[4].faceIdx = 6; },
         [](const CLevelDescription& d) { return d.primitiveFaces[4].faceIdx == 0xFFFF; }},
        {"octree child", [](CLevelDescription& d) { d.octreeNodes[0].childID[5] = 2; },
         [](const CLevelDescription& d) { return d.octreeNodeCount == 2 && d.octreeNodes[0].childID[5] == 0xFFFF; }},
        {"octree brush", [](CLevelDescription& d) { d.octreeNodes[1].pindices[0] = 1; },
         [](const CLevelDescription& d) { return d.octreeNodes[1].size == 0; }},
        {"octree cycle", [](CLevelDescription& d) { d.octreeNodes[1].childID[0] = 0; },
         [](const CLevelDescription& d) { return d.octreeNodeCount == 0 && !d.octreeNodes; }},
        {"octree shared child", [](CLevelDescription& d) { d.octreeNodes[0].childID[4] = 1; },
         [](const CLevelDescription& d) { return d.octreeNodeCount == 0; }},
        {"object keys", [](CLevelDescription& d) { d.objects[0].keyID = 3; },
         [](const CLevelDescription& d) { return d.objects[0].keyID == 0xFFFF && d.objects[0].keysAmount == 0; }},
        {"object key run", [](CLevelDescription& d) { d.objects[0].keysAmount = 3; },
         [](const CLevelDescription& d) { return d.objects[0].keysAmount == 0; }},
        {"object linkage", [](CLevelDescription& d) { d.objects[0].linkage = 2; },
         [](const CLevelDescription& d) { return d.objects[0].linkage == 0xFFFF; }},
        {"teleport keys", [](CLevelDescription& d) { d.teleports[0].keysAmount = 2; },
         [](const CLevelDescription& d) { return d.teleports[0].keysAmount == 0; }},
        {"AI path linkage", [](CLevelDescription& d) { d.aiPaths[0].linkage = 5; },
         [](const CLevelDescription& d) { return d.aiPaths[0].linkage == 0xFFFF; }},
        {"sky box material", [](CLevelDescription& d) { d.skyBoxes[0].back = 1; },
         [](const CLevelDescription& d) { return d.skyBoxes[0].back == 0xFFFF && d.skyBoxes[0].left == 0; }},
        {"decal material", [](CLevelDescription& d) { d.decals[0].matID = 4; },
         [](const CLevelDescription& d) { return d.decals[0].matID == 0xFFFF; }},
        {"water material", [](CLevelDescription& d) { d.environment[0].waterMatId = 4; },
         [](const CLevelDescription& d) { return d.environment[0].waterMatId == 0xFFFF; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedWorkDir dir;
        CLevelDescription written;
        MakeFullLevel(written);
        c.spoil(written);
        ASSERT_TRUE(WriteLevelFile(written, "level.lvl"));
        CLevelDescription d;
        ASSERT_TRUE(d.Load("level.lvl"));
        EXPECT_TRUE(c.check(d));
    }
}

TEST(LevelDescription, SizeFieldsAreClampedToTheirArrays)
{
    ScopedWorkDir dir;
    // A region record whose "verticies_size" claims more than the stored points.
    CStructTypeDesc region("KRV_AI_REGION_T");
    region.AddField("m_ID", 4);
    // The length of "verticies" is tied to "stored", which leaves "verticies_size" free to hold a
    // false number.
    region.AddArrayField("verticies", "stored");
    region.AddField("stored", 4);
    region.AddField("verticies_size", 4);
    std::vector<uint8_t> record(region.GetRecordSize());
    const float points[4] = {1, 2, 3, 4};
    const float* data = points;
    // Four floats take 16 bytes; the claim of 4096 would send a reader far past them.
    const int32_t stored = 16, claimed = 4096;
    std::memcpy(record.data() + 4, &data, sizeof data);
    std::memcpy(record.data() + 4 + sizeof data, &stored, 4);
    std::memcpy(record.data() + 8 + sizeof data, &claimed, 4);
    {
        CStructStorageWriter writer;
        ASSERT_TRUE(writer.Open("level.lvl"));
        writer.RegisterType(region);
        writer.BeginChunk("AI_MAP");
        // AI_REGIONS sits inside AI_MAP, so two EndChunk calls follow, the inner one first.
        writer.BeginChunk("AI_REGIONS");
        ASSERT_TRUE(writer.WriteRecords("KRV_AI_REGION_T", record.data(), 1));
        writer.EndChunk();
        writer.EndChunk();
        ASSERT_TRUE(writer.Close());
    }
    CLevelDescription d;
    ASSERT_TRUE(d.Load("level.lvl"));
    ASSERT_EQ(d.aiRegionCount, 1u);
    EXPECT_EQ(d.aiRegions[0].verticies_size, 16u);
    EXPECT_EQ(d.aiRegions[0].verticies[2], 3.0f);
}

TEST(LevelDescription, ShortLightmapCountsAsMissing)
{
    ScopedWorkDir dir;
    CLevelDescription written;
    MakeFullLevel(written, 1000);
    ASSERT_TRUE(WriteLevelFile(written, "level.lvl"));
    CLevelDescription d;
    ASSERT_TRUE(d.Load("level.lvl"));
    // The lightmap record stays, so the indices of other lightmaps would not shift; its data is
    // dropped and the face loses its reference.
    ASSERT_EQ(d.lightmapCount, 1u);
    EXPECT_EQ(d.lightmaps[0].data, nullptr);
    EXPECT_EQ(d.lightmaps[0].size, 0u);
    EXPECT_EQ(+d.faces[0].lightmapId, 0xFFFF);
}

namespace {

// What a loaded description promises: runs and indices inside their arrays.
void ExpectConsistent(const CLevelDescription& d)
{
    for (uint32_t f = 0; f < d.faceCount; ++f) {
        // startV and numV are added as int, so two large 16-bit values cannot wrap to a small sum.
        ASSERT_LE(+d.faces[f].startV + d.faces[f].numV, static_cast<int>(d.vertexCount));
        ASSERT_TRUE(d.faces[f].matId == 0xFFFF || d.faces[f].matId < d.materialCount);
    }
    // An empty brush may keep any startFaceIdx: the factor is 0 when numFaces is 0, which takes
    // the start out of the sum.
    for (uint32_t p = 0; p < d.primitiveCount; ++p)
        ASSERT_LE(+d.primitives[p].startFaceIdx * (d.primitives[p].numFaces > 0) + d.primitives[p].numFaces,
                  static_cast<int>(d.primitiveFaceCount));
    for (uint32_t n = 0; n < d.octreeNodeCount; ++n) {
        for (uint32_t child : d.octreeNodes[n].childID)
            ASSERT_TRUE(child == 0xFFFF || child < d.octreeNodeCount);
        // ArrayLength tells how long the loaded array is, so the size field is checked against the
        // array and not against itself.
        ASSERT_LE(d.octreeNodes[n].size, CStructTypeDesc::ArrayLength(d.octreeNodes[n].pindices));
    }
    for (uint32_t r = 0; r < d.aiRegionCount; ++r)
        ASSERT_LE(d.aiRegions[r].verticies_size, CStructTypeDesc::ArrayLength(d.aiRegions[r].verticies));
    for (uint32_t l = 0; l < d.lightmapCount; ++l)
        ASSERT_TRUE(d.lightmaps[l].size == 0 || d.lightmaps[l].size <= CStructTypeDesc::ArrayLength(d.lightmaps[l].data));
}

} // namespace

TEST(LevelDescription, TruncatedAndBitFlippedCopiesAreRefusedOrLoadClean)
{
    ScopedWorkDir dir;
    CLevelDescription written;
    MakeFullLevel(written, 40); // a short lightmap keeps the file small
    ASSERT_TRUE(WriteLevelFile(written, "good.lvl"));
    const std::vector<uint8_t> good = storage_fixtures::ReadFile("good.lvl");
    // One object serves the loads below, so leftovers of an earlier file would show up as well.
    CLevelDescription d;
    ASSERT_TRUE(d.Load("good.lvl"));
    // Without a checksum a cut file whose last words happen to read as offsets can be a
    // smaller well-formed file; whatever loads must still be consistent.
    // Every cut near either end, every fifth in between; every third byte flipped.
    int refused = 0, cuts = 0;
    for (std::size_t size = 0; size < good.size(); size += (size < 64 || size + 64 > good.size()) ? 1 : 5) {
        ++cuts;
        storage_fixtures::WriteFile("cut.lvl",
                                    std::vector<uint8_t>(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(size)));
        if (!d.Load("cut.lvl"))
            ++refused;
        // Checked after a refusal too, since a failed Load must not leave half-read arrays behind.
        ExpectConsistent(d);
    }
    // More than 98 in 100 cuts must be refused, in integer arithmetic: of 500 cuts, at least 491.
    EXPECT_GT(refused, cuts * 98 / 100);
    for (std::size_t at = 0; at < good.size(); at += 3) {
        std::vector<uint8_t> flipped = good;
        // at grows by 3, so at % 8 runs 0, 3, 6, 1, 4, 7, 2, 5 and each bit position gets its
        // turn.
        flipped[at] ^= static_cast<uint8_t>(1u << (at % 8));
        storage_fixtures::WriteFile("flip.lvl", flipped);
        // The result is ignored: a flipped bit in plain data such as a coordinate can load
        // normally. What counts is the state afterwards.
        d.Load("flip.lvl");
        ExpectConsistent(d);
    }
}

TEST(LevelDescription, ClipFaceToBox)
{
    CLevelDescription d;
    MakeBox(d, {0, 0, 0}, {10, 10, 10}, 0);
    // Face 5 lies in z = 10, spanning x and y from 0 to 10.
    struct Case {
        const char* what;
        KRV_VEC3_T lo, hi;
        // A face that only touches the box, along an edge or with its whole plane, counts as
        // outside.
        bool kept;
        // Corners in the kept part. In the corner cut the square of 10 shrinks to x and y from 0
        // to 5, still four corners.
        int32_t count;
    } cases[] = {
        {"wholly inside", {-1, -1, -1}, {11, 11, 11}, true, 4},
        {"touching only along its plane", {-1, -1, 10}, {11, 11, 20}, false, 0},
        {"touching along an edge", {10, -1, -1}, {20, 11, 11}, false, 0},
        {"outside", {20, 20, 20}, {30, 30, 30}, false, 0},
        {"straddling one side", {5, -1, -1}, {20, 11, 11}, true, 4},
        {"corner cut", {-1, -1, -1}, {5, 5, 11}, true, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KRV_FACE_T face{};
        // Each of the box's six planes can add at most one vertex to a convex face, hence 4 + 6.
        KRV_VERTEX_T out[4 + 6];
        EXPECT_EQ(d.ClipFaceToBox(5, c.lo, c.hi, &face, out), c.kept);
        if (!c.kept)
            continue;
        ASSERT_EQ(face.numV, c.count);
        for (int32_t k = 0; k < face.numV; ++k) {
            EXPECT_GE(out[k].p.x, std::max(0.0f, c.lo.x));
            EXPECT_LE(out[k].p.x, std::min(10.0f, c.hi.x));
            // Texture coordinates follow the position on this face.
            EXPECT_NEAR(out[k].s1, 0.25f + 0.05f * out[k].p.x, 1e-5f);
        }
    }
    KRV_FACE_T face{};
    KRV_VERTEX_T out[10];
    // Unchanged when inside, in order.
    ASSERT_TRUE(d.ClipFaceToBox(5, {-1, -1, -1}, {11, 11, 11}, &face, out));
    // Face 5 owns vertices 20 to 23, as each of the five faces before it has four.
    EXPECT_EQ(std::memcmp(out, d.vertices + 20, 4 * sizeof(KRV_VERTEX_T)), 0);
    // Face 6 does not exist, and the next call has nowhere to put the face; both must be refused.
    EXPECT_FALSE(d.ClipFaceToBox(6, {-1, -1, -1}, {11, 11, 11}, &face, out));
    EXPECT_FALSE(d.ClipFaceToBox(0, {-1, -1, -1}, {11, 11, 11}, nullptr, out));
}

TEST(LevelDescription, ClipPolygonToPlaneInterpolatesAndTakesTheFirstVertexColour)
{
    KRV_VERTEX_T square[4] = {};
    const float xy[4][2] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    for (int k = 0; k < 4; ++k) {
        square[k].p = {xy[k][0], xy[k][1], 0};
        // s follows x and t1 follows y, so a crossing's texture values can be read off its
        // position. The colours differ per corner to show which vertex a result came from.
        square[k].s = xy[k][0] / 10;
        square[k].t1 = xy[k][1] / 10;
        square[k].diffuseColor = 0x100u + static_cast<uint32_t>(k);
    }
    // The plane is a normal and a distance, and a point is kept when its dot product with the
    // normal is greater than the distance.
    KRV_VERTEX_T out[8];
    // Keep x > 4: each crossing takes the colour of its edge's first vertex.
    ASSERT_EQ(ClipPolygonToPlane(square, 4, KRV_PLANE_T{{1, 0, 0, 4}}, out), 4);
    // Walking the edges from corner 0: the edge to corner 1 crosses at x = 4 with colour 0x100,
    // corners 1 and 2 are kept, and the edge from 2 to 3 crosses at (4, 10) with colour 0x102.
    EXPECT_NEAR(out[0].p.x, 4.0f, 1e-6f);
    EXPECT_EQ(out[0].diffuseColor, 0x100u);
    EXPECT_EQ(out[1].p.x, 10.0f);
    EXPECT_EQ(out[1].diffuseColor, 0x101u);
    EXPECT_NEAR(out[3].p.x, 4.0f, 1e-6f);
    EXPECT_NEAR(out[3].s, 0.4f, 1e-6f);
    EXPECT_NEAR(out[3].t1, 1.0f, 1e-6f);
    EXPECT_EQ(out[3].diffuseColor, 0x102u);
    // Keep x < 4.
    ASSERT_EQ(ClipPolygonToPlane(square, 4, KRV_PLANE_T{{-1, 0, 0, -4}}, out), 4);
    // The negated plane keeps the other half: corner 0, the same two crossings, corner 3. The
    // crossings keep their colours 0x100 and 0x102, although the edges now leave where they
    // entered before.
    EXPECT_EQ(out[0].diffuseColor, 0x100u);
    EXPECT_NEAR(out[1].p.x, 4.0f, 1e-6f);
    EXPECT_EQ(out[1].diffuseColor, 0x100u);
    EXPECT_EQ(out[2].diffuseColor, 0x102u);
    EXPECT_EQ(out[3].diffuseColor, 0x103u);
    // Nothing on the kept side.
    EXPECT_EQ(ClipPolygonToPlane(square, 4, KRV_PLANE_T{{1, 0, 0, 10}}, out), 0);
}

TEST(LevelDescription, ClipPrimitiveToBox)
{
    CLevelDescription d;
    MakeBox(d, {0, 0, 0}, {10, 10, 10}, 0);
    KRV_FACE_T* faces = nullptr;
    KRV_VERTEX_T* vertices = nullptr;
    int32_t faceCount = -1, vertexCount = -1;
    EXPECT_FALSE(d.ClipPrimitiveToBox(0, {20, 20, 20}, {30, 30, 30}, faces, faceCount, vertices, vertexCount));
    EXPECT_EQ(faces, nullptr);
    EXPECT_EQ(vertices, nullptr);
    EXPECT_EQ(faceCount, 0);

    // Half the box: four side faces cut, the face at x = 0 whole, the face at x = 10 gone.
    ASSERT_TRUE(d.ClipPrimitiveToBox(0, {-1, -1, -1}, {5, 11, 11}, faces, faceCount, vertices, vertexCount));
    // The cut at x = 5 gets no closing face, so the result is six faces less the one at x = 10.
    EXPECT_EQ(faceCount, 5);
    int32_t start = 0;
    for (int32_t f = 0; f < faceCount; ++f) {
        // The runs lie back to back in the returned vertex array, not in the level's own, so each
        // starts where the one before ended.
        EXPECT_EQ(faces[f].startV, start);
        start += faces[f].numV;
    }
    EXPECT_EQ(vertexCount, start);
    // Both arrays belong to the caller after a successful call and are released with delete[].
    delete[] faces;
    delete[] vertices;
    // The level has one brush, so index 1 is out of range.
    EXPECT_FALSE(d.ClipPrimitiveToBox(1, {-1, -1, -1}, {5, 11, 11}, faces, faceCount, vertices, vertexCount));
}
