#pragma once
// ".pm" and ".alf" fixtures built in code and written through our own writers: a cube in
// either texture-coordinate form, with or without normals, lightmap records and helpers,
// materials that may be glass, and node animations over any number of vertices.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/AlfAnimation.h"
#include "core/PmFile.h"

namespace fixtures {

struct CubeOptions {
    bool corner = true; // per-corner texture coordinates; else planes and a collapse map
    bool normals = false;
    bool lightmap = false;
    bool helpers = false;
    int materials = 1; // face f uses material f % materials
};

// A cube of side 2 around the origin: 8 vertices, 12 triangles, two per face.
inline PmMesh Cube(const CubeOptions& o = {})
{
    PmMesh mesh;
    mesh.header.SetFlags(o.corner ? kPmCornerTexCoords : 0);
    mesh.header.SetLodDivisor(1);
    for (int i = 0; i < 8; ++i)
        mesh.vertices.push_back(Vec3(i & 1 ? 1.0f : -1.0f, i & 2 ? 1.0f : -1.0f, i & 4 ? 1.0f : -1.0f));
    if (!o.corner) {
        for (uint16_t i = 0; i < 8; ++i)
            mesh.collapseMap.push_back(i);
    }
    if (o.normals) {
        for (const Vec3& p : mesh.vertices)
            mesh.normals.push_back(p * 0.57735f);
    }
    const uint16_t faces[6][4] = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}};
    for (int f = 0; f < 6; ++f) {
        for (int half = 0; half < 2; ++half) {
            PMTriangle t;
            t.corners[0] = faces[f][0];
            t.corners[1] = faces[f][1 + half];
            t.corners[2] = faces[f][2 + half];
            for (int k = 0; k < 8; ++k)
                t.tex[k] = o.corner ? 0.125f * static_cast<float>(k + f) : (k == 0 || k == 5 ? 1.0f : 0.0f);
            t.material = static_cast<uint8_t>(f % o.materials);
            mesh.triangles.push_back(t);
            if (o.lightmap) {
                PMLightmapRecord record;
                for (int k = 0; k < 8; ++k)
                    record.values[k] = 0.25f * static_cast<float>(k) + static_cast<float>(f);
                mesh.lightmaps.push_back(record);
            }
        }
    }
    if (o.helpers) {
        PMHelper top, side;
        SetRecordName(top.name, "Top");
        top.position = Vec3(0.0f, 1.0f, 0.0f);
        SetRecordName(side.name, "Side");
        side.position = Vec3(1.0f, 0.0f, 0.0f);
        mesh.helpers = {top, side};
    }
    for (int m = 0; m < o.materials; ++m) {
        PMMaterial material;
        SetRecordName(material.name, "mat" + std::to_string(m));
        mesh.materials.push_back(material);
    }
    return mesh;
}

// The file's bytes; the test fails when the writer refuses the mesh.
inline std::vector<uint8_t> Bytes(const PmMesh& mesh)
{
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(EncodePm(mesh, bytes, error)) << error;
    return bytes;
}

// An animation of nodes x frames over count vertices: vertex v belongs to node v % nodes
// and sits at (v, 1, 2) in node space; frame k of node n is the identity moved by
// (k, n, 0) (the matrix's last column).
inline std::unique_ptr<AlfAnimation> Animation(const char* name, int nodes, int frames, int count, uint8_t format = 1)
{
    auto anim = NewAlfAnimation(nodes, count);
    SetRecordName(anim->name, name);
    anim->format = format;
    for (int n = 0; n < nodes; ++n) {
        AlfNode& node = anim->nodes[static_cast<size_t>(n)];
        SetRecordName(node.name, "node" + std::to_string(n));
        node.frameCount = static_cast<int16_t>(frames);
        for (int k = 0; k < frames; ++k) {
            Matrix4 s = Matrix4::Identity();
            s.m[0][3] = static_cast<float>(k);
            s.m[1][3] = static_cast<float>(n);
            node.frames.push_back(s);
        }
    }
    for (int v = 0; v < count; ++v) {
        AlfVertex& vertex = anim->vertices[static_cast<size_t>(v)];
        vertex.x = static_cast<float>(v);
        vertex.y = 1.0f;
        vertex.z = 2.0f;
        vertex.node = static_cast<uint8_t>(v % nodes);
    }
    return anim;
}

inline std::vector<uint8_t> Bytes(const AlfAnimation& anim)
{
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(EncodeAlf(anim, bytes, error)) << error;
    return bytes;
}

inline void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

} // namespace fixtures
