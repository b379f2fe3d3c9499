/*
 * Builds one sphere as a vertex and an index buffer and draws it as a single strip. Create starts
 * from Release, so it can be called again, fills both buffers from grid arrays and registers them
 * with the scene; the counts are set only once both exist, and Draw does nothing without the
 * buffers. World matrix, texture and lighting are left to the caller of Draw.
 */
#include "env/Planet.h"

#include <cstring>
#include <vector>

#include "env/GridMesh.h"
#include "render/VertexTypes.h"
#include "scene/Scene.h"

tlPlanet::~tlPlanet()
{
    Release();
}

void tlPlanet::Release()
{
    if (qimScene* scene = GetScene()) {
        // The scene is told while the pointers are still held; clearing them first would leave
        // nothing to name the entries by.
        scene->RemoveNamedObject(m_vertices.Get());
        scene->RemoveNamedObject(m_indices.Get());
    }
    m_vertices = nullptr;
    m_indices = nullptr;
    m_vertexCount = 0;
    m_primitiveCount = 0;
}

bool tlPlanet::Create(gfx::Device* device)
{
    Release();
    qimScene* scene = GetScene();
    if (!scene || !device)
        return false;

    CGridMesh grid;
    grid.SetRadius(20.0f);
    grid.SetScale(Vec3(1.0f, 1.0f, 1.0f));
    grid.SetGrid(16, 16, 0, 16);
    const std::vector<Vec3> positions = grid.BuildPositions();
    const std::vector<Vec3> normals = grid.BuildNormals();
    const auto texCoords = grid.BuildTexCoords(true);
    const std::vector<uint32_t> indices = grid.BuildIndices(0);

    const uint32_t vertexCount = static_cast<uint32_t>(positions.size());
    auto* vertices = static_cast<VertexPNT*>(
        CreateGridVertexBuffer(scene, device, vertexCount * sizeof(VertexPNT), kFvfVertexPNT, m_vertices));
    if (!vertices) {
        Release();
        return false;
    }
    for (uint32_t i = 0; i < vertexCount; ++i) {
        vertices[i].position = positions[i];
        vertices[i].normal = normals[i];
        vertices[i].u = texCoords[i].first;
        vertices[i].v = texCoords[i].second;
    }
    m_vertices->Unlock();
    scene->AddNamedObject("tlPlanet", m_vertices.Get());

    if (!CreateGridIndexBuffer(scene, device, indices, m_indices)) {
        Release();
        return false;
    }
    scene->AddNamedObject("tlPlanet", m_indices.Get());

    m_vertexCount = vertexCount;
    // A strip of n indices makes n - 2 triangles, those of zero area included: 10 indices give 8.
    m_primitiveCount = static_cast<uint32_t>(indices.size()) - 2;
    return true;
}

int32_t tlPlanet::Draw(gfx::Device* device)
{
    if (!device || !m_vertices || !m_indices)
        return 0;
    device->SetStreamSource(0, m_vertices.Get(), sizeof(VertexPNT));
    device->SetIndices(m_indices.Get(), 0);
    device->SetVertexShader(kFvfVertexPNT);
    device->DrawIndexedPrimitive(gfx::PrimitiveType::TriangleStrip, 0, m_vertexCount, 0, m_primitiveCount);
    return static_cast<int32_t>(m_primitiveCount);
}
