// The ".pm" reader and writer: round trips, layout, and the files the reader refuses.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/PmFile.h"
#include "support/ModelFixtures.h"

using fixtures::Bytes;
using fixtures::Cube;
using fixtures::CubeOptions;

TEST(PmFile, RoundTripOfBothTexCoordFormsWithAndWithoutNormalsLightmapAndHelpers)
{
    for (int bits = 0; bits < 16; ++bits) {
        CubeOptions o;
        o.corner = bits & 1;
        o.normals = bits & 2;
        o.lightmap = bits & 4;
        o.helpers = bits & 8;
        o.materials = 2;
        SCOPED_TRACE(bits);
        PmMesh mesh = Cube(o);
        mesh.header.bytes[0] = 'x'; // bytes the engine does not interpret are kept
        mesh.header.SetLodDivisor(3);
        mesh.triangles[4].reserved0 = 0xBEEF;
        mesh.materials[1].flags = kPmGlassMaterial;
        mesh.materials[1].reserved[10] = 7;
        const std::vector<uint8_t> bytes = Bytes(mesh);

        // The collapse map belongs to the form without corner coordinates, with 2 bytes per
        // vertex. With bits 0 the sum is 296 + 96 + 16 + 528 + 160 = 1096 bytes; with bits 15 the
        // map is left out, normals, lightmap and helpers come in, and it is 1712.
        const size_t expected = 296 + 8 * 12 + (o.corner ? 0 : 8 * 2) + (o.normals ? 8 * 12 : 0) + 12 * 44 +
                                (o.lightmap ? 12 * 32 : 0) + (o.helpers ? 2 * 76 : 0) + 2 * 80;
        EXPECT_EQ(bytes.size(), expected);
        EXPECT_EQ(bytes[260], (o.corner ? 1 : 0) | (o.normals ? 2 : 0) | (o.lightmap ? 4 : 0));
        EXPECT_EQ(bytes[262] | (bytes[263] << 8), 8);
        EXPECT_EQ(bytes[264] | (bytes[265] << 8), 12);
        EXPECT_EQ(bytes[266], 2);
        EXPECT_EQ(bytes[268] | (bytes[269] << 8), 3);
        EXPECT_EQ(bytes[270], o.helpers ? 2 : 0);

        PmMesh read;
        std::string error;
        ASSERT_TRUE(DecodePm(bytes.data(), bytes.size(), read, error)) << error;
        EXPECT_EQ(read.header.bytes[0], 'x');
        EXPECT_EQ(read.triangles[4].reserved0, 0xBEEF);
        EXPECT_TRUE(read.materials[1].IsGlass());
        std::vector<uint8_t> again;
        // Encoding the decoded mesh again must give the same bytes, so nothing read is lost, not
        // even fields without a meaning here.
        ASSERT_TRUE(EncodePm(read, again, error)) << error;
        EXPECT_EQ(again, bytes);
        // Equal but for the counts the writer filled in.
        mesh.header = read.header;
        EXPECT_TRUE(read == mesh);
    }
}

TEST(PmFile, RecordLayoutOfOneTriangleHelperAndMaterial)
{
    PmMesh mesh = Cube({.corner = true, .helpers = true});
    mesh.triangles[0].tex[0] = 0.5f;
    mesh.triangles[0].material = 0;
    const std::vector<uint8_t> bytes = Bytes(mesh);
    // The corner form has no collapse map, so triangles follow the vertices directly at 296 + 96 =
    // 392. Helpers then start at 392 + 528 = 920 and materials at 920 + 152 = 1072.
    const size_t triangles = 296 + 8 * 12;
    EXPECT_EQ(bytes[triangles] | (bytes[triangles + 1] << 8), mesh.triangles[0].corners[0]);
    EXPECT_EQ(bytes[triangles + 4] | (bytes[triangles + 5] << 8), mesh.triangles[0].corners[2]);
    float u = 0.0f;
    std::memcpy(&u, &bytes[triangles + 8], 4);
    EXPECT_EQ(u, 0.5f);
    const size_t helpers = triangles + 12 * 44;
    EXPECT_STREQ(reinterpret_cast<const char*>(&bytes[helpers]), "Top");
    float y = 0.0f;
    // A helper is a 64-byte name followed by its position as floats, so y lies 4 bytes after the
    // name.
    std::memcpy(&y, &bytes[helpers + 64 + 4], 4);
    EXPECT_EQ(y, 1.0f);
    const size_t materials = helpers + 2 * 76;
    EXPECT_STREQ(reinterpret_cast<const char*>(&bytes[materials]), "mat0");
}

