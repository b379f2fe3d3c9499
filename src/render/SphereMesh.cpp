/*
 * Builds a sphere in system memory, copies it into two managed device buffers and draws its faces
 * by attribute. Create fills a local mesh and moves it to the caller only after every step has
 * succeeded, so any failure leaves the output empty. The faces rely on the vertex order: top pole
 * first, then the rings downwards, then the bottom pole. DrawSubset reads one attribute per face,
 * which starts as 0 and can be changed through Attributes().
 */
#include "render/SphereMesh.h"

#include <cmath>
#include <cstring>
#include <numbers>

gfx::Result CSphereMesh::Create(gfx::Device& device, float radius, uint32_t slices, uint32_t stacks,
                                std::unique_ptr<CSphereMesh>& out)
{
    out.reset();
    // The upper limits also keep the vertex count below from overflowing: at most 1023 * 1024 + 2
    // = 1047554.
    if (slices < 3 || stacks < 2 || slices > 1024 || stacks > 1024)
        return gfx::kErrInvalidCall;

    // Vertices: the top pole, stacks - 1 rings of `slices`, the bottom pole.
    const uint32_t rings = stacks - 1;
    const uint32_t vertexCount = rings * slices + 2;
    // Indices are 16-bit. 256 slices by 256 stacks give 65282 vertices and pass; 257 stacks give
    // 65538 and fail.
    if (vertexCount > 0xFFFF)
        return gfx::kErrInvalidCall;
    std::vector<float> vertices;
    vertices.reserve(static_cast<size_t>(vertexCount) * 6);
    // The unit direction is the normal and, times the radius, the position; the six floats make up
    // the 24-byte stride.
    auto add = [&](float nx, float ny, float nz) {
        vertices.insert(vertices.end(), {nx * radius, ny * radius, nz * radius, nx, ny, nz});
    };
    add(0.0f, 1.0f, 0.0f);
    for (uint32_t ring = 1; ring <= rings; ++ring) {
        // The angle is measured from +y. Four stacks put rings at 45, 90 and 135 degrees; the
        // poles are left out because a ring there would collapse to a point.
        const double polar = std::numbers::pi * ring / stacks;
        for (uint32_t slice = 0; slice < slices; ++slice) {
            const double azimuth = 2.0 * std::numbers::pi * slice / slices;
            add(static_cast<float>(std::sin(polar) * std::cos(azimuth)), static_cast<float>(std::cos(polar)),
                static_cast<float>(std::sin(polar) * std::sin(azimuth)));
        }
    }
    add(0.0f, -1.0f, 0.0f);

    // Faces wound clockwise seen from outside.
    std::vector<uint16_t> indices;
    const uint32_t bottom = vertexCount - 1;
    // The modulo closes each ring without a duplicate seam vertex: with 8 slices, ring 2 slice 8
    // gives 1 + 8 + 0 = 9, the ring's first vertex.
    auto ringVertex = [&](uint32_t ring, uint32_t slice) {
        return static_cast<uint16_t>(1 + (ring - 1) * slices + slice % slices);
    };
    auto face = [&](uint32_t a, uint32_t b, uint32_t c) {
        indices.insert(indices.end(), {static_cast<uint16_t>(a), static_cast<uint16_t>(b), static_cast<uint16_t>(c)});
    };
    for (uint32_t slice = 0; slice < slices; ++slice)
        face(0, ringVertex(1, slice + 1), ringVertex(1, slice));
    // Each quad between two rings becomes two triangles. With 2 stacks there is a single ring, so
    // this loop is skipped and the two caps meet.
    for (uint32_t ring = 1; ring < rings; ++ring) {
        for (uint32_t slice = 0; slice < slices; ++slice) {
            face(ringVertex(ring, slice), ringVertex(ring, slice + 1), ringVertex(ring + 1, slice));
            face(ringVertex(ring, slice + 1), ringVertex(ring + 1, slice + 1), ringVertex(ring + 1, slice));
        }
    }
    for (uint32_t slice = 0; slice < slices; ++slice)
        face(bottom, ringVertex(rings, slice), ringVertex(rings, slice + 1));

    std::unique_ptr<CSphereMesh> mesh(new CSphereMesh());
    const auto vertexBytes = static_cast<uint32_t>(vertices.size() * sizeof(float));
    const auto indexBytes = static_cast<uint32_t>(indices.size() * sizeof(uint16_t));
    gfx::Result r = device.CreateVertexBuffer(vertexBytes, gfx::kUsageWriteOnly, kVertexFormat, gfx::Pool::Managed,
                                              mesh->m_vertices);
    if (gfx::Failed(r))
        return r;
    r = device.CreateIndexBuffer(indexBytes, gfx::kUsageWriteOnly, gfx::Format::Index16, gfx::Pool::Managed,
                                 mesh->m_indices);
    if (gfx::Failed(r))
        return r;
    void* data = nullptr;
    if (r = mesh->m_vertices->Lock(0, 0, &data, 0); gfx::Failed(r))
        return r;
    std::memcpy(data, vertices.data(), vertexBytes);
    mesh->m_vertices->Unlock();
    if (r = mesh->m_indices->Lock(0, 0, &data, 0); gfx::Failed(r))
        return r;
    std::memcpy(data, indices.data(), indexBytes);
    mesh->m_indices->Unlock();
    mesh->m_vertexCount = vertexCount;
    // Three indices make a face: 8 slices by 4 stacks give 48 entries.
    mesh->m_attributes.assign(indices.size() / 3, 0);
    out = std::move(mesh);
    return gfx::kOk;
}

gfx::Result CSphereMesh::DrawSubset(gfx::Device& device, uint32_t attribute)
{
    // Faces of one attribute are drawn in runs of consecutive faces.
    const auto faces = static_cast<uint32_t>(m_attributes.size());
    device.SetVertexShader(kVertexFormat);
    device.SetStreamSource(0, m_vertices.Get(), kStride);
    device.SetIndices(m_indices.Get(), 0);
    gfx::Result result = gfx::kOk;
    // Attributes 0, 0, 1, 0 drawn for 0 make two calls: two faces from index 0, then one face from
    // index 9. When no face matches, nothing is drawn and the result stays kOk.
    for (uint32_t first = 0; first < faces;) {
        if (m_attributes[first] != attribute) {
            ++first;
            continue;
        }
        uint32_t end = first;
        while (end < faces && m_attributes[end] == attribute)
            ++end;
        result = device.DrawIndexedPrimitive(gfx::PrimitiveType::TriangleList, 0, m_vertexCount, first * 3,
                                             end - first);
        if (gfx::Failed(result))
            break;
        first = end;
    }
    return result;
}