TEST(PmFile, NoVerticesReadsNoCollapseMapOrNormalsWhateverTheFlags)
{
    PmMesh empty;
    empty.header.SetFlags(kPmNormals | kPmLightmap);
    std::vector<uint8_t> bytes = Bytes(empty);
    // Set in the encoded bytes, so the reader meets both flags whatever the writer stored for an
    // empty mesh.
    bytes[260] = kPmNormals | kPmLightmap; // flags asking for arrays that have no count
    PmMesh read;
    std::string error;
    ASSERT_TRUE(DecodePm(bytes.data(), bytes.size(), read, error)) << error;
    EXPECT_TRUE(read.vertices.empty());
    EXPECT_TRUE(read.collapseMap.empty());
    EXPECT_TRUE(read.normals.empty());
    EXPECT_TRUE(read.lightmaps.empty());
}

TEST(PmFile, DamagedFilesAreRefusedWithTheirReason)
{
    const PmMesh good = Cube({.corner = false, .normals = true, .lightmap = true, .helpers = true, .materials = 2});
    // These offsets repeat the order of the arrays in the file; a change in the layout has to be
    // made here too, or the cases damage the wrong field.
    const size_t vertices = 296, collapse = vertices + 96, normals = collapse + 16, triangles = normals + 96;
    const size_t lightmaps = triangles + 12 * 44, helpers = lightmaps + 12 * 32, materials = helpers + 2 * 76;
    struct Case {
        const char* name;
        size_t cut;     // keep this many bytes (0: all)
        size_t at = 0;  // then set this byte...
        uint8_t value = 0;
        const char* reason;
    };
    // A cut file reports whole records: 95 bytes of vertices hold 7 of 12 bytes each, so the
    // eighth is short. In triangle 3 the byte at 5 is the high half of corner 2; setting it to 1
    // adds 256 to the 5 there and gives 261.
    const Case cases[] = {
        {"one byte", 1, 0, 0, "short read: 0 of 1 header"},
        {"header", 295, 0, 0, "short read: 0 of 1 header"},
        {"vertices", vertices + 95, 0, 0, "short read: 7 of 8 vertices"},
        {"collapse map", collapse + 15, 0, 0, "short read: 7 of 8 collapse map"},
        {"normals", normals + 12, 0, 0, "short read: 1 of 8 normals"},
        {"triangles", triangles + 43, 0, 0, "short read: 0 of 12 triangles"},
        {"lightmap", lightmaps + 12 * 32 - 1, 0, 0, "short read: 11 of 12 lightmap records"},
        {"helpers", helpers + 76, 0, 0, "short read: 1 of 2 helpers"},
        {"materials", materials + 79, 0, 0, "short read: 0 of 2 materials"},
        {"corner 0 = V", 0, triangles, 8, "triangle 0 uses vertex 8 of 8"},
        {"corner 2 past V", 0, triangles + 44 * 3 + 5, 1, "triangle 3 uses vertex 261 of 8"},
        {"material = M", 0, triangles + 44 * 5 + 40, 2, "triangle 5 uses material 2 of 2"},
        {"helper name", 0, helpers + 76 + 63, 'x', ""},
        {"material name", 0, materials + 80 + 67, 'x', ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = Bytes(good);
        // Zero means no cut or no change, which works because no case needs byte 0.
        if (c.cut)
            bytes.resize(c.cut);
        if (c.at) {
            // An unterminated name fills its whole field.
            if (c.value == 'x') {
                // at is the last byte of the name, so the field starts 63 bytes before it for a
                // helper and 67 for a material. All of it is filled, since a zero left anywhere
                // would end the name.
                const size_t start = c.at - (c.at >= materials ? 67 : 63);
                std::memset(&bytes[start], 'x', c.at - start + 1);
            } else {
                bytes[c.at] = c.value;
            }
        }
        PmMesh read;
        std::string error;
        EXPECT_FALSE(DecodePm(bytes.data(), bytes.size(), read, error));
        if (*c.reason)
            EXPECT_EQ(error, c.reason);
        else
            EXPECT_NE(error.find("unterminated name"), std::string::npos) << error;
    }
}

TEST(PmFile, CollapseMapMustEndBelowEveryLimit)
{
    // Entries below 30 may point anywhere inside the map; from 30 on each must point lower, so
    // following the map from any vertex gets below 30. 39 goes to 38 and on down to 29.
    auto map = [](size_t n) {
        std::vector<uint16_t> m(n);
        for (size_t v = 0; v < n; ++v)
            m[v] = static_cast<uint16_t>(v < 30 ? v : v - 1);
        return m;
    };
    struct Case {
        const char* name;
        size_t vertex;
        uint16_t entry;
        bool usable;
    };
    // With 35 sent to 38, the path 38, 37, 36, 35 comes round again and never ends. Vertex 0 in a
    // case leaves the map as built.
    const Case cases[] = {
        {"every entry one lower", 0, 0, true},
        {"below the floor any vertex will do", 5, 39, true},
        {"below the floor, not a vertex", 5, 40, false},
        {"to itself at the floor", 30, 30, false},
        {"upwards: a cycle", 35, 38, false},
        {"past the vertices", 39, 40, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint16_t> m = map(40);
        if (c.vertex)
            m[c.vertex] = c.entry;
        std::string error;
        EXPECT_EQ(CheckCollapseMap(m, 40, &error), c.usable) << error;
    }
    EXPECT_FALSE(CheckCollapseMap(map(40), 41, nullptr)); // one entry per vertex
}

TEST(PmFile, WriterRefusesWhatTheReaderWouldOrCouldNotUse)
{
    struct Case {
        const char* name;
        void (*damage)(PmMesh&);
    };
    // With 8 vertices, index 8 is the first one out of range. Eight collapse entries would suit
    // the vertex count, but the corner form does not store a map, so the writer refuses.
    const Case cases[] = {
        {"vertex index", [](PmMesh& m) { m.triangles[2].corners[1] = 8; }},
        {"material index", [](PmMesh& m) { m.triangles[2].material = 1; }},
        {"unterminated material", [](PmMesh& m) { std::memset(m.materials[0].name, 'a', 68); }},
        {"unterminated helper", [](PmMesh& m) { std::memset(m.helpers[0].name, 'a', 64); }},
        {"normals count", [](PmMesh& m) { m.normals.pop_back(); }},
        {"lightmap count", [](PmMesh& m) { m.lightmaps.pop_back(); }},
        {"collapse map with corner form", [](PmMesh& m) { m.collapseMap.assign(8, 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PmMesh mesh = Cube({.corner = true, .normals = true, .lightmap = true, .helpers = true});
        c.damage(mesh);
        std::vector<uint8_t> bytes;
        std::string error;
        EXPECT_FALSE(EncodePm(mesh, bytes, error));
        EXPECT_FALSE(error.empty());
    }
    // The other form does need the map, with one entry per vertex: 7 for 8 is refused.
    PmMesh planar = Cube({.corner = false});
    planar.collapseMap.pop_back();
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_FALSE(EncodePm(planar, bytes, error));
}
